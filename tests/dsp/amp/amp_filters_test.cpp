// Rig filters and correction bands: the Butterworth designer, the cascades' placement, the
// band-set mailbox and the per-section coefficient glides.
#include "dsp/amp/RigFilters.h"
#include "dsp/amp/RigPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

using namespace kestrune::rigplayer;

namespace
{
double magnitudeDb (const FilterCascade& f, double hz, double fs)
{
    const std::complex<double> z = std::polar (1.0, 2.0 * std::numbers::pi * hz / fs);
    std::complex<double> h = 1.0;
    for (int s = 0; s < f.count; ++s)
    {
        const auto& k = f.section[(size_t) s];
        const auto zi = 1.0 / z;
        h *= (k.b0 + k.b1 * zi + k.b2 * zi * zi) / (1.0 + k.a1 * zi + k.a2 * zi * zi);
    }
    return 20.0 * std::log10 (std::abs (h));
}
} // namespace

TEST (RigFilters, ButterworthSectionCountsAndCornerGain)
{
    struct Case { bool hp; int order; double hz; int sections; };
    const Case cases[] = {
        { true, 1, 80.0, 1 },   { false, 1, 5000.0, 1 }, { true, 2, 80.0, 1 },    { false, 3, 5000.0, 2 },
        { true, 4, 120.0, 2 },  { false, 5, 3000.0, 3 }, { true, 7, 40.0, 4 },    { false, 8, 8000.0, 4 },
        { true, 9, 80.0, 0 },   { false, 0, 80.0, 0 },   { true, 2, 0.0, 0 },     { false, 2, 25000.0, 0 },
    };
    for (const auto& c : cases)
    {
        FilterCascade f;
        designButterworth (f, c.hp, c.order, c.hz, 48000.0);
        ASSERT_EQ (f.count, c.sections) << "order " << c.order << " at " << c.hz;
        if (c.sections == 0)
            continue;
        // Every Butterworth order is 3.01 dB down at its corner; flat far into the pass band.
        EXPECT_NEAR (magnitudeDb (f, c.hz, 48000.0), -3.0103, 0.005) << "order " << c.order;
        EXPECT_NEAR (magnitudeDb (f, c.hp ? 20000.0 : 10.0, 48000.0), 0.0, 0.05) << "order " << c.order;
    }
}

TEST (RigFilters, OrderThreeIsOneBiquadAtPiOverSixAndAFirstOrderSection)
{
    FilterCascade f;
    designButterworth (f, false, 3, 1000.0, 48000.0);
    const double k = std::tan (std::numbers::pi * 1000.0 / 48000.0);
    const double h = 2.0 * k * std::sin (std::numbers::pi / 6.0);
    const double d = 1.0 / (1.0 + h + k * k);
    EXPECT_DOUBLE_EQ (f.section[0].b0, d * k * k);
    EXPECT_DOUBLE_EQ (f.section[0].a2, d * (1.0 - h + k * k));
    EXPECT_DOUBLE_EQ (f.section[1].b0, k / (k + 1.0));
    EXPECT_DOUBLE_EQ (f.section[1].a1, (k - 1.0) / (k + 1.0));
    EXPECT_EQ (f.section[1].b2, 0.0);
    EXPECT_EQ (f.section[1].a2, 0.0);
}

TEST (RigFilters, HighPassAboveTheTopIsDesignedAtPointFourFiveOfTheRate)
{
    FilterCascade high, top;
    designButterworth (high, true, 2, 25000.0, 48000.0);
    designButterworth (top, true, 2, 21600.0, 48000.0);
    ASSERT_EQ (high.count, 1);
    EXPECT_EQ (high.section[0], top.section[0]);
}

TEST (RigFilters, BandSetPostedWhileAllSlotsAreBusyIsDropped)
{
    BandMailbox box;
    BandSet set;
    set.count = 1;
    set.sections[0].b0 = 0.5;

    // Posting again before the audio side takes frees the superseded slot: the newest wins.
    for (int i = 0; i < 10; ++i)
    {
        set.sections[0].b0 = 0.1 * i;
        ASSERT_TRUE (box.post (set));
    }
    BandSet got;
    ASSERT_TRUE (box.take (got));
    EXPECT_DOUBLE_EQ (got.sections[0].b0, 0.9);
    EXPECT_FALSE (box.take (got));

    // Four slots taken by the reader and not yet released: the fifth set is dropped, and the
    // reader still has the sets it holds.
    BandMailbox stuck;
    int held[4];
    for (int i = 0; i < 4; ++i)
    {
        set.sections[0].b0 = i;
        ASSERT_TRUE (stuck.post (set));
        held[i] = stuck.takeSlot();
        ASSERT_GE (held[i], 0);
    }
    EXPECT_FALSE (stuck.post (set));
    EXPECT_DOUBLE_EQ (stuck.slot (held[3]).sections[0].b0, 3.0);
    stuck.release (held[0]);
    EXPECT_TRUE (stuck.post (set));
}

