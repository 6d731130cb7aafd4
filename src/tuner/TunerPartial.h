#pragma once
// One partial measured from a stretch of the needle's stream: the peak of the stretch's
// Hann-windowed spectrum near a first guess. A real, non-negative window times any real
// envelope leaves a lone partial's peak exactly at its frequency, so a decaying string reads
// without bias; the stretch is turned down to the guess once and summed in blocks of 16 with
// its first two moments, so that the spectrum near the guess costs a pass over the blocks.
// Message thread.
#include <complex>
#include <optional>
#include <vector>

namespace veldra
{
struct TunerPartial
{
    static constexpr int momentBlock = 16;

    // Reserves for stretches of up to `longest` samples.
    void prepare (int longest);

    // Takes the stretch x[0 … m) at fs, turned down by hz (a first guess within a bin or two of
    // the frequencies asked for afterwards).
    void load (const float* x, int m, double hz, double fs);

    // |Σ w_n x_n e^(−2πi f n / fs)|² for f within a bin or two of the guess.
    double power (double f) const;

    int length() const noexcept { return m; }
    double bin() const noexcept { return fs / m; }

    struct Peak
    {
        double hz = 0.0;
        double power = 0.0;       // the windowed spectrum's power at the peak
        double flank = 0.0;       // the lower of its powers half a bin either side
    };
    // The spectrum's peak within half a bin of the guess, to a hundredth of a bin; nothing when
    // the largest of five points across that span lies at its edge (the flank of another line).
    std::optional<Peak> peak() const;

    // The stretch's windowed power, Σ (w_n x_n)²: a lone steady sinusoid has 3 |X|² / (m · this)
    // = 1 under the Hann window.
    double windowedEnergy() const noexcept { return energy; }

private:
    struct Moments { double centre; std::complex<double> s0, s1, s2; };
    std::vector<double> window;
    std::vector<Moments> moments;
    double guessHz = 0.0, fs = 1.0, energy = 0.0;
    int m = 0;
};
} // namespace veldra
