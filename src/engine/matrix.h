// The engine's single-precision vectors, matrices and quaternions.
//
// Matrices are row-major and act on row vectors: a point p maps to p x M, so
// rows 0 to 2 hold the axes of the 3x3 part and row 3 (elements 12, 13, 14)
// the translation. A x B applies A first, then B.
#pragma once

#include <array>
#include <cmath>

namespace Qub {

struct Vector2 {
    float x = 0, y = 0;
    bool operator==(const Vector2&) const = default;
};

struct Vector3 {
    float x = 0, y = 0, z = 0;

    Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vector3 operator-() const { return {-x, -y, -z}; }
    Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    float Dot(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }
    Vector3 Cross(const Vector3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    float Length() const { return std::sqrt(Dot(*this)); }
    // The vector scaled to length 1; the zero vector stays zero.
    Vector3 Normalised() const;
    bool operator==(const Vector3&) const = default;
};

struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;

    Vector4 operator+(const Vector4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    Vector4 operator-(const Vector4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    Vector4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    float& operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }
    bool operator==(const Vector4&) const = default;
};

struct Matrix3;

// A rotation; (0, 0, 0, 1) is none.
struct Quaternion {
    float x = 0, y = 0, z = 0, w = 1;

    // The rotation of a 3x3 matrix that acts on row vectors (Qub::Quaternion::Set).
    static Quaternion FromMatrix(const Matrix3& matrix);
    // The quaternion scaled to length 1; a zero quaternion becomes (0, 0, 0, 1).
    Quaternion Normalised() const;
    // The rotation as a 3x3 matrix for row vectors: v x ToMatrix() rotates v.
    Matrix3 ToMatrix() const;
    bool operator==(const Quaternion&) const = default;
};

// Row-major: m0 m1 m2 / m3 m4 m5 / m6 m7 m8; acts on row vectors.
struct Matrix3 {
    std::array<float, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};

    Vector3 Row(int i) const { return {m[i * 3], m[i * 3 + 1], m[i * 3 + 2]}; }
    // v x M.
    Vector3 Transform(const Vector3& v) const;
    bool operator==(const Matrix3&) const = default;
};

struct Matrix4 {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static Matrix4 Identity() { return {}; }
    static Matrix4 Translation(float x, float y, float z);
    // Rotate by the 3x3 matrix, then move by the position: R x T(p).
    static Matrix4 Frame(const Matrix3& rotation, const Vector3& position);
    static Matrix4 Frame(const Quaternion& rotation, const Vector3& position);

    float& operator()(int row, int column) { return m[row * 4 + column]; }
    float operator()(int row, int column) const { return m[row * 4 + column]; }

    // This matrix, then o: p x (A x B) = (p x A) x B.
    Matrix4 operator*(const Matrix4& o) const;
    // The inverse; false, leaving the matrix as it was, when it is singular.
    bool Invert();
    Matrix4 Transposed() const;
    // The upper 3x3 transposed, embedded with (0, 0, 0, 1) as last row and
    // column: the inverse rotation of a rigid frame.
    Matrix4 RotationTransposed() const;

    Vector3 GetTranslation() const { return {m[12], m[13], m[14]}; }
    Matrix3 GetRotation() const;
    // p x M with w = 1, without the projective divide.
    Vector3 TransformPoint(const Vector3& p) const;
    // p x M for a four-component row vector.
    Vector4 Transform(const Vector4& p) const;
    // v x (upper 3x3 of M): directions ignore the translation.
    Vector3 TransformVector(const Vector3& v) const;

    bool operator==(const Matrix4&) const = default;
};

}  // namespace Qub
