#pragma once
// The needle tuner's analysis: from a snapshot of the tuner ring it finds the input's pitch
// (low-pass, decimation to about 12 kHz, normalised square difference with parabolic and
// several-period refinement), its level over the last 100 ms, the reported frequency and cents
// (a median of the last five readings, smoothed, held 700 ms after the input stops), and a
// steady-tone detector that recognises mains hum at 50 or 60 Hz. Message thread.
#include "dsp/core/RealFftEngine.h"
#include "dsp/chain/TunerRing.h"

#include <array>
#include <complex>
#include <cstdint>
#include <optional>
#include <vector>

namespace veldra
{
struct TunerPitch
{
    struct Biquad { double b0, b1, b2, a1, a2; };
    struct HistoryEntry { std::uint32_t ms; float levelDb; float frequencyHz; };

    static constexpr int maxDecimated = 3072;
    static constexpr int maxLong = 8192;
    static constexpr int historySize = 256;

    double minFreqHz = 25.0;
    double floorLin = 0.001;
    double analysisRate = 48000.0;
    std::int32_t decimation = 4;
    std::array<Biquad, 2> lowPass {};
    std::vector<float> decimated;      // reserved for maxDecimated
    std::vector<float> longStretch;    // reserved for maxLong: the first partial's stretch
    // The low-passed, decimated input followed across ticks, so that the first partial's
    // stretch can reach back further than the snapshot (32768 host samples: 0.34 s at 96 kHz).
    std::vector<float> stream;         // maxLong decimated samples, circular
    int streamFill = 0;                // valid samples in `stream`
    int streamHead = 0;                // next index written
    int streamWarm = 0;                // outputs still dropped while the filters settle
    int streamPhase = 0;               // host samples since the last decimated output
    std::array<double, 4> streamState {};
    std::uint32_t streamConsumed = 0;  // ring total read up to
    std::vector<float> takeBuffer;     // one ring's worth of new samples
    std::vector<float> nsdf;           // reserved for 1537
    std::vector<double> energy;        // reserved for maxDecimated + 1
    std::vector<double> refine;        // reserved for 768
    double lastRate = 0.0;
    std::vector<float> snapshot;       // the ring unrolled, oldest first
    std::array<float, 5> recentPitches {};
    int recentCount = 0;
    std::uint32_t lastPitchMs = 0;
    float referenceHz = 440.0f;
    float frequencyHz = 0.0f;          // 0: no pitch
    float cents = 0.0f;
    std::array<HistoryEntry, historySize> history {};
    int historyCount = 0;
    int historyHead = 0;
    int toneState = 0;                 // 0 quiet or decaying, 1 attack, 2 steady
    std::uint32_t attackMs = 0, quietMs = 0, lastWriteMs = 0;
    float steadyLevelDb = -1000.0f;    // -1000: none
    std::uint32_t dipSinceMs = 0;      // 0: not dipping
    int humHz = 0;
    // Lag products by direct sums instead of the FFT: the plain reference the fast path is
    // checked and timed against.
    bool directSums = false;

    // Filters and sizes for a host rate (above 0); clears the readings and the history.
    void setupRate (double rate);

    // One tick's analysis of the ring at `now` (ms). Without a ring write yet there is no pitch
    // and no level.
    void analyse (const dsp::TunerRing& ring, std::uint32_t now);

    // The pitch of the current snapshot in Hz, if it has one.
    std::optional<double> detectPitch();
    // The DC-free level of the snapshot's last 100 ms.
    double level() const;

    // The lags searched for n decimated samples at fs: max(2, ⌊fs / 1600⌋) up to
    // min(⌊n / 2⌋, ⌊fs / minFreqHz⌋).
    struct Lags { int min, max; };
    static Lags lagRange (double fs, int n, double minFreqHz) noexcept;

    // Σ x[j]·x[j+τ] for τ = 0 … N − 1 of the first N decimated samples, by FFT.
    void autocorrelate (int n);

private:
    void followStream (const dsp::TunerRing& ring);
    void restartStream() noexcept;
    void reportPitch (std::optional<double> pitch, std::uint32_t now);
    void report (bool newNote);
    void trackTone (double sigma, std::uint32_t now);
    double normalisedDifference (int lag, int n) const;
    std::optional<double> firstPartial (double coarseHz, double fs);
    void heterodyne (double hz, double fs);
    double windowedMagnitude (double hz, double fs) const;
    int partialSegment() const;

    dsp::RealFftEngine fft;
    std::vector<float> fftA, fftB, fftIn, fftAcc;
    std::vector<double> acf;           // lag products of the current tick
    std::vector<double> hannWindow;    // over the first partial's segment, the newest samples
    struct Moments { double centre; std::complex<double> s0, s1, s2; };
    static constexpr int momentBlock = 16;
    std::vector<Moments> moments;      // the segment turned down by heterodyneHz, per block
    double heterodyneHz = 0.0;
};

// 0, 50 or 60: the mains family a frequency lies within ±3.5 cents of (harmonics 1 to 4).
int mainsHumOf (double frequencyHz) noexcept;
} // namespace veldra
