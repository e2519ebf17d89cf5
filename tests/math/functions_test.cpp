// Edge cases of the math functions, run on every built implementation of
// each entry where the behaviour is shared, and on the named sets where the
// sets differ.
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "tests/math/variants.h"

namespace qv::math {
namespace {

using test::SetName;

constexpr float kPi = std::numbers::pi_v<float>;

// Compares bytes, so -0 differs from +0 and NaN payloads count. EXPECT_EQ on floats treats -0 and
// 0 as equal.
template <typename T>
bool SameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Every off-diagonal element is zero. Diagonal(1, 1, 0, 1) later serves as a singular matrix.
Matrix Diagonal(float a, float b, float c, float d) {
    Matrix m = {};
    m.m[0][0] = a;
    m.m[1][1] = b;
    m.m[2][2] = c;
    m.m[3][3] = d;
    return m;
}

const Matrix kIdentity = Diagonal(1, 1, 1, 1);

// Element i is 0.37 × ((7i + seed) mod 11) − 1.3, so values lie in [−1.3, 2.4]. With seed 1,
// element 0 is 0.37 − 1.3 = −0.93. Because 7 and 11 share no factor, a residue repeats only every
// 11 indices.
Matrix Sample(int seed) {
    Matrix m;
    for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = 0.37f * static_cast<float>((i * 7 + seed) % 11) - 1.3f;
    return m;
}

// Absolute tolerance per element. The label names which check failed.
void ExpectMatrixNear(const Matrix& a, const Matrix& b, float tolerance, const char* what = "") {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i / 4][i % 4], b.m[i / 4][i % 4], tolerance) << what << " element " << i;
}

// ---------------------------------------------------------------------------
// Matrix core

TEST(MatrixMultiply, AliasingAndIdentityInEveryVariant) {
    // QV_VARIANTS yields each built implementation of the entry together with its set, so the same
    // checks run on all of them.
    for (const auto& v : QV_VARIANTS(MatrixMultiply)) {
        SCOPED_TRACE(SetName(v.set));
        const Matrix a = Sample(1), b = Sample(5);
        Matrix separate;
        // The unaliased product serves as the reference for the aliased calls. These must match
        // bit for bit, so each variant must read all inputs before writing the output.
        v.fn(&separate, &a, &b);
        Matrix out = a;
        EXPECT_EQ(v.fn(&out, &out, &b), &out);
        EXPECT_TRUE(SameBits(out, separate)) << "out = m1";
        out = b;
        v.fn(&out, &a, &out);
        EXPECT_TRUE(SameBits(out, separate)) << "out = m2";
        Matrix square;
        v.fn(&square, &a, &a);
        out = a;
        // All three pointers are the same matrix, which must match the separately computed square.
        v.fn(&out, &out, &out);
        EXPECT_TRUE(SameBits(out, square)) << "out = m1 = m2";
        // Multiplying by the identity on either side must reproduce a's bits exactly.
        v.fn(&out, &a, &kIdentity);
        EXPECT_TRUE(SameBits(out, a));
        v.fn(&out, &kIdentity, &a);
        EXPECT_TRUE(SameBits(out, a));
    }
    for (const auto& v : QV_VARIANTS(MatrixMultiplyTranspose)) {
        SCOPED_TRACE(SetName(v.set));
        const Matrix a = Sample(2), b = Sample(3);
        Matrix separate, out = b;
        // The transposed product is also computed unaliased first; both aliasing orders must equal
        // it. The last check compares it against multiply-then-transpose within 1e-5.
        v.fn(&separate, &a, &b);
        v.fn(&out, &a, &out);
        EXPECT_TRUE(SameBits(out, separate));
        out = a;
        v.fn(&out, &out, &b);
        EXPECT_TRUE(SameBits(out, separate));
        Matrix product, transposed;
        ref::MatrixMultiply(&product, &a, &b);
        ref::MatrixTranspose(&transposed, &product);
        ExpectMatrixNear(separate, transposed, 1e-5f);
    }
}

TEST(MatrixTranslation, CopiesItsArgumentsBitForBit) {
    Matrix m;
    EXPECT_EQ(qv::MatrixTranslation(&m, 1, 2, 3), &m);
    Matrix expected = kIdentity;
    expected.m[3][0] = 1;
    expected.m[3][1] = 2;
    expected.m[3][2] = 3;
    EXPECT_TRUE(SameBits(m, expected));
    // An arbitrary bit pattern. Together with −0 and the smallest subnormal, it shows the
    // arguments are stored unchanged.
    const float odd = std::bit_cast<float>(0x7FC12345u);
    qv::MatrixTranslation(&m, odd, -0.0f, 1e-45f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(m.m[3][0]), 0x7FC12345u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(m.m[3][1]), 0x80000000u);
    EXPECT_EQ(m.m[3][2], 1e-45f);
    // Scaling stores its argument bit for bit as well.
    qv::MatrixScaling(&m, odd, 2, 3);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(m.m[0][0]), 0x7FC12345u);
    EXPECT_TRUE(SameBits(*qv::MatrixScaling(&m, 1, 1, 1), kIdentity));
}

