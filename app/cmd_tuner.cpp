// quenmar tuner IN.wav [--tuning ID] [--ref HZ] [--json]
// Plays the recording's first channel through the tuner ring in 128-sample host blocks and
// ticks the tuner at 30 Hz of the recording's time, as the processor's timer does with an
// editor open and the strobe display on, the string detector pushed beside it as the poly
// display would. Per tick: time, note, cents, frequency, hum, the strobe's three display phases
// and each string's detector reading (cents of a string in range or far off, "?" for a doubtful
// one, "-" for none; with --json also its frequency, spread and level). The detector publishes
// a reading about 1.3 s after a pluck and confirms it every 0.2 s. An unknown tuning id plays
// as "bass-4"; the reference snaps to the tuner's choices (432, 436 … 445 Hz) as the stored
// setting does.
#include "Command.h"
#include "Wav.h"

#include "dsp/chain/TunerRing.h"
#include "tuner/TunerAnalysis.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>

namespace
{
using namespace quen::cli;
using nlohmann::ordered_json;

std::string noteName (double hz, double reference)
{
    if (hz <= 0.0)
        return "-";
    static const char* names[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const long midi = std::lround (12.0 * std::log2 (hz / reference) + 69.0);
    const long octave = (long) std::floor (midi / 12.0) - 1;
    return names[((midi % 12) + 12) % 12] + std::to_string (octave);
}

int tuner (Args& args)
{
    const auto tuningId = args.option ("--tuning");
    const auto refText = args.option ("--ref");
    const bool json = args.flag ("--json");
    const std::string inPath = args.next ("IN.wav");
    args.finish();
    int reference = 440;
    if (refText)
    {
        const double r = Args::toDouble (*refText, "--ref");
        if (! std::isfinite (r) || r < 1.0 || r > 10000.0)
            throw UsageError ("--ref must be a pitch in Hz (the tuner offers 432 and 436 to 445)");
        reference = veldra::tuning::snapReference ((int) std::lround (r));
    }
    const int row = veldra::tuning::rowFor (tuningId.value_or (""), true);

    const Audio in = readAudio (inPath);
    const auto& x = in.channels.at (0);
    auto ring = std::make_unique<veldra::dsp::TunerRing>();
    auto analysis = std::make_unique<veldra::TunerAnalysis>();
    veldra::TunerTickInputs tick;
    tick.display = 1;
    tick.tuningRow = row;
    tick.referenceHz = reference;
    tick.hostRate = in.sampleRate;
    tick.editorOpen = true;
    tick.detectorAlongside = true;

    ordered_json ticks = ordered_json::array();
    const auto& tuning = veldra::tunerTunings[(std::size_t) row];
    if (! json)
        std::printf ("tuning %s, reference %d Hz, %.0f Hz, %d samples\n%8s %-5s %7s %9s %4s  %-17s  %s\n", tuning.id, reference,
                     in.sampleRate, in.numSamples(), "TIME", "NOTE", "CENTS", "HZ", "HUM", "STROBE 1/2/4", "STRINGS");
    constexpr int block = 128;
    const double tickSamples = in.sampleRate / 30.0;
    long long fed = 0, ticked = 0;
    for (std::size_t pos = 0; pos < x.size(); pos += block)
    {
        const int n = (int) std::min<std::size_t> (block, x.size() - pos);
        ring->append (x.data() + pos, n);
        fed += n;
        if ((long long) std::floor ((double) fed / tickSamples) == ticked)
            continue;
        ++ticked;
        const double seconds = (double) fed / in.sampleRate;
        tick.nowMs = (std::uint32_t) std::llround (seconds * 1000.0);
        analysis->tick (*ring, tick);

        const auto& p = analysis->pitch;
        const auto& s = *analysis->strobe;
        const std::string note = noteName (p.frequencyHz, p.referenceHz);
        const auto& display = analysis->detector.display;
        static const char* states[] { "none", "doubtful", "in range", "far off" };
        if (json)
        {
            ordered_json phases = ordered_json::array();
            for (const auto& h : s.harmonic)
                phases.push_back (h.active && h.valid ? ordered_json (h.displayPhase) : ordered_json (nullptr));
            ordered_json strings = ordered_json::array();
            for (int i = 0; i < display.count; ++i)
            {
                const auto& r = display.records[(std::size_t) i];
                strings.push_back ({ { "targetHz", r.targetHz }, { "state", states[(int) r.state & 3] }, { "cents", r.cents }, { "hz", r.hz },
                                     { "spreadCents", r.spreadCents }, { "levelDb", r.levelDb } });
            }
            ticks.push_back ({ { "t", seconds }, { "note", note }, { "cents", p.cents }, { "hz", p.frequencyHz },
                               { "humHz", p.humHz }, { "strobe", phases }, { "strings", strings } });
            continue;
        }
        std::string phases;
        for (const auto& h : s.harmonic)
        {
            char cell[16];
            std::snprintf (cell, sizeof cell, h.active && h.valid ? " %5.3f" : "     -", h.displayPhase);
            phases += cell;
        }
        std::string strings;
        for (int i = 0; i < display.count; ++i)
        {
            const auto& r = display.records[(std::size_t) i];
            char cell[24];
            if (r.state == veldra::ReadingState::InRange || r.state == veldra::ReadingState::FarOff)
                std::snprintf (cell, sizeof cell, " %+.1f", (double) r.cents);
            else
                std::snprintf (cell, sizeof cell, " %s", r.state == veldra::ReadingState::Doubtful ? "?" : "-");
            strings += cell;
        }
        std::printf ("%8.3f %-5s %+7.1f %9.3f %4d %s  %s\n", seconds, note.c_str(), p.frequencyHz > 0.0f ? (double) p.cents : 0.0,
                     (double) p.frequencyHz, p.humHz, phases.c_str(), strings.c_str());
    }
    if (json)
        std::cout << ordered_json ({ { "tuning", tuning.id }, { "referenceHz", reference }, { "rate", in.sampleRate },
                                     { "ticks", ticks } }).dump (1)
                  << "\n";
    return 0;
}

const Registration registration { "tuner", "tuner IN.wav [--tuning ID] [--ref HZ] [--json]", tuner };
} // namespace
