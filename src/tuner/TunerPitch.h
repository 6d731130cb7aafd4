#pragma once
// The needle tuner's analysis. Its front end follows the tuner ring (DC removed, low-passed,
// decimated to about 12 kHz) and finds plucks. After a pluck it names nothing until it is sure
// of the string's first partial: a lag search (normalised square difference with parabolic and
// several-period refinement) over the stretch since the pluck proposes a pitch, the spectrum
// checks it is the lowest partial of its series, and two proposals in a row must agree (or one
// with the lag search's pitch). From then on it follows that partial's spectral peak over the
// last 0.3 s (in a young note whose partial beats, it shows where the partial's phase turns over
// the newest short windows, and one that stretch puts sharp of its series, as a hard pluck's or
// a slap's first partial glides down onto it, it reads as it is now over the newest two such
// windows; from half a second on it fits other strings' lines beside the
// partial out, and reads only where its phase turns as the reading says within a cent); the
// note changes only at the next pluck, or when the line followed is lost while a series in no
// whole ratio to it (and none that sounded before the pluck) rings, and in its first half second the needle names nothing
// while the note's readings so far lie on both sides of a boundary between notes. A tone it saw no pluck of is named only once it cannot be mains hum: hum is a
// steady level with lines at exact multiples of 50 or 60 Hz. It also reports the level over the
// last 100 ms, the reported frequency and cents (a median of the last three readings, the newest
// alone in a note's first half second, and on a tick whose settled peak the phase check refused
// the median of that peak and the three readings; smoothed, held 700 ms after the input stops), and a
// steady-tone detector that recognises mains hum. Message thread.
#include "dsp/core/RealFftEngine.h"
#include "dsp/chain/TunerRing.h"
#include "tuner/TunerHum.h"
#include "tuner/TunerLinePencil.h"
#include "tuner/TunerNeedleStream.h"
#include "tuner/TunerPartial.h"
#include "tuner/TunerSeries.h"

#include <array>
#include <complex>
#include <cstdint>
#include <optional>
#include <vector>

namespace veldra
{
struct TunerPitch
{
    // Its partials share its windows: it stays where it was made.
    TunerPitch() = default;
    TunerPitch (const TunerPitch&) = delete;
    TunerPitch& operator= (const TunerPitch&) = delete;

    struct HistoryEntry { std::uint32_t ms; float levelDb; float frequencyHz; };

    static constexpr int maxDecimated = 3072;
    static constexpr int historySize = 256;

    double minFreqHz = 25.0;
    double floorLin = 0.001;
    double analysisRate = 48000.0;
    std::int32_t decimation = 4;
    TunerNeedleStream stream;
    std::vector<float> decimated;      // reserved for maxDecimated: the lag search's stretch
    std::vector<float> stretch;        // reserved for the stream's capacity: the partial's stretch
    // Where the stretch was last loaded from and the stream position it ends at (0: not a
    // loaded stretch).
    std::uint64_t stretchFrom = 0, stretchEnd = 0;
    std::uint64_t stretchHum = 0;      // the hum's change count when the stretch was loaded
    std::uint32_t stretchRestarts = 0; // and the stream's restarts
    double stretchPower = 0.0;         // the loaded stretch's mean square, once loadedPower() has taken it
    bool stretchPowerTaken = true;
    std::vector<float> older;          // the same, half a stretch older, for the phase check
    std::vector<float> before;         // reserved for TunerSeries::longest: the stretch before the pluck
    std::vector<float> pencilIn;       // the loaded stretch less another string's lines, as the pencil fits it
    TunerLinePencil::Samples pencilSamples;   // the low-passed samples the pencil's fits of a tick share
    // Another string's partials measured before the note's pluck (riseAt, earlierHz), once a
    // note: partial k of it at sample t from the newest before the pluck is Re (a z^t); a = 0
    // where none was found.
    struct RingingLine { int k = 0; std::complex<double> a, z; };
    std::array<RingingLine, 4> ringing {};
    int ringingCount = 0;
    std::uint64_t ringingAt = ~0ull;
    double ringingHz = 0.0;
    std::vector<float> nsdf;           // reserved for 1537
    std::vector<double> energy;        // reserved for maxDecimated + 1
    std::vector<double> refine;        // reserved for 768
    double lastRate = 0.0;
    std::vector<float> snapshot;       // the ring unrolled, oldest first (only its newest 100 ms are read)
    std::array<float, 5> recentPitches {};
    int recentCount = 0;
    std::uint32_t lastPitchMs = 0;
    float referenceHz = 440.0f;
    float frequencyHz = 0.0f;          // 0: no pitch
    float readingHz = 0.0f;            // the reading before a young note's unsure readings are hidden (0: none)
    float cents = 0.0f;
    long centsNote = -1;               // the note the cents were last measured from (-1: none yet)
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