TEST(MatrixRotationAxis, Cases) {
    Matrix m;
    for (const Vec3 axis : {Vec3{0, 1, 0}, Vec3{3, -2, 0.5f}, Vec3{1e-3f, 0, 0}}) {
        qv::MatrixRotationAxis(&m, &axis, 0.0f);
        // A zero angle gives the identity whatever the axis length, short axes included. EXPECT_EQ
        // accepts −0 for 0.
        for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i / 4][i % 4], kIdentity.m[i / 4][i % 4]);  // -0 counts as 0
    }
    const Vec3 up = {0, 1, 0}, tall = {0, 2, 0};
    Matrix unit;
    qv::MatrixRotationAxis(&unit, &up, 0.7f);
    // Axis length does not matter: (0, 2, 0) gives the same matrix as the unit axis.
    qv::MatrixRotationAxis(&m, &tall, 0.7f);
    ExpectMatrixNear(m, unit, 1e-6f);
    // (1, 0, 0) about +y by pi/2 goes to (0, 0, -1).
    qv::MatrixRotationAxis(&m, &up, kPi / 2);
    EXPECT_NEAR(m.m[0][0], 0, 1e-6f);
    EXPECT_NEAR(m.m[0][2], -1, 1e-6f);
    const Vec3 zero = {0, 0, 0};
    // With a zero axis, the axis terms vanish and only cos 0.5 (about 0.8776) stays on the first
    // three diagonal elements.
    qv::MatrixRotationAxis(&m, &zero, 0.5f);
    const float c = std::cos(0.5f);
    ExpectMatrixNear(m, Diagonal(c, c, c, 1), 1e-7f);
    Vec3 axis = tall;
    // A copy is passed, so the check shows that the caller's axis is not rewritten.
    qv::MatrixRotationAxis(&m, &axis, 1.0f);
    EXPECT_TRUE(SameBits(axis, tall)) << "the caller's axis is not changed";
}

TEST(MatrixPerspectiveFovLH, Values) {
    Matrix m;
    // For a pi/2 field of view, the y scale is cot(pi/4) = 1 and the x scale is 1/aspect = 0.75.
    // Depth gives zf/(zf−zn) = 1000/999, and −zn·zf/(zf−zn) = −1000/999 in row 3.
    EXPECT_EQ(qv::MatrixPerspectiveFovLH(&m, kPi / 2, 4.0f / 3.0f, 1, 1000), &m);
    Matrix expected = {};
    expected.m[0][0] = 0.75f;
    expected.m[1][1] = 1.0f;
    expected.m[2][2] = 1000.0f / 999.0f;
    expected.m[2][3] = 1.0f;
    expected.m[3][2] = -1000.0f / 999.0f;
    ExpectMatrixNear(m, expected, 1e-6f);
    EXPECT_EQ(m.m[3][3], 0.0f);
    EXPECT_EQ(m.m[2][3], 1.0f);
}

TEST(Vec3Normalize, SharedCasesInEveryVariant) {
    for (const auto& v : QV_VARIANTS(Vec3Normalize)) {
        SCOPED_TRACE(SetName(v.set));
        Vec3 out = {9, 9, 9};
        const Vec3 zero = {0, 0, 0};
        // A zero vector comes back as zero, not NaN, and the function returns out.
        EXPECT_EQ(v.fn(&out, &zero), &out);
        EXPECT_TRUE(SameBits(out, zero));
        const Vec3 v34 = {3, 4, 0};
        v.fn(&out, &v34);
        EXPECT_NEAR(out.x, 0.6f, 1e-6f);
        EXPECT_NEAR(out.y, 0.8f, 1e-6f);
        EXPECT_EQ(out.z, 0.0f);
        Vec3 inPlace = v34;
        v.fn(&inPlace, &inPlace);
        // The in-place call must match the separate one bit for bit.
        EXPECT_TRUE(SameBits(inPlace, out));
    }
}

TEST(Vec3Normalize, SetsDifferWhereTheirTablesSay) {
    if (!QV_MATH_X86) GTEST_SKIP() << "only the reference set is built";
    const MathFunctions x87 = FunctionsWrittenBy(ImplementationSet::X87);
    const MathFunctions sse = FunctionsWrittenBy(ImplementationSet::Sse);
    const MathFunctions sse2 = FunctionsWrittenBy(ImplementationSet::Sse2);
    Vec3 out;
    // len^2 rounds to 1: the reference returns the vector unchanged.
    const Vec3 nearUnit = {1, 0, 1e-4f};
    // The squared length is 1 + 1e−8, which rounds to exactly 1 in float because float epsilon is
    // about 1.19e−7.
    ref::Vec3Normalize(&out, &nearUnit);
    EXPECT_TRUE(SameBits(out, nearUnit));
    // Within 1e-5 of unit length: only the x87 set leaves it.
    const Vec3 slightlyLong = {1.0000025f, 0, 0};
    x87.Vec3Normalize(&out, &slightlyLong);
    EXPECT_TRUE(SameBits(out, slightlyLong));
    ref::Vec3Normalize(&out, &slightlyLong);
    EXPECT_EQ(out.x, 1.0f);
    // Tiny: len^2 = 1e-20 is below the SSE sets' 2^-46.
    const Vec3 tiny = {1e-10f, 0, 0};
    for (auto f : {&ref::Vec3Normalize, x87.Vec3Normalize}) {
        f(&out, &tiny);
        EXPECT_NEAR(out.x, 1.0f, 2e-6f);
    }
    for (auto f : {sse.Vec3Normalize, sse2.Vec3Normalize}) {
        f(&out, &tiny);
        EXPECT_TRUE(SameBits(out, Vec3{0, 0, 0}));
    }
    // Squared lengths beyond the single range still give unit vectors in the
    // extended-precision sets; below it the reference gives zero and the x87
    // set a unit vector (its table look-up is rescaled, never fed a denormal
    // or an infinity).
    auto lengthSquared = [](const Vec3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; };
    // 1e30 squared is 1e60, and (3e25)² + (4e25)² is 2.5e51; both exceed the float maximum of
    // about 3.4e38.
    for (const Vec3 huge : {Vec3{1e30f, 0, 0}, Vec3{0, 3e25f, -4e25f}}) {
        for (auto f : {&ref::Vec3Normalize, x87.Vec3Normalize}) {
            f(&out, &huge);
            EXPECT_NEAR(lengthSquared(out), 1.0f, 4e-6f) << huge.y;
        }
    }
    // (1e−20)² is 1e−40, below the smallest normal float (about 1.18e−38).
    for (const Vec3 small : {Vec3{1e-20f, 0, 0}, Vec3{0, -3e-21f, 4e-21f}}) {
        x87.Vec3Normalize(&out, &small);
        EXPECT_NEAR(lengthSquared(out), 1.0f, 4e-6f) << small.y;
        ref::Vec3Normalize(&out, &small);
        EXPECT_EQ(lengthSquared(out), 0.0f);
    }
}

