#pragma once
// Which note a stretch of the needle's stream holds: the first partial of the harmonic series
// that explains most of its spectrum. Every peak, and a half and a third of the strongest, is a
// candidate; a candidate's series is the peaks at its multiples (a stiff string's upper
// partials run sharp, k·f·√(1 + B k²), so the window for partial k reaches 0.45 k² cents
// higher), and it must have a first partial of its own. The series from twice or three times
// the best one's first partial is taken instead when it explains all but a tenth as much: the
// lower series' own partials between are then a thump or noise, not a string. So a thump or a
// second string under the note is passed over when the note's series is the richer, and a weak
// first partial beside a strong second still names the note, not its octave; while a richer
// series below shows no first partial yet, that series' place is chosen, marked as showing no
// first partial (the needle reads it only where it parts the partial from a stronger line).
// The higher series is taken too, and a lower one holds nothing back, when the lower one has no line of its own but lines of the
// string that rang before and a first partial flatter than a string's can lie under its upper
// partials (a slap's thump under the note beside a second string). A series whose lines above its
// first partial are all but a tenth another's, which has its own first partial and lines of its
// own, is a lone line beside that string (a body's or a thump's), and the other names the note.
// Nor is a lower series whose first partial lies more than a quarter tone sharp of the m-th of
// the higher series' first partial and which holds next to nothing else of its own: that first
// partial is a line under the string, no m-th of its partials, and the higher series names the
// note. Message thread.
#include "dsp/core/RealFftEngine.h"

#include <array>
#include <optional>
#include <vector>

namespace veldra
{
struct TunerSeries
{
    static constexpr int transformSize = 8192;
    static constexpr int longest = transformSize / 2;   // stretches are zero-padded to twice
    static constexpr int maxPeaks = 48;
    static constexpr int maxLoneLines = 3;   // lone lines beside a string taken out of one choice

    struct Peak { double hz, power; };
    std::array<Peak, maxPeaks> peaks {};   // strongest first
    int peakCount = 0;

    // The chosen series: its first partial, its strongest partial (`anchor` its number, 1 when
    // the first is the strongest) and the share of the peaks' power it explains.
    struct Choice
    {
        double firstHz = 0.0;
        int anchor = 1;
        double anchorHz = 0.0;
        double explained = 0.0;
        bool peakless = false;   // a richer series whose first partial shows no peak yet: firstHz is its place
    };

    void prepare();

    // The series chosen in x[0 … n) at fs (the newest `longest` samples when n is larger),
    // its first partial between lowHz and highHz; `hint` (the lag search's pitch) is a
    // candidate too; earlierHz (0: none) is the first partial of the note followed before this
    // one, whose string may still ring. `before` (beforeN samples, null: none) is what the
    // stream held just before the note's pluck: then only lines that rose at the pluck are the
    // note's, each with the power it gained.
    std::optional<Choice> choose (const float* x, int n, double fs, double lowHz, double highHz, std::optional<double> hint, double earlierHz = 0.0,
                                  const float* before = nullptr, int beforeN = 0);

private:
    // The peak power each partial of the series from f gets (0 where none lies), and the
    // index of each partial's peak (−1 where none); partial k at index k − 1.
    struct Match { std::array<double, 12> power {}; std::array<int, 12> peak {}; int count = 0; double sum = 0.0; };
    void findPeaks (int n, double fs, double lowHz);
    // The Hann-windowed power spectrum of x[0 … n) into `out`.
    void powerOf (const float* x, int n, std::vector<double>& out);
    // Gives each peak the power it gained over `beforePower` (of a stretch n0 long), none
    // where it did not rise, and sorts them strongest first again.
    void keepRisen (int n, int n0, double fs);
    Match match (double f, double fs, int n) const;
    // Lists the peaks' indices by frequency, rising, into byHz: match() finds the peaks in a
    // partial's span there. Called whenever the peaks change.
    void listByHz() noexcept;
    // Whether the lower series holds nothing of its own beside the higher one: its first
    // partial lies flatter than a string's can and its other lines are the higher series' or
    // those of the string that rang before (its first partial at earlierHz).
    bool noStringOfItsOwn (double lowerHz, const Match& higher, double earlierHz, double fs, int n) const;
    // Whether `lone` is a line beside the string `string`: its lines above its first partial
    // that are not `string`'s hold under a tenth of what `string`'s own lines above its first
    // partial hold, and `string` has a first partial of its own.
    static bool isStringBesideLoneLine (const Match& string, const Match& lone);
    // Whether the series from lowerHz is the higher series (from m·lowerHz) and a line under it
    // that is no m-th of its partials: the lower first partial lies more than a quarter tone
    // sharp of the higher one's m-th, and the lower series' other lines of its own (none at its
    // multiples of m, where the higher series' partials lie) hold under a hundredth of the
    // higher series' power.
    bool lineUnderString (double lowerHz, int m, const Match& higher, double fs, int n) const;
    static bool contains (const Match& m, int peak);
    static constexpr double flatSlackCents = 20.0;   // the slack the needle decides a note with

    // On the portable path, without fused multiply-adds, the transform's floats differ in their
    // last bits from the wide paths', which agree with each other.
    dsp::RealFftEngine fft;
    std::vector<float> timeIn, spectrum;
    std::vector<double> power, beforePower;
    std::array<int, maxPeaks> byHz {};   // peaks[byHz[0]] the lowest
};
} // namespace veldra
