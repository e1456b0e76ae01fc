// The helper process that SDL's X11 message box forks and waits for, tied to the launcher's life.
#pragma once

namespace sdl {

// While one lives, around SDL's message box call: a quit signal (SIGTERM, SIGINT) kills the
// helper process SDL forks for its box, so that the call returns at once, and makes quitDescriptor
// readable, for a box drawn in the launcher's own process (SDL 3 under sdl2-compat forks none); a
// helper dies with the launcher, whatever ends it. The quit signals' handlers are put back
// afterwards.
class BoxHelperGuard {
  public:
    BoxHelperGuard();
    ~BoxHelperGuard();
    BoxHelperGuard(const BoxHelperGuard&) = delete;
    BoxHelperGuard& operator=(const BoxHelperGuard&) = delete;

    // True once a quit signal came.
    bool quitAsked() const;
    // A descriptor that becomes readable once a quit signal came; -1 where there is none.
    int quitDescriptor() const;
};

}  // namespace sdl
