#include "dsp/effects/Limiter.h"

#include "dsp/core/DelayRing.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veldra::dsp
{
namespace
{
constexpr std::int32_t kFactor = 4;
constexpr std::int32_t kTaps = 16;
constexpr std::int32_t kMaxChunk = 1 << 20;
}

bool Limiter::prepare (double rate, int hostMaxBlock, int busChannels)
{
    prepared = false;
    const int numChannels = std::max (2, busChannels);
    if (! (rate > 0.0 && rate <= 3000000.0) || ! std::isfinite (rate) || numChannels < 1 || numChannels > 16
        || hostMaxBlock < 1)
        return false;
    const auto span = static_cast<std::int32_t> (std::ceil (0.02 * rate));
    if (span <= 1)
        return false;
    Oversampler designed;
    if (! designed.designFir (kFactor, static_cast<std::uint32_t> (numChannels), kTaps))
        return false;

    sampleRate = rate;
    maxChannels = numChannels;
    tapsPerPhase = kTaps;
    factor = kFactor;
    maxChunk = std::min (hostMaxBlock, kMaxChunk);
    oversampler = std::move (designed);

    const std::int32_t capacity = kFactor * span;
    upsampled.assign (static_cast<std::size_t> (numChannels), std::vector<float> (static_cast<std::size_t> (kFactor) * static_cast<std::size_t> (maxChunk), 0.0f));
    delayLines.assign (static_cast<std::size_t> (numChannels), DelayLine {});
    for (auto& line : delayLines)
    {
        line.buffer.assign (static_cast<std::size_t> (capacity) + 1, 0.0f);
        line.capacity = capacity;
    }
    const auto oversampledChunk = static_cast<std::size_t> (kFactor) * static_cast<std::size_t> (maxChunk);
    envelope.assign (oversampledChunk, 0.0f);
    gains.assign (oversampledChunk, 1.0f);
    incoming.assign (static_cast<std::size_t> (numChannels), std::vector<float> (oversampledChunk, 0.0f));

    const long ms = std::lround (0.001 * rate);
    lookahead = ms >= 2 ? static_cast<std::int32_t> (std::min<long> (ms, span)) : 2;
    for (auto& line : delayLines)
        line.delay = std::min (kFactor * lookahead, line.capacity);
    window = std::min (kFactor * lookahead + 1, capacity + 1);
    blockPeaks.assign (static_cast<std::size_t> (window), 0.0f);
    suffixMax.assign (static_cast<std::size_t> (window) + 1, 0.0f);

    glideCoef = std::exp (-1.0 / (kFactor * 0.002 * rate));
    snap = true;
    setup (settings);
    reset();
    prepared = true;
    return true;
}

std::int32_t Limiter::latency() const noexcept
{
    return prepared ? std::max (1, tapsPerPhase) - 1 + lookahead : 0;
}

void Limiter::setup (const Settings& newSettings) noexcept
{
    const double ceiling = std::isfinite (newSettings.ceilingDb) ? newSettings.ceilingDb : -1.0;
    ceilingDbTarget = std::clamp (ceiling, -200.0, 60.0);
    if (snap || ! (ceilingDbTarget < ceilingDbCurrent))
        ceilingDbCurrent = ceilingDbTarget;

    const double seconds = std::isfinite (newSettings.releaseMs) ? newSettings.releaseMs * 0.001 : 0.1;
    const double tau = std::max (8.0 * kFactor, seconds * sampleRate * kFactor);
    releaseCoef = static_cast<float> (std::exp (-1.0 / tau));
    if (! (releaseCoef < 1.0f))
        releaseCoef = std::nextafter (1.0f, 0.0f);
    settings = newSettings;
}

void Limiter::reset() noexcept
{
    oversampler.clear();
    for (auto& u : upsampled)
        std::fill (u.begin(), u.end(), 0.0f);
    for (auto& u : incoming)
        std::fill (u.begin(), u.end(), 0.0f);
    for (auto& line : delayLines)
    {
        std::fill (line.buffer.begin(), line.buffer.end(), 0.0f);
        line.writePos = 0;
    }
    std::fill (blockPeaks.begin(), blockPeaks.end(), 0.0f);
    std::fill (suffixMax.begin(), suffixMax.end(), 0.0f);
    blockPos = 0;
    runningMax = 0.0f;
    gainDb = 0.0f;
    lastChannels = 0;
    if (ceilingDbCurrent != ceilingDbTarget)
        ceilingDbCurrent = ceilingDbTarget;
    snap = true;
    cachedPeak = -1.0f;
    cachedCeilingDb = std::numeric_limits<double>::quiet_NaN();
    cachedGainDb = 0.0f;
    cachedGain = 1.0f;
}

void Limiter::advanceGlide() noexcept
{
    if (ceilingDbTarget < ceilingDbCurrent)
    {
        const double d = (ceilingDbCurrent - ceilingDbTarget) * glideCoef;
        ceilingDbCurrent = d < 1e-9 ? ceilingDbTarget : ceilingDbTarget + d;
    }
}

void Limiter::process (float* const* ch, int numChannels, int n) noexcept
{
    if (numChannels < 0 || n < 0 || ! prepared || numChannels > maxChannels || n == 0)
        return;
    if (lastChannels != 0 && lastChannels != numChannels)
        reset();
    lastChannels = numChannels;
    snap = false;
    if (numChannels == 0)
    {
        for (std::int64_t i = 0; i < static_cast<std::int64_t> (kFactor) * n; ++i)
            advanceGlide();
        return;
    }
    float* part[16];
    for (int start = 0; start < n; start += maxChunk)
    {
        for (int c = 0; c < numChannels; ++c)
            part[c] = ch[c] + start;
        processChunk (part, numChannels, std::min (maxChunk, n - start));
    }
}

void Limiter::processChunk (float* const* ch, int numChannels, int n) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < n; ++i)
        {
            const float v = ch[c][i];
            ch[c][i] = std::isfinite (v) ? std::clamp (v, -1.0e6f, 1.0e6f) : 0.0f;
        }

    float* up[16] = {};
    for (int c = 0; c < numChannels; ++c)
        up[c] = incoming[static_cast<std::size_t> (c)].data();
    oversampler.upsample (ch, numChannels, n, up);

    // Three passes over the chunk, each a straight loop: the envelope (sliding maximum of the
    // loudest channel), the gain it asks for (the release recursion is the only serial part), and
    // the delayed signal times that gain.
    const int count = kFactor * n;
    trackEnvelope (up, numChannels, count);
    computeGains (count);
    float* out[16] = {};
    for (int c = 0; c < numChannels; ++c)
    {
        out[c] = upsampled[static_cast<std::size_t> (c)].data();
        delayAndGain (delayLines[static_cast<std::size_t> (c)], up[c], out[c], count);
    }

    oversampler.decimate (out, numChannels, n, ch);

    if (! std::isfinite (gainDb) || std::fabs (gainDb) < 1e-15f)
        gainDb = 0.0f;
}

