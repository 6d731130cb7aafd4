#pragma once
// Whether a desktop window can be seen, asked of the X server at most once a period on a display
// connection of this check's own. Message thread only.
//
// A window shows while it and every window it lies in are mapped (a window manager unmaps the
// windows of another desktop, and ICCCM managers unmap minimised ones), its manager has not marked
// it minimised (WM_STATE iconic), and the server has not reported it fully covered by other
// windows (a visibility event on this connection; a compositing manager never reports that).
//
// The framework's own connection must not be asked from outside its event dispatch: reading a
// reply there also reads the input events that arrived before it into the client's queue, and the
// framework's event loop, which waits for the socket to become readable, then leaves them there
// until more X traffic comes. Asked at every display refresh, that held clicks and keys back for
// seconds. A second connection receives no input events, so a reply read on it strands none.
namespace veldra::corlen
{
class ViewCheck
{
public:
    enum class Seen
    {
        shown,     // some of it can be seen
        covered,   // mapped, but other windows cover all of it
        hidden     // unmapped (itself or a window it lies in) or minimised
    };

    explicit ViewCheck (double periodSeconds = 0.25) noexcept : period (periodSeconds) {}
    ~ViewCheck();
    ViewCheck (const ViewCheck&) = delete;
    ViewCheck& operator= (const ViewCheck&) = delete;

    // nativeWindow: the handle of a live desktop window's peer; now: seconds. Between two
    // questions the last answer stands; with no X server to ask, a window counts as shown.
    Seen seen (void* nativeWindow, double now);

private:
    Seen ask (unsigned long window);

    const double period;
    bool opened = false;
    Seen last = Seen::shown;
    unsigned long lastWindow = 0, watched = 0;
    double askedAt = 0.0;
};
} // namespace veldra::corlen
