#include "worlds/FramePacing.h"

#include <gtest/gtest.h>

using namespace veldra::corlen;

namespace
{
struct Judge
{
    WindscreenLink link;
    FramePacing pacing { link, 0 };
    double now = 100.0;

    Judge (float scale = 1.0f)
    {
        pacing.restart (now);
        pacing.targetScale = scale;
    }

    // One counted second of GL frames whose GPU times have the given median.
    FramePacing::Second second (float median, int frames = 3)
    {
        for (int i = 0; i < frames; ++i)
        {
            const float ms = i == 0 ? median - 1.0f : i == 1 ? median : median + 1.0f;
            link.gpuMsRing[(std::size_t) (link.ringHead & 255)] = frames == 3 ? ms : median;
            ++link.ringHead;
        }
        link.glFrames = frames;
        now += 1.0;
        return pacing.countSecond (now, 0);
    }
    void seconds (int n, float median) { for (int i = 0; i < n; ++i) second (median); }

    // The renderer's CPU as the test says: each counted second adds `cores` CPU seconds.
    double cpu = 0;
    void measureCpu() { pacing.viewCpu = [this] { return cpu; }; }
    void costly (int n, float cores, float median = 1.0f, int cap = 60)
    {
        for (int i = 0; i < n; ++i)
        {
            cpu += cores;
            link.gpuMsRing[(std::size_t) (link.ringHead & 255)] = median;
            ++link.ringHead;
            link.glFrames = 1;
            pacing.countSecond (now += 1.0, 0, cap);
        }
    }
};
} // namespace

TEST (FramePacing, SlowSecondsStepTheScaleDownTwiceThenTheRateTwiceThenStop)
{
    Judge j;
    j.seconds (4, 4.1f);
    EXPECT_FLOAT_EQ (j.link.renderScale.load(), 1.0f);
    j.second (4.1f);
    EXPECT_FLOAT_EQ (j.link.renderScale.load(), 0.75f);
    EXPECT_EQ (j.pacing.status, "scale 0.75: 4.1 ms a frame for 5 s");
    EXPECT_FLOAT_EQ (j.link.lastGpuMs.load(), -1.0f);
    j.seconds (5, 4.1f);
    EXPECT_FLOAT_EQ (j.link.renderScale.load(), 0.5f);
    EXPECT_EQ (j.pacing.status, "scale 0.5: 4.1 ms a frame for 5 s");
    j.seconds (5, 9.0f); // no feet offered: half the frames
    EXPECT_FLOAT_EQ (j.link.renderScale.load(), 0.5f);
    EXPECT_EQ (j.pacing.rateDivisor, 2);
    EXPECT_EQ (j.pacing.status, "rate 1/2: 9.0 ms a frame for 5 s");
    j.seconds (5, 9.0f);
    EXPECT_EQ (j.pacing.rateDivisor, 4);
    EXPECT_EQ (j.pacing.status, "rate 1/4: 9.0 ms a frame for 5 s");
    j.seconds (20, 9.0f); // nothing more to step
    EXPECT_EQ (j.pacing.rateDivisor, 4);
    EXPECT_FLOAT_EQ (j.link.renderScale.load(), 0.5f);
    EXPECT_EQ (j.pacing.status, "rate 1/4: 9.0 ms a frame for 5 s");

    // Calm frames take the rate back first, a step each thirty seconds, then the scale.
    j.seconds (29, 1.0f);
    EXPECT_EQ (j.pacing.rateDivisor, 4);
    j.second (1.0f);
    EXPECT_EQ (j.pacing.rateDivisor, 2);
    EXPECT_EQ (j.pacing.status, "rate 1/2: calm again");
    j.seconds (30, 1.0f);
    EXPECT_EQ (j.pacing.rateDivisor, 1);
    EXPECT_FLOAT_EQ (j.link.renderScale.load(), 0.5f);
    j.seconds (30, 1.0f);
    EXPECT_FLOAT_EQ (j.link.renderScale.load(), 0.75f);
    j.pacing.restart (j.now);
    EXPECT_EQ (j.pacing.rateDivisor, 1) << "a fresh start draws every frame";
}

