#pragma once
// The tuner's string detector record: the tuning it follows (a copy of a table row at a
// reference pitch), the string targets and analysed band that follow from it, and the
// per-string display block the tuner face reads. Message thread only.
#include "tuner/TunerTuning.h"

#include "dsp/chain/TunerRing.h"

#include <array>
#include <complex>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace veldra
{
enum class ReadingState : std::uint8_t { None = 0, Doubtful = 1, InRange = 2, FarOff = 3 };

struct StringReading
{
    ReadingState state = ReadingState::None;
    float cents = 0.0f;        // 1200·log2(measured / target)
    float hz = 0.0f;
    float targetHz = 0.0f;
    float spreadCents = 0.0f;
    float levelDb = -200.0f;   // -200: no amplitude
};

struct TunerReading
{
    std::int32_t count = 0;
    std::array<StringReading, 6> records {};
    float windowMs = 0.0f;
    double endSeconds = 0.0;
    std::int32_t onsetNumber = 0;
    bool singleString = false;
};

enum class SeedKind : std::int32_t { None = 0, Strongest = 1, Nearest = 2 };
enum class AnalysisPhase : std::int32_t { Spectrum = 0, Arrange = 1, Fit = 2, Judge = 3, PassEnd = 4 };

struct TunerPeak
{
    double hz = 0.0;
    double amplitude = 0.0;    // interpolated bin magnitude
    bool live = false;         // false once masked as a sidelobe
};

// Where a string's harmonic series starts, and the band it is searched in.
struct StringSeed
{
    SeedKind how = SeedKind::None;
    bool onlySteadyNear = false;   // the nearest peak is explained by hum or a steady tone only
    bool fromOctave = false;       // seeded from its second partial: its first did not show
    double lowHz = 0.0, highHz = 0.0;
    std::int32_t harmonicCount = 0;
};

// One damped partial 2·|A|·e^(−decay·n)·cos(omega·n + arg A) of the signal model.
struct TunerTrack
{
    std::int32_t string = -1;      // −1: a hum partial
    std::int32_t harmonic = 0;
    bool fromNearest = false;
    bool aboveTop = false;
    bool live = false;
    double omega = 0.0;            // radians per decimated sample
    double decay = 0.0;            // per sample
    double re = 0.0, im = 0.0;     // A at the window's first sample
    double omegaPrior = 0.0, priorSigma = 0.0;       // sigma 0: no prior
    double decayPrior = 0.0, decayPriorSigma = 0.0;
    double omegaMin = 0.0, omegaMax = 0.0;
    double omegaVariance = 0.0;    // +inf: not known
};

// Neighbouring tracks fitted together on the bins firstBin … lastBin.
struct TrackGroup
{
    std::int32_t firstTrack = 0, trackCount = 0;
    std::int32_t firstBin = 0, lastBin = 0;
    double energy = 0.0, residual = 0.0, cost = 0.0;
};

// ln(omega_k / k) = a + 0.5·ln(1 + B·k²), with the covariance of (a, B).
struct StringModel
{
    bool ok = false;
    double a = 0.0, B = 0.0, varA = 0.0, covAB = 0.0, varB = 0.0;
};

struct TunerDetector
{
    // Tuning members: a copy of the chosen row.
    const char* tuningId = tunerTunings[0].id;
    const char* tuningName = tunerTunings[0].display;
    std::int32_t stringCount = tunerTunings[0].strings;
    std::array<std::int32_t, 6> notes = tunerTunings[0].midi;
    double referenceHz = 440.0;
    std::array<double, 6> targetHz {};
    std::array<std::int32_t, 6> order {};
    double topHz = 0.0;
    double upperHz = 0.0;
    TunerReading display;

    // The row id and reference last applied by applyTuning (empty id: none yet).
    std::string appliedId;
    int appliedReference = 0;

    // Front end: the input low-passed and decimated to about 2400 Hz, plucks found from the
    // energy above 1 kHz, mains hum measured in the quiet before each pluck.
    struct Biquad { double b0, b1, b2, a1, a2; };
    double inputRate = 48000.0;
    std::int32_t decimation = 20;
    double rate = 2400.0;                   // decimated rate
    std::array<Biquad, 4> lowPass {};
    std::array<std::array<double, 2>, 4> lowPassState {};
    Biquad onsetHighPass {};
    std::array<double, 2> onsetHighPassState {};
    double onsetEnergySum = 0.0;
    std::int32_t decimationPhase = 0;
    double floorAmplitude = 0.001;          // written by the driver
    std::vector<float> ring;                // 16384: decimated sample c at c mod 16384
    std::uint64_t count = 0;
    double onsetEnv1 = 0.0, onsetEnv2 = 0.0, envAlpha = 0.0;
    std::int32_t hop = 24, hopPhase = 0;
    std::uint64_t hopCount = 0;
    std::array<double, 15> envHistory {};   // newest first
    bool onsetSeen = false;
    std::uint64_t onsetPos = 0;
    std::int32_t onsetNumber = 0;
    double level = 0.0, levelAlpha = 0.0, peakLevel = 0.0;
    bool peakValid = false;
    // The level's DC (the same smoothing of the samples themselves). The mean square, DC
    // aside, of the stretch the last hum measurement found quiet and steady (−1: it found
    // none), and that of the stretch before the newest pluck. Once the level is back to the
    // quiet before the pluck the note is gone, and no run starts on a window that holds its
    // end.
    double levelMean = 0.0;
    double measuredQuiet = -1.0, quietLevel = -1.0;
    bool noteGone = false;
    double humHz = 0.0;
    std::uint32_t humMask = 0;              // bit h: hum harmonic h (1 … 20) found
    std::uint64_t lastHumCount = 0;
    std::vector<std::complex<double>> fftBuffer;   // 8192
    std::vector<double> spectrum;                  // 4097
    std::vector<std::complex<double>> twiddle;     // 4096: exp(−2πik/8192)
    bool running = false;                   // a note analysis is under way
    std::int32_t runOnsetNumber = 0;
    std::uint64_t runStart = 0;
    std::int32_t runLength = 0;
    double runSeconds = 0.0;
    double runHumHz = 0.0;
    std::uint32_t runHumMask = 0;
    std::uint64_t lastRunCount = 0;
    std::int32_t ranOnsetNumber = -1;
    std::int64_t settle = 600, rerunInterval = 480;
    std::int32_t minRunLength = 2400;
    double work = 0.0;                      // cost units, only ever increased
    bool ringSynced = false;
    std::uint32_t readPos = 0;
    std::vector<float> scratch;             // 24576

    // Note analysis: three passes (whole window, first half, second half), each a spectrum,
    // string seeds, three fitting sweeps over groups of partials and a judgement per string.
    std::int32_t pass = 0;
    AnalysisPhase phase = AnalysisPhase::Spectrum;
    std::int32_t sweep = 0, groupCursor = 0, stringCursor = 0;
    std::array<bool, 3> passLoud {};
    std::int32_t retries = 0;
    bool retryWanted = false;
    std::array<std::array<double, 6>, 2> passDecay {};
    std::array<double, 6> decayPerSecond {};
    std::array<double, 6> steadyHz {};
    std::array<bool, 6> modelFitted {};
    std::array<TunerReading, 3> banks {};

    std::int32_t windowLength = 0, fftSize = 0;
    double resolutionRadians = 0.0, resolutionCos = 0.0, resolutionSin = 0.0;
    std::vector<std::complex<double>> noteSpectrum;   // 8192
    std::vector<double> noteMagnitude, notePower;     // 4097 each
    double noisePower = 0.0, noiseAmplitude = 0.0, noisePerBin = 0.0;
    double strongestPeak = 0.0;
    std::array<TunerPeak, 1024> peaks {};
    std::int32_t peakCount = 0;
    double peakThreshold = 0.0;
    std::array<double, 128> candidateHz {};
    std::array<bool, 128> candidateSteady {};
    std::int32_t candidateCount = 0;
    std::array<StringSeed, 6> seeds {};
    std::array<std::array<double, 41>, 6> harmonicHz {};
    std::array<TunerTrack, 128> tracks {};
    std::int32_t trackCount = 0;
    std::array<TrackGroup, 128> groups {};
    std::int32_t groupCount = 0;
    std::vector<std::complex<double>> groupSpectrum;  // 512
    std::vector<std::complex<double>> kernels;        // 16384: 8 tracks × 4 arrays × 512 bins
    std::array<std::vector<double>, 2> residuals;     // 1024 each: real and imaginary per bin
    std::array<std::vector<double>, 2> jacobians;     // 32768 each: 1024 rows × 32 columns
    std::array<double, 6> stringAmplitude {};
    double loudestString = 0.0;
    std::array<std::array<double, 41>, 6> harmonicPower {};
    std::array<std::array<bool, 41>, 6> sharedHarmonic {};
    std::array<TunerTrack, 128> trackBackup {};
    std::array<TrackGroup, 128> groupBackup {};

    TunerDetector() { setTuning(); }

    // Filters, constants and buffers for a host rate; clears every run-time member.
    void prepare (double hostRate);
    // Run-time members back to what prepare gives them, without resizing anything.
    void resetRun();
    // Consumes the ring's new samples: decimation, onsets, hum, and the note analysis's slices
    // within a budget of 2,000,000 work units.
    void push (const dsp::TunerRing& input);
    // Mains hum in the stretch before the newest samples: sets humHz and humMask, or leaves
    // them when the stretch is too short, too loud or not steady.
    void measureHum();
    // One slice of the note analysis; nonzero when the run has ended.
    int analyse();

    // Scoring services of the note analysis (TunerScoring.cpp).
    bool nearHumHarmonic (double f, double tolerance) const;
    // Within the resolution of a multiple of 50 or 60 Hz: what hum is taken to be while the
    // front end has measured none, and only for a line that holds its level.
    bool onMainsMultiple (double f, double tolerance) const;
    bool stringTracksAgree (int s, int fundamental) const;
    bool subharmonicSupport (int s, double f, double tolerance) const;
    // Some partial of string s above its first (the track `fundamental`) lies on a peak of the
    // spectrum at or above the peak threshold, within `tolerance` Hz (3 cents at least), that
    // no other string's series explains while holding no partial at the first.
    bool seriesShows (int s, int fundamental, double tolerance) const;
    // Some other string's live partial lies within `reach` Hz of g while f, string s's first
    // partial, lies at no whole multiple of that string's first partial: a peak at g is that
    // string's and no sign of a series on f.
    bool onSeriesNotHolding (int s, double f, double g, double reach) const;
    // A peak at g, taken as partial k of a string, is also partial m of a series on g / m
    // that holds nothing at the string's first partial: both its neighbours on that series
    // show as peaks, and one of them lies on no string's or hum's line, or only on lines of a
    // string whose series is part of that series while the series shows a line of its own;
    // where the neighbour above lies past the band searched for peaks, the one below on no
    // line is enough.
    // The peak is that series' (a string whose first partial has faded under the peaks), no
    // sign of the string.
    bool onUnheldSeries (int k, double g, double tolerance) const;
    // A live peak at or above the peak threshold within `reach` Hz of hz.
    bool peakNear (double hz, double reach) const;
    void fitStringModel (StringModel& out, int s, int skipTrack) const;
    struct FitPoint { double x, y, v; bool used, anchored; };
    static void solveStringModel (StringModel& out, const FitPoint* points, int count);
    std::pair<double, double> estimateStringPitch (int s, int fallback);   // (Hz, spread in cents)
    void trackKernel (int firstBin, int bins, std::complex<double>* pos, std::complex<double>* posD, std::complex<double>* img,
                      std::complex<double>* imgD, double omega, double decay, bool withImage);
    // (Σ w_n z^n, Σ n·w_n z^n) over the Hann window of windowLength samples; zL = z^L.
    std::pair<std::complex<double>, std::complex<double>> hannSums (std::complex<double> z, std::complex<double> zL) const;
    double groupResidual (const TrackGroup& g, int count, const double* params, double* residual, double* jacobian);
    static bool solveCholesky (double* matrix, double* rhs, int n);
    void fitGroup (int g, int iterations, bool evaluateOnly);

    // Phases of a pass (TunerNoteAnalysis.cpp).
    bool makeNoteSpectrum();
    void seedStrings();
    void arrangeTracks();
    void fitNextGroup();
    void endSweeps();
    void judgeString (int a);
    // True when taking string a's partials out of the model leaves clearly more residual.
    bool removalHelps (int a);
    void endRun();
    bool withImage (double omega) const { return 2.0 * omega / resolutionRadians < 80.0; }
    double trackAmplitude (const TunerTrack& t) const;   // at the window's centre
    // The modelled spectrum of track t over group g's bins (held in the first kernel slot).
    const std::complex<double>* trackModel (const TrackGroup& g, const TunerTrack& t);

    // Σ over n < L of the Hann-windowed ring samples from `start` times e^(−2πi·f·n/rate).
    std::complex<double> windowedBin (std::uint64_t start, int length, double f);
    // In-place radix-2 transform of the first m (power of two, ≤ 8192) elements of x.
    void forwardTransform (std::complex<double>* x, int m) const;

    // Recomputes targets, pitch order, topHz and upperHz from notes, stringCount and
    // referenceHz, abandons a running analysis and resets the display block.
    void setTuning();

    // Copies `row` and the reference in and calls setTuning when either differs from what was
    // applied last; a reference of 0 or less plays as 440. True when it applied.
    bool applyTuning (const TunerTuning& row, int reference);
};
} // namespace veldra
