# Installs the build tree QV_BINARY_DIR into PREFIX, once for every test that
# uses the installed package, and checks that the installed headers are the
# public API and nothing else. Run with cmake -P.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${QV_BINARY_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed (${rc}):\n${out}\n${err}")
endif()

file(GLOB_RECURSE installed RELATIVE ${PREFIX}/include ${PREFIX}/include/*)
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
  quorvane/platform/win_types_global.h
  quorvane/quorvane.h
  quorvane/surface/surface_loading.h
  quorvane/surface/transfer_options.h)
if(NOT installed STREQUAL public)
  message(FATAL_ERROR "installed headers differ from the public API:\n  installed: ${installed}\n  public:    ${public}")
endif()
message(STATUS "installed into ${PREFIX}")