// ---------------------------------------------------------------------------
// Vectors and planes

TEST(Transforms, CoordDividesByW) {
    for (const auto& v : QV_VARIANTS(Vec3TransformCoord)) {
        SCOPED_TRACE(SetName(v.set));
        Matrix m = Sample(4);
        // Zeroing the w column with m33 = 1 makes w exactly 1 for any point.
        m.m[0][3] = m.m[1][3] = m.m[2][3] = 0;
        m.m[3][3] = 1;
        const Vec3 p = {0.5f, -2, 3};
        Vec3 out;
        Vec4 plain;
        ref::Vec3Transform(&plain, &p, &m);
        v.fn(&out, &p, &m);
        EXPECT_NEAR(out.x, plain.x, 1e-6f);
        EXPECT_NEAR(out.z, plain.z, 1e-6f);
        // Only the reference must keep y exact at w = 1; other variants are checked within 1e−6.
        if (v.set == ImplementationSet::Reference) {
            EXPECT_EQ(out.y, plain.y) << "no division at w = 1";
        }
        // With w = 2, every component is halved.
        m.m[3][3] = 2;
        v.fn(&out, &p, &m);
        EXPECT_NEAR(out.x, plain.x / 2, 1e-6f);
        EXPECT_NEAR(out.y, plain.y / 2, 1e-6f);
        // w = 0 gives non-finite components, yet out is still returned.
        m = Diagonal(1, 1, 1, 0);
        EXPECT_EQ(v.fn(&out, &p, &m), &out);
        EXPECT_FALSE(std::isfinite(out.x));
    }
}

TEST(Transforms, ArrayCountZeroWritesNothing) {
    unsigned char buffer[64];
    // Filling the buffer with 0xAB lets the final loop show that a count of zero writes no byte.
    std::memset(buffer, 0xAB, sizeof buffer);
    const Vec4 in[2] = {};
    for (const auto& v : QV_VARIANTS(Vec4TransformArray)) {
        auto* out = reinterpret_cast<Vec4*>(buffer);
        // Strides of 16 and 12 match the element sizes; with a count of 0, only the returned
        // pointer is observable.
        EXPECT_EQ(v.fn(out, 16, in, 16, &kIdentity, 0), out);
    }
    for (const auto& v : QV_VARIANTS(Vec3TransformCoordArray)) {
        auto* out = reinterpret_cast<Vec3*>(buffer);
        EXPECT_EQ(v.fn(out, 12, reinterpret_cast<const Vec3*>(in), 12, &kIdentity, 0), out);
    }
    for (unsigned char b : buffer) ASSERT_EQ(b, 0xAB);
}

TEST(Transforms, ArraysInPlace) {
    for (const auto& v : QV_VARIANTS(Vec3TransformCoordArray)) {
        SCOPED_TRACE(SetName(v.set));
        Vec3 points[17], expected[17];
        const Matrix m = Sample(6);
        for (int i = 0; i < 17; ++i) {
            points[i] = {0.1f * static_cast<float>(i), 1.0f - 0.05f * static_cast<float>(i), 0.3f};
            ref::Vec3TransformCoord(&expected[i], &points[i], &m);
        }
        // Input and output are the same array with the same stride, and 17 points are transformed
        // in place. The tolerance is relative: 1e−4 × (1 + |y|).
        v.fn(points, sizeof(Vec3), points, sizeof(Vec3), &m, 17);
        for (int i = 0; i < 17; ++i) EXPECT_NEAR(points[i].y, expected[i].y, 1e-4f * (1 + std::abs(expected[i].y)));
    }
}

TEST(Projection, ProjectAndUnproject) {
    // X=0, Y=0, 640×480, depth 0 to 1. Clip point (0, 0, 0.5) maps to x = 320·(1+0) = 320, y =
    // 240·(1−0) = 240, z = 0.5.
    const D3DVIEWPORT9 viewport = {0, 0, 640, 480, 0, 1};
    const Vec3 centre = {0, 0, 0.5f};
    Vec3 out;
    // Null matrices act as the identity.
    EXPECT_EQ(qv::Vec3Project(&out, &centre, &viewport, nullptr, nullptr, nullptr), &out);
    EXPECT_NEAR(out.x, 320, 1e-4f);  // the SSE sets divide by w = 1 through an estimate
    EXPECT_NEAR(out.y, 240, 1e-4f);
    EXPECT_NEAR(out.z, 0.5f, 1e-6f);

    Matrix projection, view, world;
    qv::MatrixPerspectiveFovLH(&projection, kPi / 3, 1.5f, 0.5f, 100);
    const Vec3 up = {0, 1, 0};
    qv::MatrixRotationAxis(&view, &up, 0.3f);
    qv::MatrixTranslation(&world, 1, -2, 10);
    const Vec3 p = {0.5f, 0.25f, 3};
    Vec3 combined;
    Matrix all;
    qv::MatrixMultiply(&all, &world, &view);
    qv::MatrixMultiply(&all, &all, &projection);
    qv::Vec3TransformCoord(&combined, &p, &all);
    // A null viewport leaves the result bit for bit equal to transforming by
    // world·view·projection.
    qv::Vec3Project(&out, &p, nullptr, &projection, &view, &world);
    EXPECT_TRUE(SameBits(out, combined));

    const D3DVIEWPORT9 offset = {10, 20, 800, 600, 0.1f, 0.9f};
    Vec3 projected, back;
    qv::Vec3Project(&projected, &p, &offset, &projection, &view, &world);
    // With an offset viewport and depth range 0.1 to 0.9, projecting and unprojecting must return
    // the point within 1e−3.
    qv::Vec3Unproject(&back, &projected, &offset, &projection, &view, &world);
    EXPECT_NEAR(back.x, p.x, 1e-3f);
    EXPECT_NEAR(back.y, p.y, 1e-3f);
    EXPECT_NEAR(back.z, p.z, 1e-3f);

    // The array forms fold the viewport into the matrix: same points within rounding.
    Vec3 many[3] = {p, {1, 2, 3}, {-1, 0.5f, 8}}, projectedMany[3], backMany[3];
    qv::Vec3ProjectArray(projectedMany, sizeof(Vec3), many, sizeof(Vec3), &offset, &projection, &view, &world, 3);
    qv::Vec3UnprojectArray(backMany, sizeof(Vec3), projectedMany, sizeof(Vec3), &offset, &projection, &view, &world, 3);
    for (int i = 0; i < 3; ++i) {
        Vec3 single;
        qv::Vec3Project(&single, &many[i], &offset, &projection, &view, &world);
        EXPECT_NEAR(projectedMany[i].x, single.x, 1e-3f);
        EXPECT_NEAR(projectedMany[i].y, single.y, 1e-3f);
        // Depth is checked more tightly than x and y.
        EXPECT_NEAR(projectedMany[i].z, single.z, 1e-5f);
        EXPECT_NEAR(backMany[i].x, many[i].x, 1e-3f);
        EXPECT_NEAR(backMany[i].z, many[i].z, 1e-3f);
    }
}