TEST (RigFilters, ChangedSectionGlidesAndAddedSectionsStartAtOnce)
{
    BandProcessor bands;
    BandSet set;
    set.count = 2;
    FilterCascade peq;
    designButterworth (peq, true, 2, 100.0, 48000.0);
    set.sections[0] = peq.section[0];
    designButterworth (peq, false, 2, 5000.0, 48000.0);
    set.sections[1] = peq.section[0];
    bands.install (set);
    EXPECT_EQ (bands.rampLength (0), 0);
    EXPECT_EQ (bands.sectionInUse (1), set.sections[1]);

    std::vector<float> x (64, 0.25f);
    float* ch[1] = { x.data() };
    bands.apply (ch, 1, 64, 48000.0);

    BandSet changed = set;
    changed.sections[1].b0 *= 1.5;
    changed.count = 3;
    changed.sections[2] = set.sections[0];
    bands.install (changed);
    bands.apply (ch, 1, 64, 48000.0);
    EXPECT_EQ (bands.rampLength (0), 0);                  // untouched
    EXPECT_GE (bands.rampLength (1), 64);                 // between 1.33 ms and 42.7 ms at 48 kHz
    EXPECT_LE (bands.rampLength (1), 2048);
    EXPECT_EQ (bands.rampLength (2), 0);                  // added: no glide
    EXPECT_EQ (bands.sectionInUse (2), set.sections[0]);
}

TEST (RigFilters, GlideLengthFollowsTheSlowerPoleDecay)
{
    Section fast;   // no poles: shortest glide
    Section ring;   // pole radius 0.999: about 6900 samples to fall 60 dB, clamped
    ring.a1 = -1.998;
    ring.a2 = 0.998001;
    Section mid;    // radius 0.99: 687 samples
    mid.a1 = -0.99;
    EXPECT_EQ (BandProcessor::glideLength (fast, fast, 48000.0), 64);
    EXPECT_EQ (BandProcessor::glideLength (fast, ring, 48000.0), 2048);
    EXPECT_EQ (BandProcessor::glideLength (mid, fast, 48000.0), (int) (-6.907755278982137 / std::log (0.99)));
}

TEST (RigFilters, FilterSwitchedFromOffToBeforeStartsFromClearedStates)
{
    RigPlayer rp;
    ASSERT_TRUE (rp.prepare (48000.0, 64, 1));
    RigFilterSettings s;
    s.hpHz = 200.0;
    s.hpOrder = 2;
    s.hpPlace = 2;
    rp.publishFilters (s);
    std::vector<float> x (64, 1.0f);
    float* ch[1] = { x.data() };
    rp.applyFilters (2, ch, 1, 0);
    rp.process (ch, 1, 64);
    EXPECT_EQ (rp.highPassPlacement(), 2);
    EXPECT_EQ (rp.lowPassPlacement(), 0);

    // Settings that cannot be designed leave the filter absent.
    s.hpOrder = 9;
    rp.publishFilters (s);
    rp.process (ch, 1, 64);
    EXPECT_EQ (rp.highPassPlacement(), 0);
    EXPECT_EQ (rp.highPass().count, 0);

    // Back on, before the captures: the stale state of its earlier use is cleared, so silence in
    // gives silence out and zero state.
    s.hpOrder = 2;
    s.hpPlace = 1;
    rp.publishFilters (s);
    std::fill (x.begin(), x.end(), 0.0f);
    rp.process (ch, 1, 64);
    ASSERT_EQ (rp.highPassPlacement(), 1);
    for (const auto& section : rp.highPass().state)
        EXPECT_EQ (section[0][0], 0.0);
    for (float v : x)
        ASSERT_EQ (v, 0.0f);
}

TEST (RigFilters, SectionsRunTogetherMatchSectionsRunOneByOne)
{
    // Seven sections (a run of four, a run of three) against seven single-section processors.
    BandSet all;
    all.count = 7;
    for (int s = 0; s < 7; ++s)
    {
        FilterCascade c;
        designButterworth (c, s % 2 == 0, 2, 80.0 * (s + 1), 48000.0);
        all.sections[(size_t) s] = c.section[0];
    }
    BandProcessor together;
    together.install (all);
    std::vector<BandProcessor> single (7);
    for (int s = 0; s < 7; ++s)
    {
        BandSet one;
        one.count = 1;
        one.sections[0] = all.sections[(size_t) s];
        single[(size_t) s].install (one);
    }
    std::vector<float> a (300), b (300);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = b[i] = std::sin (0.37f * (float) i) + ((i % 17) == 0 ? 0.5f : 0.0f);
    float* pa[1] = { a.data() };
    float* pb[1] = { b.data() };
    for (int o = 0; o < 300; o += 100)
    {
        float* qa[1] = { pa[0] + o };
        together.apply (qa, 1, 100, 48000.0);
        for (auto& p : single)
        {
            float* qb[1] = { pb[0] + o };
            p.apply (qb, 1, 100, 48000.0);
        }
    }
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ (a[i], b[i]) << i;
}

