// The HAL device's renderer on the processor, for machines whose GL is
// itself software: everything the device offers (vertex colour, the three
// transforms, triangle strips, lists and fans, points and lines, depth of
// the device's format with its compare function, culling, clears with
// rectangles), with the GL path's conventions for triangles: pixel
// centres at half-integers, 1/256-pixel vertex positions, the GL's fill
// rule, colour interpolated with perspective, depth z / w.
//
// A frame is recorded as it is issued and drawn at Present in two passes
// over all processors. First the draws are shared out: runs of a strip's or
// list's triangles whose box lies outside the frustum are dropped
// untransformed, the rest transformed eight vertices at a time, and
// triangles are rejected before any set-up when they lie outside the
// frustum, have no area, cover no pixel centre or face away; the rest are clipped where they cross the near or far
// plane or leave the guard band, and set up. Then every processor draws the
// whole frame's commands in order into its own rows of the back buffer
// (bands of 16 rows dealt out in turn, so the sky and the ground share out
// evenly), a row span of a triangle at a time with vectorised pixel loops.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/backends.h"
#include "platform/cpu/kernel_choice.h"
#include "platform/d3d9/processor_kernels.h"
#include "platform/d3d9/renderer.h"
#include "platform/d3d9/worker_pool.h"
#include "platform/platform_internal.h"
#include "platform/sdl/frame_window.h"
#include "platform/win_kernel.h"

namespace qv::platform {
namespace {

constexpr int kSubpixel = 256;   // vertex positions snap to 1/256 pixel
constexpr int kBandRows = 16;    // rows of one band of the frame
// The band beyond the screen within which positions stay exact in 1/256
// pixels (SnapToSubpixel holds them to +-15625 pixels).
constexpr int kGuardPixels = 8192;
constexpr int kLargestSnappedPixels = 15000;
// Triangles of a draw are tested against the frustum in runs of this many,
// by the box around their vertices, before any vertex is transformed.
constexpr std::size_t kTrianglesPerRun = 64;
constexpr std::size_t kVerticesPerBox = 64;
// The pixel loops read and write back whole runs of eight pixels, up to 7
// past a row's last pixel: the buffers end with that many more.
constexpr std::size_t kRowPadding = 8;
// Draws recorded before they are drawn even without a Present.
constexpr std::size_t kMostRecordedCommands = 1u << 16;
// The strip filter reads up to 7 + 2 entries past a run's last triangle.
constexpr std::size_t kScratchPadding = 16;
// A triangle's colours are interpolated with perspective unless its
// vertices' w differ by less than this ratio, where doing without changes
// no colour by more than a quarter level.
constexpr float kAffineRatio = 1.004f;

int DepthBitsOf(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_D16:
        case D3DFMT_D16_LOCKABLE:
        case D3DFMT_D15S1: return 16;
        default: return 24;  // 24-bit formats; 32-bit depth keeps 24 bits, as float z / w holds
    }
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// The same for b = 256: an arithmetic shift floors.
std::int64_t FloorSubpixels(std::int64_t a) { return a >> 8; }
std::int64_t CeilSubpixels(std::int64_t a) { return -((-a) >> 8); }

// The fill rule: whether a pixel centre exactly on the edge from (x0, y0)
// to (x0 + dx, y0 + dy) of a triangle wound clockwise on the screen is
// drawn. The GL's rule is top-left with rows counted from the bottom: on the
// screen that is left edges and the horizontal edges below the interior.
bool IncludesCentresOn(std::int64_t dx, std::int64_t dy) { return dy < 0 || (dy == 0 && dx < 0); }

// What a draw is drawn with.
struct DrawState {
    float matrix[16];
    DWORD cullMode = D3DCULL_CCW;
    bool lighting = true;
    bool depthTest = false;
    DWORD compare = D3DCMP_LESSEQUAL;
    bool depthWrite = true;
};

// The boxes around the vertices of a buffer, kVerticesPerBox a box, for
// one place of the vertices in it (offset and stride).
struct Box {
    float lo[3], hi[3];
};
struct VertexBoxes {
    std::size_t offset = 0, stride = 0;
    std::vector<Box> boxes;
};

// The pixels a triangle may cover, and the order of its vertices that
// winds it clockwise.
struct Coverage {
    int order[3];
    std::int16_t minX, maxX, minY, maxY;
};

using BufferBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct Command {
    enum class Kind { Clear, Draw } kind = Kind::Draw;
    // Clear: rectangles (none: the whole target), what and with what.
    std::size_t firstRect = 0, rectCount = 0;
    DWORD flags = 0;
    D3DCOLOR color = 0;
    float z = 1.0f;
    // Draw.
    D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
    BufferBytes buffer;
    std::shared_ptr<const VertexBoxes> boxes;  // null: none for this layout
    std::size_t offset = 0;
    std::uint32_t stride = 0, start = 0, count = 0;
    std::size_t state = 0;
};

// An attribute over the screen: value = base + x * stepX + y * stepY at the
// centre of pixel (x, y).
struct Plane {
    float base, stepX, stepY;
};

// A triangle ready to be drawn: positions in 1/256 pixel (y down) ordered
// so that the edge functions are positive inside, the pixels it may cover,
// and its attributes.
struct Triangle {
    std::int32_t x[3], y[3];
    std::int16_t minX, maxX, minY, maxY;
    bool perspective;
    Plane z, w, c[3];  // z / w; 1 / w; blue, green, red (times 1 / w with perspective)
};

// A pixel of a point or line.
struct Fragment {
    std::int16_t x, y;
    float z;
    std::uint32_t color;
};

// A draw's output of the first pass.
struct Batch {
    std::vector<Triangle> triangles;
    std::vector<Fragment> fragments;
};

// A vertex on its way through set-up: clip position and colour (0..255).
struct ClipVertex {
    float x, y, z, w;
    float c[3];
};

// A vertex on the screen.
struct ScreenVertex {
    std::int32_t x, y;  // 1/256 pixels from the top-left corner
    float depth;        // z / w
    float invW;
    float c[3];
};


// Scratch space of one thread of the first pass.
struct TransformScratch {
    std::vector<float> columns[6];
    std::vector<std::int32_t> screen[2];
    std::vector<std::uint8_t> outcode;
    std::vector<float> colors;  // 3 per vertex
    std::vector<std::uint8_t> keep;  // by triangle of a run
    TransformedVertices Prepare(std::size_t count) {
        for (std::vector<float>& column : columns)
            if (column.size() < count) column.resize(count);
        for (std::vector<std::int32_t>& column : screen)
            if (column.size() < count + kScratchPadding) column.resize(count + kScratchPadding);
        if (outcode.size() < count + kScratchPadding) outcode.resize(count + kScratchPadding);
        if (colors.size() < 3 * count) colors.resize(3 * count);
        return {columns[0].data(), columns[1].data(), columns[2].data(), columns[3].data(), screen[0].data(),
                screen[1].data(), columns[4].data(), columns[5].data(), outcode.data()};
    }
};

class ProcessorRenderer final : public Renderer {
public:
    ProcessorRenderer(const ProcessorRendererOptions& options, int width, int height, int depthBits);
    ~ProcessorRenderer() override;
    bool Open(HWND focusWindow, const D3DPRESENT_PARAMETERS& parameters, std::string* why) {
        return window_.Open(focusWindow, parameters, why);
    }

