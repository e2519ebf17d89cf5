// The formats of the integer fast paths of the transfer, one list that the
// kernel table, the pair list and their checks all expand. Every source
// converts into every destination other than itself (equal formats are a
// byte copy). Include with both macros defined.
//
// QV_FAST_SOURCE(format): what the image readers put out.
QV_FAST_SOURCE(D3DFMT_R8G8B8)          // BMP, TGA 24-bit
QV_FAST_SOURCE(D3DFMT_X8R8G8B8)        // PNG RGB, JPEG colour, PPM, BMP
QV_FAST_SOURCE(D3DFMT_A8R8G8B8)        // PNG RGBA, TGA 32-bit, BMP
QV_FAST_SOURCE(D3DFMT_X8B8G8R8)        // BMP bit fields
QV_FAST_SOURCE(D3DFMT_A8B8G8R8)        // BMP bit fields
QV_FAST_SOURCE(D3DFMT_L8)              // PNG, JPEG, TGA greyscale
QV_FAST_SOURCE(D3DFMT_A8L8)            // PNG grey and alpha, BMP
QV_FAST_SOURCE(D3DFMT_P8)              // PNG, BMP, TGA palette
QV_FAST_SOURCE(D3DFMT_R5G6B5)          // BMP 16-bit
QV_FAST_SOURCE(D3DFMT_X1R5G5B5)        // BMP, TGA 15-bit
QV_FAST_SOURCE(D3DFMT_A1R5G5B5)        // BMP, TGA 16-bit
QV_FAST_SOURCE(D3DFMT_A4R4G4B4)        // BMP bit fields
QV_FAST_SOURCE(D3DFMT_X4R4G4B4)        // BMP bit fields
QV_FAST_SOURCE(D3DFMT_A8R3G3B2)        // BMP bit fields
QV_FAST_SOURCE(D3DFMT_A2R10G10B10)     // BMP bit fields
QV_FAST_SOURCE(D3DFMT_A2B10G10R10)     // BMP bit fields
QV_FAST_SOURCE(D3DFMT_G16R16)          // BMP bit fields
QV_FAST_SOURCE(D3DFMT_L16)             // PNG 16-bit grey, BMP
QV_FAST_SOURCE(FMT_A16L16)             // PNG 16-bit grey and alpha
QV_FAST_SOURCE(FMT_R16G16B16)          // PNG 16-bit RGB
QV_FAST_SOURCE(D3DFMT_A16B16G16R16)    // PNG 16-bit RGBA
QV_FAST_SOURCE(D3DFMT_A32B32G32R32F)   // HDR, PFM, BMP bit fields wider than 16
//
// QV_FAST_DESTINATION(format): the common 32-bit and 16-bit surface formats.
QV_FAST_DESTINATION(D3DFMT_A8R8G8B8)
QV_FAST_DESTINATION(D3DFMT_X8R8G8B8)
QV_FAST_DESTINATION(D3DFMT_A8B8G8R8)
QV_FAST_DESTINATION(D3DFMT_X8B8G8R8)
QV_FAST_DESTINATION(D3DFMT_R5G6B5)
QV_FAST_DESTINATION(D3DFMT_X1R5G5B5)
QV_FAST_DESTINATION(D3DFMT_A1R5G5B5)
QV_FAST_DESTINATION(D3DFMT_A4R4G4B4)
QV_FAST_DESTINATION(D3DFMT_X4R4G4B4)
