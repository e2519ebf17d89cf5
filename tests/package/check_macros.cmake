# Fails when the installed quorvane/quorvane.h defines a macro: the macros a
# program sees after including it must be exactly those of the standard
# headers it includes. TRUE, FALSE and the like come only with the opt-in
# header quorvane/platform/win_types_global.h, which must define them.
# Run with -DPREFIX=<install prefix> -DCXX=<compiler> -DWORK_DIR=<scratch>.
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY ${WORK_DIR})

# The standard headers the installed headers include, alone.
file(GLOB_RECURSE headers ${PREFIX}/include/quorvane/*.h)
set(system_includes "")
foreach(header IN LISTS headers)
  file(STRINGS ${header} lines REGEX "^#include <")
  list(APPEND system_includes ${lines})
endforeach()
list(REMOVE_DUPLICATES system_includes)
list(JOIN system_includes "\n" system_includes)

function(macro_names out source)
  file(WRITE ${WORK_DIR}/${out}.cpp "${source}\n")
  execute_process(COMMAND ${CXX} -std=c++20 -E -dM -I${PREFIX}/include ${WORK_DIR}/${out}.cpp
    RESULT_VARIABLE rc OUTPUT_VARIABLE defined ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot preprocess ${out}.cpp: ${err}")
  endif()
  string(REGEX MATCHALL "#define [A-Za-z_][A-Za-z0-9_]*" names "${defined}")
  list(TRANSFORM names REPLACE "#define " "")
  set(${out} ${names} PARENT_SCOPE)
endfunction()

macro_names(standard "${system_includes}")
macro_names(library "${system_includes}\n#include <quorvane/quorvane.h>")
macro_names(opted_in "${system_includes}\n#include <quorvane/quorvane.h>\n#include <quorvane/platform/win_types_global.h>")

set(leaked ${library})
list(REMOVE_ITEM leaked ${standard})
if(leaked)
  list(JOIN leaked " " leaked)
  message(FATAL_ERROR "quorvane/quorvane.h defines macros: ${leaked}")
endif()
foreach(name TRUE FALSE INVALID_HANDLE_VALUE)
  if(NOT name IN_LIST opted_in)
    message(FATAL_ERROR "quorvane/platform/win_types_global.h does not define ${name}")
  endif()
endforeach()
message(STATUS "quorvane/quorvane.h defines no macro; the opt-in header defines TRUE, FALSE and INVALID_HANDLE_VALUE")
