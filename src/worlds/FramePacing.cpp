#include "worlds/FramePacing.h"

#include <algorithm>
#include <cstdio>

namespace veldra::corlen
{
namespace
{
constexpr float slowMs = 4.0f, calmMs = 3.0f;
// A step up must be predicted under this share of the CPU budget, so that the view does not
// swing between two steps.
constexpr float calmBudgetShare = 0.8f;
constexpr int gpuRateFloor = 4;
// The shares of the capped rate the CPU budget steps through, fine enough to land near it (slow
// GPU times only halve the rate, to a quarter at most).
constexpr int rateSteps[] = { 1, 2, 3, 4, 6, 8, 12, 16 };
int rateBelow (int d)
{
    for (int s : rateSteps)
        if (s > d)
            return s;
    return d;
}
int rateAbove (int d)
{
    int up = 1;
    for (int s : rateSteps)
        if (s < d)
            up = s;
    return up;
}

// The render scales in order: the slow GPU times go down to 0.5, the CPU budget on to 0.25.
float scaleBelow (float s) { return s > 0.76f ? 0.75f : s > 0.51f ? 0.5f : s > 0.36f ? 0.35f : s > 0.26f ? 0.25f : s; }
float scaleAbove (float s) { return s < 0.3f ? 0.35f : s < 0.4f ? 0.5f : s < 0.74f ? 0.75f : 1.0f; }

std::string withDecimals (float v, int decimals)
{
    char text[32];
    std::snprintf (text, sizeof text, "%.*f", decimals, (double) v);
    return text;
}
// 0.75, 0.5, 0.35, 0.25: two decimals without a trailing zero.
std::string shortScale (float s)
{
    auto text = withDecimals (s, 2);
    if (text.back() == '0')
        text.pop_back();
    return text;
}
} // namespace

FramePacing::FramePacing (WindscreenLink& l, int footCount) : footLimit (std::max (0, footCount)), link (l)
{
    scratch.reserve (256);
}

void FramePacing::restart (double now)
{
    status.clear();
    targetScale = 1.0f;
    targetFoot = 0;
    rateDivisor = appliedRate = 1;
    msBeforeFoot = footGain = -1.0f;
    slowSeconds = calmSeconds = busySeconds = 0;
    cores = -1.0f;
    cpuAtSecond = -1.0;
    link.renderScale.store (1.0f);
    link.foot.store (0);
    link.lastGpuMs.store (-1.0f);
    link.glFrames.store (0);
    ringRead = link.ringHead.load (std::memory_order_acquire);
    cpuFrames = 0;
    cpuMs = -1.0f;
    lastSecond = now;
}

bool FramePacing::frameDue (double now, int fpsCap)
{
    const double rate = (double) std::max (1, fpsCap) / (double) std::max (1, rateDivisor);
    if (now - lastTick < 1.0 / rate - 0.004)
        return false;
    lastTick = now;
    return true;
}

void FramePacing::softwareFrame (float ms)
{
    cpuMs = cpuMs < 0.0f ? ms : cpuMs + (ms - cpuMs) * 0.1f;
    ++cpuFrames;
}

FramePacing::Second FramePacing::countSecond (double now, int mode, int fpsCap)
{
    if (now - lastSecond < 1.0)
        return Second::running;
    const int glFrames = link.glFrames.exchange (0);
    const int frames = mode != 0 ? cpuFrames : glFrames;
    cpuFrames = 0;
    fps = (float) ((double) frames / (now - lastSecond));
    // The renderer's CPU over the second, in cores; unknown for the first second of the GL view.
    cores = -1.0f;
    if (mode == 0 && viewCpu)
    {
        const double cpu = viewCpu();
        if (cpu >= 0.0 && cpuAtSecond >= 0.0)
            cores = (float) (std::max (0.0, cpu - cpuAtSecond) / (now - lastSecond));
        cpuAtSecond = cpu;
    }
    else
        cpuAtSecond = -1.0;
    lastSecond = now;

    if (mode == 0 && link.glFailed.load())
    {
        status = "the GPU's shaders did not build";
        return Second::fallToSoftware;
    }
    if (frames > 0)
        judge (mode == 1 ? cpuMs : mode == 2 ? -1.0f : ringMedian(), mode, cores, coreBudget (fpsCap));
    return Second::counted;
}

// The median of the GPU times written since the last judgement (at most the ring's 256): the
// element at count / 2 after a partial sort, the upper middle for an even count.
float FramePacing::ringMedian()
{
    const std::int32_t head = link.ringHead.load (std::memory_order_acquire);
    const std::int32_t count = std::min<std::int32_t> (head - ringRead, 256);
    ringRead = head;
    if (count <= 0)
        return -1.0f;
    scratch.clear();
    for (std::int32_t i = head - count; i < head; ++i)
        scratch.push_back (link.gpuMsRing[(std::size_t) (i & 255)].load (std::memory_order_relaxed));
    auto middle = scratch.begin() + count / 2;
    std::nth_element (scratch.begin(), middle, scratch.end());
    return *middle;
}

void FramePacing::judge (float f, int mode, float cpuCores, float budget)
{
    cores = cpuCores;
    judgedBudget = budget;
    if (targetFoot > 0 && f >= 0.0f && footGain < 0.0f)
        footGain = std::max (0.0f, msBeforeFoot - f);

    // Over the CPU budget (a software rasteriser): the second such second in a row acts.
    if (cpuCores > budget)
    {
        calmSeconds = slowSeconds = 0;
        if (busySeconds++ < 1)
            return;
        if (stepDownForCpu (cpuCores, budget, f))
            apply (true, f, cpuCores);
        return;
    }
    busySeconds = 0;

    // Where the renderer's CPU is known, the rate is the CPU budget's alone: slow GPU times cost
    // pixels and detail, not frames (on a software rasteriser they are wall time, which the
    // budget judges better), and once they have nothing left to step the budget may take the
    // rate back.
    const bool cpuKnown = cpuCores >= 0.0f;
    const bool gpuCanStep = targetScale > 0.51f || (mode == 0 && targetFoot < footLimit) || (! cpuKnown && rateDivisor < gpuRateFloor);
    if (f > slowMs && (gpuCanStep || ! cpuKnown))
    {
        calmSeconds = 0;
        if (slowSeconds++ < 4)
            return;
        if (targetScale > 0.76f)
            targetScale = 0.75f;
        else if (targetScale > 0.51f)
            targetScale = 0.5f;
        else if (mode == 0 && targetFoot < footLimit)
        {
            ++targetFoot;
            msBeforeFoot = f;
            footGain = -1.0f;
        }
        else if (! cpuKnown && rateDivisor < gpuRateFloor)
            rateDivisor *= 2;
        else
            return;
        apply (true, f);
        return;
    }
    if (f < 0.0f)
        return;

    slowSeconds = 0;
    // A frame costs the same at any rate: the rate comes back once twice the frames fit the CPU
    // budget, or where the CPU is not known, once a frame is calm again.
    if (rateDivisor > 1)
    {
        const int up = cpuKnown ? rateAbove (rateDivisor) : rateDivisor / 2;
        if (cpuKnown ? ! fitsBudget ((float) rateDivisor / (float) up) : f >= calmMs)
            calmSeconds = 0;
        else if (calmSeconds++ > 28)
        {
            rateDivisor = up;
            apply (false, f);
        }
        return;
    }
    if (targetFoot > 0)
    {
        if (f + footGain < calmMs && fitsBudget (1.5f))
        {
            if (calmSeconds++ > 28)
            {
                --targetFoot;
                msBeforeFoot = footGain = -1.0f;
                apply (false, f);
            }
        }
        else
            calmSeconds = 0;
        return;
    }
    const float up = scaleAbove (targetScale);
    float ratio = up / std::max (targetScale, 0.01f);
    if (mode == 0)
        ratio *= ratio;   // pixels grow with the square of the scale
    if (up > targetScale + 0.01f && f * ratio < calmMs && fitsBudget (ratio))
    {
        if (calmSeconds++ >= 29)
        {
            targetScale = up;
            apply (false, f);
        }
    }
    else
        calmSeconds = 0;
}

// As many steps at once as the cost predicts it takes to come under the budget: the pixels go
// with the square of the scale, the frames with the rate; a detail step is taken alone, its
// saving being unknown until measured. False when there is nothing left to step.
bool FramePacing::stepDownForCpu (float cpuCores, float budget, float f)
{
    float predicted = cpuCores;
    bool stepped = false;
    while (predicted > budget)
    {
        if (const float down = scaleBelow (targetScale); down < targetScale - 0.01f)
        {
            const float r = down / targetScale;
            predicted *= r * r;
            targetScale = down;
        }
        else if (targetFoot < footLimit)
        {
            ++targetFoot;
            msBeforeFoot = f;
            footGain = -1.0f;
            return true;
        }
        else if (const int down = rateBelow (rateDivisor); down > rateDivisor)
        {
            predicted *= (float) rateDivisor / (float) down;
            rateDivisor = down;
        }
        else
            break;
        stepped = true;
    }
    return stepped;
}

// Whether a step up that multiplies the renderer's CPU by `factor` stays well inside the budget
// (always, where the CPU is not known).
bool FramePacing::fitsBudget (float factor) const { return cores < 0.0f || cores * factor < calmBudgetShare * judgedBudget; }

void FramePacing::apply (bool slow, float f, float cpuCores)
{
    slowSeconds = calmSeconds = busySeconds = 0;
    const int footBefore = link.foot.load();
    link.renderScale.store (targetScale);
    link.foot.store (targetFoot);
    const bool footChanged = footBefore != targetFoot, rateChanged = rateDivisor != appliedRate;
    appliedRate = rateDivisor;
    const std::string head = rateChanged   ? (rateDivisor == 1 ? std::string ("rate 1: ") : "rate 1/" + std::to_string (rateDivisor) + ": ")
                             : footChanged ? "foot " + std::to_string (targetFoot) + ": "
                             : slow        ? "scale " + shortScale (targetScale) + ": "
                                           : "scale " + withDecimals (targetScale, 2) + ": ";
    status = head + (! slow            ? std::string ("calm again")
                     : cpuCores >= 0.0f ? withDecimals (cpuCores, 2) + " cores for 2 s"
                                        : withDecimals (f, 1) + " ms a frame for 5 s");

    link.lastGpuMs.store (-1.0f);
    ringRead = link.ringHead.load (std::memory_order_acquire);
    cpuMs = -1.0f;
    // The second after a step holds its change-over (new targets, the rasteriser compiling for
    // them): the CPU is judged from the next one on.
    cpuAtSecond = -1.0;
}
} // namespace veldra::corlen