TEST (RigFilters, LongRunsOfSectionsMatchSectionsRunOneByOne)
{
    // Counts that make runs of two, six and eight sections, eight plus a remainder, and three
    // runs of eight; pieces of 1, 5, 64 and 100 samples (shorter and longer than a run).
    for (const int count : { 2, 6, 8, 10, 11, 24 })
        for (const int piece : { 1, 5, 64, 100 })
        {
            BandSet all;
            all.count = count;
            for (int s = 0; s < count; ++s)
            {
                FilterCascade c;
                designButterworth (c, s % 3 == 0, 2, 60.0 * (s + 1), 48000.0);
                all.sections[(size_t) s] = c.section[0];
            }
            BandProcessor together;
            together.install (all);
            std::vector<BandProcessor> single ((size_t) count);
            for (int s = 0; s < count; ++s)
            {
                BandSet one;
                one.count = 1;
                one.sections[0] = all.sections[(size_t) s];
                single[(size_t) s].install (one);
            }
            std::vector<float> a (400), b (400);
            for (size_t i = 0; i < a.size(); ++i)
                a[i] = b[i] = std::sin (0.29f * (float) i) + ((i % 23) == 0 ? 0.7f : 0.0f);
            for (int o = 0; o + piece <= (int) a.size(); o += piece)
            {
                float* qa[1] = { a.data() + o };
                together.apply (qa, 1, piece, 48000.0);
                for (auto& p : single)
                {
                    float* qb[1] = { b.data() + o };
                    p.apply (qb, 1, piece, 48000.0);
                }
            }
            for (size_t i = 0; i < a.size(); ++i)
                ASSERT_EQ (a[i], b[i]) << "count " << count << " piece " << piece << " sample " << i;
        }
}

TEST (RigFilters, CascadeOfTwoOrFourSectionsMatchesSectionsRunOneByOne)
{
    for (const int order : { 3, 4, 7, 8 })
    {
        FilterCascade all;
        designButterworth (all, order % 2 == 0, order, 300.0, 48000.0);
        ASSERT_GT (all.count, 1);
        std::vector<FilterCascade> single ((size_t) all.count);
        for (int s = 0; s < all.count; ++s)
        {
            single[(size_t) s].count = 1;
            single[(size_t) s].section[0] = all.section[(size_t) s];
        }
        std::vector<float> a (300), b (300);
        for (size_t i = 0; i < a.size(); ++i)
            a[i] = b[i] = std::sin (0.41f * (float) i) + ((i % 19) == 0 ? 0.6f : 0.0f);
        for (int o = 0; o < 300; o += 75)
        {
            float* qa[1] = { a.data() + o };
            runCascade (all, qa, 1, 75);
            for (auto& c : single)
            {
                float* qb[1] = { b.data() + o };
                runCascade (c, qb, 1, 75);
            }
        }
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ (a[i], b[i]) << "order " << order << " sample " << i;
    }
}

// Band states are scrubbed: a state that overflows is cleared (with its partner) by the end of
// the block, and one that has decayed below 1e−15 is flushed at the 64-sample grid, so a
// silent input then gives exact zeros instead of infinities or a long denormal tail.
TEST (RigFilters, OverflowingAndDecayedBandStatesAreCleared)
{
    struct Case { const char* what; double a1; int silentFrom; };
    for (const Case c : { Case { "overflow (pole at 4)", -4.0, 0 }, Case { "decay (pole at 0.5)", -0.5, 0 } })
    {
        SCOPED_TRACE (c.what);
        BandSet set;
        set.count = 1;
        set.sections[0] = { 1.0, 0.0, 0.0, c.a1, 0.0 };
        BandProcessor bands;
        bands.install (set);
        std::vector<float> x (100, 0.0f);
        x[0] = 1.0f;
        float* ch[1] = { x.data() };
        bands.apply (ch, 1, 100, 48000.0);   // grid at 64: scrub, end of block: scrub
        std::vector<float> silence (192, 0.0f);
        float* s[1] = { silence.data() };
        bands.apply (s, 1, 192, 48000.0);
        for (int i = c.silentFrom; i < 192; ++i)
            ASSERT_EQ (silence[(size_t) i], 0.0f) << "sample " << i;
    }
}