    // What the needle is doing with the input.
    enum class Follow { Nothing, Deciding, Locked };
    Follow follow = Follow::Nothing;
    bool pencilLocked = false;         // the note was decided on the pencil's reading and the pencil still reads it
    bool plucked = false;              // the note began at a pluck seen in the stream
    bool followedRead = false;         // one of the note's own readings has been taken since it was decided
    bool quietMeasured = false;        // the quiet before this note's pluck was measured for hum
    bool noteQuietMeasured = false;    // the same before its first edge, where its attack showed two or more
    bool noteBeforeLooked = false;     // the stretch before its first edge, no quiet, was kept to look for hum in
    std::uint64_t seenOnsets = 0;      // the stream's pluck count last acted on
    std::uint32_t seenRestarts = 0;    // the stream's restart count last acted on
    TunerHum hum;                      // mains hum measured in the quiet before a pluck
    std::uint64_t noteStart = 0;       // stream position the note's stretches start from
    std::uint64_t riseAt = 0;          // the pluck the note's lines rose at (0: none, or nothing kept before it)
    double lockedHz = 0.0;             // the partial followed
    double earlierHz = 0.0;            // the partial followed before the note (0: none)
    double lostHz = 0.0;               // the line followed and lost before the note was decided again (0: none)
    int anchor = 1;                    // the series' strongest partial (1: the first itself)
    double anchorHz = 0.0;             // where it lies
    std::array<double, 2> proposals {};   // the last proposals of the note being decided, as the stretch since the pluck reads them
    double lastFirstHz = 0.0;          // the last proposal's first partial as it is now
    int proposalCount = 0;
    int misses = 0;                    // ticks in a row the followed partial was not found
    double youngLowHz = 0.0, youngHighHz = 0.0;   // the lowest and highest readings of the young note (0: none yet)
    bool youngHidden = false;          // the last tick hid the young note's readings (they lie on both sides of a note boundary)
    double refusedHz = 0.0;            // this tick's settled peak its phase check refused; 0: none
    double peakHz = 0.0;               // this tick's peak of the partial followed, its phase unchecked; 0: none
    double jumpHz = 0.0;               // where the partial jumped to, while that is unconfirmed
    int jumpCount = 0;                 // readings in a row that agree on the jump
    std::uint32_t holdMs = 0;          // how long the reading holds since the input stopped; 0: going on
    int humFamily = 0;                 // 50 or 60: the undecided tone may be that mains hum

    // Filters and sizes for a host rate (above 0); clears the readings and the history.
    void setupRate (double rate);

    // One tick's analysis of the ring at `now` (ms). Without a ring write yet there is no pitch
    // and no level.
    void analyse (const dsp::TunerRing& ring, std::uint32_t now);

    // The DC-free level of the snapshot's last 100 ms.
    double level() const;
    int levelSamples() const noexcept;

    // The lags searched for n decimated samples at fs: max(2, ⌊fs / 1600⌋) up to
    // min(⌊n / 2⌋, ⌊fs / minFreqHz⌋).
    struct Lags { int min, max; };
    static Lags lagRange (double fs, int n, double minFreqHz) noexcept;

