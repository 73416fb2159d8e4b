// Small single-precision helpers on the engine's vectors and matrices shared
// by the render-side code. Each intermediate result is a float32, so the
// results are the same bit for bit on every build; the alpha-blend buckets
// depend on FastLength giving exactly its approximation.
#pragma once

#include "engine/matrix.h"

// out = a - b, component by component.
void SubtractVector3(Qub::Vector3& out, const Qub::Vector3& a, const Qub::Vector3& b);
// Inverts in place by cofactors. A matrix without a finite inverse (a
// singular one) becomes the identity and sets *failed. Returns the matrix.
Qub::Matrix3& InvertMatrix3(Qub::Matrix3& matrix, bool* failed = nullptr);
// b := a x b (row-vector convention: a applies first); returns a.
const Qub::Matrix4& MultiplyMatrix4(const Qub::Matrix4& a, Qub::Matrix4& b);
// Moves the translation along the matrix's own axes: M := T(x, y, z) x M. Returns it.
Qub::Matrix4& TranslateMatrix4Local(Qub::Matrix4& matrix, float x, float y, float z);
// The rotation matrix of a unit quaternion.
void QuaternionToMatrix4(Qub::Matrix4& out, const Qub::Quaternion& q);
// The length by one Newton step of the inverse square root: within about
// 0.2 % of the true length; 0 for the zero vector.
float FastLength(const Qub::Vector3& v);
