/*
 * Hands out the installed clock, or one built on JUCE's counter and timer when none is installed.
 */
#include "panel/kit/Clock.h"

#include <juce_events/juce_events.h>

namespace veldra::face
{
namespace
{
class SystemClock final : public Clock
{
public:
    double nowMs() override { return juce::Time::getMillisecondCounterHiRes(); }
    void callAfter (int ms, std::function<void()> call) override { juce::Timer::callAfterDelay (ms, std::move (call)); }
};

SystemClock systemClock;
// Not owned: an installed clock must live until it is replaced.
Clock* installed = nullptr;
} // namespace

Clock& Clock::current() { return installed != nullptr ? *installed : systemClock; }
void Clock::setCurrent (Clock* clock) { installed = clock; }
} // namespace veldra::face
