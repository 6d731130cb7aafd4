#pragma once
// One partial measured from a stretch of the needle's stream: the peak of the stretch's
// Hann-windowed spectrum near a first guess. A real, non-negative window times any real
// envelope leaves a lone partial's peak exactly at its frequency, so a decaying string reads
// without bias; the stretch is turned down to the guess once and summed in blocks of 16 with
// its first two moments, so that the spectrum near the guess costs a pass over the blocks.
// Lines of known frequency a bin or two beside the partial (mains hum, steady; another
// string's partial, falling at a rate of its own) spill into its main lobe and pull its peak;
// they can be fitted jointly with it and taken out of the spectrum the peak is read on.
// Message thread.
#include "dsp/core/SimdPath.h"

#include <array>
#include <complex>
#include <cstdint>
#include <optional>
#include <vector>

namespace veldra
{
// Hann windows by the stretch's length for partials that share them; the four lengths last
// asked for are kept.
struct TunerWindows
{
    // Reserves for stretches of up to `longest` samples.
    void prepare (int longest);
    // w_n = ½ − ½ cos(2πn / length), n in [0, length).
    const double* of (int length);

private:
    static constexpr int slots = 4;
    std::array<std::vector<double>, slots> window;
    std::array<std::uint64_t, slots> used {};   // when each was last asked for
    std::uint64_t asked = 0;
};

struct TunerPartial
{
    static constexpr int momentBlock = 16;

    // Reserves for stretches of up to `longest` samples.
    void prepare (int longest);
    // Reads each length's window from `windows` (prepared for stretches as long, and kept
    // while this partial loads stretches) instead of computing and keeping its own: partials
    // that read one length compute its window once between them.
    void shareWindows (TunerWindows* windows) noexcept { shared = windows; }

    // Takes the stretch x[0 … m) at fs, turned down by hz (a first guess within a bin or two of
    // the frequencies asked for afterwards).
    void load (const float* x, int m, double hz, double fs) { load (x, m, hz, fs, dsp::simdPath()); }
    // The same with the blocks' sums on a path of the caller's choosing (one the processor
    // has): each path gives the same bits.
    void load (const float* x, int m, double hz, double fs, dsp::SimdPath path);

    // Σ w_n x_n e^(−2πi f n / fs) for f within a bin or two of the guess, and its power. The
    // sum over the blocks runs on the widest path the processor has (four lanes, one for every
    // fourth block, on either), giving the same bits on each.
    std::complex<double> value (double f) const;
    // The same on a path of the caller's choosing (one the processor has).
    std::complex<double> value (double f, dsp::SimdPath path) const;
    double power (double f) const { return std::norm (value (f)); }

    // What a unit line e^(2πi g n / fs) adds to value (g − d): Σ w_n e^(2πi d n / fs); with
    // `decay`, what the line e^(−decay·n) e^(2πi g n / fs) adds, its amplitude falling by
    // `decay` nepers a sample (rising where it is negative).
    std::complex<double> kernel (double d, double decay = 0.0) const;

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

    // At most this many lines are fitted beside the partial.
    static constexpr int maxLines = 6;
    // The peak with the lines at lineHz[0 … count) fitted jointly with the partial and taken
    // out: each round solves the line and partial amplitudes at the partial's last frequency
    // and reads the peak of what the lines leave. Lines within 0.6 bin of the partial cannot
    // be parted from it and are not fitted. The same as peak() without lines. With lineDecay,
    // line i is fitted as one whose amplitude falls by lineDecay[i] nepers a sample; without,
    // every line is steady.
    std::optional<Peak> peakBeside (const double* lineHz, int count, const double* lineDecay = nullptr) const;
    // Lines 2 to 6 bins either side of the partial at hz whose spectral peaks lie within 20 dB
    // of its `power`: another string's partials, whose main lobes' flanks reach the partial's
    // and pull its peak. The strongest of them, at most up to maxLines, are added to
    // lineHz[count …), none within 0.6 bin of a line already there; returns the new count.
    int linesBeside (double hz, double power, double* lineHz, int count) const;
    // The partial's complex amplitude at hz (its phase at the stretch's first sample), with the
    // lines fitted jointly with it; when lineAmplitude is given, each line's amplitude lands in
    // it (0 for a line too near the partial to be fitted).
    // Each line's amplitude is at the stretch's first sample, as the partial's is.
    std::complex<double> amplitudeBeside (double hz, const double* lineHz, int count, std::complex<double>* lineAmplitude = nullptr,
                                          const double* lineDecay = nullptr) const;

    // The stretch's windowed power, Σ (w_n x_n)²: a lone steady sinusoid has 3 |X|² / (m · this)
    // = 1 under the Hann window.
    double windowedEnergy() const noexcept { return energy; }

private:
    // The lines fitted with the partial: which of the lines asked for (their indices, in
    // order) and the amplitudes solved, the partial's first and then each fitted line's.
    struct Fitted
    {
        std::array<int, maxLines> line {};
        std::array<std::complex<double>, maxLines + 1> amplitude {};
    };
    // Fits the lines at lineHz[0 … count) that can be parted from the partial at hz jointly with
    // it, solved at the lines and hz; returns how many were fitted (0 also when the system is
    // singular).
    int fitLines (double hz, const double* lineHz, const double* lineDecay, int count, Fitted& fitted) const;
    template <typename Power>
    std::optional<Peak> peakOf (double centre, Power&& powerAt) const;

    // Each block's centre and its three sums about it (real and imaginary parts of s0, s1, s2),
    // field by field, so that four consecutive blocks' fields load as one vector.
    struct Moments
    {
        std::vector<double> centre, s0r, s0i, s1r, s1i, s2r, s2i;
        void reserve (std::size_t n);
        void resize (std::size_t n);
        std::size_t size() const noexcept { return centre.size(); }
        void set (std::size_t b, double c, std::complex<double> s0, std::complex<double> s1, std::complex<double> s2) noexcept;
    };
    std::vector<double> window;
    TunerWindows* shared = nullptr;
    Moments moments;
    double guessHz = 0.0, fs = 1.0, energy = 0.0;
    int m = 0;
    int wholeBlocks = 0;   // moments of whole blocks; a shorter last one may follow
};
} // namespace veldra