void Limiter::trackEnvelope (const float* const* up, int numChannels, int count) noexcept
{
    float* env = envelope.data();
    for (int i = 0; i < count; ++i)
        env[i] = std::fabs (up[0][i]);
    for (int c = 1; c < numChannels; ++c)
    {
        const float* x = up[c];
        for (int i = 0; i < count; ++i)
            env[i] = std::max (env[i], std::fabs (x[i]));
    }

    float* block = blockPeaks.data();
    float* suffix = suffixMax.data();
    for (int i = 0; i < count;)
    {
        // Up to the end of the current block: no branch inside.
        const int run = std::min (count - i, window - blockPos);
        float running = runningMax;
        int k = 0;
#if defined(__SSE2__)
        // Four samples at a time: the running maximum inside the four by two shifted maxima
        // (the shifts bring in zeros; peaks are ≥ +0, so a zero never wins over a peak), then
        // the maximum carried in from before. Maxima of non-negative floats are exact, so the
        // order of the comparisons does not change a bit.
        __m128 carried = _mm_set1_ps (running);
        for (; k + 4 <= run; k += 4)
        {
            const __m128 p = _mm_loadu_ps (env + i + k);
            _mm_storeu_ps (block + blockPos + k, p);
            __m128 m = _mm_max_ps (p, _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (p), 4)));
            m = _mm_max_ps (m, _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (m), 8)));
            m = _mm_max_ps (m, carried);
            carried = _mm_shuffle_ps (m, m, _MM_SHUFFLE (3, 3, 3, 3));
            _mm_storeu_ps (env + i + k, _mm_max_ps (_mm_loadu_ps (suffix + blockPos + k + 1), m));
        }
        running = _mm_cvtss_f32 (carried);
