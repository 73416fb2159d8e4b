/*
 * Checks box fitting and ray hits, the particle tree with its clones and frame conversion, and the
 * placing of attachment points. Each test builds a small tree by moving children into their
 * parents, keeping raw pointers where it later compares identities. Expected values are small
 * enough to work out by hand.
 */
#include "engine/particle.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/oriented_box.h"
#include "engine/particle_structure.h"

namespace Qub {
namespace {

// Allows for rounding, as sqrt(0.5) has no exact float value and the turned frames are built from
// it.
bool Near(const Vector3& a, const Vector3& b) { return (a - b).Length() < 1e-5f; }

TEST(OrientedBoxTest, FitCornersAndRays) {
    // The points span (0,0,0) to (2,4,6), so the centre is (1,2,3) and the extents are half the
    // size; the third point lies inside and changes nothing.
    const Vector3 points[] = {{0, 0, 0}, {2, 4, 6}, {1, 1, 1}};
    OrientedBox box = OrientedBox::Fit(points, 3);
    EXPECT_EQ(box.centre, (Vector3{1, 2, 3}));
    EXPECT_EQ(box.extents, (Vector3{1, 2, 3}));
    // Corner 7 is the centre plus the extent on each axis: 1+1, 2+2, 3+3.
    EXPECT_EQ(box.CalcCorners()[7], (Vector3{2, 4, 6}));
    EXPECT_EQ(OrientedBox::Fit(points, 0), OrientedBox());
    EXPECT_TRUE(box.TestCollision({{1, 2, 10}, {0, 0, -1}}));
    EXPECT_TRUE(box.TestCollision({{1, 2, 3}, {1, 0, 0}}));    // from inside
    EXPECT_FALSE(box.TestCollision({{1, 2, 10}, {0, 0, 1}}));  // the box is behind
    // This ray runs along z at x = 5, outside the box's 0 to 2.
    EXPECT_FALSE(box.TestCollision({{5, 2, 10}, {0, 0, -1}}));
}

TEST(ParticleTest, TreesFindCloneAndConvertFrames) {
    Particle root;
    auto bone = std::make_unique<ParticleBone>();
    bone->SetName(PString("arm"));
    // A quarter turn about z: the sine and cosine of the half angle, 45 degrees, are both
    // sqrt(0.5).
    bone->SetReferenceFrame({0, 1, 0}, Quaternion{0, 0, std::sqrt(0.5f), std::sqrt(0.5f)});
    ParticleBone* arm = bone.get();
    auto hand = std::make_unique<Particle>();
    hand->SetName(PString("hand"));
    arm->Add(std::move(hand));
    root.Add(std::move(bone));
    EXPECT_EQ(root.FindByName(PString("hand"))->GetParent(), arm);
    EXPECT_EQ(root.FindByName(PString("nobody")), nullptr);
    EXPECT_EQ(arm->FindByName(PString("arm")), nullptr);  // itself is not looked at
    std::vector<Particle*> all;
    root.EnumerateParticles(all);
    // The root counts too: root, arm and hand.
    EXPECT_EQ(all.size(), 3u);

    std::unique_ptr<Particle> copy = root.CreateInstance();
    Particle* copiedArm = copy->FindByName(PString("arm"));
    ASSERT_NE(copiedArm, nullptr);
    EXPECT_NE(copiedArm, arm);
    // The clone must keep the derived class, which holds only if each child is copied by its own
    // CreateInstance.
    EXPECT_EQ(copiedArm->GetID(), ParticleBone::kId);
    EXPECT_NE(copiedArm->FindByName(PString("hand")), nullptr);

    // A point at (1, 1, 0) of the root's space, seen from the turned arm at (0, 1, 0).
    Particle* child = root.FindByName(PString("hand"));
    // Less the arm's position this is (1,0,0), and undoing the quarter turn gives (0,-1,0). The
    // conversion is into the parent's frame, so hand's own frame plays no part.
    Vector3 position{1, 1, 0};
    Quaternion orientation;
    child->GlobalToLocal(position, orientation);
    EXPECT_TRUE(Near(position, {0, -1, 0}));
    EXPECT_TRUE(Near(orientation.ToMatrix().Transform({1, 0, 0}), {0, -1, 0}));  // the arm's turn undone
    EXPECT_TRUE(Near(child->GetGlobalMatrix().GetTranslation(), {0, 1, 0}));
}

TEST(ParticleStructureTest, AttachmentPointsGoOnTheirBone) {
    ParticleStructure structure;
    auto bone = std::make_unique<ParticleBone>();
    bone->SetName(PString("arm"));
    Particle* arm = bone.get();
    structure.Add(std::move(bone));
    PString first, second;
    AttachmentPoint::GetSubNames(PString("arm/a.hand"), first, second);
    EXPECT_EQ(first, PString("a.hand"));
    EXPECT_EQ(second, PString("arm"));
    auto onBone = std::make_unique<AttachmentPoint>(first, second);
    EXPECT_TRUE(structure.AddAttachmentPoint(onBone, true));
    EXPECT_EQ(structure.FindByName(PString("a.hand"))->GetParent(), arm);
    auto lost = std::make_unique<AttachmentPoint>(PString("a.foot"), PString("leg"));
    EXPECT_FALSE(structure.AddAttachmentPoint(lost, true));
    ASSERT_TRUE(lost);  // left with the caller
    // Without onBone the missing "leg" does not matter, and the point refused above can be handed
    // in again.
    EXPECT_TRUE(structure.AddAttachmentPoint(lost, false));
    EXPECT_EQ(structure.FindByName(PString("a.foot"))->GetParent(), &structure);
}

}  // namespace
}  // namespace Qub
