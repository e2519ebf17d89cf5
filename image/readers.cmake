# The readers other than PNG and the pixel memory they share; included from
# image/CMakeLists.txt.
target_sources(quorvane_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/pixel_allocation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bmp_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dds_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hdr_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clear_top_bytes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/three_byte_pixels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pfm_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ppm_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tga_reader.cpp
)