    void Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z) override;
    void SetTransform(const D3DMATRIX& worldViewProjection) override;
    void SetCullMode(DWORD cullMode) override;
    void SetLighting(bool enabled) override;
    void SetDepthTest(bool enabled, DWORD compare, bool write) override;
    std::uint32_t CreateBufferObject() override;
    void UploadBufferObject(std::uint32_t buffer, const void* data, std::size_t bytes) override;
    void DeleteBufferObject(std::uint32_t buffer) override;
    void Draw(D3DPRIMITIVETYPE type, std::uint32_t buffer, std::size_t offsetBytes, std::uint32_t stride,
              std::uint32_t startVertex, std::uint32_t vertexCount) override;
    void Present(bool waitForRefresh) override;

private:
    static bool ReadFrame(void* self, PresentedFrame* frame);
    std::size_t CurrentState();
    void DrawFrame();
    void SetUpDraw(const Command& command, TransformScratch& scratch, Batch* batch) const;
    static std::shared_ptr<const VertexBoxes> MakeBoxes(const std::vector<std::uint8_t>& bytes, std::size_t offset,
                                                        std::size_t stride);
    bool Covers(const std::int32_t* x, const std::int32_t* y, DWORD cullMode, Coverage* coverage) const;
    void SetUpTriangle(const ScreenVertex* v0, const ScreenVertex* v1, const ScreenVertex* v2, DWORD cullMode,
                       Batch* batch) const;
    void AddTriangle(const ScreenVertex* const* v, const Coverage& coverage, Batch* batch) const;
    void ClipAndSetUp(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, DWORD cullMode,
                      Batch* batch) const;
    void SetUpPoint(const ScreenVertex& v, Batch* batch) const;
    void SetUpLine(const ClipVertex& a, const ClipVertex& b, Batch* batch) const;
    ScreenVertex Project(const ClipVertex& v) const;
    void DrawBand(int part);
    void ClearRows(const Command& command, int part);
    void DrawTriangleRows(const Triangle& t, SpanFunction span, int part);
    void DrawFragments(const Batch& batch, const DrawState& state, int part);
    bool OwnsRow(int row, int part) const { return (row / kBandRows) % pool_.parts() == part; }

    const ProcessorKernels& kernels_;
    int width_, height_;
    int depthBits_;
    float depthScale_;
    float guardX_, guardY_;
    FrameWindow window_;
    WorkerPool pool_;

    std::vector<std::uint32_t> color_;
    std::vector<std::int32_t> depth_;  // empty without a depth buffer

    struct BufferRecord {
        BufferBytes bytes;
        std::shared_ptr<const VertexBoxes> boxes;  // made at the first draw from the bytes
    };
    std::unordered_map<std::uint32_t, BufferRecord> buffers_;
    std::uint32_t lastBuffer_ = 0;

    DrawState state_;
    bool stateRecorded_ = false;  // state_ is states_.back()
    std::vector<DrawState> states_;
    std::vector<Command> commands_;
    std::vector<D3DRECT> rects_;
    std::vector<Batch> batches_;  // by command
    std::vector<TransformScratch> scratch_;  // by part

    std::vector<std::uint32_t> presented_;  // the last frame shown, when the monitor wants it
};

ProcessorRenderer::ProcessorRenderer(const ProcessorRendererOptions& options, int width, int height, int depthBits)
    : kernels_(options.avx2 && Avx2ProcessorKernels() != nullptr ? *Avx2ProcessorKernels()
                                                                : PortableProcessorKernels()),
      width_(width),
      height_(height),
      depthBits_(depthBits),
      depthScale_(depthBits == 16 ? 65535.0f : 16777215.0f),
      guardX_(1.0f + 2.0f * static_cast<float>(std::clamp(kLargestSnappedPixels - width, 0, kGuardPixels)) /
                         static_cast<float>(width)),
      guardY_(1.0f + 2.0f * static_cast<float>(std::clamp(kLargestSnappedPixels - height, 0, kGuardPixels)) /
                         static_cast<float>(height)),
      pool_(options.threads),
      color_(std::size_t(width) * std::size_t(height) + kRowPadding, 0xFF000000u) {
    if (depthBits_ > 0) depth_.assign(color_.size(), static_cast<std::int32_t>(depthScale_));
    for (int i = 0; i < 16; ++i) state_.matrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
    scratch_.resize(static_cast<std::size_t>(pool_.parts()));
}

ProcessorRenderer::~ProcessorRenderer() { RetirePresentedFrameSource(this); }

std::size_t ProcessorRenderer::CurrentState() {
    if (!stateRecorded_) {
        states_.push_back(state_);
        stateRecorded_ = true;
    }
    return states_.size() - 1;
}

void ProcessorRenderer::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z) {
    Command command;
    command.kind = Command::Kind::Clear;
    command.flags = flags;
    command.color = color;
    command.z = z;
    command.firstRect = rects_.size();
    command.rectCount = count;
    if (count != 0) {
        rects_.insert(rects_.end(), rects, rects + count);
        // Rectangles that cover nothing clear nothing (none at all is the
        // whole target, which these are not).
    }
    commands_.push_back(command);
}

void ProcessorRenderer::SetTransform(const D3DMATRIX& worldViewProjection) {
    std::memcpy(state_.matrix, &worldViewProjection.m[0][0], sizeof state_.matrix);
    stateRecorded_ = false;
}

void ProcessorRenderer::SetCullMode(DWORD cullMode) {
    state_.cullMode = cullMode;
    stateRecorded_ = false;
}

