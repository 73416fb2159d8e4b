/*
 * Drives RefMP holders around one object that bumps an outside counter in its destructor, so a
 * test can see how often it was deleted even after it is gone. The counter is a local declared
 * before the holders and thus outlives them. The tests cover fixed steps of sharing and moving,
 * assignment between holders of one object, and copies made by eight threads.
 */
#include "base/ref_mp.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class Counted : public ReferenceCountMP {
public:
    explicit Counted(int* deleted) : deleted_(deleted) {}
    ~Counted() override { ++*deleted_; }

private:
    int* deleted_;
};

TEST(RefMPTest, LastHolderDeletes) {
    int deleted = 0;
    RefMP<Counted> a = MakeRefMP<Counted>(&deleted);
    EXPECT_EQ(a->ReferenceCountValue(), 1);
    {
        RefMP<Counted> b = a;
        RefMP<Counted> c;
        c = b;
        EXPECT_EQ(a->ReferenceCountValue(), 3);
    }
    EXPECT_EQ(deleted, 0);
    RefMP<Counted>& same = a;
    a = same;  // the same object: taken before released, never freed
    EXPECT_EQ(a->ReferenceCountValue(), 1);
    RefMP<Counted> moved = std::move(a);
    EXPECT_FALSE(a);
    moved.Release();
    EXPECT_EQ(deleted, 1);
}

TEST(RefMPTest, AssigningFromAHolderOfTheSameLastReferenceKeepsTheObject) {
    int deleted = 0;
    RefMP<Counted> a = MakeRefMP<Counted>(&deleted);
    Counted* raw = a.Get();
    // Detach empties a without lowering the count and Adopt takes that reference over without
    // raising it, so b alone holds the object at count 1.
    RefMP<Counted> b = RefMP<Counted>::Adopt(a.Detach());
    a = b;
    b = a;
    EXPECT_EQ(a.Get(), raw);
    EXPECT_EQ(raw->ReferenceCountValue(), 2);
    EXPECT_EQ(deleted, 0);
}

TEST(RefMPTest, ConcurrentCopiesReleaseExactlyOnce) {
    int deleted = 0;
    {
        RefMP<Counted> shared = MakeRefMP<Counted>(&deleted);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&shared] {
                for (int i = 0; i < 10000; ++i) RefMP<Counted> copy = shared;
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(shared->ReferenceCountValue(), 1);
    }
    EXPECT_EQ(deleted, 1);
}

}  // namespace