TEST(Projection, UnprojectThroughASingularMatrixGivesNaNs) {
    // A zero z scale makes the matrix singular.
    const Matrix flat = Diagonal(1, 1, 0, 1);
    const Vec3 p = {1, 2, 3};
    Vec3 out = {0, 0, 0};
    // A singular matrix still returns out, filled with NaNs in all three components.
    EXPECT_EQ(qv::Vec3Unproject(&out, &p, nullptr, &flat, nullptr, nullptr), &out);
    EXPECT_TRUE(std::isnan(out.x) && std::isnan(out.y) && std::isnan(out.z));
    Vec3 many[2] = {p, p};
    // The array form, called in place, also yields NaNs for a singular matrix.
    qv::Vec3UnprojectArray(many, sizeof(Vec3), many, sizeof(Vec3), nullptr, &flat, &kIdentity, nullptr, 2);
    EXPECT_TRUE(std::isnan(many[1].z));
}

TEST(Normalize, VectorsAndPlanes) {
    Vec2 v2 = {9, 9};
    const Vec2 zero2 = {0, 0};
    qv::Vec2Normalize(&v2, &zero2);
    // A zero Vec2 stays zero.
    EXPECT_TRUE(SameBits(v2, zero2));
    const Vec4 zero4 = {0, 0, 0, 0};
    Vec4 v4;
    ref::Vec4Normalize(&v4, &zero4);
    EXPECT_TRUE(SameBits(v4, zero4));
    if (auto sse = FunctionsWrittenBy(ImplementationSet::Sse).Vec4Normalize) {
        sse(&v4, &zero4);  // no small-length test
        // The SSE Vec4Normalize divides by a zero length and produces NaN.
        EXPECT_TRUE(std::isnan(v4.x));
    }
    for (const auto& v : QV_VARIANTS(PlaneNormalize)) {
        SCOPED_TRACE(SetName(v.set));
        Plane out;
        const Plane noNormal = {0, 0, 0, 5}, p = {0, 0, 2, 4};
        v.fn(&out, &noNormal);
        // A zero normal gives an all-zero plane, d included.
        EXPECT_TRUE(SameBits(out, Plane{0, 0, 0, 0}));
        v.fn(&out, &p);
        // (0,0,2,4) is divided by the normal's length 2, giving (0,0,1,2).
        EXPECT_NEAR(out.c, 1.0f, 1e-6f);
        EXPECT_NEAR(out.d, 2.0f, 2e-6f);
    }
}

TEST(Planes, FromPointsAndIntersection) {
    for (const auto& v : QV_VARIANTS(PlaneFromPoints)) {
        const Vec3 a = {0, 0, 0}, b = {1, 0, 0}, c = {0, 1, 0};
        Plane out;
        // Points a, b and c lie in the z = 0 plane, so the normal is +z and d is −(n·a) = 0.
        v.fn(&out, &a, &b, &c);
        EXPECT_NEAR(out.c, 1.0f, 1e-6f) << SetName(v.set);
        EXPECT_EQ(out.a, 0.0f);
        EXPECT_EQ(out.d, 0.0f);
        if (v.set == ImplementationSet::Reference) {
            // The reference's d is −0.
            EXPECT_TRUE(std::signbit(out.d));
        }
    }
    const Vec3 p0 = {1, 2, 3};
    Plane collinear;
    ref::PlaneFromPoints(&collinear, &p0, &p0, &p0);
    // Coincident points give a zero normal and d = −0.
    EXPECT_TRUE(SameBits(collinear, Plane{0, 0, 0, -0.0f}));
    const Vec3 n = {0, 0, 2};
    Plane fromNormal;
    qv::PlaneFromPointNormal(&fromNormal, &p0, &n);
    // The normal stays unnormalised: d = −(0·1 + 0·2 + 2·3) = −6.
    EXPECT_TRUE(SameBits(fromNormal, Plane{0, 0, 2, -6}));

    for (const auto& v : QV_VARIANTS(PlaneIntersectLine)) {
        SCOPED_TRACE(SetName(v.set));
        const Plane plane = {0, 0, 1, -1};
        const Vec3 a = {0, 0, 0}, b = {0, 0, 2}, c = {0, 0, 3}, side = {5, 0, 0};
        Vec3 out = {7, 7, 7};
        // A segment parallel to z = 1 returns null and leaves out untouched.
        EXPECT_EQ(v.fn(&out, &plane, &a, &side), nullptr);
        EXPECT_TRUE(SameBits(out, Vec3{7, 7, 7}));
        EXPECT_EQ(v.fn(&out, &plane, &a, &b), &out);
        EXPECT_NEAR(out.z, 1.0f, 1e-6f);
        // b to c (z from 2 to 3) still gives z = 1, so the line is extended past its end points.
        EXPECT_EQ(v.fn(&out, &plane, &b, &c), &out);
        EXPECT_NEAR(out.z, 1.0f, 1e-6f);
        EXPECT_EQ(out.x, 0.0f);
    }
}

