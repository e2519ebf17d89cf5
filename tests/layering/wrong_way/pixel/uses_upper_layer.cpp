// A pixel-layer source that reaches up into the surface layer: the layering
// check must refuse this tree.
#include "quorvane/surface/surface_loading.h"
