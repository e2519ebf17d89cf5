// Opt-in: the Windows-style names of quorvane/platform/win_types.h in the
// global namespace, as programs written against the Direct3D 9 style expect
// them (HRESULT hr; if (FAILED(hr)) ...; RECT r; BOOL b = TRUE;), with the
// macros TRUE, FALSE and INVALID_HANDLE_VALUE.
//
// Include it after quorvane/quorvane.h in a program that has no other
// definition of these names: X11's <X11/Xmd.h>, for one, declares a BOOL of
// its own, and such a program names ours qv::BOOL instead.
#pragma once

#include "quorvane/platform/win_types.h"

using qv::ATOM;
using qv::BOOL;
using qv::BYTE;
using qv::DWORD;
using qv::FARPROC;
using qv::HRESULT;
using qv::INT;
using qv::LONG;
using qv::LPARAM;
using qv::LPCSTR;
using qv::LPSTR;
using qv::LRESULT;
using qv::SHORT;
using qv::UINT;
using qv::ULONG;
using qv::WORD;
using qv::WPARAM;

using qv::HANDLE;
using qv::HBRUSH;
using qv::HBRUSH__;
using qv::HCURSOR;
using qv::HCURSOR__;
using qv::HICON;
using qv::HICON__;
using qv::HINSTANCE;
using qv::HINSTANCE__;
using qv::HKEY;
using qv::HKEY__;
using qv::HMENU;
using qv::HMENU__;
using qv::HMODULE;
using qv::HMONITOR;
using qv::HMONITOR__;
using qv::HWND;
using qv::HWND__;

using qv::E_FAIL;
using qv::E_INVALIDARG;
using qv::E_NOINTERFACE;
using qv::E_NOTIMPL;
using qv::E_OUTOFMEMORY;
using qv::E_POINTER;
using qv::FAILED;
using qv::MakeResultCode;
using qv::S_FALSE;
using qv::S_OK;
using qv::SUCCEEDED;

using qv::GUID;
using qv::IID;
using qv::PALETTEENTRY;
using qv::POINT;
using qv::RECT;
using qv::REFIID;
using qv::RGNDATA;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef INVALID_HANDLE_VALUE
#define INVALID_HANDLE_VALUE (reinterpret_cast<qv::HANDLE>(static_cast<std::intptr_t>(-1)))
#endif
