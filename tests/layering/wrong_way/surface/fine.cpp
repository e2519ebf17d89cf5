// A surface-layer source that includes the layer below: allowed.
#include "pixel/pixel_codec.h"