TEST (FramePacing, CalmSecondsStepUpOnlyWhenThePredictionFits)
{
    struct Case { float median; int seconds; float scale; const char* status; };
    for (const Case c : { Case { 1.2f, 29, 0.5f, "" }, Case { 1.2f, 30, 0.75f, "scale 0.75: calm again" },
                          Case { 1.4f, 60, 0.5f, "" }, Case { 4.0f, 30, 0.5f, "" } })
    {
        Judge j (0.5f);
        j.seconds (c.seconds, c.median);
        EXPECT_FLOAT_EQ (j.pacing.targetScale, c.scale) << c.median << " " << c.seconds;
        EXPECT_EQ (j.pacing.status, c.status);
    }
    Judge full (0.75f); // 0.75 to 1.0 predicts 1.5 × (4/3)² = 2.67 ms
    full.seconds (30, 1.5f);
    EXPECT_EQ (full.pacing.status, "scale 1.00: calm again");
}

TEST (FramePacing, FourMsIsNotSlowAndAnEmptySecondChangesNothing)
{
    Judge j;
    j.seconds (10, 4.0f);
    EXPECT_FLOAT_EQ (j.pacing.targetScale, 1.0f);
    EXPECT_EQ (j.pacing.slowSeconds, 0);

    Judge k;
    k.seconds (4, 5.0f);
    k.second (5.0f, 0); // no frames: neither slow nor calm
    EXPECT_EQ (k.pacing.slowSeconds, 4);
    EXPECT_FLOAT_EQ (k.pacing.fps, 0.0f);
    k.second (5.0f);
    EXPECT_FLOAT_EQ (k.pacing.targetScale, 0.75f);
}

TEST (FramePacing, MedianIsTheUpperMiddleOfTheLast256)
{
    Judge j;
    for (int s = 0; s < 5; ++s) // two frames a second: 3.0 and 4.5, the upper middle is slow
    {
        for (float ms : { 4.5f, 3.0f })
        {
            j.link.gpuMsRing[(std::size_t) (j.link.ringHead & 255)] = ms;
            ++j.link.ringHead;
        }
        j.link.glFrames = 2;
        j.pacing.countSecond (j.now += 1.0, 0);
    }
    EXPECT_EQ (j.pacing.status, "scale 0.75: 4.5 ms a frame for 5 s");

    Judge k;
    for (int i = 0; i < 300; ++i) // 300 written: only the last 256 (all calm) are judged
    {
        k.link.gpuMsRing[(std::size_t) (k.link.ringHead & 255)] = i < 44 ? 9.0f : 2.0f;
        ++k.link.ringHead;
    }
    k.link.glFrames = 300;
    k.pacing.countSecond (k.now += 1.0, 0);
    EXPECT_EQ (k.pacing.slowSeconds, 0);
    EXPECT_FLOAT_EQ (k.pacing.fps, 300.0f);
}

TEST (FramePacing, FailedGlFallsToSoftwareAtTheNextSecond)
{
    Judge j;
    j.link.glFailed = true;
    EXPECT_EQ (j.pacing.countSecond (j.now + 0.5, 0), FramePacing::Second::running);
    EXPECT_EQ (j.pacing.countSecond (j.now + 1.0, 0), FramePacing::Second::fallToSoftware);
    EXPECT_EQ (j.pacing.status, "the GPU's shaders did not build");
    EXPECT_EQ (j.pacing.countSecond (j.now + 2.0, 1), FramePacing::Second::counted);
}

