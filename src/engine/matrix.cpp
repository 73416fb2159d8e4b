/*
 * Carries out the vector, quaternion and matrix operations for row vectors. Quaternions and
 * matrices convert through FromMatrix and ToMatrix, and Frame builds a placement from either form.
 * Results are built in a separate object, so an operand may also be the target of the assignment.
 * Invert is the exception: it changes its own matrix, and only after the elimination has
 * succeeded.
 */
#include "engine/matrix.h"

namespace Qub {

Vector3 Vector3::Normalised() const {
    float length = Length();
    if (length == 0) return *this;
    return *this * (1.0f / length);
}

Quaternion Quaternion::FromMatrix(const Matrix3& matrix) {
    // r(i, j) is the column-vector form of the rotation, the transpose of m.
    auto r = [&matrix](int i, int j) { return matrix.m[j * 3 + i]; };
    // For a unit quaternion the trace is 4w² - 1. Each branch divides by four times one component,
    // chosen large enough to keep the divisor away from zero. No rotation gives trace 3, s = 4 and
    // w = 1.
    float trace = r(0, 0) + r(1, 1) + r(2, 2);
    Quaternion q;
    if (trace > 0) {
        float s = std::sqrt(trace + 1.0f) * 2;
        q = {(r(2, 1) - r(1, 2)) / s, (r(0, 2) - r(2, 0)) / s, (r(1, 0) - r(0, 1)) / s, 0.25f * s};
    } else if (r(0, 0) > r(1, 1) && r(0, 0) > r(2, 2)) {
        // Here s is 4x. A half turn about x has the diagonal 1, -1, -1, so the trace is -1, s = 4,
        // x = 1 and w = 0; the trace branch would have divided by zero.
        float s = std::sqrt(1.0f + r(0, 0) - r(1, 1) - r(2, 2)) * 2;
        q = {0.25f * s, (r(0, 1) + r(1, 0)) / s, (r(0, 2) + r(2, 0)) / s, (r(2, 1) - r(1, 2)) / s};
    } else if (r(1, 1) > r(2, 2)) {
        float s = std::sqrt(1.0f + r(1, 1) - r(0, 0) - r(2, 2)) * 2;
        q = {(r(0, 1) + r(1, 0)) / s, 0.25f * s, (r(1, 2) + r(2, 1)) / s, (r(0, 2) - r(2, 0)) / s};
    } else {
        float s = std::sqrt(1.0f + r(2, 2) - r(0, 0) - r(1, 1)) * 2;
        q = {(r(0, 2) + r(2, 0)) / s, (r(1, 2) + r(2, 1)) / s, 0.25f * s, (r(1, 0) - r(0, 1)) / s};
    }
    // Takes out the rounding and the slight drift of a matrix that is not quite a rotation.
    return q.Normalised();
}

Quaternion Quaternion::Normalised() const {
    float length = std::sqrt(x * x + y * y + z * z + w * w);
    // The negated test also catches NaN. An overflowed length is infinite and gives no rotation
    // too, instead of a zero quaternion.
    if (!(length > 0) || !std::isfinite(length)) return {};
    float inv = 1.0f / length;
    return {x * inv, y * inv, z * inv, w * inv};
}

// The formula holds for unit length only and nothing here normalises. For (0, 0, h, h) with h² =
// 0.5, m[1] = 2zw = 1 and m[0] = 0, so x turns to y.
Matrix3 Quaternion::ToMatrix() const {
    Matrix3 r;
    r.m = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
           2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
           2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
    return r;
}

Vector3 Matrix3::Transform(const Vector3& v) const {
    return {v.x * m[0] + v.y * m[3] + v.z * m[6], v.x * m[1] + v.y * m[4] + v.z * m[7],
            v.x * m[2] + v.y * m[5] + v.z * m[8]};
}

Matrix4 Matrix4::Frame(const Matrix3& rotation, const Vector3& position) {
    // Starts as the identity, which supplies the last column (0, 0, 0, 1).
    Matrix4 f;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) f(i, j) = rotation.m[i * 3 + j];
    f.m[12] = position.x;
    f.m[13] = position.y;
    f.m[14] = position.z;
    return f;
}

