# Fails when the library file LIBRARY defines a test seam: a symbol of the
# qv::testing namespace, a ...ForTesting function, or one of the overrides
# and resets that only the testing build carries. Run with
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
  "qv::testing::|ForTesting|Override(Processor|TickCount|KeyState)|Reset(Processor|TickCount|KeyStates|MathDispatch|MmxState|AllocatorCheck)\\(|TakeDebug|CaptureDebugOutput|ReadLastPresentedFrame|SetDirect3DModuleLoaded|SetRegistry(Dword|String)|ClearRegistry|LoadRegistryFile|FunctionsWrittenBy|TableAfter|LiveTable")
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
