#pragma once
// Small block operations the chain driver's steps share: stage timing, dB to gain, channel
// copies, peak meters and gain curves. Audio thread; none allocates.
#include "dsp/chain/LevelMeters.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace veldra::dsp::chainops
{
using Clock = std::chrono::steady_clock;

inline std::int64_t nsSince (Clock::time_point t0) noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - t0).count();
}

// The stage clocks count the processor's time-stamp counter, read in a few cycles where the
// steady clock takes some 40 ns: a block reads its stage clocks about 30 times, which at blocks
// of 128 samples was 2 % of a render's time. A block's counts become nanoseconds by the block's
// own span on the steady clock, so no counter rate is assumed. Elsewhere than on x86 they are
// the steady clock's nanoseconds.
using Ticks = std::int64_t;

inline Ticks ticksNow() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    return static_cast<Ticks> (__rdtsc());
#else
    return std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now().time_since_epoch()).count();
#endif
}

// Never below zero: a counter read on another core may lag a little.
inline Ticks ticksSince (Ticks t0) noexcept { return std::max<Ticks> (0, ticksNow() - t0); }

inline float dbToGain (float db) noexcept { return db > -100.0f ? std::pow (10.0f, 0.05f * db) : 0.0f; }

inline void copyChannels (const float* const* from, float* const* to, int nc, int n) noexcept
{
    for (int c = 0; c < nc; ++c)
        std::memcpy (to[c], from[c], sizeof (float) * (size_t) n);
}

// Publishes the largest |sample| of the first `count` channels as a level in dB and raises
// the clip latch above full scale; returns that peak.
inline float meterChannels (const float* const* ch, int count, int n, std::atomic<float>& level,
                            std::atomic<std::uint8_t>& clip) noexcept
{
    float peak = 0.0f;
    for (int c = 0; c < count; ++c)
        peak = std::max (peak, peakOf (ch[c], n));
    level.exchange (levelDb (peak));
    if (peak > 1.0f)
        clip.exchange (1);
    return peak;
}

inline void multiplyBy (float* x, const float* g, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        x[i] *= g[i];
}
} // namespace veldra::dsp::chainops
