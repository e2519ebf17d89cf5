// Recording why a decode or load failed, for the thread that runs it.
#pragma once

#include "quorvane/image/load_error.h"

namespace qv {

// Clears the calling thread's record at the start of an entry point.
void ClearLoadError();

// Sets the record unless a more specific cause is already there: the first
// refusal of a decode names the check that failed, and the wrappers around
// it (the dispatch, the loading entry points) only fill in what is missing.
void RecordLoadError(LoadErrorCause cause, const char* detail = nullptr);

// The last step of every public entry point: a success leaves no record; a
// failure always leaves one, the cause already on record or else the one its
// code says (D3DERR_INVALIDCALL, E_OUTOFMEMORY) or `otherwise`. Returns
// `result`.
HRESULT EndEntryPoint(HRESULT result, LoadErrorCause otherwise);

// The dispatch names the reader that is running, so that a reader's refusal
// is recorded with it; EndReader ends that.
void BeginReader(ImageFileFormat reader);
void EndReader();

// Called by a reader that recognised its file but cannot read it: records
// the cause with the running reader and returns E_FAIL, so that
//   return RefuseImage(LoadErrorCause::Truncated, "pixel rows end early");
// is one line. Only the first refusal of a decode is kept.
HRESULT RefuseImage(LoadErrorCause cause, const char* detail);

// Writes the record as one "Quorvane: (WARN) " line to the debug output.
void WarnLoadError();

}  // namespace qv