TEST (FramePacing, SoftwareAndStillModesJudgeTheirOwnTimes)
{
    Judge j;
    for (int s = 0; s < 5; ++s)
    {
        j.pacing.softwareFrame (8.0f);
        j.now += 1.0;
        j.pacing.countSecond (j.now, 1);
    }
    EXPECT_FLOAT_EQ (j.pacing.targetScale, 0.75f);
    Judge still;
    for (int s = 0; s < 10; ++s)
    {
        still.pacing.cpuFrames = 1;
        still.pacing.cpuMs = 50.0f;
        still.now += 1.0;
        still.pacing.countSecond (still.now, 2);
    }
    EXPECT_FLOAT_EQ (still.pacing.targetScale, 1.0f);
}

TEST (FramePacing, PacedFramesAt60And30AndTheRateSteps)
{
    struct Case { int cap, divisor, expected; };
    for (const Case c : { Case { 60, 1, 60 }, Case { 30, 1, 30 }, Case { 60, 2, 30 }, Case { 60, 4, 15 }, Case { 30, 2, 15 } })
    {
        Judge j;
        j.pacing.rateDivisor = c.divisor;
        int due = 0;
        for (int tick = 1; tick <= 60; ++tick) // one second of a 60 Hz display
            due += j.pacing.frameDue (j.now + tick / 60.0, c.cap) ? 1 : 0;
        EXPECT_NEAR (due, c.expected, 0.5) << c.cap << " / " << c.divisor;
    }
}

TEST (FramePacing, FeetStepDownAtHalfScaleAndBack)
{
    WindscreenLink link;
    FramePacing p (link, 2);
    p.restart (0);
    p.targetScale = 0.5f;
    for (int s = 0; s < 5; ++s)
        p.judge (6.0f, 0);
    EXPECT_EQ (link.foot.load(), 1);
    EXPECT_EQ (p.status, "foot 1: 6.0 ms a frame for 5 s");
    p.judge (2.0f, 0); // the step saved 4 ms
    EXPECT_FLOAT_EQ (p.footGain, 4.0f);
    for (int s = 0; s < 40; ++s)
        p.judge (2.0f, 0); // 2 + 4 is not calm: the step is kept
    EXPECT_EQ (link.foot.load(), 1);
    p.footGain = 0.5f;
    for (int s = 0; s < 30; ++s)
        p.judge (2.0f, 0);
    EXPECT_EQ (link.foot.load(), 0);
    EXPECT_EQ (p.status, "foot 0: calm again");
}

TEST (FramePacing, OverTheCpuBudgetStepsAtOnceAsFarAsTheCostPredicts)
{
    // Half a core at 60 frames a second, a quarter at 30. The first second after a start is not
    // known; the second over the budget in a row acts, with one step or several: the pixels go
    // with the square of the scale, the frames with the rate.
    struct Case { float cores; int cap, seconds; float scale; int divisor; const char* status; };
    for (const Case c : { Case { 0.1f, 60, 60, 1.0f, 1, "" },            // a GPU: nothing to step
                          Case { 0.45f, 60, 60, 1.0f, 1, "" },
                          Case { 0.45f, 30, 3, 0.5f, 1, "scale 0.5: 0.45 cores for 2 s" },
                          Case { 3.0f, 60, 2, 1.0f, 1, "" },             // one known second over
                          Case { 3.0f, 60, 3, 0.35f, 1, "scale 0.35: 3.00 cores for 2 s" },
                          Case { 20.0f, 60, 3, 0.25f, 3, "rate 1/3: 20.00 cores for 2 s" },
                          Case { 200.0f, 60, 3, 0.25f, 16, "rate 1/16: 200.00 cores for 2 s" },
                          Case { 200.0f, 60, 30, 0.25f, 16, "rate 1/16: 200.00 cores for 2 s" } })
    {
        Judge j;
        j.measureCpu();
        j.costly (c.seconds, c.cores, 1.0f, c.cap);
        EXPECT_FLOAT_EQ (j.link.renderScale.load(), c.scale) << c.cores << " cores at " << c.cap;
        EXPECT_EQ (j.pacing.rateDivisor, c.divisor) << c.cores << " cores at " << c.cap;
        EXPECT_EQ (j.pacing.status, c.status);
        EXPECT_FLOAT_EQ (j.pacing.cores, c.cores);
    }

    // A step that did not predict enough is followed by more, two seconds later.
    Judge k;
    k.measureCpu();
    k.costly (3, 3.0f);
    k.costly (2, 2.0f); // 0.35 still costs two cores (the frame's fixed work); the second after
                        // a step is not judged
    EXPECT_FLOAT_EQ (k.link.renderScale.load(), 0.35f);
    k.costly (1, 2.0f);
    EXPECT_FLOAT_EQ (k.link.renderScale.load(), 0.25f);
    EXPECT_EQ (k.pacing.rateDivisor, 3);
    EXPECT_EQ (k.pacing.status, "rate 1/3: 2.00 cores for 2 s");
}

