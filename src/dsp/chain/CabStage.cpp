/*
 * Convolves one or two channels in place with an impulse response, and keeps the convolution
 * engine moving on silence whenever real audio must not reach it. process handles blocks while the
 * stage is on; idle takes over while it is off, flushing old history and then stopping until the
 * impulse changes. Both feed silence through runSilent, as does finishSwitchOnSilence, which
 * completes an impulse switch without audio. prepare must come first, because the scratch buffers
 * it sizes also set the longest block those silent runs accept.
 */
#include "dsp/chain/CabStage.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace veldra::dsp
{
namespace
{
bool nonFinite (float v) noexcept
{
    // An exponent field of all ones marks infinity or NaN; every finite value has at least one of
    // these bits clear.
    return (std::bit_cast<std::uint32_t> (v) & 0x7f800000u) == 0x7f800000u;
}

void zero (float* const* ch, int m, int n) noexcept
{
    for (int c = 0; c < m; ++c)
        if (ch[c] != nullptr)
            std::memset (ch[c], 0, static_cast<std::size_t> (n) * sizeof (float));
}
} // namespace

bool CabStage::prepare (double rate, int hostMaxBlock, int workChannels)
{
    channels = workChannels >= 2 ? 2 : 1;
    const int block = std::max (1, hostMaxBlock);
    stagePrepared = convolver.prepare (rate, channels, block, maxImpulseSeconds);
    spareBuffer.assign (static_cast<std::size_t> (block), 0.0f);
    idleBuffer.assign (static_cast<std::size_t> (block), 0.0f);
    // This copy of the rate only turns seconds into sample counts, so it falls back to 48000 where
    // the given rate could not be used for that.
    sampleRate = rate > 0.0 && std::isfinite (rate) ? rate : 48000.0;
    idleCountdown = muteCountdown = 0;
    // Starting settled means idle does no work until the stage has run or an impulse change is
    // flagged.
    settled = true;
    irChanged.store (false);
    return stagePrepared;
}

void CabStage::dispatch (float* const* io, int n) noexcept
{
    // The same buffers serve as input and output, so whatever is passed in is replaced by the
    // result.
    const float* in[PartitionedConvolver::maxChannels] = { io[0], channels > 1 ? io[1] : nullptr };
    convolver.engine.process (in, io, n);
}

void CabStage::runSilent (int n) noexcept
{
    if (! stagePrepared || n < 0 || static_cast<std::size_t> (n) > spareBuffer.size())
        return;
    // Cleared on every call because the engine is also given these buffers for its output; the
    // last result would otherwise be fed back in as input.
    std::memset (spareBuffer.data(), 0, static_cast<std::size_t> (n) * sizeof (float));
    std::memset (idleBuffer.data(), 0, static_cast<std::size_t> (n) * sizeof (float));
    const PartitionedConvolver& engine = convolver.engine;
    if (convolver.ready && n != 0 && channels >= 0 && engine.prepared && engine.channels == channels)
    {
        float* io[PartitionedConvolver::maxChannels] = { spareBuffer.data(), idleBuffer.data() };
        dispatch (io, n);
    }
}

bool CabStage::finishSwitchOnSilence() noexcept
{
    const PartitionedConvolver& engine = convolver.engine;
    const auto block = static_cast<std::int64_t> (spareBuffer.size());
    if (! stagePrepared || block <= 0)
        return engine.switchState.load (std::memory_order_acquire) == 0;
    // A switch takes the fade and the tail's spread at most; the bound only guards a stuck engine.
    std::int64_t left = static_cast<std::int64_t> (engine.fadeSetting) + engine.tailSwitchSamples() + 4 * block;
    std::int64_t ran = 0;
    // Runs whole blocks of silence until the engine reports no switch under way or the bound is
    // used up.
    while (engine.switchState.load (std::memory_order_acquire) != 0 && left > 0)
    {
        runSilent (static_cast<int> (block));
        left -= block;
        ran += block;
    }
    // Whole periods of the largest partition (every level's block divides it), so the levels'
    // block boundaries fall where they would have without this silence: the rendering that
    // follows rounds exactly as on an engine that was loaded before its first sample.
    for (std::int64_t rest = (largestPartition - ran % largestPartition) % largestPartition; rest > 0;)
    {
        const auto n = std::min (rest, block);
        runSilent (static_cast<int> (n));
        rest -= n;
    }
    // False means the switch was still unfinished after the bounded run and the padding.
    return engine.switchState.load (std::memory_order_acquire) == 0;
}

void CabStage::process (float* const* ch, int numChannels, int n, bool on) noexcept
{
    if (! on)
        return;
    // With the countdown at zero and settled false, the first idle call after this recognises that
    // the stage was just switched off.
    idleCountdown = 0;
    if (ch == nullptr || n < 0)
        return;
    const int m = std::max (0, std::min (numChannels, static_cast<int> (channels)));

    if (muteCountdown > 0)
    {
        // Silence replaces the input here, so the engine's history is overwritten step by step
        // while the listener hears nothing.
        runSilent (n);
        muteCountdown -= n;
        zero (ch, m, n);
        return;
    }

    // Bad input samples are replaced before the convolution, since one of them would stay in the
    // history and spoil many later outputs.
    for (int c = 0; c < m; ++c)
        if (ch[c] != nullptr)
            for (int i = 0; i < n; ++i)
                if (nonFinite (ch[c][i]))
                    ch[c][i] = 0.0f;

    settled = false;
    float* io[PartitionedConvolver::maxChannels] = { m > 0 ? ch[0] : nullptr, m >= 2 ? ch[1] : nullptr };
    if (numChannels < channels)
    {
        // One channel in a two-channel stage: channel 0 convolves against a silent second input.
        if (static_cast<std::size_t> (n) > spareBuffer.size())
        {
            zero (ch, m, n);
            return;
        }
        // Needs clearing each block, as the second channel's output is directed here too and then
        // discarded.
        std::memset (spareBuffer.data(), 0, static_cast<std::size_t> (n) * sizeof (float));
        io[1] = spareBuffer.data();
    }

    const PartitionedConvolver& engine = convolver.engine;
    // Without a usable engine or impulse the stage outputs silence, not the unprocessed signal.
    if (io[0] == nullptr || ! stagePrepared || ! convolver.ready || channels < 0 || ! engine.prepared
        || engine.channels != channels)
    {
        zero (ch, m, n);
        return;
    }
    if (n > 0)
        dispatch (io, n);

    for (int c = 0; c < m; ++c)
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (ch[c][i]))
            {
                // A non-finite result poisons the engine's history: mute while silence flushes it.
                const double length = std::rint (static_cast<double> (irSeconds.load (std::memory_order_relaxed)) * sampleRate);
                const double total = length + static_cast<double> (spareBuffer.size()) + 1.0;
                // An impulse of 0.5 seconds at 48000 Hz with blocks of 512 mutes for 24000 + 512 +
                // 1 = 24513 samples. Working in double and capping before the cast avoids integer
                // overflow.
                muteCountdown = static_cast<std::int32_t> (std::min (total, static_cast<double> (std::numeric_limits<std::int32_t>::max())));
                zero (ch, m, n);
                return;
            }
}