void ProcessorRenderer::SetLighting(bool enabled) {
    state_.lighting = enabled;
    stateRecorded_ = false;
}

void ProcessorRenderer::SetDepthTest(bool enabled, DWORD compare, bool write) {
    state_.depthTest = enabled && depthBits_ > 0;
    state_.compare = compare;
    state_.depthWrite = write;
    stateRecorded_ = false;
}

std::uint32_t ProcessorRenderer::CreateBufferObject() {
    const std::uint32_t name = ++lastBuffer_;
    buffers_[name].bytes = std::make_shared<const std::vector<std::uint8_t>>();
    return name;
}

// A recorded draw keeps the contents it was issued with: a new upload
// replaces the bytes rather than changing them.
void ProcessorRenderer::UploadBufferObject(std::uint32_t buffer, const void* data, std::size_t bytes) {
    const auto* first = static_cast<const std::uint8_t*>(data);
    buffers_[buffer] = {std::make_shared<const std::vector<std::uint8_t>>(first, first + bytes), nullptr};
}

void ProcessorRenderer::DeleteBufferObject(std::uint32_t buffer) { buffers_.erase(buffer); }

void ProcessorRenderer::Draw(D3DPRIMITIVETYPE type, std::uint32_t buffer, std::size_t offsetBytes,
                             std::uint32_t stride, std::uint32_t startVertex, std::uint32_t vertexCount) {
    const auto found = buffers_.find(buffer);
    if (found == buffers_.end() || vertexCount == 0 || stride < 16) return;
    // Every vertex read must lie inside the buffer's bytes.
    const std::uint64_t end =
        offsetBytes + (std::uint64_t{startVertex} + vertexCount - 1) * std::uint64_t{stride} + 16;
    BufferRecord& record = found->second;
    if (end > record.bytes->size()) return;
    if (record.boxes == nullptr || record.boxes->offset != offsetBytes || record.boxes->stride != stride)
        record.boxes = MakeBoxes(*record.bytes, offsetBytes, stride);
    Command command;
    command.kind = Command::Kind::Draw;
    command.type = type;
    command.buffer = record.bytes;
    command.boxes = record.boxes;
    command.offset = offsetBytes;
    command.stride = stride;
    command.start = startVertex;
    command.count = vertexCount;
    command.state = CurrentState();
    commands_.push_back(std::move(command));
    // A program that draws on without presenting has its draws done now
    // and then, so that what is recorded stays bounded.
    if (commands_.size() >= kMostRecordedCommands) DrawFrame();
}

void ProcessorRenderer::Present(bool /*waitForRefresh: frames are shown as soon as they are drawn*/) {
    DrawFrame();
    window_.Show(color_.data(), width_, height_);
    if (PresentedFramesWanted()) {
        presented_ = color_;
        SetPresentedFrameSource(this, &ProcessorRenderer::ReadFrame);
    }
}

bool ProcessorRenderer::ReadFrame(void* self, PresentedFrame* frame) {
    const auto* renderer = static_cast<const ProcessorRenderer*>(self);
    if (renderer->presented_.empty()) return false;
    frame->width = static_cast<std::uint32_t>(renderer->width_);
    frame->height = static_cast<std::uint32_t>(renderer->height_);
    frame->pixels.resize(std::size_t(renderer->width_) * std::size_t(renderer->height_));
    for (std::size_t i = 0; i < frame->pixels.size(); ++i)
        frame->pixels[i] = renderer->presented_[i] & 0x00FFFFFFu;
    return true;
}

void ProcessorRenderer::DrawFrame() {
    if (batches_.size() < commands_.size()) batches_.resize(commands_.size());
    // First pass: the draws, shared out one at a time.
    std::atomic<std::size_t> next{0};
    pool_.Run([&](int part) {
        TransformScratch& scratch = scratch_[static_cast<std::size_t>(part)];
        for (std::size_t i = next.fetch_add(1); i < commands_.size(); i = next.fetch_add(1)) {
            Batch& batch = batches_[i];
            batch.triangles.clear();
            batch.fragments.clear();
            if (commands_[i].kind == Command::Kind::Draw) SetUpDraw(commands_[i], scratch, &batch);
        }
    });
    // Second pass: every part draws the whole frame into its own rows.
    pool_.Run([&](int part) { DrawBand(part); });
    commands_.clear();
    rects_.clear();
    states_.clear();
    stateRecorded_ = false;
}

ScreenVertex ProcessorRenderer::Project(const ClipVertex& v) const {
    const float hw = 0.5f * static_cast<float>(width_), hh = 0.5f * static_cast<float>(height_);
    const float inv = 1.0f / v.w;
    return {SnapToSubpixel(v.x * inv * hw + hw),
            SnapToSubpixel(v.y * inv * -hh + hh),
            (v.z + v.z - v.w) * inv * 0.5f + 0.5f,
            inv,
            {v.c[0], v.c[1], v.c[2]}};
}

std::shared_ptr<const VertexBoxes> ProcessorRenderer::MakeBoxes(const std::vector<std::uint8_t>& bytes,
                                                                 std::size_t offset, std::size_t stride) {
    auto made = std::make_shared<VertexBoxes>();
    made->offset = offset;
    made->stride = stride;
    if (bytes.size() < offset + 12) return made;
    const std::size_t vertices = (bytes.size() - offset - 12) / stride + 1;
    made->boxes.resize((vertices + kVerticesPerBox - 1) / kVerticesPerBox);
    for (std::size_t b = 0; b < made->boxes.size(); ++b) {
        Box& box = made->boxes[b];
        for (int k = 0; k < 3; ++k) {
            box.lo[k] = INFINITY;
            box.hi[k] = -INFINITY;
        }
        const std::size_t last = std::min(vertices, (b + 1) * kVerticesPerBox);
        for (std::size_t i = b * kVerticesPerBox; i < last; ++i) {
            float p[3];
            std::memcpy(p, bytes.data() + offset + i * stride, sizeof p);
            for (int k = 0; k < 3; ++k) {
                // A NaN coordinate makes the box unbounded: never culled by it.
                if (p[k] != p[k]) {
                    box.lo[k] = -INFINITY;
                    box.hi[k] = INFINITY;
                    continue;
                }
                box.lo[k] = std::min(box.lo[k], p[k]);
                box.hi[k] = std::max(box.hi[k], p[k]);
            }
        }
    }
    return made;
}

