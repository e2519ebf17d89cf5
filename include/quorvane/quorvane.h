// Quorvane: image loading into surfaces of GPU pixel formats, pixel
// conversion, and vector math, over a small Direct3D-style platform layer.
#pragma once

#include "quorvane/platform/win_types.h"
#include "quorvane/platform/debug_output.h"
#include "quorvane/platform/kernels.h"
#include "quorvane/platform/d3d9_types.h"
#include "quorvane/platform/d3d9.h"

#include "quorvane/math/math.h"
#include "quorvane/pixel/pixel_format.h"
#include "quorvane/pixel/block_quality.h"
#include "quorvane/image/decoded_image.h"
#include "quorvane/image/load_error.h"
#include "quorvane/image/image_writer.h"
#include "quorvane/surface/transfer_options.h"
#include "quorvane/surface/surface_loading.h"
