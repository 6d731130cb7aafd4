#pragma once
// Small audio-thread pieces of the amplifier stage: the per-side alignment delay that lines
// captures up in time (up to 128 samples, crossfading 10 ms on a change), and the 10 ms
// one-pole gain smoothing evaluated once per sub-block and ramped linearly inside it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace kestrune::rigplayer
{
struct AlignDelay
{
    static constexpr int historyLength = 128;
    std::array<std::array<float, historyLength>, 2> history {};
    std::int32_t current = 0, previous = 0, target = 0;
    std::int32_t progress = 0, length = 0;
    std::uint32_t clears = 0;   // counts every clearing of the history

    // Clears the history and puts every delay at d with no crossfade running.
    void jumpTo (int d) noexcept
    {
        ++clears;
        history = {};
        current = previous = target = std::clamp (d, 0, historyLength);
        progress = length = 0;
    }
    void clearChannel (int c) noexcept
    {
        ++clears;
        history[(size_t) c].fill (0.0f);
    }

    // Delays x (channel c < 2, n samples) in place; scratch holds n floats.
    void process (int c, float* x, int n, float* scratch) noexcept
    {
        if (n <= 0 || c < 0 || c > 1)
            return;
        const auto& h = history[(size_t) c];
        const int d = current, p = previous;
        const int remaining = length - progress;
        if (remaining <= 0)
        {
            // No crossfade in flight: the delayed signal is the history's last d samples, then
            // x; with no delay x stays as it is. Only the history moves on.
            const int early = std::min (d, n);
            if (d > 0)
            {
                std::copy (h.end() - d, h.end() - d + early, scratch);
                std::copy (x, x + (n - early), scratch + early);
            }
            keep (c, x, n);
            if (d > 0)
                std::copy (scratch, scratch + n, x);
            return;
        }
        for (int i = 0; i < n; ++i)
        {
            const float fresh = i >= d ? x[i - d] : h[(size_t) (historyLength - d + i)];
            if (i < remaining)
            {
                const float old = i >= p ? x[i - p] : h[(size_t) (historyLength - p + i)];
                scratch[i] = old + (fresh - old) * (float) (progress + 1 + i) / (float) length;
            }
            else
                scratch[i] = fresh;
        }
        keep (c, x, n);
        std::copy (scratch, scratch + n, x);
    }

    // The history becomes its last samples followed by x.
    void keep (int c, const float* x, int n) noexcept
    {
        auto& hw = history[(size_t) c];
        if (n >= historyLength)
            std::copy (x + n - historyLength, x + n, hw.begin());
        else
        {
            std::copy (hw.begin() + n, hw.end(), hw.begin());
            std::copy (x, x + n, hw.end() - n);
        }
    }

    // After all channels of a sub-block.
    void advance (int n) noexcept
    {
        progress = std::min (progress + n, length);
        if (progress >= length && length > 0 && target != current)
        {
            previous = current;
            current = target;
            progress = 0;
        }
    }

    // Sets a new target; starts the crossfade when none is running.
    void retarget (int d, int fadeSamples) noexcept
    {
        target = std::clamp (d, 0, historyLength);
        if (fadeSamples <= 0)
        {
            current = previous = target;
            progress = length = 0;
        }
        else if (progress >= length && target != current)
        {
            previous = current;
            current = target;
            progress = 0;
            length = fadeSamples;
        }
    }
};

// 10 ms one-pole evaluated once per sub-block of n samples at rate fs.
inline float smoothTowards (float c, float t, int n, double fs) noexcept
{
    const double x = std::exp (-(double) n / (0.01 * fs));
    const double step = x * ((double) c - t);
    const auto next = (float) (t + step);
    if (next == c || std::abs (step) < 1.0e-30)
        return t;
    return next;
}

// Multiplies x by a gain ramping from c (exclusive) to next (inclusive) over n samples;
// nothing is done when both ends are exactly 1.
inline void applyRamp (float* x, int n, float c, float next) noexcept
{
    if (x == nullptr || n <= 0 || (c == 1.0f && next == 1.0f))
        return;
    const float d = (next - c) / (float) n;
    for (int i = 0; i < n; ++i)
        x[i] *= c + (float) (i + 1) * d;
}
} // namespace kestrune::rigplayer