namespace {

// Whether the box around vertices first..last (inclusive, of the buffer)
// lies wholly outside one side of the frustum under `m`.
bool BoxOutside(const VertexBoxes& boxes, std::size_t first, std::size_t last, const float* m) {
    Box box = boxes.boxes[first / kVerticesPerBox];
    for (std::size_t b = first / kVerticesPerBox + 1; b <= last / kVerticesPerBox; ++b) {
        const Box& next = boxes.boxes[b];
        for (int k = 0; k < 3; ++k) {
            box.lo[k] = std::min(box.lo[k], next.lo[k]);
            box.hi[k] = std::max(box.hi[k], next.hi[k]);
        }
    }
    unsigned common = ~0u;
    for (int corner = 0; corner < 8 && common != 0; ++corner) {
        const float px = corner & 1 ? box.hi[0] : box.lo[0];
        const float py = corner & 2 ? box.hi[1] : box.lo[1];
        const float pz = corner & 4 ? box.hi[2] : box.lo[2];
        const float x = px * m[0] + py * m[4] + pz * m[8] + m[12];
        const float y = px * m[1] + py * m[5] + pz * m[9] + m[13];
        const float z = px * m[2] + py * m[6] + pz * m[10] + m[14];
        const float w = px * m[3] + py * m[7] + pz * m[11] + m[15];
        // Only strict comparisons: a NaN corner is outside nothing.
        common &= (x < -w ? kOutsideLeft : 0u) | (x > w ? kOutsideRight : 0u) | (y > w ? kOutsideTop : 0u) |
                  (y < -w ? kOutsideBottom : 0u) | (z < 0.0f ? kOutsideNear : 0u) | (z > w ? kOutsideFar : 0u);
    }
    return common != 0;
}

}  // namespace

void ProcessorRenderer::SetUpDraw(const Command& command, TransformScratch& scratch, Batch* batch) const {
    const DrawState& state = states_[command.state];
    const std::size_t count = command.count;
    const std::uint8_t* first = command.buffer->data() + command.offset + std::size_t{command.start} * command.stride;
    const TransformedVertices out = scratch.Prepare(count);
    float* colors = scratch.colors.data();
    // Transforms vertices from..to (inclusive, of the draw) and takes their
    // colours: A8R8G8B8 words, stored as B, G, R, A bytes; with lighting and
    // no light every vertex is black.
    auto transform = [&](std::size_t from, std::size_t to) {
        TransformJob job{};
        job.matrix = state.matrix;
        job.vertices = first + from * command.stride;
        job.stride = command.stride;
        job.count = to - from + 1;
        job.halfWidth = 0.5f * static_cast<float>(width_);
        job.halfHeight = 0.5f * static_cast<float>(height_);
        job.guardX = guardX_;
        job.guardY = guardY_;
        const TransformedVertices at{out.clipX + from,  out.clipY + from,   out.clipZ + from,
                                     out.clipW + from,  out.screenX + from, out.screenY + from,
                                     out.depth + from,  out.invW + from,    out.outcode + from};
        kernels_.transform(job, at);
        if (state.lighting) {
            std::fill(colors + 3 * from, colors + 3 * (to + 1), 0.0f);
        } else {
            for (std::size_t i = from; i <= to; ++i) {
                const std::uint8_t* bytes = first + i * command.stride + 12;
                colors[3 * i] = bytes[0];
                colors[3 * i + 1] = bytes[1];
                colors[3 * i + 2] = bytes[2];
            }
        }
    };
    auto clipVertex = [&](std::size_t i) {
        return ClipVertex{out.clipX[i],
                          out.clipY[i],
                          out.clipZ[i],
                          out.clipW[i],
                          {colors[3 * i], colors[3 * i + 1], colors[3 * i + 2]}};
    };
    auto screenVertex = [&](std::size_t i) {
        return ScreenVertex{out.screenX[i],
                            out.screenY[i],
                            out.depth[i],
                            out.invW[i],
                            {colors[3 * i], colors[3 * i + 1], colors[3 * i + 2]}};
    };
    constexpr unsigned kNeedsClip = kOutsideNear | kOutsideFar | kOutsideGuard;
    constexpr unsigned kSides = kOutsideLeft | kOutsideRight | kOutsideTop | kOutsideBottom | kOutsideNear |
                                kOutsideFar;
    auto triangle = [&](std::size_t i0, std::size_t i1, std::size_t i2) {
        const unsigned c0 = out.outcode[i0], c1 = out.outcode[i1], c2 = out.outcode[i2];
        if (c0 & c1 & c2 & kSides) return;  // wholly outside one plane
        if ((c0 | c1 | c2) & kNeedsClip) {
            ClipAndSetUp(clipVertex(i0), clipVertex(i1), clipVertex(i2), state.cullMode, batch);
            return;
        }
        // Most triangles of a large scene end here: no area, facing away,
        // or no pixel centre inside.
        const std::int32_t x[3] = {out.screenX[i0], out.screenX[i1], out.screenX[i2]};
        const std::int32_t y[3] = {out.screenY[i0], out.screenY[i1], out.screenY[i2]};
        Coverage coverage;
        if (!Covers(x, y, state.cullMode, &coverage)) return;
        const ScreenVertex v[3] = {screenVertex(i0), screenVertex(i1), screenVertex(i2)};
        const ScreenVertex* ordered[3] = {&v[coverage.order[0]], &v[coverage.order[1]], &v[coverage.order[2]]};
        AddTriangle(ordered, coverage, batch);
    };
    // Strips and lists go in runs of triangles whose vertices' box is
    // tested first; a run wholly outside the frustum is never transformed.
    const bool runs = command.boxes != nullptr && !command.boxes->boxes.empty() &&
                      (command.type == D3DPT_TRIANGLESTRIP || command.type == D3DPT_TRIANGLELIST);
    if (runs) {
        const bool strip = command.type == D3DPT_TRIANGLESTRIP;
        const std::size_t triangles = strip ? (count >= 3 ? count - 2 : 0) : count / 3;
        std::size_t run = 0;
        while (run < triangles) {
            // The next run of neighbouring runs that are not wholly outside.
            std::size_t begin = run, end = run;
            while (end < triangles) {
                const std::size_t last = std::min(triangles, end + kTrianglesPerRun) - 1;
                const std::size_t v0 = strip ? end : 3 * end, v1 = strip ? last + 2 : 3 * last + 2;
                const bool outside =
                    BoxOutside(*command.boxes, command.start + v0, command.start + v1, state.matrix);
                if (outside) {
                    if (end == begin) {
                        begin = end = last + 1;
                        continue;
                    }
                    break;
                }
                end = last + 1;
            }
            run = end;
            if (begin == end) continue;
            const std::size_t vFirst = strip ? begin : 3 * begin, vLast = strip ? end + 1 : 3 * end - 1;
            transform(vFirst, vLast);
            if (!strip) {
                for (std::size_t t = begin; t < end; ++t) triangle(3 * t, 3 * t + 1, 3 * t + 2);
                continue;
            }
            // Most of a large scene's triangles are turned away here, many
            // at a time: outside the frustum or round no pixel centre.
            StripScreenJob filter{out.screenX + begin, out.screenY + begin, out.outcode + begin, end - begin,
                                  width_, height_};
            scratch.keep.resize(end - begin);
            kernels_.stripFilter(filter, scratch.keep.data());
            for (std::size_t t = begin; t < end; ++t) {
                if (!scratch.keep[t - begin]) continue;
                if (t & 1)
                    triangle(t + 1, t, t + 2);  // every other triangle keeps the strip's winding
                else
                    triangle(t, t + 1, t + 2);
            }
        }
        return;
    }
    transform(0, count - 1);
    switch (command.type) {
        case D3DPT_TRIANGLELIST:
            for (std::size_t i = 0; i + 2 < count; i += 3) triangle(i, i + 1, i + 2);
            break;
        case D3DPT_TRIANGLESTRIP:
            for (std::size_t i = 0; i + 2 < count; ++i) {
                if (i & 1)
                    triangle(i + 1, i, i + 2);
                else
                    triangle(i, i + 1, i + 2);
            }
            break;
        case D3DPT_TRIANGLEFAN:
            for (std::size_t i = 1; i + 1 < count; ++i) triangle(0, i, i + 1);
            break;
        case D3DPT_POINTLIST:
            for (std::size_t i = 0; i < count; ++i)
                if ((out.outcode[i] & (kSides | kOutsideGuard)) == 0) SetUpPoint(screenVertex(i), batch);
            break;
        case D3DPT_LINELIST:
            for (std::size_t i = 0; i + 1 < count; i += 2) SetUpLine(clipVertex(i), clipVertex(i + 1), batch);
            break;
        case D3DPT_LINESTRIP:
            for (std::size_t i = 0; i + 1 < count; ++i) SetUpLine(clipVertex(i), clipVertex(i + 1), batch);
            break;
        default: break;
    }
}