TEST (FramePacing, StepsBackUpOnlyWhereTheCpuBudgetHoldsThem)
{
    // At 0.25 and a third of the frames, with calm GPU times: the next rate's frames must stay
    // under 0.8 of the budget for thirty seconds, a step each thirty, the rate first; then the
    // scale whose predicted pixels fit.
    struct Case { float cores; int seconds; int divisor; float scale; };
    for (const Case c : { Case { 0.15f, 29, 3, 0.25f }, Case { 0.15f, 30, 2, 0.25f }, Case { 0.3f, 90, 3, 0.25f },
                          Case { 0.1f, 60, 1, 0.25f }, Case { 0.1f, 90, 1, 0.35f }, Case { 0.1f, 120, 1, 0.5f } })
    {
        Judge j;
        j.measureCpu();
        j.costly (3, 20.0f);
        ASSERT_EQ (j.pacing.rateDivisor, 3);
        j.costly (c.seconds, c.cores);
        EXPECT_EQ (j.pacing.rateDivisor, c.divisor) << c.cores << " cores for " << c.seconds << " s";
        EXPECT_FLOAT_EQ (j.pacing.targetScale, c.scale) << c.cores << " cores for " << c.seconds << " s";
    }
    // Where the CPU is known the rate is the budget's: GPU times, slow or not, neither step it
    // down nor hold it there.
    struct Slow { float median; float cores; int divisor; };
    for (const Slow c : { Slow { 9.0f, 0.1f, 2 }, Slow { 3.5f, 0.1f, 2 }, Slow { 9.0f, 0.3f, 3 } })
    {
        Judge j;
        j.measureCpu();
        j.costly (3, 20.0f);
        j.costly (31, c.cores, c.median); // the second after the step is not judged by the CPU
        EXPECT_EQ (j.pacing.rateDivisor, c.divisor) << c.median << " ms, " << c.cores << " cores";
    }
    Judge gpu (0.5f); // a slow GPU at half scale with no detail to drop keeps every frame
    gpu.measureCpu();
    gpu.costly (60, 0.1f, 9.0f);
    EXPECT_EQ (gpu.pacing.rateDivisor, 1);
    EXPECT_FLOAT_EQ (gpu.pacing.targetScale, 0.5f);
}

TEST (FramePacing, OverTheCpuBudgetADetailStepComesAloneBeforeTheRate)
{
    WindscreenLink link;
    FramePacing p (link, 1);
    p.restart (0);
    p.targetScale = 0.25f;
    for (int s = 0; s < 2; ++s)
        p.judge (9.0f, 0, 4.0f);
    EXPECT_EQ (link.foot.load(), 1);
    EXPECT_EQ (p.rateDivisor, 1) << "its saving is measured before the rate is stepped";
    EXPECT_EQ (p.status, "foot 1: 4.00 cores for 2 s");
    for (int s = 0; s < 2; ++s)
        p.judge (6.0f, 0, 3.0f);
    EXPECT_EQ (p.rateDivisor, 6);
    EXPECT_EQ (p.status, "rate 1/6: 3.00 cores for 2 s");
}
