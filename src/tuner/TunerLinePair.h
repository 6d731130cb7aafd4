#pragma once
// Two lines near a partial over its newest periods: the signal turned down to the partial,
// sampled once a period, and fitted with two damped complex exponentials (a matrix pencil of
// order two). A partial's first line and a line beside it (the other of a beating pair, or a
// weak line a few hertz off) come out as separate poles, so neither pulls the other's
// frequency as it pulls a window's peak or the turn of a window's phase. Fixed sizes: nothing
// allocated.
#include <cstdint>

namespace veldra
{
struct TunerLinePair
{
    // Periods the fit spans (one sample each, newest last) and the low-pass before it: a Hann
    // window of two periods, whose zeros fall on every other multiple of the partial's
    // frequency, so the string's other partials, and the mirror of the partial itself, hardly
    // pass.
    static constexpr int periods = 12, samples = periods + 1, lowPassPeriods = 2;

    // The stronger line's frequency, and what the two lines leave of the sampled signal
    // relative to it (0: two lines explain it wholly; 1: nothing). Zero frequency when the
    // stretch is too short.
    // With it, the weaker line (zero frequency where one line explains the periods), its
    // amplitude relative to the stronger at the newest sample and how fast it falls.
    struct Fit
    {
        double hz = 0.0;
        double residual = 1.0;
        double besideHz = 0.0;
        double besideRatio = 0.0;
        // The weaker line's fall, nepers a sample of the stretch (negative where it rises).
        double besideDecay = 0.0;
    };

    // The samples needed for a fit at hz (a stretch at `rate`).
    static int needed (double hz, double rate) noexcept;
    // The fit over the newest samples of x[0..n) at `rate`, the partial near hz.
    static Fit fit (const float* x, int n, double rate, double hz) noexcept;
};
} // namespace veldra
