// The Hermite, Catmull-Rom and barycentric entries of one implementation set,
// for 2-, 3- and 4-vectors. Included inside the set's namespace, after its
// own Floats, Blend, Barycentric, HermiteWeights and CatmullRomWeights, so
// every set spells these nine entries the same way over its own arithmetic.
#define QV_INTERPOLATION(Vec, n)                                                                         \
    Vec* Vec##Hermite(Vec* out, const Vec* v1, const Vec* t1, const Vec* v2, const Vec* t2, float s) {       \
        Blend<n>(Floats(out), HermiteWeights(s), Floats(v1), Floats(t1), Floats(v2), Floats(t2));          \
        return out;                                                                                      \
    }                                                                                                    \
    Vec* Vec##CatmullRom(Vec* out, const Vec* v0, const Vec* v1, const Vec* v2, const Vec* v3, float s) {  \
        Blend<n>(Floats(out), CatmullRomWeights(s), Floats(v0), Floats(v1), Floats(v2), Floats(v3));       \
        return out;                                                                                      \
    }                                                                                                    \
    Vec* Vec##Barycentric(Vec* out, const Vec* v1, const Vec* v2, const Vec* v3, float f, float g) {       \
        Barycentric<n>(Floats(out), Floats(v1), Floats(v2), Floats(v3), f, g);                          \
        return out;                                                                                      \
    }
QV_INTERPOLATION(Vec2, 2)
QV_INTERPOLATION(Vec3, 3)
QV_INTERPOLATION(Vec4, 4)
#undef QV_INTERPOLATION
