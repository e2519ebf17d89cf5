// The processor renderer's inner loops: the vertex transform over whole
// draws and the shading of one row span of a triangle. Written once
// (processor_kernels.inc) and compiled twice, for the x86-64 baseline (SSE2)
// and for AVX2; the renderer picks one set when it starts. Both sets do the
// same float operations in the same order (no fused multiply-adds), so they
// give the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::platform {

// Vertices in clip space and, for those in front of the eye, on the screen.
// Structure of arrays, `count` entries each.
struct TransformedVertices {
    float* clipX;
    float* clipY;
    float* clipZ;
    float* clipW;
    std::int32_t* screenX;  // 1/256 pixels from the left edge of the back buffer, rounded to the nearest
    std::int32_t* screenY;  // 1/256 pixels from the top edge
    float* depth;    // z / w, as the GL works it out from its depth range -w..w
    float* invW;     // 1 / w
    std::uint8_t* outcode;  // kOutside* bits
};

// Outcode bits: which side of which clip plane a vertex lies on. A triangle
// whose three vertices share a bit is wholly outside; one with any guard or
// depth bit needs clipping before it can be set up.
constexpr unsigned kOutsideLeft = 1;
constexpr unsigned kOutsideRight = 2;
constexpr unsigned kOutsideTop = 4;
constexpr unsigned kOutsideBottom = 8;
constexpr unsigned kOutsideNear = 16;
constexpr unsigned kOutsideFar = 32;
constexpr unsigned kOutsideGuard = 64;  // beyond the band in which screen positions stay exact

struct TransformJob {
    const float* matrix;     // 16 floats, row-major for row vectors
    const std::uint8_t* vertices;  // float x, y, z at the start of each
    std::size_t stride;
    std::size_t count;
    float halfWidth, halfHeight;  // the viewport's half size in pixels
    float guardX, guardY;         // |x| <= guardX * w (and y) stays exact on the screen
};

// One row of one triangle: the pixels first..last (inclusive) of the row,
// with each attribute's value at the row's pixel-centre column 0 and its
// step per pixel.
struct SpanJob {
    std::uint32_t* color;  // the row's first pixel
    std::int32_t* depth;   // the row's first depth value, or null without a depth buffer
    int first, last;
    float z, zStep;        // z / w
    float w, wStep;        // 1 / w (perspective only)
    float c[3], cStep[3];  // blue, green, red: 0..255, or times 1 / w with perspective
    float depthScale;      // the depth buffer's largest value
};

// How a span tests and writes depth.
enum class SpanDepth { Off, Test, TestWrite };

// A screen position in 1/256 pixels as the transform rounds it (to the
// nearest, ties to even), held within +-2^22 so that no position overflows.
inline std::int32_t SnapToSubpixel(float pixels) {
    constexpr float kLimit = 4.0e6f, kRound = 12582912.0f;  // 1.5 * 2^23 rounds to an integer
    float v = pixels * 256.0f;
    v = v >= -kLimit ? v : -kLimit;  // NaN too
    v = v <= kLimit ? v : kLimit;
    return static_cast<std::int32_t>((v + kRound) - kRound);
}

using TransformFunction = void (*)(const TransformJob& job, const TransformedVertices& out);

// The triangles of a strip over vertices 0 .. count + 1 of `vertices`: for
// each, 1 in keep[] when it may draw a pixel (not wholly outside one side
// of the frustum, and a pixel centre of the width x height screen within
// the bounds of its snapped positions) or must be clipped first, else 0.
struct StripScreenJob {
    const std::int32_t* screenX;
    const std::int32_t* screenY;
    const std::uint8_t* outcode;
    std::size_t triangles;
    int width, height;
};
using StripFilterFunction = void (*)(const StripScreenJob& job, std::uint8_t* keep);
using SpanFunction = void (*)(const SpanJob& job);

struct ProcessorKernels {
    TransformFunction transform;
    StripFilterFunction stripFilter;
    // By compare function (D3DCMP_NEVER - 1 ... D3DCMP_ALWAYS - 1), depth
    // mode and perspective.
    SpanFunction span[8][3][2];
    const char* name;
};

const ProcessorKernels& PortableProcessorKernels();
// Null where this build has no AVX2 variant (another architecture).
const ProcessorKernels* Avx2ProcessorKernels();

}  // namespace qv::platform
