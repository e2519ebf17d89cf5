// The memory geometry of a picture, served from the platform's format table.
#include "platform/d3d9/formats.h"
#include "quorvane/pixel/pixel_format.h"

namespace qv {

bool MeasurePixelMemory(D3DFORMAT format, std::uint32_t width, std::uint32_t height, PixelMemory* memory) {
    const platform::FormatLayout* layout = platform::FindFormatLayout(format);
    if (layout == nullptr || memory == nullptr) return false;
    std::uint64_t bytes = 0;
    if (!platform::LevelBytes(*layout, width, height, &bytes)) return false;
    *memory = {platform::RowPitch(*layout, width), platform::MemoryRows(*layout, height), bytes};
    return true;
}

}  // namespace qv
