/*
 * Checks the vector and matrix helpers against hand-worked values. FastLength is tested twice,
 * once for its exact bits and once for its relative error. The matrix tests also check what the
 * helpers promise beyond the numbers: which object is returned, which argument is overwritten, and
 * what a matrix without an inverse turns into.
 */
#include "material/vector_helpers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

TEST(FastLength, GivesItsApproximationExactly) {
    // Bit patterns of the approximation with every step rounded to float32
    // and h times the square of the first guess in the Newton step.
    struct Case {
        Qub::Vector3 v;
        uint32_t bits;
    } cases[] = {
        {{3, 4, 0}, 0x409fc077},  // 4.9922442
        {{1, 0, 0}, 0x3f7f910f},  // 0.99830717
        {{0, 0, 0}, 0},
        {{0.5f, 1.25f, -0.125f}, 0x3face202},
        {{1.5f, 7.5f, -0.375f}, 0x40f4c67f},
        {{2.5f, 1.25f, -0.625f}, 0x40373a25},
        {{0.5f, 8.75f, -0.125f}, 0x410c3d5e},
    };
    // Comparing bits is stricter than comparing floats, which would take 0 and -0 as equal.
    for (const Case& c : cases)
        EXPECT_EQ(std::bit_cast<uint32_t>(FastLength(c.v)), c.bits) << c.v.x << " " << c.v.y << " " << c.v.z;
}

TEST(FastLength, StaysWithinAFifthOfAPercent) {
    // The tolerance grows with the length: for x = 350 the length is about 401 and the allowed
    // error about 0.8.
    for (float x : {0.001f, 0.5f, 7.0f, 350.0f, 994.0f, 123456.0f}) {
        Qub::Vector3 v{x, x * 0.5f, -x * 0.25f};
        EXPECT_NEAR(FastLength(v), v.Length(), v.Length() * 0.002f);
    }
}

// Entries come from -2.5, -1.5, -0.5 and 1.5, so none is zero and sums of their products are exact
// in a float.
Qub::Matrix4 Sample() {
    Qub::Matrix4 m;
    for (int i = 0; i < 16; ++i) m.m[i] = static_cast<float>(i * i % 7) - 2.5f;
    return m;
}

TEST(MultiplyMatrix4, WritesTheProductIntoTheSecondMatrix) {
    Qub::Matrix4 a = Sample();
    Qub::Matrix4 b = Qub::Matrix4::Identity();
    // Comparing addresses shows that a itself is returned, not a copy.
    EXPECT_EQ(&MultiplyMatrix4(a, b), &a);
    EXPECT_EQ(b, a);
    Qub::Matrix4 c = Sample();
    MultiplyMatrix4(Qub::Matrix4::Identity(), c);
    EXPECT_EQ(c, Sample());
    // In place: b[i][j] = sum of a[i][k] * old b[k][j].
    Qub::Matrix4 left = Sample(), right = Sample();
    MultiplyMatrix4(left, right);
    float expected = 0;
    // right has been overwritten by now, so the old values come from a fresh Sample().
    for (int k = 0; k < 4; ++k) expected += left(1, k) * Sample()(k, 2);
    EXPECT_FLOAT_EQ(right(1, 2), expected);
}

TEST(InvertMatrix3, InvertsByCofactors) {
    Qub::Matrix3 m;
    // The determinant is 64, so each reciprocal is a power of two and exact comparison holds.
    m.m = {2, 0, 0, 0, 4, 0, 0, 0, 8};
    InvertMatrix3(m);
    EXPECT_EQ(m.m, (std::array<float, 9>{0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.125f}));

    Qub::Matrix3 r;
    // Not symmetric on purpose of the check: cofactors left untransposed would give 1 and -1 in
    // each other's places.
    r.m = {0, 1, 0, -1, 0, 0, 0, 0, 2};
    Qub::Matrix3 inverse = r;
    InvertMatrix3(inverse);
    EXPECT_EQ(inverse.m, (std::array<float, 9>{0, -1, 0, 1, 0, 0, 0, 0, 0.5f}));
}

TEST(InvertMatrix3, AMatrixWithoutAFiniteInverseBecomesTheIdentity) {
    Qub::Matrix3 invertible;
    invertible.m = {2, 0, 0, 0, 4, 0, 0, 0, 8};
    // Starts as true, so the test sees the flag being cleared and not just left alone.
    bool failed = true;
    InvertMatrix3(invertible, &failed);
    EXPECT_FALSE(failed);

    const std::array<float, 9> kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    const std::array<float, 9> singular[] = {
        {1, 2, 3, 2, 4, 6, 0, 0, 1},  // two rows in proportion
        {0, 0, 0, 0, 0, 0, 0, 0, 0},
        {1e-30f, 0, 0, 0, 1e-30f, 0, 0, 0, 1e-30f},  // the determinant underflows
        {NAN, 0, 0, 0, 1, 0, 0, 0, 1},
    };
    for (const auto& values : singular) {
        Qub::Matrix3 m;
        m.m = values;
        // The flag and the matrix are set afresh for each case, since the previous call changed
        // both.
        failed = false;
        EXPECT_EQ(&InvertMatrix3(m, &failed), &m);
        EXPECT_TRUE(failed) << values[0];
        EXPECT_EQ(m.m, kIdentity) << values[0];
        m.m = values;
        InvertMatrix3(m);  // the flag is optional
        EXPECT_EQ(m.m, kIdentity) << values[0];
    }
}

TEST(TranslateMatrix4Local, MovesAlongTheMatrixsOwnAxes) {
    Qub::Matrix4 m;
    m.m = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 5, 5, 1};  // x axis along world y
    TranslateMatrix4Local(m, 2, 0, 1);
    EXPECT_EQ(m.GetTranslation(), (Qub::Vector3{5, 7, 6}));
}

TEST(QuaternionToMatrix4, IdentityAndAQuarterTurn) {
    Qub::Matrix4 m;
    // Filled with 9 so that an element the function failed to write would show.
    m.m.fill(9);
    QuaternionToMatrix4(m, {0, 0, 0, 1});
    EXPECT_EQ(m, Qub::Matrix4::Identity());
    float s = std::sqrt(0.5f);
    QuaternionToMatrix4(m, {0, 0, s, s});  // a quarter turn about z
    Qub::Vector3 p = m.TransformVector({1, 0, 0});
    EXPECT_NEAR(p.x, 0, 1e-6f);
    EXPECT_NEAR(p.y, 1, 1e-6f);
}

TEST(SubtractVector3, ComponentByComponent) {
    Qub::Vector3 out;
    SubtractVector3(out, {5, 1, -2}, {1, 2, 3});
    EXPECT_EQ(out, (Qub::Vector3{4, -1, -5}));
}

}  // namespace
