// The full-screen picture shown while the main thread is blocked for long.
// It draws only on a display target, and this program attaches none, so the
// process-wide screen does nothing; tests put a recording screen in its place.
#pragma once

class BlockingScreen {
public:
    virtual ~BlockingScreen() = default;

    // The process-wide screen (one that draws nothing unless replaced).
    static BlockingScreen& Instance();
    // Puts screen in place of the process-wide one (null restores it); gives the previous one.
    static BlockingScreen* Replace(BlockingScreen* screen);

    virtual bool HasDisplayTarget() const { return false; }
    virtual void Show() {}
    virtual void Update() {}
    virtual void Hide() {}
};