    // The pitch the lag search finds in the first n samples of `decimated`, if any.
    std::optional<double> lagPitch (int n);
    // Σ x[j]·x[j+τ] for τ = 0 … N − 1 of the first N decimated samples, by FFT.
    void autocorrelate (int n);

private:
    std::optional<double> measure (double sigma);
    // lagHz 0: no lag pitch (or the lag pitch is firstHz); stretchHz: the first partial as the
    // stretch since the pluck reads it (firstHz may be the partial as it is now); settled: the
    // pencil read firstHz alike over the stretch and over it half a period shorter; pencil:
    // firstHz is the pencil's reading.
    struct Proposal { double firstHz; int anchor; double anchorHz; double lagHz; double stretchHz; bool settled = false; bool pencil = false; };
    std::optional<Proposal> propose();
    // The partial's peak near hz, the mains lines beside it fitted out, and with `others` the
    // lines of other strings beside it too (kept for the phase check).
    std::optional<double> partialNear (TunerPartial& on, double hz, bool others = false);
    bool mayBeHum (double hz) const;
    // Whether a first partial at hz is on the series of a tone that sounded before the pluck.
    bool soundedBefore (double hz) const noexcept;
    // The note began less than half a second ago: its pitch may still be settling.
    bool young() const noexcept;
    std::optional<double> levelSlope (std::uint32_t newest, std::uint32_t window) const;
    int mainsLinesNear (double hz, double bin, double* lines, bool beatOnly = false);
    // Adds to lines[found … count) (those found beside the partial) the lines found before
    // that a stretch still reaches back to; returns the new count.
    int keepLinesBeside (int count, int found, double* lines, double bin, int m);
    bool phaseAgrees (double hz);
    // Counts the mains lines lines[0 … count) that did not turn as steady hum between the
    // phase check's stretches (their amplitudes now and back samples before); false where one
    // is thereby found to be no hum.
    bool checkMainsTurn (const double* lines, int count, const std::complex<double>* now, const std::complex<double>* before, int back);
    // Whether the settled partial's phase checks found the mains line at lineHz to be no hum.
    bool noHum (double lineHz) const noexcept;
    // The slot of the mains line at lineHz (within half a hertz) among those checked;
    // mainsChecked where it has none.
    int mainsSlot (double lineHz) const noexcept;
    // Whether the line at `hz` is the one the last phase check measured loss j of (`bin` in hertz).
    bool lineLossNear (int j, double hz, double bin) const noexcept;
    // How fast another string's line near hz fell at the last phase check (nepers a sample);
    // 0 where that check did not see it.
    double lineDecayNear (double hz, double bin) const;
    // A young note's first partial near hz as its phase turns, when its level shows a beat.
    std::optional<double> beatReading (double hz);
    std::optional<double> linePairReading();
    // A young first partial near hz as the pencil parts it from a stronger line beside it;
    // with `settled`, whether the fit over the stretch half a period shorter reads it alike;
    // with `peakless`, the stretch shows no peak at hz, and a stronger line inside its main
    // lobe counts too.
    std::optional<double> pencilReading (double hz, bool* settled = nullptr, bool peakless = false);
    // The loaded stretch into pencilIn, less the partials next to hz of the string followed
    // before the note, where it rang on up to the pluck; whether any was taken out.
    bool loadPencilStretch (double hz);
    // A young note's first partial near hz as it is now, from the turn of its phase over the
    // newest two windows of a few of its periods (with a line at besideHz fitted out; 0: none).
    std::optional<double> glideReading (double hz, double besideHz = 0.0);
    // The waveform's period over the newest samples of the loaded stretch (the lag search), as
    // a frequency.
    std::optional<double> newestPeriod();
    // That reading of the partial on the series of the anchor at anchorAt (its partial k), when
    // the stretch puts it sharp of the series (at stretchHz) and it has fallen onto the series.
    std::optional<double> glidedOnto (double anchorAt, int k, double stretchHz);
    // Whether the second partial, where the stretch shows one near twice firstHz, lies on the
    // series of a first partial at firstHz (a first partial without an anchor).
    bool secondOnSeries (double firstHz);
    // The second partial near twice firstHz, or, where none lies there, one off its series
    // beside it (none: no peak, or only one on the series).
    std::optional<double> secondPartial (double firstHz);
    std::complex<double> windowAmplitude (double hz, int w, int back, bool mains, double besideHz = 0.0);
    double turnReading (double hz, int w, std::complex<double> before, std::complex<double> after) const;
    void startNote (bool atPluck);
    // At the note's first edge (`first`) a stretch before it that is no quiet is looked at
    // for hum instead; a later edge measures none once the first edge's quiet was measured.
    void measureHumBefore (std::uint64_t onset, bool first);
    // The stretch before the note's pluck into `before`, at most n samples; 0: none kept.
    int loadBefore (int n);
    void clearReading() noexcept;
    long noteNumber (double hz) const noexcept;
    void reportPitch (std::optional<double> pitch, bool inputStopped, std::uint32_t now);
    // The reported frequency and cents from the newest readings and, on a tick that holds them,
    // the settled peak its phase check refused (0: none).
    void report (bool newNote, double refusedVote = 0.0);
    void trackTone (double sigma, std::uint32_t now);
    double normalisedDifference (int lag, int n) const;
    int loadStretch (std::uint64_t from, int longest);
    // The loaded stretch's mean square, taken on first asking (most ticks never ask).
    double loadedPower() noexcept;
    void copyStretch (std::uint64_t first, int n, std::vector<float>& out);
    int trackLength (double hz) const;

