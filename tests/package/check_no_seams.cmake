# Fails when the library file LIBRARY carries test-only code: a symbol of
# the qv::testing namespace (the test backends and their hooks), a
# ...ForTesting function, the math library's test tables, or its resets of
# first-use state. Tests install
# their backends through the platform's backend seam, which the library
# carries; everything else they run is the library's own code. Run with
# -DLIBRARY=<file> -DNM=<nm>.
if(NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "no library file at ${LIBRARY}")
endif()
execute_process(COMMAND ${NM} -C --defined-only "${LIBRARY}"
  OUTPUT_VARIABLE symbols ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()
set(seam_pattern
  "qv::testing::|ForTesting|FunctionsWrittenBy|TableAfter|LiveTable|ResetMathDispatch|ResetMmxState|ResetAllocatorCheck")
string(REGEX MATCHALL "[^\n]*(${seam_pattern})[^\n]*" found "${symbols}")
if(found)
  list(JOIN found "\n  " lines)
  message(FATAL_ERROR "test seams in ${LIBRARY}:\n  ${lines}")
endif()
string(LENGTH "${symbols}" size)
if(size EQUAL 0)
  message(FATAL_ERROR "${NM} listed no symbols in ${LIBRARY}")
endif()
message(STATUS "no test seams in ${LIBRARY}")