TEST(Interpolation, EndPointsInEveryVariant) {
    const Vec4 a = {1, 2, 3, 4}, b = {-5, 6, 0.5f, 8}, c = {9, -1, 2, 0}, d = {3, 3, -3, 1};
    for (const auto& v : QV_VARIANTS(Vec4CatmullRom)) {
        Vec4 out;
        // Catmull-Rom passes through the inner points: s = 0 gives b and s = 1 gives c, both
        // exactly.
        v.fn(&out, &a, &b, &c, &d, 0);
        EXPECT_TRUE(SameBits(out, b)) << SetName(v.set);
        v.fn(&out, &a, &b, &c, &d, 1);
        EXPECT_TRUE(SameBits(out, c)) << SetName(v.set);
    }
    for (const auto& v : QV_VARIANTS(Vec4Hermite)) {
        Vec4 out;
        // Hermite gives the first position a at s = 0 and the second position c at s = 1.
        v.fn(&out, &a, &b, &c, &d, 0);
        EXPECT_TRUE(SameBits(out, a)) << SetName(v.set);
        v.fn(&out, &a, &b, &c, &d, 1);
        EXPECT_TRUE(SameBits(out, c)) << SetName(v.set);
    }
    for (const auto& v : QV_VARIANTS(Vec3Barycentric)) {
        const Vec3 p = {1, 2, 3}, q = {4, 5, 6}, r = {-1, 0, 1};
        Vec3 out = q;
        // With f = g = 0, the result is p, even when out aliases the second argument.
        v.fn(&out, &p, &out, &r, 0, 0);
        EXPECT_TRUE(SameBits(out, p)) << SetName(v.set);
        v.fn(&out, &p, &q, &r, 0.5f, 0.25f);
        // p + 0.5(q − p) + 0.25(r − p) in x: 1 + 1.5 − 0.5 = 2.
        EXPECT_NEAR(out.x, 1 + 1.5f - 0.5f, 1e-6f);
    }
    const Vec4 u = {1, 0, 0, 0}, e1 = {0, 1, 0, 0}, e2 = {0, 0, 1, 0};
    for (const auto& v : QV_VARIANTS(Vec4Cross)) {
        Vec4 out;
        v.fn(&out, &u, &e1, &e2);
        EXPECT_EQ(out.x, 0.0f);
        EXPECT_EQ(out.y, 0.0f);
        EXPECT_EQ(out.z, 0.0f);
        // The 4D cross of the first three unit vectors has w = −1 and all other components 0.
        EXPECT_EQ(out.w, -1.0f) << SetName(v.set);
    }
}

// ---------------------------------------------------------------------------
// Matrices

TEST(MatrixInverse, Cases) {
    for (const auto& v : QV_VARIANTS(MatrixInverse)) {
        SCOPED_TRACE(SetName(v.set));
        const Matrix zero = {};
        Matrix out = Sample(1);
        const Matrix before = out;
        float det = 5;
        // A singular matrix returns null and leaves out unchanged.
        EXPECT_EQ(v.fn(&out, &det, &zero), nullptr);
        EXPECT_TRUE(SameBits(out, before));
        // The reference stores the determinant before the test; SSE only on success.
        EXPECT_EQ(det, v.set == ImplementationSet::Reference ? 0.0f : 5.0f);
        const Matrix d = Diagonal(2, 4, 8, 1);
        // diag(2,4,8,1) has determinant 64 and inverse diag(0.5, 0.25, 0.125, 1).
        EXPECT_EQ(v.fn(&out, &det, &d), &out);
        EXPECT_EQ(det, 64.0f);
        ExpectMatrixNear(out, Diagonal(0.5f, 0.25f, 0.125f, 1), 1e-7f);
        Matrix inPlace = Sample(3);
        Matrix separate;
        // A null determinant pointer is accepted. The in-place inverse must equal the separate one
        // bit for bit.
        v.fn(&separate, nullptr, &inPlace);
        v.fn(&inPlace, nullptr, &inPlace);
        EXPECT_TRUE(SameBits(inPlace, separate));
    }
    // A determinant whose reciprocal overflows: null from the reference.
    const Matrix tiny = Diagonal(1e-10f, 1e-10f, 1e-10f, 1e-10f);
    Matrix out;
    float det = 1;
    EXPECT_EQ(ref::MatrixInverse(&out, &det, &tiny), nullptr);
    // (1e−10)⁴ = 1e−40, a subnormal whose reciprocal 1e40 exceeds the float maximum. The reference
    // still writes the determinant before returning null.
    EXPECT_NEAR(det, 1e-40f, 1e-42f);
}

TEST(MatrixDeterminant, Cases) {
    for (const auto& v : QV_VARIANTS(MatrixDeterminant)) {
        EXPECT_EQ(v.fn(&kIdentity), 1.0f);
        Matrix twoRows = {{{{1, 2, 3, 4}, {-2, 5, 7, 1}, {3, 0, -1, 6}, {-2, 5, 7, 1}}}};
        // Rows 2 and 4 are equal, and every variant must give exactly 0.
        EXPECT_EQ(v.fn(&twoRows), 0.0f) << SetName(v.set);
        const Matrix d = Diagonal(2, -3, 0.5f, 4);
        // 2 × −3 × 0.5 × 4 = −12, exactly.
        EXPECT_EQ(v.fn(&d), -12.0f);
    }
}

