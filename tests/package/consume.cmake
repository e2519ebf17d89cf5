# Builds and runs the consumer project against an installed or an
# in-source Quorvane. Run with cmake -P.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

set(consumer ${QV_SOURCE_DIR}/tests/package/consumer)
if(MODE STREQUAL "package")
  run(${CMAKE_COMMAND} --install ${QV_BINARY_DIR} --prefix ${WORK_DIR}/prefix)

  # The installed headers are the public API and nothing else.
  file(GLOB_RECURSE installed RELATIVE ${WORK_DIR}/prefix/include ${WORK_DIR}/prefix/include/*)
  list(SORT installed)
  set(public
    quorvane/image/decoded_image.h
    quorvane/image/image_writer.h
    quorvane/image/load_error.h
    quorvane/math/math.h
    quorvane/pixel/block_quality.h
    quorvane/pixel/pixel_box.h
    quorvane/pixel/pixel_format.h
    quorvane/platform/d3d9.h
    quorvane/platform/d3d9_types.h
    quorvane/platform/debug_output.h
    quorvane/platform/kernels.h
    quorvane/platform/win_types.h
    quorvane/quorvane.h
    quorvane/surface/surface_loading.h
    quorvane/surface/transfer_options.h)
  if(NOT installed STREQUAL public)
    message(FATAL_ERROR "installed headers differ from the public API:\n  installed: ${installed}\n  public:    ${public}")
  endif()
  # The same program built with nothing but the compiler and pkg-config.
  file(GLOB_RECURSE pc_file ${WORK_DIR}/prefix/*/quorvane.pc)
  get_filename_component(pc_dir "${pc_file}" DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
  execute_process(COMMAND pkg-config --static --cflags --libs quorvane
                  RESULT_VARIABLE rc OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know quorvane")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(c++ -std=c++20 ${consumer}/main.cpp -o ${WORK_DIR}/pkg-config-consumer ${flags})
  run(${WORK_DIR}/pkg-config-consumer ${QV_SOURCE_DIR}/assets/heightmap.png)

  run(${CMAKE_COMMAND} -S ${consumer} -B ${WORK_DIR}/build -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix -DQV_CONSUME=package)
else()
  # From the source tree, and as a shared library: the installed shared
  # library is checked below.
  run(${CMAKE_COMMAND} -S ${consumer} -B ${WORK_DIR}/build -DCMAKE_BUILD_TYPE=Release
      -DQV_SOURCE_DIR=${QV_SOURCE_DIR} -DQV_CONSUME=subdirectory -DBUILD_SHARED_LIBS=ON)
endif()
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build -j2)
run(${WORK_DIR}/build/consumer ${QV_SOURCE_DIR}/assets/heightmap.png)
# A program with its own CreateFileA, MessageBoxA and RegOpenKeyA links and runs.
run(${WORK_DIR}/build/clash ${QV_SOURCE_DIR}/assets/heightmap.png)

# The installed library, static here and shared from the source-tree build,
# defines no global name outside namespace qv and the Direct3D-style API;
# the programs link against the installed shared library too.
if(MODE STREQUAL "package")
  file(GLOB_RECURSE static_library ${WORK_DIR}/prefix/*/libquorvane.a)
  run(${CMAKE_COMMAND} -DLIBRARY=${static_library} -DNM=nm -P ${QV_SOURCE_DIR}/tests/package/check_exports.cmake)
else()
  run(${CMAKE_COMMAND} --install ${WORK_DIR}/build --prefix ${WORK_DIR}/shared-prefix)
  file(GLOB_RECURSE shared_library ${WORK_DIR}/shared-prefix/*/libquorvane.so)
  if(NOT shared_library)
    message(FATAL_ERROR "no shared library was installed under ${WORK_DIR}/shared-prefix")
  endif()
  list(GET shared_library 0 shared_library)
  run(${CMAKE_COMMAND} -DLIBRARY=${shared_library} -DNM=nm -P ${QV_SOURCE_DIR}/tests/package/check_exports.cmake)
  run(${CMAKE_COMMAND} -S ${consumer} -B ${WORK_DIR}/build-shared -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_PREFIX_PATH=${WORK_DIR}/shared-prefix -DQV_CONSUME=package)
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/build-shared -j2)
  run(${WORK_DIR}/build-shared/consumer ${QV_SOURCE_DIR}/assets/heightmap.png)
  run(${WORK_DIR}/build-shared/clash ${QV_SOURCE_DIR}/assets/heightmap.png)
endif()
