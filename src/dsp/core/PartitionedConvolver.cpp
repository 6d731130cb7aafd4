#include "dsp/core/PartitionedConvolver.h"

#include "dsp/core/SimdPath.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace veldra::dsp
{
namespace
{
constexpr std::int32_t kFirstBlock = 128;
constexpr std::int32_t kTailBlock = 8192;
constexpr int kFirBlock = 32;   // outputs the direct head computes together
// The input line must hold the 128 inputs before a run, the run (up to maxRun) and padding so
// the direct head may compute whole groups of kFirBlock outputs.
constexpr std::int32_t kHeadSpan = PartitionedConvolver::headSize + PartitionedConvolver::maxRun + kFirBlock;

// out[i] = Σ_k head[k] · line[i − k] for i < r, where line[0] is the first sample of the run and
// line[−127 … −1] the samples before it. Portable form.
void directHeadGeneric (const float* __restrict head, const float* __restrict line, float* __restrict out, int r) noexcept
{
    for (int i0 = 0; i0 < r; i0 += kFirBlock)
    {
        float acc[kFirBlock] = {};
        for (int k = 0; k < PartitionedConvolver::headSize; ++k)
        {
            const float h = head[k];
            const float* x = line + i0 - k;
            for (int j = 0; j < kFirBlock; ++j)
                acc[j] += h * x[j];
        }
        const int count = std::min (kFirBlock, r - i0);
        for (int j = 0; j < count; ++j)
            out[i0 + j] = acc[j];
    }
}

// The same with fused multiply-adds on 32 outputs at a time; the two halves of the taps sum
// into separate registers, so eight chains of additions run side by side.
__attribute__ ((target ("avx2,fma")))
void directHeadAvx (const float* __restrict head, const float* __restrict line, float* __restrict out, int r) noexcept
{
    constexpr int half = PartitionedConvolver::headSize / 2;
    for (int i0 = 0; i0 < r; i0 += 32)
    {
        __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0, b3 = a0;
        for (int k = 0; k < half; ++k)
        {
            const __m256 h = _mm256_broadcast_ss (head + k);
            const float* x = line + i0 - k;
            a0 = _mm256_fmadd_ps (h, _mm256_loadu_ps (x), a0);
            a1 = _mm256_fmadd_ps (h, _mm256_loadu_ps (x + 8), a1);
            a2 = _mm256_fmadd_ps (h, _mm256_loadu_ps (x + 16), a2);
            a3 = _mm256_fmadd_ps (h, _mm256_loadu_ps (x + 24), a3);
            const __m256 g = _mm256_broadcast_ss (head + half + k);
            const float* y = x - half;
            b0 = _mm256_fmadd_ps (g, _mm256_loadu_ps (y), b0);
            b1 = _mm256_fmadd_ps (g, _mm256_loadu_ps (y + 8), b1);
            b2 = _mm256_fmadd_ps (g, _mm256_loadu_ps (y + 16), b2);
            b3 = _mm256_fmadd_ps (g, _mm256_loadu_ps (y + 24), b3);
        }
        alignas (32) float sums[32];
        _mm256_store_ps (sums, _mm256_add_ps (a0, b0));
        _mm256_store_ps (sums + 8, _mm256_add_ps (a1, b1));
        _mm256_store_ps (sums + 16, _mm256_add_ps (a2, b2));
        _mm256_store_ps (sums + 24, _mm256_add_ps (a3, b3));
        const int count = std::min (32, r - i0);
        for (int j = 0; j < count; ++j)
            out[i0 + j] = sums[j];
    }
}

// The process-wide vector path, so QUEN_SIMD=portable runs the portable head and sums too.
bool hasAvx2Fma() noexcept
{
    return simdPath() != SimdPath::portable;
}

void directHead (const float* head, const float* line, float* out, int r) noexcept
{
    if (hasAvx2Fma())
        directHeadAvx (head, line, out, r);
    else
        directHeadGeneric (head, line, out, r);
}

__attribute__ ((target ("avx2")))
void addIntoAvx (float* __restrict dst, const float* __restrict src, int r) noexcept
{
    for (int i = 0; i < r; ++i)
        dst[i] += src[i];
}

void addInto (float* __restrict dst, const float* __restrict src, int r) noexcept
{
    if (hasAvx2Fma())
    {
        addIntoAvx (dst, src, r);
        return;
    }
    for (int i = 0; i < r; ++i)
        dst[i] += src[i];
}

// The tail is spread when its older partitions are worth 64 partitions of 2048 samples or more
// (fewer, smaller ones cost little at once and keep a switch short): a 4096 partition counts
// twice, an 8192 one four times.
std::int64_t blockWeight (const PartitionedConvolver::LevelPlan& row) noexcept
{
    return std::max<std::int64_t> (1, row.blockSize / 2048);
}

std::int32_t wrap (std::int32_t v, std::int32_t p) noexcept
{
    v %= p;
    return v < 0 ? v + p : v;
}
} // namespace

int PartitionedConvolver::buildPlan (std::int32_t maxLength, LevelPlan (&out)[maxLevels]) noexcept
{
    for (auto& row : out)
        row = {};
    if (maxLength <= headSize)
        return 0;
    if (maxLength <= shortPlanMax)
    {
        // Short impulses: one level of 128-sample partitions. Its transforms are the smallest
        // a zero-latency level can use after the 128-tap head, and each further 128 taps cost one
        // spectral multiply-accumulate instead of a larger level's transforms.
        LevelPlan& row = out[0];
        row.blockSize = kFirstBlock;
        row.offset = headSize;
        row.fftSize = 2 * kFirstBlock;
        row.spectrumSize = row.fftSize;
        row.partitionCount = (maxLength - headSize + kFirstBlock - 1) / kFirstBlock;
        return 1;
    }
    // Longer impulses: a level of 128 right after the head, due as soon as its input block
    // completes, then levels of 1024, 4096 and 8192 that each cover taps from twice their block,
    // so their output is due one block after their input block completes; their transforms run
    // during that block period at points of their own (forwardAt, outputAt: odd multiples of 64,
    // clear of the 128-sample boundaries and of each other over the 8192-sample period) instead
    // of at the boundary where every level's blocks end together. Each level costs about the same
    // in transforms per sample whatever its block, while a partition's multiply-accumulate costs
    // the same per sample at any size: a few levels with more partitions each (15 of 128 up to
    // 2048, 6 of 1024 up to 8192, 2 of 4096 up to 16384) cost less than levels doubling from 128
    // with two or three partitions each. The tail's partition spectra and windows stream from
    // memory on every tail block: its 8192-sample partitions halve the bytes per sample against
    // a 4096 tail, for one more level's transforms.
    // The tail's two channels transform at points of their own.
    struct Row { std::int32_t block, partitions, offset, lag, forwardAt, outputAt, forwardAt2, outputAt2; };
    constexpr Row rows[] = { { 128, 15, 128, 0, 0, 0, 0, 0 },
                             { 1024, 6, 2048, 1, 192, 704, 0, 0 },
                             { 4096, 2, 8192, 1, 960, 3520, 0, 0 },
                             { kTailBlock, 0, 16384, 1, 1472, 7104, 2496, 7232 } };
    int count = 0;
    for (const Row& r : rows)
    {
        if (maxLength <= r.offset)
            break;
        LevelPlan& row = out[count++];
        row.blockSize = r.block;
        row.offset = r.offset;
        row.fftSize = 2 * r.block;
        row.spectrumSize = row.fftSize;
        row.lag = r.lag;
        row.forwardAt = r.forwardAt;
        row.outputAt = r.outputAt;
        row.forwardAt2 = r.forwardAt2;
        row.outputAt2 = r.outputAt2;
        // The last level holds every remaining partition, so it always reaches maxLength.
        row.partitionCount = r.partitions > 0 ? r.partitions
                                              : std::max<std::int32_t> (1, (maxLength - r.offset + r.block - 1) / r.block);
    }
    return count;
}

void PartitionedConvolver::setPhase (std::int32_t samples) noexcept
{
    phase = std::max<std::int32_t> (0, samples);
    applyPhase();
}

void PartitionedConvolver::applyPhase() noexcept
{
    // As if `phase` samples of silence had run since the start: every level is that far into
    // its block, with nothing but zeros collected.
    for (int j = 0; j < levelCount; ++j)
        levels[j].counter = phase % plan[j].blockSize;
    // Every block size divides the line's, so each level's boundaries fall on multiples of its
    // block in the line and its windows are read in place, aligned.
    linePos = lineSize > 0 ? phase % lineSize : 0;
}

PartitionedConvolver::~PartitionedConvolver() { releaseAll(); }

void PartitionedConvolver::releaseAll() noexcept
{
    for (auto& t : timeScratch) t.release();
    for (auto& s : spectrumScratch) s.release();
    for (auto& m : mixScratch) for (auto& b : m) b.release();
    for (auto& p : primeAcc) p.release();
    for (auto& slot : tailAcc) for (auto& b : slot) b.release();
    for (auto& slot : slots)
    {
        slot.pathCount = 0;
        for (auto& path : slot.paths)
            for (int j = 0; j < maxLevels; ++j) { path.spectra[j].release(); path.used[j] = 0; }
        for (auto& lv : slot.levelOut) for (auto& b : lv) b.release();
        for (auto& lv : slot.levelNext) for (auto& b : lv) b.release();
    }
    for (auto& l : line) l.release();
    for (int j = maxLevels - 1; j >= 0; --j)
    {
        Level& level = levels[j];
        for (auto& b : level.history) b.release();
        level.prepFft.release();
        level.fft.release();
    }
    prepared = false;
}

bool PartitionedConvolver::prepare (std::int32_t maxLength, std::int32_t fadeSamples, std::int32_t numChannels)
{
    prepared = false;
    if (maxLength < 0 || maxLength > maxImpulseLength || (numChannels != 1 && numChannels != 2))
        return false;

    channels = numChannels;
    mono = numChannels == 1;
    headLength = headSize;
    levelCount = buildPlan (maxLength, plan);
    maxImpulse = maxLength;
    // A fade shorter than one sample would never finish.
    fadeSetting = std::max<std::int32_t> (1, fadeSamples);

    try
    {
        std::size_t largestSpectrum = 1, largestFft = 1;
        for (int j = 0; j < levelCount; ++j)
        {
            largestSpectrum = std::max<std::size_t> (largestSpectrum, static_cast<std::size_t> (plan[j].spectrumSize));
            largestFft = std::max<std::size_t> (largestFft, static_cast<std::size_t> (plan[j].fftSize));
        }
        for (auto& s : spectrumScratch) s.assignZeros (largestSpectrum);
        for (auto& t : timeScratch) t.assignZeros (largestFft);

        // The line keeps every level's newest window until its transform: 2B samples, and for a
        // level with slack the forwardAt samples after its boundary.
        lineSize = 1;
        std::int32_t span = kHeadSpan;
        for (int j = 0; j < levelCount; ++j)
            span = std::max (span, plan[j].fftSize + plan[j].lag * std::max (plan[j].forwardAt, plan[j].forwardAt2));
        while (lineSize < span)
            lineSize *= 2;
        for (int c = 0; c < maxChannels; ++c)
        {
            line[c].assignZeros (c < channels ? 2 * static_cast<std::size_t> (lineSize) : 0);
            for (auto& m : mixScratch) m[c].assignZeros (c < channels ? maxRun + kFirBlock : 0);
        }

        for (int j = 0; j < maxLevels; ++j)
        {
            Level& level = levels[j];
            level.counter = level.slot = level.pendingPos = 0;
            if (j >= levelCount)
            {
                level.fft.release();
                level.prepFft.release();
                for (auto& b : level.history) b.release();
                continue;
            }
            const LevelPlan& row = plan[j];
            if (! level.fft.setup (row.fftSize) || ! level.prepFft.setup (row.fftSize))
                return false;
            for (int c = 0; c < maxChannels; ++c)
            {
                if (c < channels)
                    level.history[c].assignZeros (static_cast<std::size_t> (ringSize (j)) * static_cast<std::size_t> (row.spectrumSize));
                else
                    level.history[c].release();
            }
        }

        for (auto& slot : slots)
        {
            slot.pathCount = 0;
            for (auto& path : slot.paths)
            {
                std::fill (std::begin (path.head), std::end (path.head), 0.0f);
                for (int j = 0; j < maxLevels; ++j) { path.spectra[j].release(); path.used[j] = 0; }
            }
            for (int j = 0; j < maxLevels; ++j)
                for (int c = 0; c < maxChannels; ++c)
                {
                    const bool used = j < levelCount && c < channels;
                    slot.levelOut[j][c].assignZeros (used ? static_cast<std::size_t> (plan[j].blockSize) : 0);
                    slot.levelNext[j][c].assignZeros (used && plan[j].lag > 0 ? static_cast<std::size_t> (plan[j].blockSize) : 0);
                }
        }

        tailLevel = -1;
        if (levelCount > 0)
        {
            const LevelPlan& last = plan[levelCount - 1];
            const std::int32_t weight = mono ? 1 : 4;
            if (last.partitionCount >= 2 && static_cast<std::int64_t> (last.partitionCount - 1) * weight * blockWeight (last) >= 64)
                tailLevel = levelCount - 1;
        }
        for (int c = 0; c < maxChannels; ++c)
        {
            const std::size_t n = tailLevel >= 0 && c < channels ? static_cast<std::size_t> (plan[tailLevel].spectrumSize) : 0;
            tailAcc[0][c].assignZeros (n);
            tailAcc[1][c].assignZeros (n);
            primeAcc[c].assignZeros (n);
        }
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    priming = primedTailRunning = false;
    for (int s = 0; s < 2; ++s)
        tailCount[s] = tailDone[s] = tailCarry[s] = 0;
    primeDone = primeCarry = primeSlot = primeCountdown = 0;
    fresh = true;
    activeSlot = 0;
    fadePos = 0;
    fadeLength = fadeSetting;
    switchState.store (0, std::memory_order_release);
    applyPhase();
    prepared = true;
    return true;
}

void PartitionedConvolver::reset() noexcept
{
    for (auto& l : line) l.clear();
    for (int j = 0; j < levelCount; ++j)
    {
        for (auto& b : levels[j].history) b.clear();
        levels[j].counter = levels[j].slot = levels[j].pendingPos = 0;
    }
    for (int s = 0; s < 2; ++s)
    {
        for (auto& lv : slots[s].levelOut) for (auto& b : lv) b.clear();
        for (auto& lv : slots[s].levelNext) for (auto& b : lv) b.clear();
        for (auto& b : tailAcc[s]) b.clear();
        tailDone[s] = tailCount[s];
        tailCarry[s] = 0;
    }
    for (auto& b : primeAcc) b.clear();
    priming = primedTailRunning = false;
    fresh = true;
    applyPhase();
}

std::int32_t PartitionedConvolver::tailSwitchSamples() const noexcept
{
    if (levelCount <= 0)
        return 0;
    const LevelPlan& last = plan[levelCount - 1];
    const std::int64_t weight = mono ? 1 : 2;
    return last.partitionCount >= 2 && (last.partitionCount - 1) * weight * blockWeight (last) >= 64 ? last.blockSize : 0;
}

bool PartitionedConvolver::loadInactiveSlot (const float* const* impulse, int impulseChannels, std::int32_t length)
{
    if (! prepared || switchState.load (std::memory_order_acquire) != 0)
        return false;
    if (impulse == nullptr || impulseChannels < 1 || length < 1 || length > maxImpulse)
        return false;
    const int paths = mono ? 1 : 2;
    for (int k = 0; k < paths; ++k)
        if (impulse[std::min (k, impulseChannels - 1)] == nullptr)
            return false;

    ImpulseSlot& slot = slots[1 - activeSlot];
    const bool shared = paths == 2 && impulseChannels == 1;
    float* block = timeScratch[1].data();
    try
    {
        for (int k = 0; k < paths; ++k)
        {
            const float* h = impulse[std::min (k, impulseChannels - 1)];
            ImpulsePath& path = slot.paths[k];
            const std::int32_t headTaps = std::min (length, headSize);
            std::fill (std::begin (path.head), std::end (path.head), 0.0f);
            std::copy (h, h + headTaps, path.head);

            for (int j = 0; j < levelCount; ++j)
            {
                const LevelPlan& row = plan[j];
                std::int32_t used = 0;
                if (length > row.offset)
                    used = std::min (row.partitionCount, (length - row.offset + row.blockSize - 1) / row.blockSize);
                path.used[j] = used;
                if (shared && k == 1)
                    continue;   // path 1 reads path 0's spectra
                const auto size = static_cast<std::size_t> (row.spectrumSize);
                // Partition spectra only grow, so reloading an impulse of the same size reuses them.
                if (path.spectra[j].size() < static_cast<std::size_t> (used) * size)
                    path.spectra[j].assignZeros (static_cast<std::size_t> (used) * size);
                for (std::int32_t p = 0; p < used; ++p)
                {
                    std::fill (block, block + row.fftSize, 0.0f);
                    const std::int32_t first = row.offset + p * row.blockSize;
                    const std::int32_t count = std::min (row.blockSize, length - first);
                    std::copy (h + first, h + first + count, block);
                    levels[j].prepFft.forward (block, path.spectra[j].data() + static_cast<std::size_t> (p) * size);
                }
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        slot.pathCount = 0;
        return false;
    }
    slot.pathCount = paths;
    slot.sharedSpectra = shared;
    switchState.store (1, std::memory_order_release);
    return true;
}

void PartitionedConvolver::process (const float* const* in, float* const* out, int n) noexcept
{
    if (! prepared || n <= 0)
        return;
    const std::int32_t state = switchState.load (std::memory_order_acquire);
    if (state == 2)
        processSwitching (in, out, n);
    else if (state == 1)
    {
        beginSwitch();
        switchState.store (2, std::memory_order_relaxed);
        processSwitching (in, out, n);
    }
    else
        processSteady (in, out, 0, n);
}

int PartitionedConvolver::runLength (int remaining) const noexcept
{
    int r = std::min (remaining, static_cast<int> (maxRun));
    for (int j = 0; j < levelCount; ++j)
    {
        const std::int32_t at = levels[j].counter;
        std::int32_t stop = plan[j].blockSize;
        if (plan[j].lag > 0)
        {
            const LevelPlan& row = plan[j];
            for (std::int32_t point : { row.outputAt2, row.outputAt, row.forwardAt2, row.forwardAt })
                if (at < point)
                    stop = std::min (stop, point);
        }
        r = std::min (r, static_cast<int> (stop - at));
    }
    return r;
}

void PartitionedConvolver::pushInputs (const float* const* in, int offset, int r) noexcept
{
    // Every input sample goes to its line position p and to p + lineSize, so any stretch of up
    // to lineSize samples reads contiguously from the position where it starts.
    const std::int32_t first = std::min (r, lineSize - linePos);
    for (int c = 0; c < channels; ++c)
    {
        const float* x = in[c] + offset;
        float* l = line[c].data();
        std::memcpy (l + linePos, x, static_cast<std::size_t> (first) * sizeof (float));
        std::memcpy (l + lineSize + linePos, x, static_cast<std::size_t> (first) * sizeof (float));
        if (first < r)
        {
            std::memcpy (l, x + first, static_cast<std::size_t> (r - first) * sizeof (float));
            std::memcpy (l + lineSize, x + first, static_cast<std::size_t> (r - first) * sizeof (float));
        }
    }
}

void PartitionedConvolver::slotOutput (int s, float* const* dst, int offset, int r) noexcept
{
    const ImpulseSlot& slot = slots[s];
    for (int c = 0; c < channels; ++c)
    {
        float* y = dst[c] + offset;
        directHead (slot.paths[c].head, lineFrom (c, linePos - headSize) + headSize, y, r);
        for (int j = 0; j < levelCount; ++j)
            addInto (y, slot.levelOut[j][c].data() + levels[j].counter, r);
    }
}

void PartitionedConvolver::advance (int r, bool bothSlots) noexcept
{
    linePos = (linePos + r) % lineSize;
    for (int j = 0; j < levelCount; ++j)
    {
        levels[j].counter += r;
        if (plan[j].lag > 0)
        {
            const std::int32_t at = levels[j].counter;
            const bool split = splitsChannels (j);
            const int firstEnd = split ? 1 : channels;
            if (at == plan[j].forwardAt)
                forwardPending (j, 0, firstEnd);
            else if (split && at == plan[j].forwardAt2)
                forwardPending (j, 1, 2);
            else if (at == plan[j].outputAt)
                slackOutputs (j, bothSlots, 0, firstEnd);
            else if (split && at == plan[j].outputAt2)
                slackOutputs (j, bothSlots, 1, 2);
        }
        if (levels[j].counter == plan[j].blockSize)
        {
            levels[j].counter = 0;
            levelBlock (j, bothSlots);
        }
    }
}

std::int32_t PartitionedConvolver::previousSlot (int j) const noexcept
{
    return wrap (levels[j].slot - 1, ringSize (j));
}

void PartitionedConvolver::levelBlock (int j, bool bothSlots) noexcept
{
    Level& level = levels[j];
    const LevelPlan& row = plan[j];
    const auto size = static_cast<std::size_t> (row.spectrumSize);
    const int other = 1 - activeSlot;
    const int slotList[2] = { activeSlot, other };
    const int slotCount = bothSlots ? 2 : 1;
    if (row.lag == 0)
    {
        // Due now: transform the window and make this block's output at the boundary.
        for (int c = 0; c < channels; ++c)
            level.fft.forward (lineFrom (c, linePos - row.fftSize), level.history[c].data() + static_cast<std::size_t> (level.slot) * size);
        for (int i = 0; i < slotCount; ++i)
        {
            const int s = slotList[i];
            if (j == tailLevel && tailCount[s] > 0)
                finishTail (s, tailAcc[s], level.slot);
            else
                computeLevelOutput (s, j, level.slot);
        }
    }
    else
    {
        // With a block of slack the window stays in the line for forwardPending, and the output
        // made during the block period that ends here takes over.
        level.pendingPos = level.slot;
        for (auto& slot : slots)
            for (int c = 0; c < channels; ++c)
                std::swap (slot.levelOut[j][c], slot.levelNext[j][c]);
    }
    if (j == tailLevel)
        fresh = false;

    level.slot = (level.slot + 1) % ringSize (j);

    if (j == tailLevel)
        for (int i = 0; i < slotCount; ++i)
        {
            const int s = slotList[i];
            if (tailCount[s] > 0)
            {
                for (int c = 0; c < channels; ++c)
                    tailAcc[s][c].clear();
                tailDone[s] = 0;
                tailCarry[s] = 0;
            }
        }
}

void PartitionedConvolver::computeLevelOutput (int s, int j, int newest, bool next, int c0, int c1) noexcept
{
    // Channels c0 … c1 − 1.
    Level& level = levels[j];
    const LevelPlan& row = plan[j];
    ImpulseSlot& slot = slots[s];
    float* acc[maxChannels] = { spectrumScratch[0].data(), spectrumScratch[1].data() };
    accumulateBins (j, slot, 0, row.partitionCount, 0, row.spectrumSize, newest, acc, true, c0, c1);
    for (int c = c0; c < std::min (c1, static_cast<int> (channels)); ++c)
    {
        float* out = (next ? slot.levelNext : slot.levelOut)[j][c].data();
        if (c >= slot.pathCount || slot.paths[c].used[j] == 0)
        {
            std::memset (out, 0, static_cast<std::size_t> (row.blockSize) * sizeof (float));
            continue;
        }
        float* time = timeScratch[0].data();
        level.fft.inverse (acc[c], time);
        std::memcpy (out, time + row.blockSize, static_cast<std::size_t> (row.blockSize) * sizeof (float));
    }
}

void PartitionedConvolver::forwardPending (int j, int c0, int c1) noexcept
{
    Level& level = levels[j];
    const auto at = static_cast<std::size_t> (level.pendingPos) * static_cast<std::size_t> (plan[j].spectrumSize);
    // The window that completed at the boundary, `counter` samples ago (forwardAt or forwardAt2).
    const std::int32_t start = linePos - level.counter - plan[j].fftSize;
    for (int c = c0; c < c1; ++c)
        level.fft.forward (lineFrom (c, start), level.history[c].data() + at);
}

void PartitionedConvolver::slackOutputs (int j, bool bothSlots, int c0, int c1) noexcept
{
    // The next block's output of a level with slack: its newest window was transformed at
    // forwardAt. The new slot of a priming switch keeps its own tail running from the first
    // tail boundary of the priming on.
    const int other = 1 - activeSlot;
    const bool withOther = bothSlots || (j == tailLevel && primedTailRunning);
    const std::int32_t newest = previousSlot (j);
    for (int s : { activeSlot, other })
    {
        if (s == other && ! withOther)
            break;
        if (j == tailLevel && tailCount[s] > 0)
            inverseTail (s, tailAcc[s], true, newest, c0, c1);
        else
            computeLevelOutput (s, j, newest, true, c0, c1);
    }
}

void PartitionedConvolver::startLevel (int s, int j, bool silentTail) noexcept
{
    // Brings slot s's output of level j up to date in the middle of a block period, from the
    // history alone: the current block's and, for a level with slack whose outputAt has passed,
    // the next block's.
    ImpulseSlot& slot = slots[s];
    if (silentTail)
    {
        for (int c = 0; c < channels; ++c)
        {
            slot.levelOut[j][c].clear();
            slot.levelNext[j][c].clear();
        }
        return;
    }
    if (plan[j].lag == 0)
    {
        computeLevelOutput (s, j, previousSlot (j));
        return;
    }
    computeLevelOutput (s, j, wrap (levels[j].slot - 2, ringSize (j)));
    if (levels[j].counter >= plan[j].outputAt)
        computeLevelOutput (s, j, previousSlot (j), true);
}

void PartitionedConvolver::finishTail (int s, AlignedBuffer* acc, int newest) noexcept
{
    const int j = tailLevel;
    Level& level = levels[j];
    const LevelPlan& row = plan[j];
    const auto size = static_cast<std::size_t> (row.spectrumSize);
    ImpulseSlot& slot = slots[s];
    for (int c = 0; c < channels; ++c)
    {
        float* a = acc[c].data();
        level.fft.convolveAccumulate (level.history[c].data() + static_cast<std::size_t> (newest) * size,
                                      spectraOf (slot, c, j), a);
        float* time = timeScratch[0].data();
        level.fft.inverse (a, time);
        std::memcpy (slot.levelOut[j][c].data(), time + row.blockSize, static_cast<std::size_t> (row.blockSize) * sizeof (float));
    }
}

void PartitionedConvolver::inverseTail (int s, AlignedBuffer* acc, bool next, int newest, int c0, int c1) noexcept
{
    // A tail with slack has gathered every partition but the first, which meets the newest
    // window (transformed at forwardAt, and forwardAt2): with it the sum is the whole output
    // block. Channels c0 … c1 − 1; the first call of a block adds the first partition for all.
    const int j = tailLevel;
    const LevelPlan& row = plan[j];
    ImpulseSlot& slot = slots[s];
    if (c0 == 0)
        accumulateTailPartition (s, 0, newest, acc);
    for (int c = c0; c < std::min (c1, static_cast<int> (channels)); ++c)
    {
        float* time = timeScratch[0].data();
        levels[j].fft.inverse (acc[c].data(), time);
        std::memcpy ((next ? slot.levelNext : slot.levelOut)[j][c].data(), time + row.blockSize,
                     static_cast<std::size_t> (row.blockSize) * sizeof (float));
    }
}

void PartitionedConvolver::accumulateTailPartition (int s, int partition, int historyPos, AlignedBuffer* acc) noexcept
{
    const int j = tailLevel;
    Level& level = levels[j];
    const auto size = static_cast<std::size_t> (plan[j].spectrumSize);
    const ImpulseSlot& slot = slots[s];
    const std::size_t at = static_cast<std::size_t> (historyPos) * size;
    if (slot.sharedSpectra && channels == 2 && partition < slot.paths[0].used[j])
    {
        level.fft.convolveAccumulatePair (level.history[0].data() + at, level.history[1].data() + at,
                                          spectraOf (slot, 0, j) + static_cast<std::size_t> (partition) * size,
                                          acc[0].data(), acc[1].data());
        return;
    }
    for (int c = 0; c < channels; ++c)
    {
        if (partition >= slot.paths[c].used[j])
            continue;
        level.fft.convolveAccumulate (level.history[c].data() + at,
                                      spectraOf (slot, c, j) + static_cast<std::size_t> (partition) * size, acc[c].data());
    }
}

void PartitionedConvolver::accumulateBins (int j, const ImpulseSlot& slot, std::int32_t first, std::int32_t end, std::int32_t from,
                                           std::int32_t to, std::int32_t newest, float* const* acc, bool fromZero, int c0,
                                           int c1) noexcept
{
    // Level j's partitions first … end − 1 of an impulse slot (as far as each path uses them)
    // on the spectrum floats from … to − 1, against the windows they meet, counted back from
    // the history position `newest` of partition 0. The sums stay in registers across the
    // partitions (in chunks whose pointers fit on the stack); a one-channel impulse in two
    // channels reads each partition spectrum once for both.
    Level& level = levels[j];
    const std::int32_t p = ringSize (j);
    const auto size = static_cast<std::size_t> (plan[j].spectrumSize);
    constexpr int chunk = 64;
    const float* x[maxChannels][chunk];
    const float* h[chunk];
    c1 = std::min (c1, static_cast<int> (channels));
    const bool pair = slot.sharedSpectra && slot.pathCount == 2 && c0 == 0 && c1 == 2;
    for (int c = c0; c < (pair ? 1 : c1); ++c)
    {
        const std::int32_t used = std::min (end, c < slot.pathCount ? slot.paths[c].used[j] : 0);
        const float* spectra = spectraOf (slot, c, j);
        for (std::int32_t k0 = first; k0 < used; k0 += chunk)
        {
            const int m = static_cast<int> (std::min<std::int32_t> (chunk, used - k0));
            std::int32_t pos = wrap (newest - k0, p);
            for (int i = 0; i < m; ++i)
            {
                const std::size_t at = static_cast<std::size_t> (pos) * size;
                x[0][i] = level.history[c].data() + at;
                if (pair)
                    x[1][i] = level.history[1].data() + at;
                h[i] = spectra + static_cast<std::size_t> (k0 + i) * size;
                pos = pos == 0 ? p - 1 : pos - 1;
            }
            const bool zero = fromZero && k0 == first;
            if (pair)
                level.fft.convolveAccumulatePairSeries (x[0], x[1], h, m, acc[0], acc[1], from, to, zero);
            else
                level.fft.convolveAccumulateSeriesRange (x[0], h, m, acc[c], from, to, zero);
        }
    }
}

std::int32_t PartitionedConvolver::tailSlices() const noexcept
{
    return std::min<std::int32_t> (kTailSlices, plan[tailLevel].spectrumSize / RealFftEngine::rangeStep);
}

void PartitionedConvolver::spreadTail (int s, int d) noexcept
{
    const std::int32_t total = tailCount[s];
    if (total <= 0 || d <= 0)
        return;
    // The ranges of bins are spread evenly: a tail with slack gathers them before outputAt,
    // where the first partition joins and the sum is transformed; one without over the whole
    // block.
    const LevelPlan& row = plan[tailLevel];
    const std::int32_t window = row.lag > 0 ? row.outputAt : row.blockSize;
    const std::int64_t carry = static_cast<std::int64_t> (d) * total + tailCarry[s];
    tailCarry[s] = static_cast<std::int32_t> (carry % window);
    const std::int64_t k = std::min<std::int64_t> (total - tailDone[s], carry / window);
    if (k <= 0)
        return;
    gatherTail (s, tailDone[s], static_cast<std::int32_t> (k), levels[tailLevel].slot, tailAcc[s]);
    tailDone[s] += static_cast<std::int32_t> (k);
}

void PartitionedConvolver::gatherTail (int s, std::int32_t done, std::int32_t k, std::int32_t slot, AlignedBuffer* acc) noexcept
{
    // Ranges done … done + k − 1 (of rangeStep floats) of partitions 1 … used − 1. Without slack
    // they meet the windows before the one being collected (partition 0 meets it at the
    // boundary); with slack the completed windows, partition 0 the newest one, which is
    // transformed at forwardAt and joins the sum at outputAt (inverseTail).
    const std::int32_t newest = plan[tailLevel].lag == 0 ? slot : wrap (slot - 1, ringSize (tailLevel));
    const std::int32_t q = tailSlices();
    const std::int32_t width = plan[tailLevel].spectrumSize / q;
    for (std::int32_t u = done; u < done + k;)
    {
        // Units of the same batch and adjacent slices run as one range.
        const std::int32_t batch = u / q, slice = u % q;
        const std::int32_t last = std::min (done + k, (batch + 1) * q);
        const std::int32_t first = 1 + batch * kTailBatch;
        float* sums[maxChannels] = { acc[0].data(), acc[1].data() };
        accumulateBins (tailLevel, slots[s], first, first + kTailBatch, slice * width, (slice + (last - u)) * width, newest, sums);
        u = last;
    }
}

void PartitionedConvolver::spreadPrime (int d) noexcept
{
    const int s = 1 - activeSlot;
    const std::int32_t total = tailCount[s];
    const std::int32_t block = plan[tailLevel].blockSize;
    const std::int64_t carry = static_cast<std::int64_t> (d) * total + primeCarry;
    primeCarry = static_cast<std::int32_t> (carry % block);
    const std::int64_t k = std::min<std::int64_t> (total - primeDone, carry / block);
    if (k <= 0)
        return;
    gatherTail (s, primeDone, static_cast<std::int32_t> (k), primeSlot, primeAcc);
    primeDone += static_cast<std::int32_t> (k);
}

void PartitionedConvolver::beginSwitch() noexcept
{
    fadePos = 0;
    fadeLength = fadeSetting;
    const int s = 1 - activeSlot;
    tailCount[s] = 0;
    priming = primedTailRunning = false;
    if (tailLevel >= 0)
    {
        const std::int32_t used = slots[s].paths[0].used[tailLevel];
        const std::int64_t weight = (mono ? 1 : slots[s].pathCount) * blockWeight (plan[tailLevel]);
        // Partitions 1 … used − 1 are gathered a range of bins at a time over the block.
        if (used >= 2 && (used - 1) * weight >= 64)
            tailCount[s] = (used - 1 + kTailBatch - 1) / kTailBatch * tailSlices();
    }
    if (tailCount[s] > 0 && ! fresh)
    {
        // Prime: over one tail block, gather the older partitions against the history the new
        // impulse would have seen, while the active slot keeps playing.
        priming = true;
        primeDone = 0;
        primeCarry = 0;
        primeSlot = levels[tailLevel].slot;
        primeCountdown = plan[tailLevel].blockSize;
        for (int c = 0; c < channels; ++c)
            primeAcc[c].clear();
        return;
    }
    // Fresh: the tail's windows hold only the silence before the start, so its output is zero
    // until the gathering that starts at the first tail boundary.
    for (int j = 0; j < levelCount; ++j)
        startLevel (s, j, j == tailLevel && tailCount[s] > 0);
    if (tailCount[s] > 0)
    {
        for (int c = 0; c < channels; ++c)
            tailAcc[s][c].clear();
        tailCarry[s] = 0;
        tailDone[s] = tailCount[s];
    }
}

void PartitionedConvolver::finishPriming() noexcept
{
    const int s = 1 - activeSlot;
    for (int j = 0; j < levelCount; ++j)
    {
        if (j != tailLevel)
            startLevel (s, j, false);
        else if (plan[j].lag == 0)
            finishTail (s, primeAcc, primeSlot);
        else
            inverseTail (s, primeAcc, false, wrap (primeSlot - 1, ringSize (j)));   // its next block comes from its own running tail
    }
    priming = false;
    fadePos = 0;
}

void PartitionedConvolver::processSwitching (const float* const* in, float* const* out, int n) noexcept
{
    const int next = 1 - activeSlot;
    int i = 0;
    while (priming && i < n)
    {
        if (primeCountdown == 0)
        {
            finishPriming();
            break;
        }
        const int r = std::min (runLength (n - i), static_cast<int> (primeCountdown));
        pushInputs (in, i, r);
        slotOutput (activeSlot, out, i, r);
        spreadTail (activeSlot, r);
        spreadPrime (r);
        if (primedTailRunning)
            spreadTail (next, r);
        const bool tailBoundary = levels[tailLevel].counter + r == plan[tailLevel].blockSize;
        advance (r, false);
        if (tailBoundary)
        {
            for (int c = 0; c < channels; ++c)
                tailAcc[next][c].clear();
            tailDone[next] = tailCarry[next] = 0;
            primedTailRunning = true;
        }
        primeCountdown -= r;
        i += r;
    }

    while (! priming && i < n)
    {
        const int r = std::min (runLength (n - i), static_cast<int> (fadeLength - fadePos));
        pushInputs (in, i, r);
        float* a[maxChannels] = { mixScratch[0][0].data(), mixScratch[0][1].data() };
        float* b[maxChannels] = { mixScratch[1][0].data(), mixScratch[1][1].data() };
        slotOutput (activeSlot, a, 0, r);
        slotOutput (next, b, 0, r);
        const float span = static_cast<float> (std::max<std::int32_t> (1, fadeLength - 1));
        for (int c = 0; c < channels; ++c)
        {
            float* y = out[c] + i;
            for (int k = 0; k < r; ++k)
            {
                float w = static_cast<float> (fadePos + k) / span;
                w = w * w * (3.0f - 2.0f * w);
                y[k] = a[c][k] * (1.0f - w) + b[c][k] * w;
            }
        }
        spreadTail (activeSlot, r);
        spreadTail (next, r);
        advance (r, true);
        fadePos += r;
        i += r;
        if (fadePos >= fadeLength)
        {
            activeSlot = next;
            primedTailRunning = false;
            switchState.store (0, std::memory_order_release);
            processSteady (in, out, i, n);
            return;
        }
    }
}

void PartitionedConvolver::processSteady (const float* const* in, float* const* out, int from, int to) noexcept
{
    while (from < to)
    {
        const int r = runLength (to - from);
        spreadTail (activeSlot, r);
        pushInputs (in, from, r);
        slotOutput (activeSlot, out, from, r);
        advance (r, false);
        from += r;
    }
}
} // namespace veldra::dsp
