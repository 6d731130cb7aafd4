#pragma once
// Mains hum as the needle knows it: lines at exact multiples of one mains frequency near 50 or
// 60 Hz, each a steady sinusoid with its own amplitude and phase. Measured on a stretch of the
// needle's stream that holds no pluck and a steady level (the quiet before a note), the lines
// carry on through the note at the same amplitudes and phases, so they are taken out of every
// stretch the note is measured on: a string's partial a hertz from a hum line reads as if the
// hum were not there. A measurement is taken in steps of a few lines each, one step a tick, so
// that no tick carries all of it; the hum known before stays in use until it ends. Message
// thread.
#include "tuner/TunerPartial.h"

#include <array>
#include <cstdint>
#include <vector>

namespace veldra
{
struct TunerHum
{
    static constexpr int maxLines = 20;

    double mainsHz = 0.0;                  // 0: no hum known
    int lineCount = 0;
    std::array<int, maxLines> harmonic {};
    std::array<double, maxLines> amplitude {}, phase {};   // at stream position `origin`
    std::uint64_t origin = 0;

    // Reserves for stretches of up to `longest` samples.
    void prepare (int longest);
    // Forgets the hum and any measurement under way.
    void clear() noexcept;
    bool known() const noexcept { return mainsHz > 0.0; }
    // Counts the times the hum known was cleared or replaced: stretches it was taken out of
    // under the same count lost the same lines.
    std::uint64_t changes() const noexcept { return changeCount; }
    // The last measurement ended with no mains line standing out of its quiet (or the quiet
    // was nil): no hum was there. False while one is under way or when none was started.
    bool absent() const noexcept { return none; }
    // The same, and no mains line stood out of the quiet at all (or it was nil): not even hum
    // far under a note that rang there.
    bool lineless() const noexcept { return none && bare; }
    // The mean square of the quiet the last measurement was begun on (0: none).
    double quietPower() const noexcept { return quietLength > 0 ? quietEnergy / quietLength : 0.0; }

    // Starts measuring the hum in x[0 … n), which starts at stream position `start`, at fs (the
    // stretch is copied). Lines of 50 or 60 Hz (±1 %) whose multiples up to 1 kHz (or up to
    // where those found hold all but a hundredth of the stretch's power) stand out of the
    // stretch as steady peaks; the family whose lines hold more power is the hum, when they
    // hold at least a quarter of the stretch's power. A measurement under way is dropped. A
    // `silent` stretch (far under any level a note is read at) is measured as a nil one: no
    // hum is there, and no mains line stood out.
    void begin (const float* x, int n, std::uint64_t start, double fs, bool silent = false);
    bool measuring() const noexcept { return stage != Stage::Idle; }
    // Keeps x[0 … n) (which starts at stream position `start`, at fs) for lookedHoldsHum
    // without measuring any hum in it: a stretch that is no quiet (another string rang there)
    // still shows whether hum stood out before a pluck. The hum known stays; so does a
    // measurement under way, and then nothing is kept (false).
    bool look (const float* x, int n, std::uint64_t start, double fs);
    // Whether the quiet the last measurement was begun on holds a steady line at one of the
    // first three multiples of `mainsHz` (50 or 60; within 0.3 of a bin of it), as the hum of
    // that mains frequency does. Each family is looked at once, its answer kept until the next
    // measurement begins.
    bool quietHoldsFamily (int mainsHz);
    // Whether the stretch `look` kept holds hum: a line at one of the first three multiples of
    // 50 or 60 Hz (within 0.3 of a bin of it) that stands out there and keeps its level within
    // 3 dB and its turn within half a radian of a steady line's through the stretch. Looked at
    // once, the answer kept until the next stretch is kept.
    bool lookedHoldsHum();
    // Measures at most `lines` lines of the measurement under way. When it ends the hum found
    // replaces the one known; without one the known hum stays. True when it ended this step.
    bool step (int lines);

    // Takes the hum out of x[0 … n), which starts at stream position `start`.
    void subtract (float* x, int n, std::uint64_t start, double fs) const noexcept;
    // The same on a path of the caller's choosing (one the processor has): each path gives
    // the same bits.
    void subtract (float* x, int n, std::uint64_t start, double fs, dsp::SimdPath path) const noexcept;

private:
    enum class Stage { Idle, Base, Lines, Amplitudes };
    struct Family { double hz = 0.0; int count = 0; std::array<int, maxLines> k {}; double energy = 0.0; double num = 0.0, den = 0.0; };
    // One line's step; false when the measurement ended with it.
    bool next();
    // Keeps every other sample of x[0 … n) as the quiet (false: too short or too long).
    bool keep (const float* x, int n, std::uint64_t start, double fs);
    bool lineAt (double hz, TunerPartial::Peak& out);
    void nextFamily();
    void endFamilies();

    std::vector<float> quiet;
    int quietLength = 0;
    std::uint64_t quietStart = 0;
    double quietRate = 1.0, quietEnergy = 0.0;
    Stage stage = Stage::Idle;
    bool none = false, bare = false;
    int familyIndex = 0, k = 1;
    std::array<Family, 2> families;   // 50, 60
    Family best;
    std::array<int, maxLines> pendingHarmonic {};
    std::array<double, maxLines> pendingAmplitude {}, pendingPhase {};
    TunerPartial scratch;
    std::array<int, 2> asked {};   // per family (50, 60): 0 not asked, 1 holds, 2 holds none
    int lookedHum = 0;             // the same for lookedHoldsHum
    std::uint64_t changeCount = 0;
};
} // namespace veldra
