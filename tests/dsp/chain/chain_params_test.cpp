// The stage snapshot's defaults and sources, and the finite-value guard's two rules.
#include "chain_fakes.h"
#include "dsp/chain/StageParams.h"

#include <gtest/gtest.h>

#include <limits>

using namespace veldra::dsp;
using chain_test::ParamStore;

namespace
{
// Binds fresh cells to the store and reads them once. The 97.5 is an arbitrary tempo that must
// come back unchanged as hostBpm.
StageParams snapshot (ParamStore& store, ChainProduct product = {})
{
    ParamCells cells;
    cells.bind ([&] (const char* id) { return store.find (id); }, product.hasTuner);
    return readStageParams (cells, product, 97.5);
}
} // namespace

TEST (StageParams, EmptyLayoutGivesTheMissingCellRules)
{
    ParamStore none;
    const StageParams p = snapshot (none);
    EXPECT_TRUE (p.gateOn);          // a missing switch counts as on
    EXPECT_FALSE (p.gatePreAmp);     // no gate_pos: the gate stays after the amplifier
    EXPECT_TRUE (p.compOn);
    EXPECT_EQ (p.compAmount, 0.0f);  // missing amounts are 0, not their record defaults
    EXPECT_EQ (p.octaveAmount, 0.0f);
    EXPECT_FALSE (p.bassHpfOn);      // off without bass_hpf_on even though its default is on
    EXPECT_TRUE (p.delayPresent);
    EXPECT_TRUE (p.delayOn);
    EXPECT_EQ (p.hostBpm, 97.5);
    // Unlike the amounts above, the ratio and the reverb type fall back to values other than 0
    // when their cells are missing.
    EXPECT_EQ (p.compRatio, 4.0f);
    EXPECT_EQ (p.reverbType, 3);
}

TEST (StageParams, CellsAreReadAndConvertedByTheirKind)
{
    struct Case { const char* id; float value; bool (*check) (const StageParams&); };
    // Each check isolates one conversion. Rounding halves upwards would turn 2.5 into 3, so the
    // pair 2.5 and 3.5 tells ties-to-even apart from it.
    const Case cases[] = {
        { "reverb_type", 2.5f, [] (const StageParams& p) { return p.reverbType == 2; } },   // ties to even
        { "reverb_type", 3.5f, [] (const StageParams& p) { return p.reverbType == 4; } },
        { "gate_pos", 0.0f, [] (const StageParams& p) { return p.gatePreAmp; } },
        { "gate_decay", 1.0f, [] (const StageParams& p) { return p.gateDecay == 1; } },
        { "delay_on", 1.0f, [] (const StageParams& p) { return p.delayOn; } },
        { "bass_hpf", 1.0f, [] (const StageParams& p) { return p.bassHpfHz() == 32.0f; } },
        { "bass_lpf", 1.0f, [] (const StageParams& p) { return p.bassLpfHz() == 9500.0f; } },
        { "comp_ratio", 6.25f, [] (const StageParams& p) { return p.compRatio == 6.25f; } },
    };
    for (const auto& c : cases)
    {
        ParamStore store;
        store.add ("delay_present", 1.0f);
        store.add ("delay_on", 0.0f);
        // For the delay_on case this adds an id already present with 0, and the later value has to
        // win.
        store.add (c.id, c.value);
        EXPECT_TRUE (c.check (snapshot (store))) << c.id << " = " << c.value;
    }

    // The delay's switch is on here, yet delayOn must read false, because a stage out of the strip
    // cannot be on.
    ParamStore outOfStrip;
    outOfStrip.add ("delay_present", 0.0f);
    outOfStrip.add ("delay_on", 1.0f);
    const StageParams p = snapshot (outOfStrip);
    EXPECT_FALSE (p.delayPresent);
    EXPECT_FALSE (p.delayOn);
}

// The store is empty, so a missing switch would count as on; for chain kind 0 the octave, filter
// and chorus must be off regardless, while hasCompressor lets the compressor follow the usual
// rule.
TEST (StageParams, GuitarProductsGetOnlyTheStagesTheyHave)
{
    ParamStore none;
    ChainProduct guitar;
    guitar.chainKind = 0;
    guitar.hasCompressor = true;
    const StageParams p = snapshot (none, guitar);
    EXPECT_TRUE (p.compOn);
    EXPECT_FALSE (p.octaveOn);
    EXPECT_FALSE (p.filterOn);
    EXPECT_FALSE (p.chorusOn);
}

TEST (FiniteGuard, SixParametersKeepTheirLastFiniteValueTheRestTheirDefault)
{
    ParamStore store;
    const char* ids[] = { "octave", "filter", "chorus", "comp", "comp_threshold", "comp_ratio", "in_trim", "gate_threshold" };
    FiniteGuard guard;
    for (const char* id : ids)
    {
        store.add (id, 1.0f);
        // The guard keeps a pointer to the cell and later writes through it, so cells added
        // earlier must stay where they are as the store grows.
        guard.add (id, store.find (id), 1.0f);
    }
    for (const char* id : ids)
        store[id] = 2.0f;
    // This pass sees finite values and lets the guard remember 2. Without it, the ids that keep
    // their last finite value would have no 2 to return to.
    guard.apply();
    for (const char* id : ids)
        store[id] = -std::numeric_limits<float>::infinity();
    // Now each cell holds minus infinity and is overwritten in place: with 2 where the last finite
    // value is kept, with the default 1 for the others, such as in_trim.
    guard.apply();
    // The expected value is chosen by keepsLastFinite itself, so editing its set of ids moves this
    // expectation along with it.
    for (const char* id : ids)
        EXPECT_EQ (store[id].load(), FiniteGuard::keepsLastFinite (id) ? 2.0f : 1.0f) << id;
    EXPECT_EQ (guard.list().size(), 8u);
    guard.add (nullptr, 3.0f, false);   // a parameter without a cell has no entry
    EXPECT_EQ (guard.list().size(), 8u);
}
