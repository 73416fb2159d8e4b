// Planned failures of the null render kernel: a test names a kind of object
// and how many creations of it succeed first; the next one then fails, once.
// This is how the fall-back paths of materials and chunks are exercised.
#pragma once

#include <array>
#include <cstddef>

namespace Qub {

enum class Creation : size_t {
    kVertexBuffer,
    kIndexBuffer,
    kVertexUpload,
    kIndexUpload,
    kTextureStageState,
    kVertexProgram,
    kTextureCombiner,
    kTexture,
    kSharedTexture,
    kVertexTypeRegistration,
    kCount,
};

class CreationFaults {
public:
    // The creation of that kind after the next `successes` ones fails.
    void FailNext(Creation kind, int successes = 0) { plans_[Index(kind)] = successes; }
    // Called by every creation: true when this one is to fail.
    bool ShouldFail(Creation kind) {
        int& plan = plans_[Index(kind)];
        if (plan < 0) return false;
        return plan-- == 0;
    }
    void Clear() { plans_.fill(-1); }

private:
    static size_t Index(Creation kind) { return static_cast<size_t>(kind); }
    std::array<int, static_cast<size_t>(Creation::kCount)> plans_ = Filled();
    static std::array<int, static_cast<size_t>(Creation::kCount)> Filled() {
        std::array<int, static_cast<size_t>(Creation::kCount)> plans{};
        plans.fill(-1);
        return plans;
    }
};

}  // namespace Qub
