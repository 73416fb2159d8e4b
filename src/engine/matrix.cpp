#include "engine/matrix.h"

namespace Qub {

Vector3 Vector3::Normalised() const {
    float length = Length();
    if (length == 0) return *this;
    return *this * (1.0f / length);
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
            float sum = (*this)(i, 0) * o(0, j);
            for (int k = 1; k < 4; ++k) sum += (*this)(i, k) * o(k, j);
            r(i, j) = sum;
        }
    return r;
}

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
        int pivot = column;
        for (int row = column + 1; row < 4; ++row)
            if (std::fabs(a[row][column]) > std::fabs(a[pivot][column])) pivot = row;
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

Matrix4 Matrix4::RotationTransposed() const {
    Matrix4 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r(i, j) = (*this)(j, i);
    return r;
}

Vector3 Matrix4::TransformPoint(const Vector3& p) const {
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

Vector4 Matrix4::Transform(const Vector4& p) const {
    Vector4 r;
    for (int j = 0; j < 4; ++j) r[j] = p.x * (*this)(0, j) + p.y * (*this)(1, j) + p.z * (*this)(2, j) + p.w * (*this)(3, j);
    return r;
}

Vector3 Matrix4::TransformVector(const Vector3& v) const {
    return {v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9], v.x * m[2] + v.y * m[6] + v.z * m[10]};
}

}  // namespace Qub