Matrix4 Matrix4::Frame(const Quaternion& rotation, const Vector3& position) {
    return Frame(rotation.ToMatrix(), position);
}

// Copies the upper 3x3 as it stands, so any scale or shear in it stays.
Matrix3 Matrix4::GetRotation() const {
    Matrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i * 3 + j] = (*this)(i, j);
    return r;
}

Matrix4 Matrix4::Translation(float x, float y, float z) {
    Matrix4 t;
    t.m[12] = x;
    t.m[13] = y;
    t.m[14] = z;
    return t;
}

Matrix4 Matrix4::operator*(const Matrix4& o) const {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // Element (i, j) is row i of this matrix times column j of o; swapping the operands
            // would reverse the order of the two transforms.
            float sum = (*this)(i, 0) * o(0, j);
            for (int k = 1; k < 4; ++k) sum += (*this)(i, k) * o(k, j);
            r(i, j) = sum;
        }
    return r;
}

// The left half of a starts as this matrix and the right half as the identity. The row steps that
// turn the left half into the identity turn the right half into the inverse.
bool Matrix4::Invert() {
    // Gauss-Jordan elimination with partial pivoting, in double precision so
    // that nearly singular frames keep their accuracy.
    double a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            a[i][j] = (*this)(i, j);
            a[i][j + 4] = i == j ? 1.0 : 0.0;
        }
    for (int column = 0; column < 4; ++column) {
        // The largest entry limits rounding errors, and a swap is needed even for simple input: a
        // quarter turn about z has 0 at (0, 0) yet can be inverted.
        int pivot = column;
        for (int row = column + 1; row < 4; ++row)
            if (std::fabs(a[row][column]) > std::fabs(a[pivot][column])) pivot = row;
        // Only an exact zero counts as singular. A nearly singular matrix succeeds and may give
        // very large elements.
        if (a[pivot][column] == 0.0) return false;
        if (pivot != column)
            for (int j = 0; j < 8; ++j) std::swap(a[pivot][j], a[column][j]);
        double scale = 1.0 / a[column][column];
        for (int j = 0; j < 8; ++j) a[column][j] *= scale;
        for (int row = 0; row < 4; ++row) {
            if (row == column) continue;
            double factor = a[row][column];
            if (factor == 0.0) continue;
            for (int j = 0; j < 8; ++j) a[row][j] -= factor * a[column][j];
        }
    }
    // The first write to this matrix; an earlier return has left it untouched.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) (*this)(i, j) = static_cast<float>(a[i][j + 4]);
    return true;
}

Matrix4 Matrix4::Transposed() const {
    Matrix4 t;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) t(i, j) = (*this)(j, i);
    return t;
}

// This undoes the rotation only if the rows are of unit length and perpendicular. With a uniform
// scale of 2, the product with the original scales by 4.
Matrix4 Matrix4::RotationTransposed() const {
    Matrix4 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r(i, j) = (*this)(j, i);
    return r;
}

// The fourth column is ignored, so a projection needs Transform and a division by w.
Vector3 Matrix4::TransformPoint(const Vector3& p) const {
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

// With w = 1 the first three components match TransformPoint; with w = 0 the translation drops
// out.
Vector4 Matrix4::Transform(const Vector4& p) const {
    Vector4 r;
    for (int j = 0; j < 4; ++j) r[j] = p.x * (*this)(0, j) + p.y * (*this)(1, j) + p.z * (*this)(2, j) + p.w * (*this)(3, j);
    return r;
}

Vector3 Matrix4::TransformVector(const Vector3& v) const {
    return {v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9], v.x * m[2] + v.y * m[6] + v.z * m[10]};
}

}  // namespace Qub
