#pragma once
// The time the widgets read and the delayed calls they schedule, behind one seam so tests can
// hold time still and step it. The system clock is used until a test installs its own.
// Message thread.
#include <functional>

namespace veldra::face
{
class Clock
{
public:
    virtual ~Clock() = default;
    // Milliseconds on a monotonic high-resolution counter.
    virtual double nowMs() = 0;
    // Runs `call` on the message thread after `ms` milliseconds.
    virtual void callAfter (int ms, std::function<void()> call) = 0;

    // The clock in use; setCurrent (nullptr) returns to the system clock.
    static Clock& current();
    static void setCurrent (Clock* clock);
};
} // namespace veldra::face
