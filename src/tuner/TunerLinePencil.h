#pragma once
// The lines near a partial over a young note's stretch: the signal turned down to the partial,
// low-passed by a Hann window one period long and sampled four times a period, and fitted with
// a few damped complex exponentials (a matrix pencil of the sample Hankel matrix's strongest
// right singular vectors). A low string's first partial may lie a few hertz from a stronger
// line (a body's or the other lines of an attack) that no window short enough for the attack
// parts from it; as separate poles neither pulls the other. Fixed sizes: nothing allocated.

#include "tuner/TunerHannTurnDown.h"

#include <array>
#include <complex>

namespace veldra
{
struct TunerLinePencil
{
    // Lines fitted (up to mostLines where asked for), the Hankel matrix's columns, and the
    // most samples fitted (the newest).
    static constexpr int lines = 4, mostLines = 5, columns = 12, mostSamples = 64, samplesPerPeriod = 4;

    // The strongest line within `withinCents` of hz, its frequency (0: none, or the stretch too
    // short for the fit).
    struct Fit
    {
        double hz = 0.0;
        double decay = 0.0;        // how fast it falls, nepers a second (negative where it rises)
    };

    // The low-passed samples of the fits of one tick, kept between them: fits of one stretch
    // read the same samples (back from its newest, one step apart) however far back each
    // reaches, and fits near one frequency share one kernel. Each sample is computed as a fit
    // of its own computes it, so a shared fit gives the same bits. Forget them before the
    // samples under any x kept change.
    class Samples
    {
    public:
        void forget() noexcept { sets = next = 0; }

    private:
        friend struct TunerLinePencil;
        struct Set
        {
            const float* x = nullptr;
            int newest = 0, step = 0, have = 0;
            std::array<std::complex<double>, mostSamples> back;   // back[i]: i steps before the newest
            // The signal space of the newest `solved` samples (0: none yet), as a fit of as
            // many samples with more or fewer lines finds it again: the Gram matrix's
            // eigenvalues, rising, and its eigenvectors column by column (`space` false: the
            // solve failed).
            int solved = 0;
            bool space = false;
            std::array<double, columns> squares;
            std::array<std::complex<double>, columns * columns> vectors;
        };
        static constexpr int kept = 6;
        TunerHannTurnDown lowPass;
        std::array<Set, kept> set;
        int sets = 0, next = 0;
        // The set of x's stretch ending at newest, samples step apart back from it (the
        // oldest set kept giving way to a new one).
        Set& of (const float* x, int newest, int step) noexcept;
    };

    // Whether x[from … n) at `rate` holds the samples a fit of `upTo` lines near hz needs,
    // sampled `perPeriod` times a period.
    static bool holds (int from, int n, double rate, double hz, int upTo = lines, int perPeriod = samplesPerPeriod) noexcept;
    // The fit over x[from … n) at `rate` of up to `upTo` lines (1 … mostLines), the partial
    // near hz (the low-pass reaches a period before `from`), sampled `perPeriod` times a period.
    static Fit fit (const float* x, int from, int n, double rate, double hz, double withinCents, int upTo = lines,
                    int perPeriod = samplesPerPeriod) noexcept;
    // The same, its low-passed samples taken from (and left in) `samples`.
    static Fit fit (Samples& samples, const float* x, int from, int n, double rate, double hz, double withinCents,
                    int upTo = lines, int perPeriod = samplesPerPeriod) noexcept;
};
} // namespace veldra
