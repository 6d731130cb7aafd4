// Delay alignment: inter-capture delays in both branches, the clean-path table, all-pass
// coefficients, and table publication by pointer.
#include "rigs/DelayAlignment.h"
#include "rigs/RigMessageSide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{
using namespace kestrune::rigplayer;

// Models are numbered from 1, so model 1 plays files[0]; 0 means no model. The capture that lags
// most gets no delay and the others wait for it.
TEST (RpInterCaptureDelay, SecondsAndSampleBranches)
{
    // Seconds branch: each lag is divided by its own model's rate. 96 samples at 96 kHz and 48 at
    // 48 kHz are both 1 ms, so neither waits, though the sample counts differ.
    Alignment a;
    a.spec.lagsAtModelRate = true;
    a.spec.inputLagTable = { { "A", 96 }, { "B", 48 } };
    const std::vector<std::string> files { "A", "B" };
    const std::vector<double> rates { 96000.0, 48000.0 };
    EXPECT_EQ (a.delayOfModel (1, 96000.0, files, rates, 48000.0), 0);
    EXPECT_EQ (a.delayOfModel (2, 48000.0, files, rates, 48000.0), 0);
    a.spec.inputLagTable["B"] = 24;   // B now 0.5 ms early
    // B now lags 0.5 ms against A's 1 ms, and the missing 0.5 ms is 24 samples at the 48 kHz host.
    EXPECT_EQ (a.delayOfModel (2, 48000.0, files, rates, 48000.0), 24);
    EXPECT_EQ (a.delayOfModel (1, 96000.0, files, rates, 48000.0), 0);

    // Sample branch: the lags share lagRate. A is 40 - 10 = 30 samples early at 48 kHz, which
    // makes 60 at the 96 kHz host.
    Alignment s;
    s.spec.lagTable = { { "A", 10 }, { "B", 40 } };
    s.spec.lagRate = 48000.0;
    EXPECT_EQ (s.delayOfModel (1, 48000.0, files, rates, 96000.0), 60);
    EXPECT_EQ (s.delayOfModel (2, 48000.0, files, rates, 96000.0), 0);
    EXPECT_EQ (s.delayOfModel (0, 48000.0, files, rates, 96000.0), 0);   // model 0: the empty key

    // A would have to wait 300 samples, but the delay stops at 128. buildTable then reports
    // through rawFits that the captures can't be fully aligned.
    s.spec.lagTable = { { "A", 0 }, { "B", 300 } };
    EXPECT_EQ (s.delayOfModel (1, 48000.0, files, rates, 48000.0), 128);
    s.buildTable (files, rates, 48000.0, true);
    EXPECT_FALSE (s.rawFits);
}

TEST (RpCleanPathTable, MatchesLagsPolarityAndAllpass)
{
    // The formula is (tan(pi f / fs) - 1) / (tan(pi f / fs) + 1), and 1000 / 48000 gives the angle
    // pi / 48.
    EXPECT_NEAR (allpassCoefficient (1000.0, 48000.0), (std::tan (std::numbers::pi / 48) - 1) / (std::tan (std::numbers::pi / 48) + 1), 1e-7);
    EXPECT_NEAR (allpassCoefficient (1000.0, 48000.0), -0.87698, 1e-5);
    // From half the sample rate up, and at 0 Hz, the coefficient is exactly 1, which makes a
    // first-order all-pass let the signal through unchanged. The formula itself would give -1 at 0
    // Hz, so that case has to be caught before it.
    EXPECT_EQ (allpassCoefficient (24000.0, 48000.0), 1.0f);
    EXPECT_EQ (allpassCoefficient (0.0, 48000.0), 1.0f);

    Alignment a;
    // The three files take different routes: A has a full clean match, B a polarity entry and a
    // lag added to defaultLag, C just an input lag far too long for the table.
    a.spec.cleanMatchTable["A"] = { 30, true, { 80.0, 0.0 }, 48000.0 };
    a.spec.invertTable["B"] = true;
    a.spec.lagTable = { { "B", 7 } };
    a.defaultLag = 3;
    a.spec.inputLagTable["C"] = 5000;
    const std::vector<std::string> files { "A", "B", "C" };
    const auto t = a.buildTable (files, { 48000.0, 48000.0, 48000.0 }, 96000.0, true);
    // Three entries still get room for sixteen; count and capacity are separate things.
    ASSERT_EQ (t->capacity, 16u);
    EXPECT_EQ (t->delay[0], 60);   // 30 samples at 48 kHz, played at 96 kHz
    EXPECT_EQ (t->invert[0], 1);
    EXPECT_EQ (t->allpass[0], allpassCoefficient (80.0, 96000.0));
    EXPECT_EQ (t->allpass[1], 1.0f);
    EXPECT_EQ (t->delay[1], 20);   // (defaultLag 3 + 7) × 2
    EXPECT_EQ (t->invert[1], 1);
    EXPECT_EQ (t->delay[2], 2048);   // 10000 samples: clamped, and reported
    EXPECT_FALSE (a.alignFits);
    // The view points into the table's own vectors, so the table must outlive any reader that
    // holds the view.
    EXPECT_EQ (t->view.delay, t->delay.data());
}