void CabStage::idle (int n) noexcept
{
    if (n <= 0)
        return;
    // The exchange reads and clears the flag in one step, so a change flagged at the same moment
    // is either seen now or left for the next call.
    const bool changed = irChanged.exchange (false, std::memory_order_acq_rel);
    const PartitionedConvolver& engine = convolver.engine;
    const std::int64_t switchTime = static_cast<std::int64_t> (spareBuffer.size())
        + std::min<std::int64_t> (static_cast<std::int64_t> (engine.fadeSetting) + engine.tailSwitchSamples(),
                                  std::numeric_limits<std::int32_t>::max() - 1)
        + 1;
    // Time for one impulse switch: a block of 512, a fade of 1000 and a tail spread of 2000 give
    // 3513 samples.
    const auto s = static_cast<std::int32_t> (std::min<std::int64_t> (switchTime, std::numeric_limits<std::int32_t>::max()));

    if (settled)
    {
        if (! changed)
            return;
        settled = false;
        idleCountdown = s;
    }
    else if (idleCountdown <= 0)
    {
        // Just switched off: flush the longest impulse plus the tail level's block.
        idleCountdown = static_cast<std::int32_t> (std::ceil (maxImpulseSeconds * sampleRate)) + 4097;
    }
    else if (changed)
    {
        // A change during the flush can only extend it: 300 samples left become 3513, while 90000
        // stay as they are.
        idleCountdown = std::max (idleCountdown, s);
    }
    runSilent (n);
    idleCountdown -= n;
    // Once settled, later idle calls return early and cost almost nothing until an impulse change
    // or another processed block.
    if (idleCountdown <= 0)
        settled = true;
}
} // namespace veldra::dsp
