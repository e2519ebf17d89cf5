// Halving pictures of one format on their stored bytes, without going through
// FloatPixels: every field of a destination pixel is (sum of the four source
// fields + 2) >> 2, field by field, padding (X) fields written as 0.
#pragma once

#include <cstdint>

#include "platform/cpu/kernel_choice.h"
#include "quorvane/platform/d3d9_types.h"

namespace qv::detail {

// Writes (sourceWidth / 2) x (sourceHeight / 2) pixels from the 2 x 2 squares
// of the source; both source sizes are even.
using ByteBoxRoutine = void (*)(const std::uint8_t* source, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                                std::uint32_t sourcePitch, std::uint8_t* dest, std::uint32_t destPitch);

// The routine for `format`, or null when the format has none.
ByteBoxRoutine FindByteBoxRoutine(D3DFORMAT format);

// The two 32-bit entries, bound on first use. Where IsMmxAvailable allows
// the integer vector routine both average all four bytes, so X8 formats
// receive the average of their X bytes; without it BoxFilterXrgb32 writes 0
// there. The routine is the four-byte kernel set's chosen variant.
void BoxFilterArgb32(const std::uint8_t* source, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                     std::uint32_t sourcePitch, std::uint8_t* dest, std::uint32_t destPitch);
void BoxFilterXrgb32(const std::uint8_t* source, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                     std::uint32_t sourcePitch, std::uint8_t* dest, std::uint32_t destPitch);

struct ByteBox32Routines {
    ByteBoxRoutine argb;
    ByteBoxRoutine xrgb;
};

// Which routines the two entries take, given IsMmxAvailable's answer.
ByteBox32Routines ChooseByteBox32(bool mmx);

// Asks IsMmxAvailable (the processor and the "DisableMMX" switch) and binds
// both entries; the first call of either entry does this. Returns whether
// the vector routine was bound.
bool BindByteBox32();

// The routines themselves.
void BoxFilterFourBytes(const std::uint8_t* source, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                        std::uint32_t sourcePitch, std::uint8_t* dest, std::uint32_t destPitch);
void BoxFilterThreeBytes(const std::uint8_t* source, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                         std::uint32_t sourcePitch, std::uint8_t* dest, std::uint32_t destPitch);
// The variants of BoxFilterFourBytes by level (portable, SSE2); null for a
// level without one. The vector routine is the one this process chose.
extern const ByteBoxRoutine kBoxFilterFourBytesSse2;  // null on hosts without it
ByteBoxRoutine BoxFilterFourBytesVariant(platform::KernelSet set);
ByteBoxRoutine ChosenBoxFilterFourBytes();

}  // namespace qv::detail
