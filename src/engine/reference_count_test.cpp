/*
 * Follows reference counts through holders and shared arrays, using objects that add to a counter
 * when deleted.
 */
#include "engine/reference_count.h"

#include <gtest/gtest.h>

namespace {

class Counted : public Qub::ReferenceCount {
public:
    explicit Counted(int* deleted) : deleted_(deleted) {}
    ~Counted() override { ++*deleted_; }

private:
    int* deleted_;
};

TEST(AutoReferenceTest, HoldersShareAndReleaseOnce) {
    int deleted = 0;
    {
        auto a = Qub::AutoReference<Counted>::Adopt(new Counted(&deleted));
        Qub::AutoReference<Counted> b = a;
        EXPECT_EQ(a->ReferenceCountValue(), 2);
        // The by-value parameter raises the count to 3; releasing b's old reference brings it back
        // to 2.
        b = a;
        EXPECT_EQ(a->ReferenceCountValue(), 2);
    }
    EXPECT_EQ(deleted, 1);
}

TEST(AutoReferenceArrayTest, LastHolderReleasesEveryElement) {
    int deleted = 0;
    Counted* first = new Counted(&deleted);
    Counted* second = new Counted(&deleted);
    {
        Qub::AutoReferenceArray<Counted> array(2);
        array.Set(0, first);
        array.Set(1, second);
        EXPECT_EQ(first->ReferenceCountValue(), 2);
        Qub::AutoReferenceArray<Counted> shared = array;
        EXPECT_TRUE(shared.IsShared());
        Qub::AutoReferenceArray<Counted> copy = shared.Clone();
        EXPECT_FALSE(copy.IsShared());
        // One reference is the creator's, one belongs to the block that array and shared use, and
        // one to the clone's block.
        EXPECT_EQ(first->ReferenceCountValue(), 3);
        shared = array;  // the same block: nothing changes
        EXPECT_FALSE(shared.Release());
        EXPECT_EQ(shared.Size(), 0u);
        EXPECT_EQ(array.Size(), 2u);
        // Now array is the last holder, so its block is freed and first drops from 3 to 2.
        EXPECT_TRUE(array.Release());
        EXPECT_EQ(first->ReferenceCountValue(), 2);
    }
    EXPECT_EQ(deleted, 0);
    // The clone's block is gone too, leaving only the creator's references, released by hand
    // below.
    EXPECT_EQ(first->ReferenceCountValue(), 1);
    first->ReleaseReference();
    second->ReleaseReference();
    EXPECT_EQ(deleted, 2);
}

}  // namespace
