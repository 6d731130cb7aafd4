#pragma once
// Whether a desktop window is minimised (its window manager marked it iconic), asked of the X
// server at most once a period on a display connection of this check's own. Message thread only.
//
// The framework's own connection must not be asked from outside its event dispatch: reading a
// reply there also reads the input events that arrived before it into the client's queue, and the
// framework's event loop, which waits for the socket to become readable, then leaves them there
// until more X traffic comes. Asked at every display refresh, that held clicks and keys back for
// seconds. A second connection receives no events, so a reply read on it strands none.
namespace veldra::corlen
{
class MinimisedCheck
{
public:
    explicit MinimisedCheck (double periodSeconds = 0.25) noexcept : period (periodSeconds) {}
    ~MinimisedCheck();
    MinimisedCheck (const MinimisedCheck&) = delete;
    MinimisedCheck& operator= (const MinimisedCheck&) = delete;

    // nativeWindow: the handle of a live desktop window's peer; now: seconds. Between two
    // questions the last answer stands; with no X server to ask, a window counts as not minimised.
    bool isMinimised (void* nativeWindow, double now);

private:
    bool ask (unsigned long window);

    const double period;
    bool opened = false, last = false;
    unsigned long lastWindow = 0;
    double askedAt = 0.0;
};
} // namespace veldra::corlen