TEST(Matrices, TransposeAndRotations) {
    Matrix m = Sample(7);
    const Matrix original = m;
    qv::MatrixTranspose(&m, &m);
    EXPECT_EQ(m.m[1][2], original.m[2][1]);
    qv::MatrixTranspose(&m, &m);
    // Transposing in place twice restores every bit.
    EXPECT_TRUE(SameBits(m, original));

    auto apply = [](const Matrix& r, Vec3 p) {
        Vec3 out;
        // TransformNormal ignores the translation row, so only the rotation part is tested.
        ref::Vec3TransformNormal(&out, &p, &r);
        return out;
    };
    Vec3 p;
    qv::MatrixRotationX(&m, kPi / 2);
    p = apply(m, {0, 1, 0});
    EXPECT_NEAR(p.z, 1, 1e-6f);
    qv::MatrixRotationY(&m, kPi / 2);
    p = apply(m, {1, 0, 0});
    EXPECT_NEAR(p.z, -1, 1e-6f);
    qv::MatrixRotationZ(&m, kPi / 2);
    p = apply(m, {1, 0, 0});
    EXPECT_NEAR(p.y, 1, 1e-6f);

    const Quaternion identity = {0, 0, 0, 1}, doubled = {0, 0, 0, 2};
    EXPECT_TRUE(SameBits(*qv::MatrixRotationQuaternion(&m, &identity), kIdentity));
    qv::MatrixRotationQuaternion(&m, &doubled);  // not normalised: still the identity form
    const Quaternion skew = {0, 0, 1, 1};
    qv::MatrixRotationQuaternion(&m, &skew);
    // For (0,0,1,1), m00 = 1 − 2(y² + z²) = 1 − 2 = −1.
    EXPECT_EQ(m.m[0][0], -1.0f);  // 1 - 2z^2: no longer a rotation
}