// The triangle of clip-space vertices clipped against the near and far
// planes and the guard band, as a fan of triangles on the screen.
void ProcessorRenderer::ClipAndSetUp(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, DWORD cullMode,
                                     Batch* batch) const {
    // Each plane as the distance d(v) = dot(plane, (x, y, z, w)) >= 0 inside.
    const float planes[7][4] = {
        {0, 0, 1, 0},              // near: z >= 0
        {0, 0, -1, 1},             // far: z <= w
        {0, 0, 0, 1},              // in front of the eye (w > 0 after the near plane; keeps 1 / w finite)
        {1, 0, 0, guardX_},        // x >= -guard w
        {-1, 0, 0, guardX_},       // x <= guard w
        {0, 1, 0, guardY_},
        {0, -1, 0, guardY_},
    };
    ClipVertex polygon[2][12];
    int count = 3;
    polygon[0][0] = a;
    polygon[0][1] = b;
    polygon[0][2] = c;
    int current = 0;
    for (int p = 0; p < 7 && count >= 3; ++p) {
        const float* plane = planes[p];
        const float minimum = p == 2 ? 1e-6f : 0.0f;
        auto distance = [&](const ClipVertex& v) {
            return plane[0] * v.x + plane[1] * v.y + plane[2] * v.z + plane[3] * v.w - minimum;
        };
        const ClipVertex* in = polygon[current];
        ClipVertex* out = polygon[current ^ 1];
        int outCount = 0;
        for (int i = 0; i < count; ++i) {
            const ClipVertex& from = in[i];
            const ClipVertex& to = in[(i + 1) % count];
            const float df = distance(from), dt = distance(to);
            if (df >= 0.0f) out[outCount++] = from;
            if ((df >= 0.0f) != (dt >= 0.0f) && outCount < 12) {
                const float t = df / (df - dt);
                ClipVertex v;
                v.x = from.x + t * (to.x - from.x);
                v.y = from.y + t * (to.y - from.y);
                v.z = from.z + t * (to.z - from.z);
                v.w = from.w + t * (to.w - from.w);
                for (int k = 0; k < 3; ++k) v.c[k] = from.c[k] + t * (to.c[k] - from.c[k]);
                out[outCount++] = v;
            }
            if (outCount >= 12) break;
        }
        count = outCount;
        current ^= 1;
    }
    if (count < 3) return;
    ScreenVertex screen[12];
    for (int i = 0; i < count; ++i) screen[i] = Project(polygon[current][i]);
    for (int i = 1; i + 1 < count; ++i) SetUpTriangle(&screen[0], &screen[i], &screen[i + 1], cullMode, batch);
}

void ProcessorRenderer::SetUpTriangle(const ScreenVertex* v0, const ScreenVertex* v1, const ScreenVertex* v2,
                                      DWORD cullMode, Batch* batch) const {
    const std::int32_t x[3] = {v0->x, v1->x, v2->x}, y[3] = {v0->y, v1->y, v2->y};
    Coverage coverage;
    if (!Covers(x, y, cullMode, &coverage)) return;
    const ScreenVertex* v[3] = {v0, v1, v2};
    const ScreenVertex* ordered[3] = {v[coverage.order[0]], v[coverage.order[1]], v[coverage.order[2]]};
    AddTriangle(ordered, coverage, batch);
}

