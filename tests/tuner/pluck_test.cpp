// The needle stream's plucks: a string plucked while another rings at its level is a pluck; a
// decaying string, a steady tone growing louder, hum and the click of a string stopped dead are
// none.
#include "NoteFixtures.h"
#include "NoteTable.h"
#include "TunerSignals.h"

#include "tuner/TunerNeedleStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace veldra;
using tuner_test::Pickup;

namespace
{
// The stream positions (in seconds) of the plucks found in x, read in 30 Hz ticks.
std::vector<double> plucksIn (const std::vector<float>& x, double rate)
{
    auto ring = std::make_unique<dsp::TunerRing>();
    auto stream = std::make_unique<TunerNeedleStream>();
    stream->prepare (rate);
    stream->setFloor (0.001);
    std::vector<double> found;
    const auto tick = (std::size_t) (rate / 30.0);
    for (std::size_t pos = 0; pos < x.size(); pos += tick)
    {
        ring->append (x.data() + pos, (int) std::min (tick, x.size() - pos));
        const auto seen = stream->onsetNumber;
        stream->follow (*ring);
        if (stream->onsetNumber != seen)
            found.push_back ((double) stream->onsetAt / stream->rate + 0.02);   // the filters' settling, dropped
    }
    return found;
}

std::vector<float> floats (const std::vector<double>& x, std::size_t from) { return { x.begin() + (std::ptrdiff_t) from, x.end() }; }

std::vector<float> added (std::vector<float> x, const std::vector<float>& y, double gain)
{
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] += (float) (gain * y[i]);
    return x;
}
} // namespace

TEST (TunerPluck, AStringPluckedOverOneRingingAtItsLevelIsSeenAndNothingElseIs)
{
    constexpr double rate = 48000.0, seconds = 2.5;
    const auto a1 = tuner_test::bassString (tuner_test::midiHz (33), 1.0e-4, Pickup::Magnetic, seconds, rate);
    const auto d2Later = tuner_test::bassString (tuner_test::midiHz (38), 1.0e-4, Pickup::Magnetic, seconds, rate, 0, false, 1.5);
    const auto e1Later = tuner_test::bassString (tuner_test::midiHz (28), 1.0e-4, Pickup::Magnetic, seconds, rate, 0, false, 1.5);
    auto louder = tuner_test::bassString (tuner_test::midiHz (33), 0.0, Pickup::Magnetic, seconds, rate, 0, true);
    for (std::size_t i = (std::size_t) (1.5 * rate); i < louder.size(); ++i)
        louder[i] *= 1.6f;   // 4 dB
    const auto hum = tuner_test::bassString (55.0, 0.0, Pickup::Magnetic, seconds, rate, 50, false, 10.0);
    // The model's D1 plucked a second after its G1, which is stopped dead 3.5 s later: a click
    // over the D1, some 20 dB down by then, whose block energies swing with its 27 ms period
    // (heard from 2 s on, the plucks long gone).
    const auto d1 = tuner_fixtures::stringVoice (tuner_fixtures::modelVoice (1, 26), rate, tuner_fixtures::tableLength);
    const auto g1 = tuner_fixtures::stringVoice (tuner_fixtures::modelVoice (1, 31), rate, tuner_fixtures::tableLength);
    const auto stopped = tuner_fixtures::played (d1, tuner_fixtures::Condition::SecondString, 1.0, tuner_fixtures::tableLength, &g1);
    const auto one = tuner_test::pluck (55.0, 2.0, rate);
    auto again = one;
    again.insert (again.end(), one.begin(), one.end());

    // The later strings at the level the first one has come down to a second after its pluck.
    const struct { std::string what; std::vector<float> x; std::vector<double> plucks; } cases[] {
        { "D2 over a ringing A1", added (a1, d2Later, 0.6), { 0.5, 1.5 } },
        { "E1 over a ringing A1", added (a1, e1Later, 0.6), { 0.5, 1.5 } },
        { "a decaying A1", a1, { 0.5 } },
        { "a steady A1 made 4 dB louder", louder, { 0.5 } },
        { "hum alone", hum, {} },
        { "an A1 plucked again", again, { 2.0 } },
        { "a G1 stopped dead beside a ringing D1", floats (stopped.x, (std::size_t) (2.0 * rate)), {} },
    };
    for (const auto& c : cases)
    {
        const auto found = plucksIn (c.x, rate);
        std::string at;
        for (double t : found)
            at += ' ' + std::to_string (t);
        ASSERT_EQ (found.size(), c.plucks.size()) << c.what << ": plucks at" << at;
        for (std::size_t i = 0; i < found.size(); ++i)
            EXPECT_NEAR (found[i], c.plucks[i], 0.012) << c.what << ", pluck " << i;
    }
}

// An attack stepping in at a thirtieth of its peak and rising over 20 ms (as a sampled acoustic
// bass played slower does, only faster) sets off edges as it rises, and the needle
// reads the note from its last. Mains hum 40 dB under the note lifts every block of the quiet
// before it, and the same note with its peak at -40 dBFS reaches the level floor later in its
// rise; the pluck starts where the note rises out of the quiet, so its edges fall where they
// fall on the note alone.
TEST (TunerPluck, ASlowAttackHasItsEdgesOverHumAndAtALowLevel)
{
    constexpr double rate = 44100.0, lead = 1.0, seconds = 2.0;
    std::vector<float> note ((std::size_t) (seconds * rate), 0.0f);
    double peak = 0.0;
    for (std::size_t i = (std::size_t) (lead * rate); i < note.size(); ++i)
    {
        const double t = (double) i / rate - lead, rise = std::min (1.0, t / 0.02);
        double x = 0.0;
        for (int k = 1; k <= 8; ++k)
            x += std::sin (6.283185307179586 * k * tuner_test::midiHz (26) * t + k) / k;
        note[i] = (float) (0.2 * (0.03 + 0.97 * rise * rise * rise) * std::exp (-t / 1.5) * x);
        peak = std::max (peak, (double) std::abs (note[i]));
    }
    const auto alone = plucksIn (note, rate);
    ASSERT_FALSE (alone.empty());
    std::vector<float> quieter = note;
    for (float& v : quieter)
        v *= (float) (0.01 / peak);
    const struct { std::string what; std::vector<float> x; } cases[] {
        { "over 50 Hz hum", added (note, floats (tuner_fixtures::humAlone (50.0, 0.01 * peak, rate, seconds + 0.01), 0), 1.0) },
        { "over 60 Hz hum", added (note, floats (tuner_fixtures::humAlone (60.0, 0.01 * peak, rate, seconds + 0.01), 0), 1.0) },
        { "its peak at -40 dBFS", quieter },
    };
    auto list = [] (const std::vector<double>& ts) {
        std::string at;
        for (double t : ts)
            at += ' ' + std::to_string (t);
        return at;
    };
    for (const auto& c : cases)
    {
        const auto found = plucksIn (c.x, rate);
        ASSERT_EQ (found.size(), alone.size()) << c.what << ": plucks at" << list (found) << ", alone at" << list (alone);
        for (std::size_t i = 0; i < found.size(); ++i)
            EXPECT_NEAR (found[i], alone[i], 0.001) << c.what << ", pluck " << i << ": at" << list (found) << ", alone at" << list (alone);
    }
}