TEST(Matrices, ComposedTransformations) {
    Matrix m;
    const Vec3 centre = {4, 5, 6};
    qv::MatrixAffineTransformation(&m, 2, &centre, nullptr, nullptr);
    // With no rotation and no translation, the rotation centre has no effect: the result is pure
    // scaling by 2.
    EXPECT_TRUE(SameBits(m, Diagonal(2, 2, 2, 1)));
    const Quaternion quarter = {0, 0, std::sin(kPi / 4), std::cos(kPi / 4)};
    const Vec3 move = {1, 0, 0};
    qv::MatrixAffineTransformation(&m, 1, &centre, &quarter, &move);
    Vec3 p;
    // quarter is a pi/2 turn about z (half angle pi/4). The centre (4,5,6) maps to itself, then
    // moves by (1,0,0) to (5,5,6).
    ref::Vec3TransformCoord(&p, &centre, &m);  // the centre stays, then moves by the translation
    EXPECT_NEAR(p.x, 5, 1e-5f);
    EXPECT_NEAR(p.y, 5, 1e-5f);

    qv::MatrixTransformation(&m, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // All-null arguments give the identity exactly.
    EXPECT_TRUE(SameBits(m, kIdentity));
    const Vec3 two = {2, 2, 2}, one = {1, 1, 1};
    qv::MatrixTransformation(&m, &one, nullptr, &two, nullptr, nullptr, nullptr);
    Matrix expected = Diagonal(2, 2, 2, 1);
    expected.m[3][0] = expected.m[3][1] = expected.m[3][2] = -1;
    // Scaling by 2 about (1,1,1) maps x to 2(x − 1) + 1 = 2x − 1, hence the −1 translations.
    EXPECT_TRUE(SameBits(m, expected));
    // A scaling rotation about the centre with a unit quaternion: the same
    // uniform scaling.
    qv::MatrixTransformation(&m, &one, &quarter, &two, nullptr, nullptr, nullptr);
    ExpectMatrixNear(m, expected, 1e-6f);

    const Vec2 two2 = {2, 2}, one2 = {1, 1};
    // The 2D form does the same in x and y and leaves z alone.
    qv::MatrixTransformation2D(&m, &one2, 0, &two2, nullptr, 0, nullptr);
    expected = Diagonal(2, 2, 1, 1);
    expected.m[3][0] = expected.m[3][1] = -1;
    EXPECT_TRUE(SameBits(m, expected));
    qv::MatrixTransformation2D(&m, &one2, 0.5f, &two2, nullptr, 0, nullptr);
    // A scaling rotation of 0.5 radians does not change a uniform scaling.
    ExpectMatrixNear(m, expected, 1e-6f);
    const Vec2 centre2 = {1, 0}, shift = {0, 3};
    qv::MatrixAffineTransformation2D(&m, 1, &centre2, kPi / 2, &shift);
    const Vec2 origin = {0, 0};
    Vec2 q;
    ref::Vec2TransformCoord(&q, &origin, &m);  // (0,0) about (1,0) by 90 degrees is (1,-1), then up 3
    EXPECT_NEAR(q.x, 1, 1e-6f);
    EXPECT_NEAR(q.y, 2, 1e-6f);
}

TEST(Matrices, ReflectAndShadowInEveryVariant) {
    for (const auto& v : QV_VARIANTS(MatrixReflect)) {
        for (const Plane p : {Plane{0, 1, 0, 0}, Plane{0, 2, 0, 0}}) {
            Matrix m;
            v.fn(&m, &p);
            // The plane (0,2,0,0) is normalised first, so both planes give the y-flip diag(1, −1,
            // 1, 1).
            ExpectMatrixNear(m, Diagonal(1, -1, 1, 1), 1e-6f, SetName(v.set));
        }
    }
    for (const auto& v : QV_VARIANTS(MatrixShadow)) {
        const Plane ground = {0, 1, 0, 0};
        // w = 0 makes this a directional light straight down onto y = 0.
        const Vec4 light = {0, -1, 0, 0};
        Matrix m;
        v.fn(&m, &light, &ground);
        // An all-zero column 1 means every point lands at y = 0.
        for (int r = 0; r < 4; ++r) EXPECT_EQ(m.m[r][1], 0.0f) << SetName(v.set);
        const Vec3 p = {3, 7, -2};
        Vec3 flat;
        ref::Vec3TransformCoord(&flat, &p, &m);
        // x and z are unchanged by the vertical projection.
        EXPECT_NEAR(flat.x, 3, 1e-6f);
        EXPECT_NEAR(flat.z, -2, 1e-6f);
    }
}

// ---------------------------------------------------------------------------
// Quaternions

TEST(Quaternions, ProductAndInverse) {
    const Quaternion identity = {0, 0, 0, 1}, q = {0.1f, -0.7f, 0.3f, 0.6f};
    for (const auto& v : QV_VARIANTS(QuaternionMultiply)) {
        Quaternion out;
        v.fn(&out, &identity, &q);
        // Multiplying by the identity on either side must reproduce q exactly in each variant.
        EXPECT_TRUE(SameBits(out, q)) << SetName(v.set);
        v.fn(&out, &q, &identity);
        EXPECT_TRUE(SameBits(out, q)) << SetName(v.set);
    }
    Quaternion out;
    const Quaternion two = {0, 0, 0, 2};
    ref::QuaternionInverse(&out, &two);
    // The inverse is the conjugate over the squared norm: (−0, −0, −0, 2/4 = 0.5).
    EXPECT_TRUE(SameBits(out, Quaternion{-0.0f, -0.0f, -0.0f, 0.5f}));
    const Quaternion unit = {0.6f, 0, 0, 0.8f};
    ref::QuaternionInverse(&out, &unit);
    EXPECT_TRUE(SameBits(out, Quaternion{-0.6f, -0.0f, -0.0f, 0.8f}));
    const Quaternion tiny = {0, 0, 0, 1e-10f};
    ref::QuaternionInverse(&out, &tiny);
    EXPECT_TRUE(SameBits(out, Quaternion{0, 0, 0, 0}));
    if (auto sse = FunctionsWrittenBy(ImplementationSet::Sse).QuaternionInverse) {
        sse(&out, &two);
        // The SSE inverse is only near 0.5, not exact.
        EXPECT_NEAR(out.w, 0.5f, 1e-6f);
    }
}

TEST(Quaternions, LogarithmAndExponential) {
    Quaternion out;
    const Quaternion identity = {0, 0, 0, 1};
    qv::QuaternionLn(&out, &identity);
    // The logarithm of the identity is the zero quaternion.
    EXPECT_TRUE(SameBits(out, Quaternion{0, 0, 0, 0}));
    const Quaternion pure = {0, 0, 0, 123};
    qv::QuaternionExp(&out, &pure);
    // Exp ignores w: (0,0,0,123) gives the identity.
    EXPECT_TRUE(SameBits(out, identity));
    // Squared norm 0.04 + 0.16 + 0.16 + 0.64 = 1, so q is a unit quaternion and Ln gives w = 0.
    const Quaternion q = {0.2f, -0.4f, 0.4f, std::sqrt(1 - 0.36f)};
    Quaternion back;
    qv::QuaternionLn(&out, &q);
    EXPECT_EQ(out.w, 0.0f);
    qv::QuaternionExp(&back, &out);
    EXPECT_NEAR(back.x, q.x, 1e-6f);
    EXPECT_NEAR(back.y, q.y, 1e-6f);
    EXPECT_NEAR(back.w, q.w, 1e-6f);
    Vec3 axis;
    float angle = 5;
    qv::QuaternionToAxisAngle(&identity, &axis, &angle);
    // The identity has no axis: axis and angle are both written as zero.
    EXPECT_TRUE(SameBits(axis, Vec3{0, 0, 0}));
    EXPECT_EQ(angle, 0.0f);
    // Null outputs are accepted.
    qv::QuaternionToAxisAngle(&q, nullptr, nullptr);
}

TEST(Quaternions, Slerp) {
    // b is a turn about y with half angle 0.4.
    const Quaternion a = {0, 0, 0, 1}, b = {0, std::sin(0.4f), 0, std::cos(0.4f)};
    const Quaternion minusB = {-b.x, -b.y, -b.z, -b.w};
    Quaternion out;
    qv::QuaternionSlerp(&out, &a, &b, 0);
    EXPECT_NEAR(out.w, 1, 1e-6f);
    qv::QuaternionSlerp(&out, &a, &b, 1);
    EXPECT_NEAR(out.y, b.y, 1e-6f);
    // −b is the same rotation, and slerp takes the shorter arc, giving +b.
    qv::QuaternionSlerp(&out, &a, &minusB, 1);  // the shorter arc: +b
    EXPECT_NEAR(out.y, b.y, 1e-6f);
    qv::QuaternionSlerp(&out, &a, &b, 0.5f);
    // Halfway, the half angle is 0.2.
    EXPECT_NEAR(out.y, std::sin(0.2f), 1e-6f);
    const Quaternion minusA = {0, 0, 0, -1};
    for (float t : {0.0f, 0.3f, 1.0f}) {
        qv::QuaternionSlerp(&out, &a, &minusA, t);
        // −a is the same rotation as a, so |w| stays 1 for every t.
        EXPECT_NEAR(std::abs(out.w), 1, 1e-6f);
    }
    // Nearly parallel: a linear blend.
    const Quaternion c = {0, 1e-4f, 0, 1};
    qv::QuaternionSlerp(&out, &a, &c, 0.25f);
    // Nearly parallel inputs use a linear blend, so y is exactly 0.25 × 1e−4.
    EXPECT_EQ(out.y, 0.25f * 1e-4f);
    Quaternion f, g;
    qv::QuaternionBarycentric(&f, &a, &b, &c, 0, 0);
    EXPECT_TRUE(SameBits(f, a));
    qv::QuaternionSquad(&g, &a, &a, &b, &b, 0);
    EXPECT_NEAR(g.w, 1, 1e-6f);
}

TEST(Quaternions, Conversions) {
    Quaternion out;
    const Vec3 z2 = {0, 0, 2};
    qv::QuaternionRotationAxis(&out, &z2, kPi);
    // The axis is normalised: z = sin(pi/2) = 1 and w = cos(pi/2), which is about 0.
    EXPECT_NEAR(out.z, 1, 1e-6f);
    EXPECT_NEAR(out.w, 0, 1e-6f);
    for (const auto& v : QV_VARIANTS(QuaternionRotationMatrix)) {
        SCOPED_TRACE(SetName(v.set));
        v.fn(&out, &kIdentity);
        EXPECT_TRUE(SameBits(out, Quaternion{0, 0, 0, 1}));
        const Matrix halfTurnX = Diagonal(1, -1, -1, 1);
        v.fn(&out, &halfTurnX);
        // diag(1, −1, −1, 1) is a half turn about x, which gives exactly x = 1 and w = 0.
        EXPECT_EQ(out.x, 1.0f);
        EXPECT_EQ(out.w, 0.0f);
    }
    for (const auto& v : QV_VARIANTS(QuaternionRotationYawPitchRoll)) {
        SCOPED_TRACE(SetName(v.set));
        v.fn(&out, 0, 0, 0);
        EXPECT_TRUE(SameBits(out, Quaternion{0, 0, 0, 1}));
        v.fn(&out, 0.3f, -1.1f, 2.0f);
        Matrix fromQuaternion, direct;
        ref::MatrixRotationQuaternion(&fromQuaternion, &out);
        ref::MatrixRotationYawPitchRoll(&direct, 0.3f, -1.1f, 2.0f);
        // Converting the quaternion back must match the direct yaw-pitch-roll matrix within 2e−6.
        ExpectMatrixNear(fromQuaternion, direct, 2e-6f);
        // Yaw turns about y: (0, 0, 1) towards +x.
        v.fn(&out, kPi / 2, 0, 0);
        ref::MatrixRotationQuaternion(&direct, &out);
        EXPECT_NEAR(direct.m[2][0], 1, 1e-6f);
    }
}

TEST(Quaternions, SquadSetupNegatesOpposites) {
    const Quaternion q0 = {0, 0, 0, 1}, q1 = {0, 0.1f, 0, 0.995f}, q2 = {0, -0.2f, 0, -0.98f}, q3 = {0, 0.3f, 0, 0.954f};
    Quaternion a, b, c;
    // q2 has a negative dot product with q1 (0.1·−0.2 + 0.995·−0.98 < 0), so c becomes −q2
    // exactly, zero components included as −0.
    qv::QuaternionSquadSetup(&a, &b, &c, &q0, &q1, &q2, &q3);
    EXPECT_TRUE(SameBits(c, Quaternion{-0.0f, 0.2f, -0.0f, 0.98f}));
    EXPECT_GT(a.w, 0.9f);
    EXPECT_GT(b.w, 0.9f);
}

// ---------------------------------------------------------------------------
// Geometry entries

TEST(Geometry, SkinningValidatesBeforeWriting) {
    const Matrix bones[2] = {kIdentity, kIdentity};
    float src[4] = {1, 2, 3, 4};
    const float good[] = {0.5f, 2.5f, -1.0f};
    for (const auto& v : QV_VARIANTS(UpdateSkinnedMesh)) {
        SCOPED_TRACE(SetName(v.set));
        float dst[4] = {9, 9, 9, 9};
        const float unterminated[] = {0.5f};
        const float badBone[] = {4.5f, -1.0f};
        const std::uint32_t farOffset[] = {8};
        // The first five calls each get a rejected argument set: unterminated, badBone, farOffset,
        // a stride of 8 instead of 16, and null bones.
        EXPECT_EQ(v.fn(bones, nullptr, 2, src, dst, 1, 16, 0, nullptr, unterminated, 1, FALSE), D3DERR_INVALIDCALL);
        EXPECT_EQ(v.fn(bones, nullptr, 2, src, dst, 1, 16, 0, nullptr, badBone, 2, FALSE), D3DERR_INVALIDCALL);
        EXPECT_EQ(v.fn(bones, nullptr, 2, src, dst, 1, 16, 1, farOffset, good, 3, FALSE), D3DERR_INVALIDCALL);
        EXPECT_EQ(v.fn(bones, nullptr, 2, src, dst, 1, 8, 0, nullptr, good, 3, FALSE), D3DERR_INVALIDCALL);
        EXPECT_EQ(v.fn(nullptr, nullptr, 2, src, dst, 1, 16, 0, nullptr, good, 3, FALSE), D3DERR_INVALIDCALL);
        // dst is still 9, so every check runs before anything is written.
        EXPECT_EQ(dst[0], 9.0f);
        // Weights 0.5 and 0.5 of two identity bones: the position, and the
        // fourth float copied.
        EXPECT_EQ(v.fn(bones, nullptr, 2, src, dst, 1, 16, 0, nullptr, good, 3, TRUE), S_OK);
        EXPECT_NEAR(dst[0], 1, 1e-6f);
        EXPECT_NEAR(dst[2], 3, 1e-6f);
        EXPECT_EQ(dst[3], 4.0f);
    }
}

TEST(Geometry, FlatPatchStaysFlat) {
    const Vec3 corners[3] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
    const Vec3 normals[3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    for (const auto& v : QV_VARIANTS(TessellateNPatch)) {
        SCOPED_TRACE(SetName(v.set));
        Vec3 positions[10], outNormals[10];
        std::uint32_t count = 0;
        // 9 in the third argument and a zero corner count are both rejected; 10 is accepted.
        EXPECT_EQ(v.fn(positions, outNormals, 9, &count, corners, normals, 3, FALSE), D3DERR_INVALIDCALL);
        EXPECT_EQ(v.fn(positions, outNormals, 10, &count, corners, normals, 0, FALSE), D3DERR_INVALIDCALL);
        ASSERT_EQ(v.fn(positions, outNormals, 10, &count, corners, normals, 3, TRUE), S_OK);
        // The rows hold 1 + 2 + 3 + 4 = 10 points. Indices 0 to 5 fill the first three rows, and
        // indices 6 to 9 form the last row.
        EXPECT_EQ(count, 10u);
        EXPECT_NEAR(positions[0].x, 0, 1e-6f);
        EXPECT_NEAR(positions[6].x, 4, 1e-5f);  // row 3 starts at corner 1
        EXPECT_NEAR(positions[9].y, 4, 1e-5f);  // and ends at corner 2
        for (int i = 0; i < 10; ++i) {
            // All inputs lie in z = 0 with +z normals, so every point stays flat and every normal
            // stays +z.
            EXPECT_NEAR(positions[i].z, 0, 1e-6f);
            EXPECT_NEAR(outNormals[i].z, 1, 1e-6f);
        }
    }
}

}  // namespace
}  // namespace qv::math
