/*
 * Serves the replacement screen while one is set, else a built-in one; the atomic exchange swaps
 * and returns the previous pointer together.
 */
#include "base/blocking_screen.h"

#include <atomic>

namespace {
std::atomic<BlockingScreen*> gReplacement{nullptr};
}  // namespace

BlockingScreen& BlockingScreen::Instance() {
    static BlockingScreen screen;
    BlockingScreen* replacement = gReplacement.load();
    return replacement ? *replacement : screen;
}

BlockingScreen* BlockingScreen::Replace(BlockingScreen* screen) { return gReplacement.exchange(screen); }