#endif
        for (; k < run; ++k)
        {
            const float p = env[i + k];
            block[blockPos + k] = p;
            running = std::max (running, p);
            env[i + k] = std::max (suffix[blockPos + k + 1], running);
        }
        runningMax = running;
        blockPos += run;
        i += run;
        if (blockPos == window)
        {
            suffix[window] = 0.0f;
            for (int k = window - 1; k >= 0; --k)
                suffix[k] = std::max (suffix[k + 1], block[k]);
            blockPos = 0;
            runningMax = 0.0f;
        }
    }
}

namespace
{
// An upper bound of 20·log10 (e) for a positive normal float e, at most about 0.007 dB above
// it: the exponent plus a quartic fit of log2 (1 + m) on the mantissa (fit error below 1.2e−4,
// the bound adds 1e−3). Cheap enough to decide, before the exact logarithm, whether a peak can
// pull the gain down at all.
inline double decibelsAbove (float e) noexcept
{
    const auto bits = std::bit_cast<std::uint32_t> (e);
    const double m = static_cast<double> (bits & 0x7fffffu) * (1.0 / 8388608.0);
    const double fit = m * (1.4386380259079616 + m * (-0.6777432666507596 + m * (0.32187970702899293 + m * -0.08286069830861072)));
    const double log2Above = static_cast<double> (static_cast<int> (bits >> 23) - 127) + fit + 1.0e-3;
    return 6.020599913279624 * log2Above;
}
} // namespace

void Limiter::computeGains (int count) noexcept
{
    // The recursion per oversampled sample: gain (dB) = min (gain × release, target), where the
    // target is 0 below the ceiling and ceiling − 20·log10 (peak) above it; then the linear gain
    // 10^(dB/20). The recursion writes decibels into the gain array and a second loop turns them
    // into linear gains, so neither loop keeps the other's values alive across its library
    // calls. Shortcuts that change no bit: a peak seen before reuses its target; when the bound
    // above shows the target cannot be below the released gain, the minimum is the released
    // gain and the logarithm is not needed; an unchanged gain reuses its linear value.
    const float* env = envelope.data();
    float* g = gains.data();
    const double target = ceilingDbTarget;
    const float release = releaseCoef;
    double ceilingDb = ceilingDbCurrent;
    float peak = cachedPeak;
    float peakTarget = cachedTarget;
    float gain = gainDb;

    auto step = [&] (int i, float below) noexcept {
        const float e = env[i];
        const float released = gain * release;
        if (e != peak)
        {
            // Below the ceiling (with a little room for rounding) no reduction is needed.
            if (e < below)
            {
                peakTarget = 0.0f;
                peak = e;
            }
            else if (e >= 1.0e-12f && e < 1.0e30f && ceilingDb - decibelsAbove (e) >= static_cast<double> (released))
            {
                // target ≥ ceiling − bound ≥ released: the minimum is the released gain.
                gain = released;
                g[i] = gain;
                return;
            }
            else
            {
                const double over = ceilingDb - 20.0 * std::log10 (std::max (static_cast<double> (e), 1e-12));
                peakTarget = static_cast<float> (std::min (0.0, over));
                peak = e;
            }
        }
        gain = std::min (released, peakTarget);
        g[i] = gain;
    };
    auto takeCeiling = [&] {
        if (ceilingDb != cachedCeilingDb)
        {
            cachedCeilingDb = ceilingDb;
            cachedCeiling = static_cast<float> (std::pow (10.0, ceilingDb / 20.0));
            peak = -1.0f;
        }
    };

    // While a lower ceiling glides in, it moves every sample; once there it stays for the chunk.
    int i = 0;
    for (; i < count && target < ceilingDb; ++i)
    {
        const double d = (ceilingDb - target) * glideCoef;
        ceilingDb = d < 1e-9 ? target : target + d;
        takeCeiling();
        step (i, cachedCeiling * 0.999f);
    }
    if (i < count)
    {
        takeCeiling();
        const float below = cachedCeiling * 0.999f;
        for (; i < count; ++i)
            step (i, below);
    }
    ceilingDbCurrent = ceilingDb;
    cachedPeak = peak;
    cachedTarget = peakTarget;
    gainDb = gain;

    float lastGain = cachedGainDb;
    float linear = cachedGain;
    for (int k = 0; k < count; ++k)
    {
        const float d = g[k];
        if (d != lastGain)
        {
            lastGain = d;
            linear = std::exp (d * 0.115129254649702284f);   // 10^(dB/20)
        }
        g[k] = linear;
    }
    cachedGainDb = lastGain;
    cachedGain = linear;
}

