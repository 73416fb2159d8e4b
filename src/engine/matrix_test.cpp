/*
 * Checks the matrix and quaternion operations on small cases whose results can be worked out by
 * hand. Most build on a quarter turn about z and a translation, because these do not commute and
 * so reveal a wrong order or a transposed matrix.
 */
#include "engine/matrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Qub {
namespace {

// The tolerance is absolute and applies to each component, which suits the small values used here.
void ExpectNear(const Vector3& a, const Vector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// A quarter turn about z: x goes to y.
Matrix4 QuarterTurnZ() {
    // Row 0 is where x goes, (0, 1, 0), and row 1 is where y goes, (-1, 0, 0).
    Matrix4 m;
    m.m = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return m;
}

TEST(Matrix4, ProductAppliesTheLeftMatrixFirst) {
    Matrix4 turn = QuarterTurnZ();
    Matrix4 move = Matrix4::Translation(10, 0, 0);
    Vector3 p{1, 0, 0};
    ExpectNear((turn * move).TransformPoint(p), move.TransformPoint(turn.TransformPoint(p)));
    // Turning first takes (1, 0, 0) to (0, 1, 0) and then (10, 1, 0). Moving first gives (11, 0,
    // 0), which turns to (0, 11, 0).
    ExpectNear((turn * move).TransformPoint(p), {10, 1, 0});
    ExpectNear((move * turn).TransformPoint(p), {0, 11, 0});
}

TEST(Matrix4, InvertUndoesARigidFrame) {
    Matrix4 frame = QuarterTurnZ() * Matrix4::Translation(3, -2, 5);
    Matrix4 inverse = frame;
    ASSERT_TRUE(inverse.Invert());
    Vector3 p{0.5f, 7, -1};
    ExpectNear(inverse.TransformPoint(frame.TransformPoint(p)), p);
}

TEST(Matrix4, InvertOfASingularMatrixFailsAndKeepsIt) {
    Matrix4 flat;
    // Row 2 is now all zeros, so Invert finds no pivot in the third column.
    flat.m[10] = 0;  // squashes z
    Matrix4 copy = flat;
    EXPECT_FALSE(flat.Invert());
    EXPECT_EQ(flat, copy);
}

TEST(Matrix4, RotationTransposedIsTheInverseRotationWithoutTranslation) {
    Matrix4 frame = QuarterTurnZ() * Matrix4::Translation(3, 4, 5);
    Matrix4 r = frame.RotationTransposed();
    ExpectNear(r.GetTranslation(), {0, 0, 0});
    // The turn takes (1, 2, 3) to (-2, 1, 3), and the transposed rotation must bring it back.
    ExpectNear(r.TransformVector(frame.TransformVector({1, 2, 3})), {1, 2, 3});
    EXPECT_EQ(r.m[15], 1);
}

TEST(QuaternionTest, MatrixFormsAgree) {
    const float h = std::sqrt(0.5f);
    // The first three have a positive trace. The last has a zero diagonal and so takes the final
    // branch of FromMatrix.
    const Quaternion turns[] = {Quaternion{}, Quaternion{0, 0, h, h}, Quaternion{h, 0, 0, h}, Quaternion{0.5f, 0.5f, 0.5f, 0.5f}};
    for (Quaternion q : turns) {
        Quaternion back = Quaternion::FromMatrix(q.ToMatrix());
        float dot = back.x * q.x + back.y * q.y + back.z * q.z + back.w * q.w;
        EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f);  // the same rotation, sign aside
    }
    // A quarter turn about z takes x to y, for row vectors.
    ExpectNear(Quaternion{0, 0, h, h}.ToMatrix().Transform({1, 0, 0}), {0, 1, 0});
    EXPECT_EQ((Quaternion{0, 0, 0, 0}.Normalised()), Quaternion{});
}

}  // namespace
}  // namespace Qub