// Whether the triangle at the snapped positions x, y may draw a pixel: it
// has area, faces the way the cull mode keeps, and a pixel centre lies
// within its bounds (within it, when the bounds hold only one).
bool ProcessorRenderer::Covers(const std::int32_t* x, const std::int32_t* y, DWORD cullMode,
                               Coverage* coverage) const {
    // Twice the signed area, positive for a clockwise triangle on the screen
    // (the front faces).
    const std::int64_t area = std::int64_t{x[1] - x[0]} * (y[2] - y[0]) - std::int64_t{y[1] - y[0]} * (x[2] - x[0]);
    if (area == 0) return false;
    if ((cullMode == D3DCULL_CW && area > 0) || (cullMode == D3DCULL_CCW && area < 0)) return false;
    // The pixels whose centres (x + 1/2, y + 1/2) lie within the bounds.
    const std::int32_t loX = std::min({x[0], x[1], x[2]}), hiX = std::max({x[0], x[1], x[2]});
    const std::int32_t loY = std::min({y[0], y[1], y[2]}), hiY = std::max({y[0], y[1], y[2]});
    const std::int64_t half = kSubpixel / 2;
    const std::int64_t minX = std::max<std::int64_t>(0, CeilSubpixels(loX - half));
    const std::int64_t maxX = std::min<std::int64_t>(width_ - 1, FloorSubpixels(hiX - half));
    const std::int64_t minY = std::max<std::int64_t>(0, CeilSubpixels(loY - half));
    const std::int64_t maxY = std::min<std::int64_t>(height_ - 1, FloorSubpixels(hiY - half));
    if (minX > maxX || minY > maxY) return false;
    coverage->order[0] = 0;
    coverage->order[1] = area > 0 ? 1 : 2;
    coverage->order[2] = area > 0 ? 2 : 1;
    if (minX == maxX && minY == maxY) {
        // One candidate pixel: the triangle is kept only if it covers it.
        const std::int64_t px = minX * kSubpixel + half, py = minY * kSubpixel + half;
        for (int e = 0; e < 3; ++e) {
            const int i = coverage->order[e], j = coverage->order[(e + 1) % 3];
            const std::int64_t dx = x[j] - x[i], dy = y[j] - y[i];
            const std::int64_t value = dx * (py - y[i]) - dy * (px - x[i]);
            if (value < (IncludesCentresOn(dx, dy) ? 0 : 1)) return false;
        }
    }
    coverage->minX = static_cast<std::int16_t>(minX);
    coverage->maxX = static_cast<std::int16_t>(maxX);
    coverage->minY = static_cast<std::int16_t>(minY);
    coverage->maxY = static_cast<std::int16_t>(maxY);
    return true;
}

// Sets up the triangle v, wound clockwise, for the pixels `coverage` bounds.
void ProcessorRenderer::AddTriangle(const ScreenVertex* const* v, const Coverage& coverage, Batch* batch) const {
    Triangle t;
    for (int i = 0; i < 3; ++i) {
        t.x[i] = v[i]->x;
        t.y[i] = v[i]->y;
    }
    t.minX = coverage.minX;
    t.maxX = coverage.maxX;
    t.minY = coverage.minY;
    t.maxY = coverage.maxY;
    const float w0 = v[0]->invW, w1 = v[1]->invW, w2 = v[2]->invW;
    const float wLo = std::min({w0, w1, w2}), wHi = std::max({w0, w1, w2});
    t.perspective = wHi > wLo * kAffineRatio;

    // Planes through the three snapped positions, in pixels.
    constexpr float kPixel = 1.0f / kSubpixel;
    const float fx0 = static_cast<float>(t.x[0]) * kPixel, fy0 = static_cast<float>(t.y[0]) * kPixel;
    const float dx1 = static_cast<float>(t.x[1] - t.x[0]) * kPixel, dy1 = static_cast<float>(t.y[1] - t.y[0]) * kPixel;
    const float dx2 = static_cast<float>(t.x[2] - t.x[0]) * kPixel, dy2 = static_cast<float>(t.y[2] - t.y[0]) * kPixel;
    const float inverseDet = 1.0f / (dx1 * dy2 - dx2 * dy1);
    const float toCentreX = 0.5f - fx0, toCentreY = 0.5f - fy0;
    auto plane = [&](float a0, float a1, float a2) {
        const float d1 = a1 - a0, d2 = a2 - a0;
        const float stepX = (d1 * dy2 - d2 * dy1) * inverseDet;
        const float stepY = (d2 * dx1 - d1 * dx2) * inverseDet;
        return Plane{a0 + stepX * toCentreX + stepY * toCentreY, stepX, stepY};
    };
    t.z = plane(v[0]->depth, v[1]->depth, v[2]->depth);
    if (t.perspective) {
        t.w = plane(w0, w1, w2);
        for (int k = 0; k < 3; ++k) t.c[k] = plane(v[0]->c[k] * w0, v[1]->c[k] * w1, v[2]->c[k] * w2);
    } else {
        t.w = Plane{1.0f, 0.0f, 0.0f};
        for (int k = 0; k < 3; ++k) t.c[k] = plane(v[0]->c[k], v[1]->c[k], v[2]->c[k]);
    }
    batch->triangles.push_back(t);
}

std::uint32_t PackColor(const float* c) {
    auto channel = [](float value) {
        value = std::clamp(value, 0.0f, 255.0f);
        return static_cast<std::uint32_t>(value + 0.5f);
    };
    return 0xFF000000u | channel(c[2]) << 16 | channel(c[1]) << 8 | channel(c[0]);
}

// A point is the pixel whose centre is nearest its position.
void ProcessorRenderer::SetUpPoint(const ScreenVertex& v, Batch* batch) const {
    const int px = static_cast<int>(FloorSubpixels(v.x)), py = static_cast<int>(FloorSubpixels(v.y));
    if (px < 0 || py < 0 || px >= width_ || py >= height_) return;
    batch->fragments.push_back({static_cast<std::int16_t>(px), static_cast<std::int16_t>(py), v.depth, PackColor(v.c)});
}