void Limiter::delayAndGain (DelayLine& line, const float* in, float* out, int count) noexcept
{
    // out[i] = in[i − delay] × gain[i]: the first `delay` outputs come from the ring (written by
    // earlier chunks, never by this one since the ring is longer than the delay), the rest from
    // this chunk's input. Then the ring takes the chunk's newest samples.
    const std::int32_t size = line.capacity + 1;
    float* ring = line.buffer.data();
    const int fromRing = std::min (count, line.delay);
    std::int32_t readPos = line.writePos - line.delay;
    if (readPos < 0)
        readPos += size;
    for (int i = 0; i < fromRing;)
    {
        const int run = std::min (fromRing - i, size - readPos);
        std::memcpy (out + i, ring + readPos, static_cast<std::size_t> (run) * sizeof (float));
        i += run;
        readPos = readPos + run == size ? 0 : readPos + run;
    }
    if (count > fromRing)
        std::memcpy (out + fromRing, in, static_cast<std::size_t> (count - fromRing) * sizeof (float));
    const float* g = gains.data();
    for (int i = 0; i < count; ++i)
        out[i] *= g[i];

    const int keep = std::min (count, size);
    std::int32_t writePos = static_cast<std::int32_t> ((static_cast<std::int64_t> (line.writePos) + (count - keep)) % size);
    for (int i = count - keep; i < count;)
    {
        const int run = std::min (count - i, size - writePos);
        std::memcpy (ring + writePos, in + i, static_cast<std::size_t> (run) * sizeof (float));
        i += run;
        writePos = writePos + run == size ? 0 : writePos + run;
    }
    line.writePos = writePos;
}

void LatencyRing::prepare (int numChannels, std::int32_t latency)
{
    length = std::max (0, latency);
    position = 0;
    lines.assign (static_cast<std::size_t> (std::max (0, numChannels)),
                  std::vector<float> (static_cast<std::size_t> (std::max (1, length)), 0.0f));
}

void LatencyRing::process (const float* const* in, float* const* out, int numChannels, int n) noexcept
{
    if (n <= 0)
        return;
    for (int c = 0; c < numChannels; ++c)
    {
        const bool hasLine = static_cast<std::size_t> (c) < lines.size();
        if (length == 0 || ! hasLine)
        {
            if (out != nullptr && out[c] != in[c])
                std::memmove (out[c], in[c], static_cast<std::size_t> (n) * sizeof (float));
            continue;
        }
        float* line = lines[static_cast<std::size_t> (c)].data();
        std::int32_t pos = position;
        float* y = out != nullptr ? out[c] : nullptr;
        if (y != in[c])
        {
            // Not in place: the block as copies (each output is the input `length` samples back).
            delayThroughRing (line, length, pos, length, in[c], y, n);
            continue;
        }
        for (int i = 0; i < n; ++i)
        {
            const float x = in[c][i];
            if (out != nullptr)
                out[c][i] = line[pos];
            line[pos] = x;
            pos = pos + 1 == length ? 0 : pos + 1;
        }
    }
    if (length > 0)
        position = static_cast<std::int32_t> ((static_cast<std::int64_t> (position) + n) % length);
}
} // namespace veldra::dsp