    // The lag products' transform: on the portable path, without fused multiply-adds, its floats
    // (and so the products and the readings from them) differ in their last bits from the wide
    // paths', which agree with each other.
    dsp::RealFftEngine fft;
    std::vector<float> fftA, fftIn;
    std::vector<double> acf;           // lag products of the current search
    TunerPartial partial, anchorPartial, olderPartial;
    TunerWindows windows;              // the partials' windows, shared: they often read one length
    std::array<double, TunerPartial::maxLines> othersHz {};   // other strings' lines fitted beside the last reading
    std::array<double, TunerPartial::maxLines> othersDecay {};   // and how fast they fall (nepers a sample)
    int othersCount = 0;
    int foundOthers = 0;               // of those, the ones found beside it at that reading (the rest were kept from earlier ones)
    // The level (dB) the other strings' lines lost between the phase check's stretches at the
    // last check, and where they lay.
    std::array<double, TunerPartial::maxLines> lineLossHz {}, lineLoss {};
    std::array<bool, TunerPartial::maxLines> lineLossSteady {};   // whether that loss held within lineLossStepDb of the check before
    int lineLossCount = 0;
    int lineLossSpan = 0;              // samples between the two stretches of that check
    // Other strings' lines found beside the settled partial, each fitted until the stream
    // position after which no stretch reaches back to where it was last found.
    std::array<double, TunerPartial::maxLines> keptHz {};
    std::array<std::uint64_t, TunerPartial::maxLines> keptUntil {};
    std::array<int, TunerPartial::maxLines> keptRun {};   // checks its loss held steady at
    int keptCount = 0;
    // Mains lines the settled partial's phase check fitted, and how many checks in a row each
    // failed to turn as hum does (humChecks or more: no hum, no longer fitted in the note).
    std::array<double, TunerPartial::maxLines> mainsCheckedHz {};
    std::array<int, TunerPartial::maxLines> mainsFailed {};
    int mainsChecked = 0;
    TunerPartial beatPartial;          // the beat reading's windows
    std::vector<float> beatWindow;     // reserved for the stream's capacity
    TunerSeries series;
};
} // namespace veldra
