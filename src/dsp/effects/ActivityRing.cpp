/*
 * Folds per-sample peaks into one maximum per period on the audio thread and, when asked,
 * publishes it in a 512-slot ring that readEntry copies from without a lock.
 */
#include "dsp/effects/ActivityRing.h"

#include <algorithm>
#include <cmath>

namespace veldra::dsp
{
void ActivityRing::setRate (double sampleRate) noexcept
{
    periodSamples = sampleRate > 0.0 ? std::max<std::int32_t> (1, static_cast<std::int32_t> (std::lround (0.01 * sampleRate))) : 480;
}

void ActivityRing::restart() noexcept
{
    pushed = false;
    count = 0;
    runningPeak = 0.0f;
}

void ActivityRing::push (float p, bool publish) noexcept
{
    // An infinite sample would otherwise hold the maximum until the period ends.
    if (! std::isfinite (p))
        p = 0.0f;
    runningPeak = std::max (runningPeak, p);
    if (++count < periodSamples)
        return;
    count = 0;
    // The sample that closes a period decides whether it is published; a dropped period makes the
    // next entry read continued = false.
    if (publish)
    {
        const std::int32_t w = written.load (std::memory_order_relaxed);
        Slot& e = entries[static_cast<size_t> (w % size)];
        e.sequence.store (0, std::memory_order_relaxed);
        e.peak.store (runningPeak, std::memory_order_release);
        e.continued.store (pushed ? 1 : 0, std::memory_order_release);
        e.sequence.store (w + 1, std::memory_order_release);
        written.store (w + 1, std::memory_order_release);
        pushed = true;
    }
    else
        pushed = false;
    runningPeak = 0.0f;
}

bool ActivityRing::readEntry (std::int32_t index, Report& out) const noexcept
{
    if (index < 0)
        return false;
    const Slot& e = entries[static_cast<size_t> (index % size)];
    const std::int32_t before = e.sequence.load (std::memory_order_acquire);
    out.peak = e.peak.load (std::memory_order_acquire);
    out.continued = e.continued.load (std::memory_order_acquire) != 0;
    const std::int32_t after = e.sequence.load (std::memory_order_relaxed);
    out.sequence = after;
    // Entry 3 must carry sequence 4; once entry 515 has taken over slot 3 it carries 516, so a
    // late reader gets false.
    return before != 0 && before == after && before == index + 1;
}
} // namespace veldra::dsp
