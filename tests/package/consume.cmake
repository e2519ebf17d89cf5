# Builds and runs the consumer project against the installed Quorvane
# (MODE=package: the prefix PREFIX that package.install filled, found with
# find_package and with pkg-config) or against its source tree
# (MODE=subdirectory: add_subdirectory, as a shared library). Run with cmake -P.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
# The builds run beside the rest of the suite: at a lower priority, they take
# the processor time the other tests leave and never slow the tests that
# wait on a window or a clock.
find_program(NICE nice)
set(lower_priority "")
if(NICE)
  set(lower_priority ${NICE} -n 10)
endif()
set(consumer ${QV_SOURCE_DIR}/tests/package/consumer)
set(picture ${QV_SOURCE_DIR}/assets/heightmap.png)
# The launcher the main build compiles with (ccache, say), if any.
set(launcher "")
if(LAUNCHER)
  set(launcher -DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER} -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER})
endif()

if(MODE STREQUAL "package")
  # The README's program built with nothing but the compiler and pkg-config.
  file(GLOB_RECURSE pc_file ${PREFIX}/*/quorvane.pc)
  get_filename_component(pc_dir "${pc_file}" DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
  execute_process(COMMAND pkg-config --static --cflags --libs quorvane
                  RESULT_VARIABLE rc OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know quorvane")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(${CXX} -std=c++20 ${consumer}/main.cpp -o ${WORK_DIR}/pkg-config-consumer ${flags})
  run(${WORK_DIR}/pkg-config-consumer ${picture})

  run(${CMAKE_COMMAND} -S ${consumer} -B ${WORK_DIR}/build -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_PREFIX_PATH=${PREFIX} -DQV_CONSUME=package ${launcher})
else()
  # The library compiled again, as a shared library inside the consumer's
  # build, with only its own targets (no tests, tools, viewer or
  # benchmarks). At -O1: this checks how the project builds and links, not
  # its code, and compiles in less than half the time of -O3. (Not -O0: the
  # SIMD kernels' shuffle immediates are folded only with optimisation.)
  run(${CMAKE_COMMAND} -S ${consumer} -B ${WORK_DIR}/build -DCMAKE_BUILD_TYPE=Debug
      -DCMAKE_C_FLAGS_DEBUG=-O1 -DCMAKE_CXX_FLAGS_DEBUG=-O1
      -DQV_SOURCE_DIR=${QV_SOURCE_DIR} -DQV_CONSUME=subdirectory -DBUILD_SHARED_LIBS=ON ${launcher})
  file(STRINGS ${WORK_DIR}/build/CMakeCache.txt extra_targets REGEX "^QV_BUILD_[A-Z]+:BOOL=ON$")
  if(extra_targets)
    message(FATAL_ERROR "the subproject builds more than the library: ${extra_targets}")
  endif()
endif()
run(${lower_priority} ${CMAKE_COMMAND} --build ${WORK_DIR}/build -j${jobs})
run(${WORK_DIR}/build/consumer ${picture})
# A program with its own CreateFileA, MessageBoxA and RegOpenKeyA links and runs.
run(${WORK_DIR}/build/clash ${picture})
# X11's headers beside Quorvane's.
run(${WORK_DIR}/build/x11_neighbour ${picture})

# The library, static when installed and shared from the source-tree build,
# defines no global name outside namespace qv and the Direct3D-style API.
if(MODE STREQUAL "package")
  file(GLOB_RECURSE library ${PREFIX}/*/libquorvane.a)
else()
  file(GLOB_RECURSE library ${WORK_DIR}/build/quorvane/libquorvane.so)
endif()
if(NOT library)
  message(FATAL_ERROR "no library file was built or installed")
endif()
list(GET library 0 library)
run(${CMAKE_COMMAND} -DLIBRARY=${library} -DNM=nm -P ${QV_SOURCE_DIR}/tests/package/check_exports.cmake)

# The shared library installed and found with find_package: the package's
# shared-library branch (no private dependencies to find).
if(MODE STREQUAL "subdirectory")
  run(${CMAKE_COMMAND} --install ${WORK_DIR}/build --prefix ${WORK_DIR}/shared-prefix)
  run(${CMAKE_COMMAND} -S ${consumer} -B ${WORK_DIR}/build-shared -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_PREFIX_PATH=${WORK_DIR}/shared-prefix -DQV_CONSUME=package ${launcher})
  run(${lower_priority} ${CMAKE_COMMAND} --build ${WORK_DIR}/build-shared -j${jobs} --target consumer)
  run(${WORK_DIR}/build-shared/consumer ${picture})
endif()