// A line one pixel wide: a pixel per column or row along its longer
// direction, at the line's position at that column's or row's centre.
void ProcessorRenderer::SetUpLine(const ClipVertex& a, const ClipVertex& b, Batch* batch) const {
    ClipVertex p = a, q = b;
    // Clipped against the near plane and the guard band.
    const float planes[6][4] = {{0, 0, 1, 0}, {0, 0, -1, 1}, {1, 0, 0, guardX_}, {-1, 0, 0, guardX_},
                                {0, 1, 0, guardY_}, {0, -1, 0, guardY_}};
    for (const auto& plane : planes) {
        const float dp = plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3] * p.w;
        const float dq = plane[0] * q.x + plane[1] * q.y + plane[2] * q.z + plane[3] * q.w;
        if (dp < 0.0f && dq < 0.0f) return;
        if ((dp < 0.0f) == (dq < 0.0f)) continue;
        const float t = dp / (dp - dq);
        ClipVertex m;
        m.x = p.x + t * (q.x - p.x);
        m.y = p.y + t * (q.y - p.y);
        m.z = p.z + t * (q.z - p.z);
        m.w = p.w + t * (q.w - p.w);
        for (int k = 0; k < 3; ++k) m.c[k] = p.c[k] + t * (q.c[k] - p.c[k]);
        (dp < 0.0f ? p : q) = m;
    }
    if (p.w <= 0.0f || q.w <= 0.0f) return;
    const ScreenVertex s = Project(p), e = Project(q);
    const float sx = static_cast<float>(s.x) / kSubpixel, ex = static_cast<float>(e.x) / kSubpixel;
    const float sy = static_cast<float>(s.y) / kSubpixel, ey = static_cast<float>(e.y) / kSubpixel;
    const float dx = ex - sx, dy = ey - sy;
    const bool alongX = std::fabs(dx) >= std::fabs(dy);
    const float length = alongX ? dx : dy;
    if (length == 0.0f) return;
    const float from = alongX ? sx : sy, to = alongX ? ex : ey;  // along the longer direction
    // A pixel is drawn where the line leaves it, as the GL's diamond rule
    // has it along the longer direction: its far edge lies after the
    // line's start and no further than its end.
    const int limit = alongX ? width_ : height_;
    int first, last;
    if (to >= from) {
        first = static_cast<int>(std::floor(from));
        last = static_cast<int>(std::floor(to)) - 1;
    } else {
        first = static_cast<int>(std::ceil(to));
        last = static_cast<int>(std::ceil(from)) - 1;
    }
    first = std::max(first, 0);
    last = std::min(last, limit - 1);
    for (int i = first; i <= last; ++i) {
        const float u = std::clamp(alongX ? (static_cast<float>(i) + 0.5f - sx) / dx
                                          : (static_cast<float>(i) + 0.5f - sy) / dy,
                                   0.0f, 1.0f);
        const float cross = alongX ? sy + u * dy : sx + u * dx;
        const int other = static_cast<int>(std::floor(cross));
        const int px = alongX ? i : other, py = alongX ? other : i;
        if (px < 0 || py < 0 || px >= width_ || py >= height_) continue;
        // Colour and depth along the line, with perspective.
        const float invW = s.invW + u * (e.invW - s.invW);
        float c[3];
        for (int k = 0; k < 3; ++k) c[k] = (s.c[k] * s.invW + u * (e.c[k] * e.invW - s.c[k] * s.invW)) / invW;
        const float z = s.depth + u * (e.depth - s.depth);
        batch->fragments.push_back({static_cast<std::int16_t>(px), static_cast<std::int16_t>(py), z, PackColor(c)});
    }
}

void ProcessorRenderer::DrawBand(int part) {
    for (std::size_t i = 0; i < commands_.size(); ++i) {
        const Command& command = commands_[i];
        if (command.kind == Command::Kind::Clear) {
            ClearRows(command, part);
            continue;
        }
        const DrawState& state = states_[command.state];
        const int compare = state.compare >= D3DCMP_NEVER && state.compare <= D3DCMP_ALWAYS
                                ? static_cast<int>(state.compare) - 1
                                : 7;
        const int depthMode = !state.depthTest ? 0 : state.depthWrite ? 2 : 1;
        const Batch& batch = batches_[i];
        for (const Triangle& t : batch.triangles)
            DrawTriangleRows(t, kernels_.span[compare][depthMode][t.perspective ? 1 : 0], part);
        if (!batch.fragments.empty()) DrawFragments(batch, state, part);
    }
}

void ProcessorRenderer::ClearRows(const Command& command, int part) {
    const bool target = (command.flags & D3DCLEAR_TARGET) != 0;
    const bool depth = (command.flags & D3DCLEAR_ZBUFFER) != 0 && !depth_.empty();
    const std::uint32_t color = command.color;
    const auto z = static_cast<std::int32_t>(std::clamp(command.z, 0.0f, 1.0f) * depthScale_ + 0.5f);
    auto clear = [&](int x1, int y1, int x2, int y2) {
        for (int row = y1; row < y2; ++row) {
            if (!OwnsRow(row, part)) continue;
            const std::size_t at = std::size_t(row) * std::size_t(width_);
            if (target) std::fill(color_.begin() + at + x1, color_.begin() + at + x2, color);
            if (depth) std::fill(depth_.begin() + at + x1, depth_.begin() + at + x2, z);
        }
    };
    if (command.rectCount == 0) {
        clear(0, 0, width_, height_);
        return;
    }
    for (std::size_t r = 0; r < command.rectCount; ++r) {
        const D3DRECT& rect = rects_[command.firstRect + r];
        const int x1 = static_cast<int>(std::clamp<LONG>(rect.x1, 0, width_));
        const int y1 = static_cast<int>(std::clamp<LONG>(rect.y1, 0, height_));
        const int x2 = static_cast<int>(std::clamp<LONG>(rect.x2, 0, width_));
        const int y2 = static_cast<int>(std::clamp<LONG>(rect.y2, 0, height_));
        if (x2 > x1 && y2 > y1) clear(x1, y1, x2, y2);
    }
}

