#pragma once
// Sizes the preparation derives from the host rate, in one place so the preparation and its
// tests agree. Pure functions; any thread.
#include <algorithm>
#include <cmath>

namespace veldra::prep
{
inline bool rateUsable (double rate) { return std::isfinite (rate) && rate > 0.0 && rate <= 3'000'000.0; }

// A rate past the chain's 3 MHz: the chain is not prepared and the host's audio passes through
// untouched, with no capture or cabinet ever to wait for. (A rate of 0 or less, or none, runs the
// chain at 48 kHz.)
inline bool rateBeyondChain (double rate) { return rate > 3'000'000.0; }

// The longest sub-block the chain runs. Hosts may announce blocks far longer than they play (a
// million samples and more); every stage sizes its buffers by the sub-block, the capture's
// network some 4.5 KB a sample, so a longer host block is cut into sub-blocks of this length,
// which gives the same bytes.
inline constexpr int largestSubBlock = 8192;

// Output limiter look-ahead: 1 ms, at least 2 samples, never past its 20 ms window.
inline int limiterLookAhead (double rate)
{
    const long ms = std::lround (0.001 * rate);
    if (ms < 2)
        return 2;
    return static_cast<int> (std::min<double> (std::ceil (0.02 * rate), static_cast<double> (ms)));
}

// The cabinet convolver takes impulses of up to five seconds, within the FFT engine's limit.
inline int cabConvolverMaxSamples (double rate)
{
    return static_cast<int> (std::min (std::ceil (5.0 * rate), 16'777'216.0));
}

inline int cabPartitionSamples (double rate) { return static_cast<int> (std::max (1L, std::lround (0.05 * rate))); }

// Worst latency a capture's resampler can add at the host rate.
inline int maxCaptureLatency (double rate)
{
    if (! rateUsable (rate))
        rate = 48000.0;
    return static_cast<int> (std::lround (rate * 32.0 / 47999.5 + 32.0));
}

// Each alignment delay holds the worst capture latency plus one sample.
inline int alignmentDelaySamples (double rate) { return std::max (2, maxCaptureLatency (rate) + 1); }

// Tail reported to the host: delay + reverb + the chain's fixed ring-out + the cabinet impulse,
// kept within 8..30 s so hosts always render a usable tail and never an unbounded one.
inline double tailSeconds (double delaySeconds, double reverbSeconds, double cabSeconds, bool bassChain)
{
    const double sum = delaySeconds + reverbSeconds + cabSeconds + (bassChain ? 0.17101265341043473 : 0.1);
    if (std::isnan (sum))
        return 30.0;
    return std::clamp (sum, 8.0, 30.0);
}
} // namespace veldra::prep