// A clean-path lag measured at 48 kHz falls between the samples of a 44.1 or 88.2 kHz host: the
// table keeps the whole samples less two and an all-pass of the rest (1.5 … 2.5 samples), so the
// dry path lands on the capture's lag to the sample's fraction; whole lags and lags under 1.5
// samples stay plain delays.
TEST (RpCleanPathTable, ALagBetweenTheHostsSamplesKeepsItsFraction)
{
    // The whole part is the nearest sample less two, which keeps the rest between 1.5 and 2.5.
    // 5.5125 rounds to 6, giving 4 and 1.5125; 6.43125 also rounds to 6, giving 4 and 2.43125.
    // Rounding down first would leave 2.5125 for the former, outside that range.
    struct Case { std::int32_t lag; double host; std::int32_t delay; float fraction; };
    const Case cases[] = {
        { 6, 44100.0, 4, 1.5125f },     // 5.5125 samples
        { 7, 44100.0, 4, 2.43125f },    // 6.43125
        { 7, 88200.0, 11, 1.8625f },    // 12.8625
        { 6, 96000.0, 12, 0.0f },       // whole
        { 1, 44100.0, 1, 0.0f },        // 0.91875: under 1.5, rounded
        { 0, 44100.0, 0, 0.0f },
    };
    for (const auto& c : cases)
    {
        Alignment a;
        a.spec.cleanMatchTable["A"] = { c.lag, false, { 0.0, 0.0 }, 48000.0 };
        const auto t = a.buildTable ({ "A" }, { 48000.0 }, c.host, true);
        EXPECT_EQ (t->delay[0], c.delay) << c.lag << " at " << c.host;
        EXPECT_NEAR (t->fraction[0], c.fraction, 1e-5) << c.lag << " at " << c.host;
        // Where there is a fraction, both parts must add up to the exact lag: 4 + 1.5125 = 5.5125.
        EXPECT_NEAR (t->delay[0] + t->fraction[0], c.fraction > 0.0f ? c.lag * c.host / 48000.0 : t->delay[0], 1e-5);
        EXPECT_EQ (t->view.fraction, t->fraction.data());
    }
}

TEST (RpCleanPathTable, EveryRebuildPublishesANewTableAndRetiresTheOld)
{
    RigPlayer audio;
    RigPlayerMessageSide rig (audio);
    // A table is already published once the message side has been constructed, so the audio side
    // finds one before any rig is installed.
    const CleanMatchTable* first = audio.cleanMatch.load();
    ASSERT_NE (first, nullptr);
    // models and modelRates run in parallel and have to be resized together before a rebuild.
    rig.models.assign (20, RigPlayerMessageSide::ModelRef {});
    rig.modelRates.assign (20, 48000.0);
    rig.rebuildAlignment();
    const CleanMatchTable* twenty = audio.cleanMatch.load();
    EXPECT_NE (twenty, first);
    EXPECT_EQ (twenty->count, 20);
    rig.models.resize (5);
    rig.modelRates.resize (5);
    rig.rebuildAlignment();
    EXPECT_NE (audio.cleanMatch.load(), twenty);   // never rewritten in place
    // The initial table and the one with twenty entries have both been replaced, but the audio
    // thread may still be reading either, so they are parked rather than freed.
    ASSERT_EQ (rig.retiredTables.size(), 2u);
    rig.collectRetired();
    EXPECT_EQ (rig.retiredTables.size(), 2u);      // the audio thread has not moved on
    // Once processCount has moved past its value at retirement, a block that could have loaded the
    // old pointer is over and collectRetired may free the tables.
    audio.processCount.fetch_add (1);
    rig.collectRetired();
    EXPECT_TRUE (rig.retiredTables.empty());
}

TEST (RpAlignmentSpec, FromManifestEntries)
{
    veldra::device::CaptureSet set;
    // Appends an entry and returns a reference to it, which is used within the same statement,
    // before the next append.
    auto file = [&] (std::string name) -> veldra::device::CaptureFile& {
        set.files.emplace_back();
        set.files.back().file = std::move (name);
        return set.files.back();
    };
    file ("a").inputLagSamples = 100;
    file ("b").inputLagSamples = 130;
    set.files.back().polarity = -1;
    set.files.back().cleanMatch = veldra::device::CleanMatchSpec { 12, -1, { 80.0 } };
    file ("c").inputLagSamples = 90;
    set.files.back().cleanMatch = veldra::device::CleanMatchSpec { 12, 2, {} };   // bad polarity: ignored
    auto spec = buildAlignmentSpec (set);
    EXPECT_TRUE (spec.usable);
    EXPECT_EQ (spec.reference, "a");
    EXPECT_TRUE (spec.lagsAtModelRate);
    // The lags are relative to the first file, not to the smallest: 130 - 100 = 30 for b and 90 -
    // 100 = -10 for c, so negative entries are normal.
    EXPECT_EQ (spec.lagTable, (std::map<std::string, std::int32_t> { { "a", 0 }, { "b", 30 }, { "c", -10 } }));
    EXPECT_EQ (spec.invertTable.size(), 1u);
    ASSERT_EQ (spec.cleanMatchTable.size(), 1u);
    // Polarity -1 becomes the invert flag and the absent second all-pass frequency is filled with
    // 0. An entry with a polarity such as 2 is dropped whole, its lag included.
    EXPECT_EQ (spec.cleanMatchTable["b"], (CleanMatch { 12, true, { 80.0, 0.0 }, 0.0 }));

    veldra::device::CaptureSet bare;
    bare.files.emplace_back();
    bare.files.back().file = "x";
    // A file without any lag or match data gives nothing to align by.
    EXPECT_FALSE (buildAlignmentSpec (bare).usable);
}
} // namespace
