# Fails when a source of one layer includes a header of a layer above it.
#
# The layers, lowest first: platform, math, pixel, image, surface, app. A file
# belongs to the layer of its folder (for public headers, the folder under
# include/quorvane/), and so does every header it includes by the project's
# paths ("quorvane/<layer>/..." or "<layer>/..."). Run as
#   cmake -DROOT=<source tree> -P check_layering.cmake
set(layers platform math pixel image surface app)

if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()

function(layer_rank name out)
  list(FIND layers "${name}" rank)
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

set(violations "")
set(checked 0)
foreach(layer IN LISTS layers)
  layer_rank(${layer} own_rank)
  file(GLOB_RECURSE sources
    "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.cpp" "${ROOT}/${layer}/*.inl"
    "${ROOT}/include/quorvane/${layer}/*.h")
  foreach(source IN LISTS sources)
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" path "${line}")
      string(REGEX REPLACE "^quorvane/" "" path "${path}")
      string(REGEX MATCH "^[a-z]+" target "${path}")
      layer_rank("${target}" target_rank)
      if(target_rank GREATER own_rank)
        file(RELATIVE_PATH shown "${ROOT}" "${source}")
        string(APPEND violations "  ${shown} (${layer}) includes \"${path}\" (${target})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no sources found under ${ROOT}")
endif()
if(violations)
  message(FATAL_ERROR "includes against the layer order (${layers}):\n${violations}")
endif()
message(STATUS "layering: ${checked} files, every include goes to the same layer or one below")
