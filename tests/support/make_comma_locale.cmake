# Makes the comma-decimal locale that the locale tests fall back on
# (tests/threading/comma_locale.h) once, before they start, in each working
# folder listed in FOLDERS: tests that each compiled it at the same moment
# would race on the same files, and compiling it takes seconds. Nothing to do
# when the system has a comma locale. Run with cmake -P.
execute_process(COMMAND locale -a OUTPUT_VARIABLE installed RESULT_VARIABLE rc)
string(PREPEND installed "\n")
if(rc EQUAL 0 AND installed MATCHES "\n(de_DE\\.(UTF-8|utf8)|fr_FR\\.(UTF-8|utf8)|de_DE)\n")
  message(STATUS "the system has a comma-decimal locale")
  return()
endif()
set(made "")
foreach(folder IN LISTS FOLDERS)
  if(EXISTS ${folder}/qv-test-locales/de_DE.UTF-8/LC_NUMERIC)
    continue()
  endif()
  if(made)
    file(MAKE_DIRECTORY ${folder})
    file(COPY ${made} DESTINATION ${folder})
    continue()
  endif()
  file(MAKE_DIRECTORY ${folder}/qv-test-locales)
  execute_process(COMMAND localedef -i de_DE -f UTF-8 ${folder}/qv-test-locales/de_DE.UTF-8
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "localedef could not make de_DE.UTF-8 (${rc}): ${err}")
  endif()
  set(made ${folder}/qv-test-locales)
endforeach()
