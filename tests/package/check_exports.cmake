# Fails when the library file LIBRARY (static or shared) defines a global
# symbol outside namespace qv and the Direct3D-style API: the interfaces'
# identifiers and type information, and Direct3DCreate9. Instances of standard-library
# templates and what the compiler and linker add are allowed.
# Run with -DLIBRARY=<file> -DNM=<nm>.
if(NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "no library file at ${LIBRARY}")
endif()
set(dynamic "")
if(LIBRARY MATCHES "\\.so")
  set(dynamic "-D")
endif()
execute_process(COMMAND ${NM} -C ${dynamic} --defined-only --extern-only "${LIBRARY}"
  OUTPUT_VARIABLE symbols ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(allowed
  "^qv::"
  "^(const )?(void|bool|char|int|unsigned|unsigned int|long|float|double) qv::"
  "^[A-Za-z_:<> ]+ \\(\\*qv::"  # a qv:: function that returns a function pointer
  "^IID_I[A-Z][A-Za-z0-9]*$"
  "^(typeinfo|typeinfo name|vtable) for (I[A-Z][A-Za-z0-9]*|qv::.*)$"
  "^Direct3DCreate9\\("
  "^(std|__gnu_cxx)::"
  "^(void|bool|int|unsigned|char|float|double) (std|__gnu_cxx)::"
  "^(typeinfo|typeinfo name|vtable|VTT|construction vtable) for std::"
  "^(guard variable|TLS init function|TLS wrapper function) for (qv::|std::)"
  "^DW\\.ref\\."
  "^_(init|fini|edata|end)$"
  "^__bss_start$"
  "^__gxx_personality_v0$"
  "^__(odr_asan|asan|ubsan|tsan|sancov)")  # what the sanitizers add to their builds
set(found "")
foreach(line IN LISTS lines)
  # "<address> <type> <name>", or "<type> <name>" for an undefined value
  if(NOT line MATCHES "^[0-9a-fA-F]* *[A-Za-z] (.*)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  set(ok FALSE)
  foreach(pattern IN LISTS allowed)
    if(name MATCHES "${pattern}")
      set(ok TRUE)
      break()
    endif()
  endforeach()
  if(NOT ok)
    list(APPEND found "${name}")
  endif()
endforeach()
if(found)
  list(REMOVE_DUPLICATES found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "global symbols outside namespace qv and the Direct3D-style API in ${LIBRARY}:\n  ${text}")
endif()
message(STATUS "only qv:: and the Direct3D-style API in ${LIBRARY}")