void ProcessorRenderer::DrawTriangleRows(const Triangle& t, SpanFunction span, int part) {
    const int parts = pool_.parts();
    // Nothing to do where none of the triangle's rows is this part's.
    if (parts > 1) {
        const int band = t.minY / kBandRows;
        const int ahead = (part - band % parts + parts) % parts;
        if (ahead != 0 && (band + ahead) * kBandRows > t.maxY) return;
    }
    // The edges: E(X, Y) = dx (Y - y0) - dy (X - x0) >= bias inside, with
    // bias 0 where the fill rule draws a pixel centre on the edge and 1
    // elsewhere. At the pixel centre X = 256 x + 128 of a row that is
    // a (256 x + 128) + k(row) >= bias with a = -dy: a bound on x, the first
    // pixel (a > 0) or the last (a < 0) of the row's span, floor(m / d) with
    // m and d > 0 as below. The quotient is found once a band and then
    // stepped row by row with its remainder.
    struct EdgeBound {
        int kind;                 // 1: the first pixel (-floor), -1: the last (floor), 0: whole rows or none
        std::int64_t m0, mStep;   // m(row) = m0 + mStep row
        std::int64_t d;           // > 0
        std::int64_t qStep, rStep;  // mStep = qStep d + rStep, 0 <= rStep < d
    } edges[3];
    for (int e = 0; e < 3; ++e) {
        const int j = (e + 1) % 3;
        const std::int64_t dx = t.x[j] - t.x[e], dy = t.y[j] - t.y[e];
        const std::int64_t a = -dy;
        // k(row) = dx (256 row + 128 - y_e) + dy x_e.
        const std::int64_t k0 = dx * (std::int64_t{kSubpixel / 2} - t.y[e]) + dy * t.x[e];
        const std::int64_t kStep = dx * kSubpixel;
        const std::int64_t bias = IncludesCentresOn(dx, dy) ? 0 : 1;
        // rest(row) = bias - k(row) - 128 a; 256 a x >= rest(row).
        const std::int64_t rest0 = bias - k0 - a * (kSubpixel / 2);
        EdgeBound& edge = edges[e];
        edge.kind = a > 0 ? 1 : a < 0 ? -1 : 0;
        if (a == 0) {
            // A horizontal edge holds for whole rows where rest(row) <= 0;
            // m is rest itself.
            edge.m0 = rest0;
            edge.mStep = -kStep;
            edge.d = 1;
            edge.qStep = edge.rStep = 0;
            continue;
        }
        // a > 0: x >= ceil(rest / 256a) = -floor(-rest / 256a).
        // a < 0: x <= floor(rest / 256a) = floor(-rest / -256a).
        edge.d = (a > 0 ? a : -a) * kSubpixel;
        edge.m0 = -rest0;
        edge.mStep = kStep;
        edge.qStep = edge.rStep = 0;  // worked out when a band has a second row
    }
    bool stepsKnown = false;
    SpanJob job{};
    job.zStep = t.z.stepX;
    job.wStep = t.w.stepX;
    for (int k = 0; k < 3; ++k) job.cStep[k] = t.c[k].stepX;
    job.depthScale = depthScale_;
    int row = t.minY;
    while (row <= t.maxY) {
        // Skip to this part's next band.
        const int band = row / kBandRows;
        const int owner = band % parts;
        if (owner != part) {
            const int ahead = (part - owner + parts) % parts;
            row = (band + ahead) * kBandRows;
            continue;
        }
        const int bandEnd = std::min<int>(t.maxY, (band + 1) * kBandRows - 1);
        if (bandEnd > row && !stepsKnown) {
            for (EdgeBound& edge : edges) {
                if (edge.kind == 0) continue;
                edge.qStep = FloorDiv(edge.mStep, edge.d);
                edge.rStep = edge.mStep - edge.qStep * edge.d;
            }
            stepsKnown = true;
        }
        std::int64_t q[3], r[3];
        for (int e = 0; e < 3; ++e) {
            const std::int64_t m = edges[e].m0 + edges[e].mStep * row;
            q[e] = edges[e].kind != 0 ? FloorDiv(m, edges[e].d) : m;
            r[e] = m - q[e] * edges[e].d;
        }
        for (; row <= bandEnd; ++row) {
            std::int64_t first = t.minX, last = t.maxX;
            for (int e = 0; e < 3; ++e) {
                const EdgeBound& edge = edges[e];
                if (edge.kind > 0)
                    first = std::max(first, -q[e]);
                else if (edge.kind < 0)
                    last = std::min(last, q[e]);
                else if (q[e] > 0)
                    first = last + 1;
                // The next row.
                if (edge.kind != 0) {
                    q[e] += edge.qStep;
                    r[e] += edge.rStep;
                    if (r[e] >= edge.d) {
                        r[e] -= edge.d;
                        ++q[e];
                    }
                } else {
                    q[e] += edge.mStep;
                }
            }
            if (first > last) continue;
            const float y = static_cast<float>(row);
            const std::size_t at = std::size_t(row) * std::size_t(width_);
            job.color = color_.data() + at;
            job.depth = depth_.empty() ? nullptr : depth_.data() + at;
            job.first = static_cast<int>(first);
            job.last = static_cast<int>(last);
            job.z = t.z.base + t.z.stepY * y;
            job.w = t.w.base + t.w.stepY * y;
            for (int k = 0; k < 3; ++k) job.c[k] = t.c[k].base + t.c[k].stepY * y;
            span(job);
        }
    }
}

void ProcessorRenderer::DrawFragments(const Batch& batch, const DrawState& state, int part) {
    for (const Fragment& f : batch.fragments) {
        if (!OwnsRow(f.y, part)) continue;
        const std::size_t at = std::size_t(f.y) * std::size_t(width_) + std::size_t(f.x);
        if (state.depthTest) {
            const float z = std::clamp(f.z, 0.0f, 1.0f);
            const auto q = static_cast<std::int32_t>(z * depthScale_ + 0.5f);
            const std::int32_t stored = depth_[at];
            bool pass = true;
            switch (state.compare) {
                case D3DCMP_NEVER: pass = false; break;
                case D3DCMP_LESS: pass = q < stored; break;
                case D3DCMP_EQUAL: pass = q == stored; break;
                case D3DCMP_LESSEQUAL: pass = q <= stored; break;
                case D3DCMP_GREATER: pass = q > stored; break;
                case D3DCMP_NOTEQUAL: pass = q != stored; break;
                case D3DCMP_GREATEREQUAL: pass = q >= stored; break;
                default: break;
            }
            if (!pass) continue;
            if (state.depthWrite) depth_[at] = q;
        }
        color_[at] = f.color;
    }
}

}  // namespace

ProcessorRendererOptions DefaultProcessorRendererOptions() {
    ProcessorRendererOptions options;
    const unsigned processors = std::thread::hardware_concurrency();
    options.threads = processors == 0 ? 1 : static_cast<int>(std::min(processors, 16u));
    // The same choice as the library's other kernels: the feature word, masked
    // by QUORVANE_CPU_FEATURES.
    options.avx2 = ActiveKernelSet() == KernelSet::Avx2;
    return options;
}

std::unique_ptr<Renderer> CreateProcessorRenderer(HWND focusWindow, const D3DPRESENT_PARAMETERS& parameters,
                                                  const ProcessorRendererOptions& options, std::string* why) {
    const int width = static_cast<int>(parameters.BackBufferWidth);
    const int height = static_cast<int>(parameters.BackBufferHeight);
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        *why = "the back buffer is larger than the processor renderer draws (16384 x 16384)";
        return nullptr;
    }
    const int depthBits = parameters.EnableAutoDepthStencil ? DepthBitsOf(parameters.AutoDepthStencilFormat) : 0;
    auto renderer = std::make_unique<ProcessorRenderer>(options, width, height, depthBits);
    if (!renderer->Open(focusWindow, parameters, why)) return nullptr;
    return renderer;
}

}  // namespace qv::platform
