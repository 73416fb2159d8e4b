/*
 * Computes differences, inverses, products, translations, rotations and an approximate length on
 * plain float values. The functions don't call one another and share no state. Results go into the
 * first argument, except that MultiplyMatrix4 overwrites its second and FastLength returns its
 * value.
 */
#include "material/vector_helpers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

void SubtractVector3(Qub::Vector3& out, const Qub::Vector3& a, const Qub::Vector3& b) {
    // The three differences are worked out before the assignment, so out may be a or b itself.
    out = {a.x - b.x, a.y - b.y, a.z - b.z};
}

Qub::Matrix3& InvertMatrix3(Qub::Matrix3& matrix, bool* failed) {
    auto& m = matrix.m;
    // These three cofactors serve twice: they expand the determinant along m[0], m[3], m[6] and,
    // scaled, become the first three elements of the inverse.
    float c00 = m[4] * m[8] - m[5] * m[7];
    float c01 = m[2] * m[7] - m[1] * m[8];
    float c02 = m[1] * m[5] - m[2] * m[4];
    float determinant = m[0] * c00 + m[3] * c01 + m[6] * c02;
    // A zero determinant is not tested here; it gives an infinity or NaN that the finite check
    // below catches.
    float inv = 1.0f / determinant;
    // A separate array, because m refers to the caller's matrix and each element still needs the
    // old values.
    std::array<float, 9> r{
        c00 * inv,
        c01 * inv,
        c02 * inv,
        (m[5] * m[6] - m[3] * m[8]) * inv,
        (m[0] * m[8] - m[2] * m[6]) * inv,
        (m[2] * m[3] - m[0] * m[5]) * inv,
        (m[3] * m[7] - m[4] * m[6]) * inv,
        (m[1] * m[6] - m[0] * m[7]) * inv,
        (m[0] * m[4] - m[1] * m[3]) * inv,
    };
    // A singular matrix has no inverse; infinities would spread into every
    // transform built from it.
    bool finite = std::all_of(r.begin(), r.end(), [](float v) { return std::isfinite(v); });
    if (failed) *failed = !finite;
    m = finite ? r : Qub::Matrix3{}.m;
    return matrix;
}

const Qub::Matrix4& MultiplyMatrix4(const Qub::Matrix4& a, Qub::Matrix4& b) {
    b = a * b;
    return a;
}

Qub::Matrix4& TranslateMatrix4Local(Qub::Matrix4& matrix, float x, float y, float z) {
    auto& m = matrix.m;
    float dx = x * m[0] + y * m[4] + z * m[8];
    float dy = x * m[1] + y * m[5] + z * m[9];
    float dz = x * m[2] + y * m[6] + z * m[10];
    m[12] += dx;
    m[13] += dy;
    m[14] += dz;
    return matrix;
}

void QuaternionToMatrix4(Qub::Matrix4& out, const Qub::Quaternion& q) {
    float x = q.x, y = q.y, z = q.z, w = q.w;
    out.m = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),     0,
             2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),     0,
             2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y), 0,
             0,                       0,                       0,                       1};
}

float FastLength(const Qub::Vector3& v) {
    float s = v.x * v.x + v.y * v.y + v.z * v.z;
    // Halving the bit pattern and subtracting it from the constant gives a first guess at
    // 1/sqrt(s), which one Newton step then refines.
    uint32_t i = 0x5F3759DFu - (std::bit_cast<uint32_t>(s) >> 1);
    float y0 = std::bit_cast<float>(i);
    float h = 0.5f * s;
    // h times the square of y0, not (h y0) y0: the last bit differs otherwise.
    float square = y0 * y0;
    float y1 = y0 * (1.5f - h * square);
    return s * y1;
}
