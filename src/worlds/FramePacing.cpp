#include "worlds/FramePacing.h"

#include <algorithm>
#include <cstdio>

namespace veldra::corlen
{
namespace
{
constexpr float slowMs = 4.0f, calmMs = 3.0f;

std::string withDecimals (float v, int decimals)
{
    char text[32];
    std::snprintf (text, sizeof text, "%.*f", decimals, (double) v);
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
    slowSeconds = calmSeconds = 0;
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

FramePacing::Second FramePacing::countSecond (double now, int mode)
{
    if (now - lastSecond < 1.0)
        return Second::running;
    const int glFrames = link.glFrames.exchange (0);
    const int frames = mode != 0 ? cpuFrames : glFrames;
    cpuFrames = 0;
    fps = (float) ((double) frames / (now - lastSecond));
    lastSecond = now;

    if (mode == 0 && link.glFailed.load())
    {
        status = "the GPU's shaders did not build";
        return Second::fallToSoftware;
    }
    if (frames > 0)
        judge (mode == 1 ? cpuMs : mode == 2 ? -1.0f : ringMedian(), mode);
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

void FramePacing::judge (float f, int mode)
{
    if (targetFoot > 0 && f >= 0.0f && footGain < 0.0f)
        footGain = std::max (0.0f, msBeforeFoot - f);

    if (f > slowMs)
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
        else if (rateDivisor < 4)
            rateDivisor *= 2;
        else
            return;
        apply (true, f);
        return;
    }
    if (f < 0.0f)
        return;

    slowSeconds = 0;
    // A frame costs the same at any rate: the rate comes back once a frame is calm again.
    if (rateDivisor > 1)
    {
        if (f >= calmMs)
            calmSeconds = 0;
        else if (calmSeconds++ > 28)
        {
            rateDivisor /= 2;
            apply (false, f);
        }
        return;
    }
    if (targetFoot > 0)
    {
        if (f + footGain < calmMs)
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
    const float up = targetScale < 0.74f ? 0.75f : 1.0f;
    float ratio = up / std::max (targetScale, 0.01f);
    if (mode == 0)
        ratio *= ratio;   // pixels grow with the square of the scale
    if (up > targetScale + 0.01f && f * ratio < calmMs)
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

void FramePacing::apply (bool slow, float f)
{
    slowSeconds = calmSeconds = 0;
    const int footBefore = link.foot.load();
    link.renderScale.store (targetScale);
    link.foot.store (targetFoot);
    const bool footChanged = footBefore != targetFoot, rateChanged = rateDivisor != appliedRate;
    appliedRate = rateDivisor;
    const std::string head = rateChanged   ? (rateDivisor == 1 ? std::string ("rate 1: ") : "rate 1/" + std::to_string (rateDivisor) + ": ")
                             : footChanged ? "foot " + std::to_string (targetFoot) + ": "
                             : slow     ? std::string (targetScale > 0.74f ? "scale 0.75: " : "scale 0.5: ")
                                        : "scale " + withDecimals (targetScale, 2) + ": ";
    status = head + (slow ? withDecimals (f, 1) + " ms a frame for 5 s" : std::string ("calm again"));

    link.lastGpuMs.store (-1.0f);
    ringRead = link.ringHead.load (std::memory_order_acquire);
    cpuMs = -1.0f;
}
} // namespace veldra::corlen
