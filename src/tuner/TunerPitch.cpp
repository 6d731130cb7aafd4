#include "tuner/TunerPitch.h"

#include "tuner/TunerLinePair.h"
#include "tuner/TunerLinePencil.h"
#include "tuner/TunerReserve.h"
#include "tuner/TunerTake.h"
#include "tuner/TunerTuning.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <utility>

namespace veldra
{
namespace
{
    constexpr int fftSize = 8192;   // ≥ 2 × maxDecimated: lag products without wrap-around

    // Halves away from zero.
    long roundHalfAway (double x) noexcept { return std::lround (x); }

    double centsBetween (double a, double b) noexcept { return 1200.0 * std::log2 (a / b); }

    // A note is decided on the stretch since its pluck once there are decideSeconds of it. The
    // attack stays in: left out, the first proposals start later and agree later.
    constexpr double decideSeconds = 0.05;
    // The stretch before a pluck ends this long before it: the onset is found a block or two
    // into the attack.
    constexpr double riseGuardSeconds = 0.02;

    // A first partial followed with an anchor must lie on the anchor's series within
    // anchorCents once the note settles; from one reading to the next it may move stepCents (a
    // settling string moves under a cent a tick; a jump is a beat handing the line to a
    // neighbour). A proposal's first partial, and a young note's, may lie decideCents off its
    // anchor's series.
    constexpr double anchorCents = 8.0, stepCents = 4.0, decideCents = 20.0;
    // Two proposals in a row within agreeCents of each other, as the stretch since the pluck
    // reads them or as they are now (the same note, however its pitch still bends in the
    // attack), or one whose first partial the lag search's pitch, a reading of its own from
    // the waveform's period, agrees with, decide it; a followed
    // partial's phase must turn as its frequency says within youngPhaseCents in the note's
    // first half second, settledPhaseCents (the needle's accuracy from then on) after it.
    constexpr double agreeCents = 12.0, youngPhaseCents = 3.0, settledPhaseCents = 1.0;
    // Another string's line fitted beside a settled partial loses, between the two stretches
    // of the phase check, what it lost at the last check (a tick before) within lineLossStepDb.
    // A line whose loss held so at keepRuns checks (a third of a second of ticks), a ringing
    // string's, stays fitted after it falls out of the lines found, and its loss is checked
    // while it holds keptLineShare of the partial's amplitude in either stretch.
    constexpr double lineLossStepDb = 0.5, keptLineShare = 0.1;
    constexpr int keepRuns = 10;
    // A mains line fitted beside a settled partial is hum only where, between the phase
    // check's two stretches, it keeps its level within humStepDb and its phase turns as its
    // exact frequency says within humTurnRadians; one that fails humChecks checks in a row is
    // no hum, and is no longer fitted in the note.
    constexpr double humStepDb = 3.0, humTurnRadians = 0.5;
    constexpr int humChecks = 3;
    // A partial that beats (two lines within a bin of each other) is read in a young note from
    // its phase over three windows back to back, each beatSeconds or beatPeriods of it long,
    // while the note is younger than beatUntil: when its level falls beatBendDb or more faster
    // into the newest window than into the middle one. A phase reading more than beatCents from
    // the peak is not the partial's.
    constexpr double beatSeconds = 0.06, beatPeriods = 6.0, beatUntil = 0.4, beatBendDb = 1.5, beatCents = 30.0;
    // Two lines fitted over a young partial's newest periods read it where they leave under
    // this of the periods' signal (relative amplitude).
    constexpr double linePairResidual = 0.25;
    // A line fitted beside it at this of its amplitude or more, nearer than the fit parts
    // lines, is its twin: they beat.
    constexpr double linePairTwin = 0.1;
    // The pencil's span starts this many of the partial's periods after the pluck (a low
    // string's transient and steepest glide last some periods of it, not a fixed time: a higher
    // string's fit starts sooner and reads it a tick or two earlier), and its partial lies
    // within this of the stretch's peak; a stronger line pulls the peak within this many bins
    // of it (its main lobe's flank; further off, only its sidelobes reach the peak, 31 dB and
    // more under it).
    constexpr double pencilFromPeriods = 3.0, pencilCents = 100.0, pencilBins = 2.5;
    // A pencil reading is read again over its stretch less the newest pencilAgainPeriods of
    // the partial (two of the fit's four samples a period). A fit whose lines have not parted
    // yet moves by tens of cents over that much already, one that has parted them reads
    // alike; and the second fit, which needs as many samples as the first, can be made a
    // tick sooner on a low string than with a whole period left out.
    constexpr double pencilAgainPeriods = 0.5;
    // Where a young stretch's fits at four and five samples a period disagree, the median of
    // those and its fits at three and six a period stands for the partial where it lies within
    // scatterCents of the two's mean: their samplings then scatter about one line.
    constexpr double scatterCents = 6.0;
    constexpr double twoPi = 6.283185307179586476925286766559;
    // Lines of the hum measured a tick: the measurement (up to some forty lines over 0.7 s of
    // stream) spreads over a few ticks instead of weighing on the pluck's.
    constexpr int humLinesPerTick = 4;

    // Partial k of a stiff string lies k·f·√(1 + B k²)/√(1 + B) from the first, f: up to
    // 0.45 k² cents sharp of k·f for any string a tuner meets (B up to 1e-3).
    bool onSeries (double first, double partialHz, int k, double slackCents) noexcept
    {
        const double stretched = centsBetween (partialHz, k * first);
        return stretched >= -slackCents && stretched <= 0.45 * k * k + slackCents;
    }

    // Whether a and b stand in a whole ratio (up to 12, a series' partials) within
    // decideCents and a stiff string's stretch of that partial.
    bool wholeRatio (double a, double b) noexcept
    {
        const double lo = std::min (a, b), hi = std::max (a, b);
        const int k = (int) std::lround (hi / lo);
        return k >= 1 && k <= 12 && onSeries (lo, hi, k, decideCents);
    }

    // A tone within 0.5 % (8.6 cents) of a multiple of 50 or 60 Hz lies where mains hum can:
    // 0, 50 or 60.
    int mainsFamilyOf (double hz) noexcept
    {
        for (int base : { 50, 60 })
        {
            const double k = std::round (hz / base);
            if (k >= 1.0 && k <= 8.0 && std::abs (hz - k * base) <= 0.005 * k * base)
                return base;
        }
        return 0;
    }
} // namespace

void TunerPitch::setupRate (double rate)
{
    analysisRate = std::max (rate, 8000.0);
    decimation = (std::int32_t) std::max (1L, roundHalfAway (analysisRate / 12000.0));
    stream.prepare (rate);
    reserveTouched (decimated, maxDecimated);
    reserveTouched (stretch, TunerNeedleStream::capacity);
    reserveTouched (older, TunerNeedleStream::capacity);
    reserveTouched (before, TunerSeries::longest);
    reserveTouched (pencilIn, TunerNeedleStream::capacity);
    partial.prepare (TunerNeedleStream::capacity);
    anchorPartial.prepare (TunerNeedleStream::capacity);
    olderPartial.prepare (TunerNeedleStream::capacity);
    beatPartial.prepare (TunerNeedleStream::capacity);
    windows.prepare (TunerNeedleStream::capacity);
    for (auto* p : { &partial, &anchorPartial, &olderPartial, &beatPartial })
        p->shareWindows (&windows);
    reserveTouched (beatWindow, TunerNeedleStream::capacity);
    hum.prepare (TunerNeedleStream::capacity);
    series.prepare();
    reserveTouched (nsdf, 1537);
    reserveTouched (energy, maxDecimated + 1);
    reserveTouched (refine, 768);
    snapshot.assign (dsp::TunerRing::size, 0.0f);
    if (fft.size() != fftSize)
    {
        fft.setup (fftSize);
        fftA.assign (fftSize, 0.0f);
        fftIn.assign (fftSize, 0.0f);
        acf.assign (maxDecimated, 0.0);
    }
    lastRate = rate;
    recentCount = 0;
    frequencyHz = 0.0f;
    cents = 0.0f;
    centsNote = -1;
    historyCount = 0;
    toneState = 0;
    humHz = 0;
    follow = Follow::Nothing;
    seenOnsets = 0;
    seenRestarts = stream.restarts;
    hum.clear();
    ringingAt = ~0ull;
    holdMs = 0;
    proposalCount = 0;
    misses = 0;
}

void TunerPitch::analyse (const dsp::TunerRing& ring, std::uint32_t now)
{
    std::optional<double> pitch;
    std::optional<double> sigma;
    bool stopped = true;
    refusedHz = 0.0;
    peakHz = 0.0;
    if (lastRate > 0.0 && ring.sequence.load (std::memory_order_acquire) != 0)
    {
        stream.setFloor (floorLin);
        stream.follow (ring);
        // Only the newest 100 ms the level is taken over.
        const auto newest = (std::uint32_t) levelSamples();
        newestOfRing (ring, snapshot.data() + (dsp::TunerRing::size - newest), newest);
        sigma = level();
        if (decimation <= 128)
        {
            // The input has stopped when the stream's last 100 ms are under the floor; it was
            // stopped (a string muted, rather than faded under the floor) when they lie 12 dB or
            // more under the 100 ms before.
            const int n = (int) roundHalfAway (0.1 * stream.rate);
            auto squares = [this, n] (int back) {
                double e = 0.0;
                for (int j = back; j < back + n && j < stream.availableSince (0); ++j)
                {
                    const double x = stream.at (stream.count - 1 - (std::uint64_t) j);
                    e += x * x;
                }
                return e;
            };
            const double recent = squares (0);
            stopped = stream.availableSince (0) < n || floorLin * floorLin * n > recent;
            if (stopped && holdMs == 0)
                holdMs = 16.0 * recent <= squares (n) ? 700 : 40;
            if (! stopped)
            {
                holdMs = 0;
                pitch = measure (*sigma);
                if (! pitch)
                    pitch = linePairReading();
            }
        }
    }
    // Readings a young note hid (they lay on both sides of a note boundary) named no note,
    // and once the note is half a second old neither the hold of a tick without a reading nor
    // the median of three shows them: its settled readings start afresh.
    if (youngHidden && ! young())
        recentCount = 0;
    reportPitch (pitch, stopped, now);
    if (sigma)
        trackTone (*sigma, now);
    else
        humHz = 0;
    // A young note shows its newest reading alone, and a partial that beats or glides moves it
    // by as much as its readings have spread so far: while they lie on both sides of a boundary
    // between notes the tuner cannot yet say which note the string is, and the needle names
    // none. The tone's history and the strobe go on with the reading itself.
    readingHz = frequencyHz;
    youngHidden = young() && youngLowHz > 0.0 && noteNumber (youngLowHz) != noteNumber (youngHighHz);
    if (youngHidden)
        frequencyHz = 0.0f;
}

void TunerPitch::startNote (bool atPluck)
{
    // The note followed until now may ring on beside the new one (another string); a pluck
    // seen again while the new one is still being decided (its attack's second edge) leaves
    // the note followed before it as it was.
    const bool again = follow == Follow::Deciding;
    if (! again)
        earlierHz = follow == Follow::Locked ? lockedHz : 0.0;
    follow = Follow::Deciding;
    plucked = atPluck;
    followedRead = false;
    lostHz = 0.0;
    proposalCount = 0;
    misses = 0;
    humFamily = 0;
    quietMeasured = false;
    // A pluck seen again while the note is decided (its attack's second edge) leaves the
    // quiet measured before the first edge the note's: the stretch before the second edge
    // holds the first one and is no quiet to measure.
    if (! again)
        noteQuietMeasured = noteBeforeLooked = false;
    const std::uint64_t oldest = stream.oldest();
    noteStart = atPluck ? std::max (stream.onsetAt, oldest) : oldest;
    // Whatever rang before the note's first pluck is another string's, or this one's before
    // it was plucked again: the note's lines are those that rose at that pluck.
    if (! again)
        riseAt = atPluck ? noteStart : 0;
    if (atPluck)
        measureHumBefore (noteStart, ! again);
    clearReading();
}

void TunerPitch::measureHumBefore (std::uint64_t onset, bool first)
{
    // The quiet before the pluck, up to 20 ms before it: at least 0.4 s of it, its level
    // steady (its halves' energies within 1.5 dB of each other). A later edge of the note's
    // attack leaves the quiet measured before its first edge the note's: the stretch before
    // the later edge holds the first (a slight one keeps its level within 1.5 dB), and its
    // measurement would start over on a quiet that holds part of the note.
    if (! first && noteQuietMeasured)
        return;
    const std::uint64_t oldest = stream.oldest();
    const auto guard = (std::uint64_t) roundHalfAway (0.02 * stream.rate);
    if (onset < oldest + guard)
        return;
    const std::uint64_t end = onset - guard;
    const int n = (int) (end - oldest);
    if (n < (int) roundHalfAway (0.4 * stream.rate))
        return;
    // The loaded stretch's power stays what it was after the quiet takes its place.
    loadedPower();
    stretch.resize ((std::size_t) n);
    stretchEnd = 0;
    double older = 0.0, newer = 0.0;
    for (int j = 0; j < n; ++j)
    {
        const float x = stream.at (oldest + (std::uint64_t) j);
        stretch[(std::size_t) j] = x;
        (j < n / 2 ? older : newer) += (double) x * x;
    }
    // A nil quiet is measured too: it says there is no hum. So is one whose level lies 60 dB
    // or more under the level floor however it moves (the high-pass settling after a step of
    // DC, dither): no pluck rose there, and whatever hum it holds lies 60 dB under any note
    // the needle reads.
    const bool nil = older <= 0.0 && newer <= 0.0;
    const bool silent = older + newer <= n * (1e-6 * floorLin * floorLin);
    if (! nil && ! silent && (older <= 0.0 || newer <= 0.0 || std::abs (10.0 * std::log10 (newer / older)) > 1.5))
    {
        // No quiet: another string rang before the note's first edge. Whether hum stood out
        // there is looked at on this tick, which proposes nothing yet, rather than on a
        // proposal's.
        if (first)
        {
            noteBeforeLooked = hum.look (stretch.data(), n, oldest, stream.rate);
            if (noteBeforeLooked)
                hum.lookedHoldsHum();
        }
        return;
    }
    hum.begin (stretch.data(), n, oldest, stream.rate, silent);
    quietMeasured = noteQuietMeasured = true;
}

void TunerPitch::clearReading() noexcept
{
    recentCount = 0;
    youngLowHz = youngHighHz = 0.0;
    youngHidden = false;
    lineLossCount = 0;
    keptCount = 0;
    mainsChecked = 0;
    frequencyHz = 0.0f;
}

std::optional<double> TunerPitch::measure (double)
{
    // A pluck: the note is decided afresh and nothing is named meanwhile. A restarted stream
    // counts its plucks and its positions from zero again.
    if (stream.restarts != seenRestarts)
    {
        seenRestarts = stream.restarts;
        seenOnsets = 0;
        hum.clear();
        ringingAt = ~0ull;
        follow = Follow::Nothing;
    }
    if (stream.onsetNumber != seenOnsets)
    {
        seenOnsets = stream.onsetNumber;
        startNote (true);
    }
    if (follow == Follow::Nothing)
        startNote (false);
    // The hum before the pluck is measured a few lines a tick.
    hum.step (humLinesPerTick);

    if (follow == Follow::Deciding)
    {
        const auto p = propose();
        if (! p)
            return {};
        // Decided again after the line followed was lost: neither that line's series nor one
        // that sounded before the pluck.
        if (lostHz > 0.0 && (wholeRatio (p->firstHz, lostHz) || soundedBefore (p->firstHz)))
            return {};
        const bool agrees = (proposalCount > 0
                             && (std::abs (centsBetween (p->stretchHz, proposals[(std::size_t) ((proposalCount - 1) % 2)])) <= agreeCents
                                 || std::abs (centsBetween (p->firstHz, lastFirstHz)) <= agreeCents))
                            || (p->lagHz > 0.0 && std::abs (centsBetween (p->firstHz, p->lagHz)) <= agreeCents) || p->settled;
        proposals[(std::size_t) (proposalCount % 2)] = p->stretchHz;
        lastFirstHz = p->firstHz;
        ++proposalCount;
        // A tone whose pluck was not seen may be mains hum until its level falls.
        humFamily = ! plucked && mayBeHum (p->firstHz) ? mainsFamilyOf (p->firstHz) : 0;
        if (! agrees || humFamily != 0)
            return {};
        follow = Follow::Locked;
        lockedHz = p->firstHz;
        pencilLocked = p->pencil;
        anchor = p->anchor;
        anchorHz = p->anchorHz;
        misses = 0;
        return lockedHz;
    }

    // Locked: the partial's peak over the newest stretch, checked against the anchor. Lost,
    // it names nothing; the note changes only at the next pluck. Lost for 0.2 s, the series is
    // read again: the same note's first partial (within a semitone) is followed from there.
    // A series whose first partial stands in no whole ratio to the one followed cannot hold
    // it: every series the string's own lines give has its first partial at the followed one
    // or a whole multiple or part of it. What was followed was then a line that was never the
    // string's first partial (a body's or a thump's, gone now), and the note is decided again
    // on the stretch since the pluck, as a tone whose pluck was not seen. (A series a whole
    // ratio away may be the same string read an octave or a twelfth off, and the note is held.)
    // A series that sounded before the pluck, the string followed before it or the hum
    // measured in the quiet before it, is not the string plucked, and is not decided on.
    if (misses >= 6)
    {
        misses = 0;
        if (const auto p = propose(); p && std::abs (centsBetween (p->firstHz, lockedHz)) <= 100.0)
        {
            lockedHz = p->firstHz;
            anchor = p->anchor;
            anchorHz = p->anchorHz;
        }
        else if (p && ! wholeRatio (p->firstHz, lockedHz) && ! soundedBefore (p->firstHz))
        {
            follow = Follow::Deciding;
            plucked = false;
            lostHz = lockedHz;
            followedRead = false;
            proposalCount = 0;
            proposals[0] = p->stretchHz;
            lastFirstHz = p->firstHz;
            ++proposalCount;
            clearReading();
        }
        return {};
    }
    loadStretch (noteStart, trackLength (lockedHz));
    // A settled note's partial may ring beside another string's, whose lobe pulls its peak:
    // those lines are fitted out of its reading and of its phase check.
    auto f = partialNear (partial, lockedHz, ! young());
    // A note decided on the pencil's reading is read by the pencil while it is young and the
    // pencil still parts its partial from a stronger line beside it: the stretch's peak, which
    // that line pulls, would take ticks to close in on where the pencil put the partial, and
    // a reading decided early may lie a few cents off where the lines settle as the fit grows.
    if (pencilLocked && young() && anchor <= 1)
    {
        if (const auto pen = pencilReading (f.value_or (lockedHz)); pen && noteNumber (*pen) == noteNumber (lockedHz))
        {
            misses = 0;
            jumpCount = 0;
            lockedHz = *pen;
            peakHz = f.value_or (0.0);
            return *pen;
        }
    }
    // Where the pencil parts nothing any more, the partial's own peak is followed from where
    // the pencil put it: a reading of another kind, so a jump between the two is no beat
    // handing the line to a neighbour and needs no readings in a row to confirm it.
    const bool leftPencil = std::exchange (pencilLocked, false);
    const auto stretchReading = f;
    peakHz = f.value_or (0.0);
    // A young partial that beats shows where its phase turns, which stands in for the phase
    // check; the peak still keeps the partial on its series and is followed. Where the stretch
    // back to the pluck shows no peak (the attack's lines, parting or gliding, split it), a
    // beat read where the partial was followed stands for the peak too.
    std::optional<double> beat;
    if (stream.count - noteStart < (std::uint64_t) roundHalfAway (beatUntil * stream.rate))
    {
        if (f)
            beat = beatReading (*f);
        else if ((beat = beatReading (lockedHz)))
            f = beat;
    }
    // A peak refused only by its phase (a beat turning the two stretches' phases apart) still
    // lies where the partial is.
    std::optional<double> refused;
    if (f && ! beat && ! phaseAgrees (*f))
        refused = std::exchange (f, std::nullopt);
    refusedHz = refused && ! young() ? *refused : 0.0;
    std::optional<double> a;
    if (anchor > 1)
        a = partialNear (anchorPartial, anchorHz);
    if (a)
    {
        // The anchor is the stronger line and keeps the first partial's search on its series:
        // within anchorCents once the note settles, and in a young note within the decideCents
        // it was decided with. A young first partial may still glide sharp of the series its
        // stronger partials already hold (its stretch reaches back to the pluck and weighs the
        // attack), and refused for it the needle would show nothing until the note settled.
        // Where the stretch puts it sharp beyond that slack, a young partial may have fallen
        // onto the series since the stretch's older part: then it is read as it is now, which
        // stands in for the stretch's reading, its phase check and its beat reading. (A stretch
        // reading on the series that fails its phase check is a beat or a line beside it, not a
        // glide, and is refused as before.)
        anchorHz = *a;
        const double slack = young() ? decideCents : anchorCents;
        if (young() && stretchReading && ! onSeries (*stretchReading, *a, anchor, decideCents))
            if (const auto g = glidedOnto (*a, anchor, *stretchReading))
                f = beat = g;
        // A first partial in its attack whose peak the stretch puts off the series, or shows
        // none of (two lines beating inside its main lobe split it), is read by the waveform's
        // period over the newest samples where that lies on the series within the same slack:
        // a reading of its own that the whole series sets, which a pair inside the first
        // partial's lobe neither splits nor pulls as it pulls that lobe's peak. (Past the
        // attack, from beatUntil, the note's own readings follow it as before: a partial still
        // beating there read by its period kept the strobe running on a fingered G#2 at
        // −40 dBFS, its fundamental up to 9 cents off, where the needle had let it go.)
        if (stream.count - noteStart < (std::uint64_t) roundHalfAway (beatUntil * stream.rate) && (! f || ! onSeries (*f, *a, anchor, slack)))
            if (const auto period = newestPeriod(); period && onSeries (*period, *a, anchor, slack))
                f = beat = period;
        if (! f || ! onSeries (*f, *a, anchor, slack))
        {
            // Lost, a settled note's search stays where the partial was last read, and the next
            // reading's jump is measured from there. The anchor's series puts the first partial
            // anchor times under the anchor, which on a stiff string lies sharp of it (partial k
            // rings up to 0.45 k² cents sharp of k times the first): a place the partial never
            // was, from which its next readings would wait as a jump, and a partial refused every
            // few ticks would show nothing. A young note, whose first partial may still glide
            // onto its series, moves the search to the series' place; a peak its phase refused,
            // lying on the series, stays where the partial is, so the next reading's jump is
            // measured from there. (Once settled, a refused peak may be one a line beside the
            // partial pulls, and the search leaves it.)
            ++misses;
            if (young())
                lockedHz = refused && onSeries (*refused, *a, anchor, slack) ? *refused : *a / anchor;
            jumpCount = 0;
            return {};
        }
    }
    else if (! f)
    {
        ++misses;
        return {};
    }
    // A jump of more than stepCents since the last reading (a beat handing the line to a
    // neighbour) names nothing until three readings in a row agree within 1.5 cents on where
    // it went. A young note, whose pitch still bends, may move twice as far, and two readings
    // within 3 cents of each other confirm its jump.
    if (! leftPencil && std::abs (centsBetween (*f, lockedHz)) > (young() ? 2.0 : 1.0) * stepCents)
    {
        jumpCount = jumpCount > 0 && std::abs (centsBetween (*f, jumpHz)) <= (young() ? 3.0 : 1.5) ? jumpCount + 1 : 1;
        jumpHz = *f;
        if (jumpCount < (young() ? 2 : 3))
            return {};
    }
    jumpCount = 0;
    misses = 0;
    lockedHz = *f;
    followedRead = true;
    return beat ? *beat : lockedHz;
}

std::optional<double> TunerPitch::linePairReading()
{
    // A note in its attack whose reading is refused (its peak off the series, a jump two
    // readings have not yet confirmed, or no peak where the attack's lines split it) may still
    // show its partial as two lines fitted over its newest periods read it: the stronger line,
    // where the pair explains those periods within linePairResidual, lies where the partial is
    // (below), and on the anchor's series. A line beside the partial (the other of a beating
    // pair, or a weak line a few hertz off) is a pole of its own there and does not pull the
    // reading as it pulls a window's peak or phase; a lone line reads as itself. The reading is
    // shown and nothing else changes: the partial is followed from where it was, and its next
    // peak is measured against that. It stands in for the attack's readings: from beatUntil
    // on the note's own readings, checked against its phase, follow it as it settles. A low
    // string's attack outlasts beatUntil: its twelve periods reach past it (0.39 s at 31 Hz),
    // and a first partial still rising steeply as its tension settles turns its phase apart
    // from the peak of any stretch that weighs its older samples, so every reading of its own
    // may be refused until the rise eases. A note none of whose own readings has been taken
    // since it was decided has nothing to follow it, and the fit goes on standing in until one
    // is.
    if (follow != Follow::Locked || (followedRead && stream.count - noteStart >= (std::uint64_t) roundHalfAway (beatUntil * stream.rate)))
        return {};
    // The tick's stretch, when it reaches back far enough, is loaded already (with any hum
    // measured before taken out).
    const int need = TunerLinePair::needed (lockedHz, stream.rate);
    const bool loaded = stretchEnd == stream.count && stretchFrom == noteStart && (int) stretch.size() >= need;
    const int n = loaded ? (int) stretch.size() : loadStretch (noteStart, need);
    const auto fit = TunerLinePair::fit (stretch.data(), n, stream.rate, lockedHz);
    if (fit.hz <= 0.0 || fit.residual >= linePairResidual || (anchor > 1 && ! onSeries (fit.hz, anchorHz, anchor, decideCents)))
        return {};
    // In the attack the fit lies within the slack the note was decided with of where the
    // partial is followed. Past it, where the partial is followed from may be a proposal read
    // over a stretch back to the pluck, which weighs an attack lying off the partial (the low
    // string's rise: 16 to 33 cents sharp of it), and twelve periods of a partial still rising
    // lag it: the fit must agree with a peak of the partial (its phase unchecked), each a
    // reading of its own over a span of its own, within twice the few cents a young reading
    // may lie off the partial, and name the note decided. The peak is this tick's own, or,
    // where the fit found a weaker line within the main lobe of the stretch it read (a line
    // a few hertz under a low string's first partial, as strong as it at the pluck and dying
    // within a few tenths of a second, pulls a plain peak by up to 30 cents either way as the
    // two turn apart), the peak of that stretch with the line fitted out as the fit found it,
    // at its frequency and falling as it falls: a window's peak beside a known line lies at
    // the partial whatever the line's phase.
    const bool attack = stream.count - noteStart < (std::uint64_t) roundHalfAway (beatUntil * stream.rate);
    auto agrees = [&] (double hz) { return hz > 0.0 && std::abs (centsBetween (fit.hz, hz)) <= 2.0 * youngPhaseCents; };
    bool agreed = agrees (peakHz);
    if (! attack && ! agreed && fit.besideHz > 0.0 && std::abs (fit.besideHz - fit.hz) <= 3.0 * stream.rate / n)
    {
        partial.load (stretch.data(), n, fit.hz, stream.rate);
        const double decay[1] { fit.besideDecay };
        if (const auto beside = partial.peakBeside (&fit.besideHz, 1, decay))
            agreed = agrees (beside->hz);
    }
    if (attack ? std::abs (centsBetween (fit.hz, lockedHz)) > decideCents : ! (agreed && noteNumber (fit.hz) == noteNumber (lockedHz)))
        return {};
    // A weaker line nearer than the periods fitted can part from a lone line (their frequency
    // over their count), and not far under it, beats with the stronger across those periods:
    // the partial is then the pair, its phase turning faster and slower through each beat, and
    // the stronger line alone is not where it is.
    if (fit.besideRatio >= linePairTwin && std::abs (fit.besideHz - fit.hz) < fit.hz / TunerLinePair::periods)
        return {};
    return fit.hz;
}

std::optional<double> TunerPitch::beatReading (double hz)
{
    // Two lines within a bin of each other beat: the stretch's peak lies near the stronger
    // while the partial's phase turns faster and slower through the beat, and a young note's
    // stretch, which reaches back to the pluck, cannot part them. A lone line's level is a sum
    // of decays (a string's first, fast stage and its slow one, or one alone), and the log of a
    // sum of decaying exponentials is convex: in dB it falls ever more slowly, never faster and
    // faster, and never rises (the pluck's rise, a few milliseconds, hardly weighs in the oldest
    // window). Over three windows back to back, a level that falls into the newest window
    // beatBendDb or more faster than into the middle one is two lines going out of phase, a
    // beat heading into its dip; one that rises beatBendDb or more into the newest window, and
    // did not fall into the middle one, is two lines coming back into phase after a dip (or
    // one line's swell, whose phase turns as its frequency says all the same). There the
    // partial's reading is the turn of its phase from the middle window to the newest: its
    // frequency over their span, as it is now. (A rise out of a middle window lower than the
    // oldest reads nothing: the dip lies inside it, where the pair's phase turns by up to half
    // a turn.)
    const int w = (int) roundHalfAway (std::max (beatSeconds, beatPeriods / hz) * stream.rate);
    if (w < 32 || stream.availableSince (noteStart) < 3 * w)
        return {};
    const auto now = windowAmplitude (hz, w, 0, true), middle = windowAmplitude (hz, w, w, true), oldest = windowAmplitude (hz, w, 2 * w, true);
    if (std::abs (middle) <= 0.0 || std::abs (oldest) <= 0.0)
        return {};
    // The fall into the newest window less the fall into the middle one, in dB.
    const double bend = 20.0 * std::log10 (std::abs (now) * std::abs (oldest) / std::norm (middle));
    const bool rising = 20.0 * std::log10 (std::abs (now) / std::abs (middle)) >= beatBendDb && std::abs (middle) >= std::abs (oldest);
    if (bend > -beatBendDb && ! rising)
        return {};
    const double reading = turnReading (hz, w, middle, now);
    if (std::abs (centsBetween (reading, hz)) > beatCents)
        return {};
    return reading;
}

std::optional<double> TunerPitch::glidedOnto (double anchorAt, int k, double stretchHz)
{
    // A string's pitch is raised by the tension of its own swing and falls as it rings down:
    // a first partial that the stretch puts sharp of the anchor's series may have fallen onto
    // it since the stretch's older part. As it is now it stands in for the stretch's reading
    // when it lies on the series within the slack a note is decided with, under the stretch's
    // reading. A partial the stretch puts flat of its series has not come there by that glide.
    const double series = anchorAt / k;
    if (stretchHz <= series)
        return {};
    const auto g = glideReading (series);
    if (! g || *g >= stretchHz || ! onSeries (*g, anchorAt, k, decideCents))
        return {};
    return g;
}

std::complex<double> TunerPitch::windowAmplitude (double hz, int w, int back, bool mains, double besideHz)
{
    // The partial's complex amplitude at hz over the w samples ending `back` samples before the
    // stream's newest; with `mains`, mains lines beside it not measured before the note fitted
    // out, and with besideHz, a steady line there.
    double lines[TunerPartial::maxLines];
    int count = mains ? mainsLinesNear (hz, stream.rate / w, lines, true) : 0;
    if (besideHz > 0.0 && count < TunerPartial::maxLines)
        lines[count++] = besideHz;
    copyStretch (stream.count - (std::uint64_t) (w + back), w, beatWindow);
    beatPartial.load (beatWindow.data(), w, hz, stream.rate);
    return beatPartial.amplitudeBeside (hz, lines, count);
}

double TunerPitch::turnReading (double hz, int w, std::complex<double> before, std::complex<double> after) const
{
    // The turn of the phase from one window to the next, w samples later, beyond ω·w, as a
    // frequency: Δφ / (2π w / fs).
    const double turn = twoPi * hz / stream.rate;
    return hz + std::arg (after * std::conj (before) * std::polar (1.0, -turn * w)) * stream.rate / (twoPi * w);
}

std::optional<double> TunerPitch::glideReading (double hz, double besideHz)
{
    // A first partial that glides in the attack (a string's tension, raised by a hard pluck or
    // a slap, falls as it rings down) is read over a stretch back to the pluck where it was:
    // such a stretch weighs the loud, sharp attack. As it is now it is the turn of its phase
    // over the newest two windows of beatPeriods of its periods each. Their Hann window is nil
    // at whole bins from the partial, where the series' other partials lie; mains lines a bin
    // or so away cannot be parted from the partial by windows this short, and are not fitted
    // (hum 40 dB under a note turns its phase by under a cent). A line found beside it at
    // besideHz (0: none) is fitted out of both windows.
    const int w = (int) roundHalfAway (beatPeriods / hz * stream.rate);
    if (w < 32 || stream.availableSince (noteStart) < 2 * w)
        return {};
    const auto now = windowAmplitude (hz, w, 0, false, besideHz), before = windowAmplitude (hz, w, w, false, besideHz);
    if (std::abs (now) <= 0.0 || std::abs (before) <= 0.0)
        return {};
    return turnReading (hz, w, before, now);
}

std::optional<double> TunerPitch::newestPeriod()
{
    // The lag search over the newest samples of the loaded stretch, as a proposal's is run.
    const int n = std::min ((int) stretch.size(), maxDecimated);
    if (n < (int) roundHalfAway (decideSeconds * stream.rate))
        return {};
    decimated.assign (stretch.end() - n, stretch.end());
    return lagPitch (n);
}

int TunerPitch::trackLength (double hz) const
{
    // 0.3 s: long enough to part the partial from a line a few hertz away, short enough to
    // follow a settling pitch within 0.2 s. (Shorter stretches for higher partials read worse
    // beside a second string or a thump than they gain in lag.)
    (void) hz;
    return (int) roundHalfAway (0.3 * stream.rate);
}

int TunerPitch::loadStretch (std::uint64_t from, int longest)
{
    // The newest samples since `from`, at most `longest`. A tick asks for the stretch since a
    // young note's pluck more than once while it is shorter than each length asked for: the
    // same samples, less the same hum, are loaded already.
    const int n = std::min (stream.availableSince (from), longest);
    const int m = std::max (n, 0);
    const bool same = stretchEnd == stream.count && stretchRestarts == stream.restarts && (int) stretch.size() == m
                      && stretchHum == hum.changes();
    if (! same)
    {
        copyStretch (stream.count - (std::uint64_t) m, m, stretch);
        stretchRestarts = stream.restarts;
        stretchHum = hum.changes();
        stretchPowerTaken = false;
    }
    stretchFrom = from;
    stretchEnd = stream.count;
    return n;
}

double TunerPitch::loadedPower() noexcept
{
    if (! stretchPowerTaken)
    {
        const int n = (int) stretch.size();
        double sum = 0.0;
        for (int j = 0; j < n; ++j)
            sum += (double) stretch[(std::size_t) j] * stretch[(std::size_t) j];
        stretchPower = n > 0 ? sum / n : 0.0;
        stretchPowerTaken = true;
    }
    return stretchPower;
}

void TunerPitch::copyStretch (std::uint64_t first, int n, std::vector<float>& out)
{
    out.resize ((std::size_t) n);
    for (int j = 0; j < n; ++j)
        out[(std::size_t) j] = stream.at (first + (std::uint64_t) j);
    if (hum.known() && n > 0)
        hum.subtract (out.data(), n, first, stream.rate);
}

int TunerPitch::loadBefore (int n)
{
    // What rang before the note's pluck, over as long a stretch as the series is read on where
    // the stream still holds it, ending a guard before the pluck so that none of the note's
    // attack is in it.
    const auto guard = (std::uint64_t) roundHalfAway (riseGuardSeconds * stream.rate);
    const std::uint64_t oldest = stream.oldest();
    if (riseAt < oldest + guard)
        return 0;
    const std::uint64_t end = riseAt - guard;
    const int m = (int) std::min<std::uint64_t> ((std::uint64_t) n, end - oldest);
    if (m < (int) roundHalfAway (decideSeconds * stream.rate))
        return 0;
    copyStretch (end - (std::uint64_t) m, m, before);
    return m;
}

std::optional<TunerPitch::Proposal> TunerPitch::propose()
{
    // The series picker names the note from the stretch since the note began, the lag search's
    // pitch over its newest samples among its candidates; the first partial and the anchor are
    // then measured over the whole stretch, and must lie on one stiff string's series.
    const int n = loadStretch (noteStart, TunerNeedleStream::capacity);
    if (n < (int) roundHalfAway (decideSeconds * stream.rate))
        return {};
    const int lagged = std::min (n, maxDecimated);
    decimated.assign (stretch.begin() + (n - lagged), stretch.begin() + n);
    const auto hint = lagPitch (lagged);
    const int b = loadBefore (std::min (n, TunerSeries::longest));
    const auto choice = series.choose (stretch.data(), n, stream.rate, minFreqHz, std::min (1500.0, 0.45 * stream.rate), hint, earlierHz, b > 0 ? before.data() : nullptr, b);
    // A stretch of fewer than six of the note's periods reads its first partial off true in
    // the attack: the note waits for a longer one.
    if (! choice || n < 6.0 * stream.rate / choice->firstHz)
        return {};
    // A first partial that shows no peak where its series puts it, hidden on the flank of a
    // stronger line inside its main lobe, is proposed only as the pencil parts them, in the
    // note the series names.
    auto onFlank = [&]() -> std::optional<Proposal> {
        bool sure = false;
        if (const auto parted = pencilReading (choice->firstHz, &sure, true); parted && noteNumber (*parted) == noteNumber (choice->firstHz))
            return Proposal { *parted, 1, *parted, hint.value_or (0.0), choice->firstHz, sure, true };
        return {};
    };
    // A richer series whose first partial shows no peak yet (its upper partials name the note,
    // a higher series' lines are among them) is read only so; otherwise the note waits.
    if (choice->peakless && ! young())
        return {};
    // The partials are measured on the newest stretch the note is followed over.
    loadStretch (noteStart, trackLength (choice->firstHz));
    if (choice->peakless)
    {
        partialNear (partial, choice->firstHz);
        return onFlank();
    }
    // The anchor, measured first, puts the first partial's search where its series says.
    std::optional<double> a;
    if (choice->anchor > 1 && ! (a = partialNear (anchorPartial, choice->anchorHz)))
        return {};
    auto first = partialNear (partial, a ? *a / choice->anchor : choice->firstHz);
    const double peak = first.value_or (choice->firstHz);
    if (a && (! first || ! onSeries (*first, *a, choice->anchor, decideCents)))
        first = glidedOnto (*a, choice->anchor, peak);
    // A young first partial's peak the stretch puts further off the anchor's series than a
    // young reading may lie, or that it splits (two lines beating inside its main lobe), may
    // be pulled or split where the partial is not: the lag search's pitch over the newest
    // samples, the waveform's period that the whole series sets, is a reading of its own.
    // Where it lies on the anchor's series within the few cents a young note's phase must
    // agree within, and within a semitone of the stretch's peak, two readings of their own
    // (the anchor's peak and the period) put the first partial there; such a proposal no
    // longer counts as agreeing with the lag search it came from.
    bool lagNow = false;
    if (a && young() && hint && (! first || ! onSeries (*first, *a, choice->anchor, youngPhaseCents)) && std::abs (centsBetween (*hint, peak)) <= 100.0
        && onSeries (*hint, *a, choice->anchor, youngPhaseCents))
    {
        first = hint;
        lagNow = true;
    }
    // A young first partial without an anchor whose stretch shows no peak where the series puts
    // it lies on such a flank (a low string's line at 0.8 of it, before the stretch is long
    // enough to part their lobes).
    if (! first && ! a && young())
        if (const auto p = onFlank())
            return p;
    if (! first)
        return {};
    // A first partial that is the series' strongest has no anchor to keep it there: a line a
    // few hertz beside it, which a stretch this young cannot part from it, pulls its peak
    // between the two. The second partial, where the string has one, lies on its series.
    //
    // A first partial that glides onto that series (rising or falling as the string's tension
    // settles) is read by the stretch back to the pluck where it was, weighed towards the
    // attack: the stretch's peak lags the glide and may lie off the series while the partial
    // has come onto it. Off the series, the stretch's peak is either pulled there by a line
    // inside its main lobe or lags a glide. Two lines fitted over the newest periods part
    // such a line from the partial where they explain those periods: a line at a tenth of the
    // partial or more, inside the stretch's main lobe, on the side of the stretch's reading
    // away from the series, pulls the peak, and the partial is the fit's stronger line where
    // that lies on the series (a dying line beside the partial turns the newest short windows'
    // phase towards the series too, and is no glide). Otherwise the partial as it is now, the
    // turn of its phase over its newest periods, stands for the stretch's reading where it
    // lies on the series and on the side of the stretch's reading the series lies on: where a
    // glide towards the series has taken it. A partial too young for those windows (a low
    // string's twelve periods reach past its first 0.3 s) is read as it is now by the lag
    // search, a reading of its own from the waveform's period over the newest samples, where
    // that lies on the second partial's series within the few cents a young note's phase must
    // agree within, within a semitone of the stretch's reading and on the side of it the series
    // lies on: two readings of their own put the first partial there (a line beside the partial
    // pulls the period off the second partial's series). Proposals in a row are compared by
    // their stretch readings, which lag a glide alike, or by the partial as it is now; a
    // proposal read by the lag search no longer counts as agreeing with it. A glide settles in
    // the note's first half second; a note decided again later (its line lost) is read by its
    // stretch alone.
    const double stretchHz = *first;
    // A young first partial that is the series' strongest, beside a stronger line the stretch
    // cannot part from it, is read as the pencil parts them, in the note the stretch names. The
    // stretch's peak is pulled, and where it lies against the second partial tells nothing; nor
    // is the pencil's reading held to the second partial's series: such a partial lies 25 to
    // 40 cents under half of it in the attack, rising onto it as the line beside it dies.
    //
    // The pencil's reading stands by itself where its fit over the stretch half a period
    // shorter (all but the newest half period) reads the partial alike: the two fits are two
    // readings of the lines after the attack, as two proposals in a row are, and the tick
    // before may have proposed nothing (its series not yet named, or its partial not yet
    // found). Half a period, two of the pencil's samples: the fit a whole period shorter needs
    // a period more of the note, and on a low string that is most of a tick.
    bool settled = false;
    const auto parted = ! a && young() ? pencilReading (stretchHz, &settled) : std::nullopt;
    const bool byPencil = parted && noteNumber (*parted) == noteNumber (stretchHz);
    if (byPencil)
        first = parted;
    else if (! a && ! secondOnSeries (*first))
    {
        const auto second = young() ? secondPartial (*first) : std::nullopt;
        if (! second)
            return {};
        const double series = *second / 2.0;
        const int m = (int) stretch.size();
        const auto fit = m >= TunerLinePair::needed (*first, stream.rate) ? TunerLinePair::fit (stretch.data(), m, stream.rate, *first) : TunerLinePair::Fit {};
        const bool pulled = fit.hz > 0.0 && fit.residual < linePairResidual && fit.besideRatio >= linePairTwin
                            && std::abs (fit.besideHz - *first) < 2.0 * stream.rate / m && (fit.besideHz - *first) * (series - *first) < 0.0;
        // A reading of the partial as it is now lies on the series of the second partial
        // measured here, where a glide onto it takes the first partial, and never past it: a
        // string's second partial lies at or sharp of twice its first, so a reading more than
        // the few cents a young reading may lie off the partial sharp of half that second
        // partial is no first partial of it (the attack's lines pull the newest few periods'
        // phase there). Its own second partial is looked for too, as for any first partial.
        auto onItsSeries = [&] (double hz) { return onSeries (hz, *second, 2, decideCents) && centsBetween (*second, 2.0 * hz) >= -youngPhaseCents && secondOnSeries (hz); };
        auto towardSeries = [&] (double hz) { return onItsSeries (hz) && (hz - *first) * (series - *first) > 0.0; };
        std::optional<double> now;
        if (pulled)
            now = onItsSeries (fit.hz) ? std::optional<double> (fit.hz) : std::nullopt;
        else if (const auto g = glideReading (*first))
        {
            now = towardSeries (*g) ? g : std::nullopt;
            // A line the fit parted from the partial, inside the main lobe of the newest
            // windows and on the side of the stretch's reading away from the series (a line
            // at 0.8 of the first partial in a low string's attack), turns those windows'
            // phase towards itself: where the plain reading is no glide onto the series, the
            // windows are read again with that line fitted out.
            if (! now && fit.hz > 0.0 && fit.residual < linePairResidual && fit.besideRatio >= linePairTwin
                && std::abs (fit.besideHz - *first) < 2.0 * *first / beatPeriods && (fit.besideHz - *first) * (series - *first) < 0.0)
                if (const auto h = glideReading (*first, fit.besideHz); h && towardSeries (*h))
                    now = h;
        }
        else if (hint && std::abs (centsBetween (*hint, *first)) <= 100.0 && towardSeries (*hint) && onSeries (*hint, *second, 2, youngPhaseCents))
        {
            now = hint;
            lagNow = true;
        }
        if (! now)
            return {};
        first = now;
    }
    Proposal p { *first, 1, *first, lagNow ? 0.0 : hint.value_or (0.0), stretchHz, byPencil && settled, byPencil };
    if (a)
    {
        p.anchor = choice->anchor;
        p.anchorHz = *a;
    }
    return p;
}

std::optional<double> TunerPitch::pencilReading (double hz, bool* settled, bool peakless)
{
    // A line a few hertz under a low string's first partial, stronger than it in the attack (a
    // body's, dying within a few tenths of a second), and the partial's own glide in the
    // attack take the young stretch's peak tens of cents off the partial: a stretch back to
    // the pluck weighs the attack, and a window short enough to leave the attack out cannot
    // part the partial from the line. Fitted as separate damped lines over the stretch from
    // pencilFromPeriods after the pluck (the pluck's transient and the steepest glide left
    // out), neither pulls the other: the partial is the strongest of them within pencilCents
    // of the stretch's peak. Where no line within pencilBins of the partial is stronger than
    // it, the stretch's peak reads it as before.
    const double own = partial.power (hz);
    double lines[TunerPartial::maxLines];
    const int count = partial.linesBeside (hz, own, lines, 0);
    bool stronger = false;
    for (int i = 0; i < count; ++i)
        stronger = stronger || (std::abs (lines[i] - hz) <= pencilBins * partial.bin() && partial.power (lines[i]) > own);
    // A stronger line nearer than the lines beside are looked for (two bins, the partial's own
    // main lobe) shows where the spectrum rises above the partial's peak from a bin to
    // pencilBins off it: a lone line's spectrum falls from its peak across its main lobe, and
    // its sidelobes lie 31 dB and more under it. A low string's line at 0.8 of its first
    // partial lies so for a tick or two before the stretch grows long enough to put it two
    // bins off, and the pencil, which parts them as soon as its span holds enough periods,
    // would wait for the peak to part them first. Where the stretch shows no peak at the
    // partial at all, the spectrum rising above its power from half a bin off counts too.
    for (int k = peakless ? 2 : 4; k <= (int) (4.0 * pencilBins) && ! stronger; ++k)
        stronger = partial.power (hz - 0.25 * k * partial.bin()) > own || partial.power (hz + 0.25 * k * partial.bin()) > own;
    if (! stronger)
        return {};
    const int m = (int) stretch.size();
    const std::uint64_t firstAt = stream.count - (std::uint64_t) m;
    const std::uint64_t from = noteStart + (std::uint64_t) roundHalfAway (pencilFromPeriods * stream.rate / hz);
    if (from >= stream.count)
        return {};
    const int start = from > firstAt ? (int) (from - firstAt) : 0;
    const bool without = loadPencilStretch (hz);
    // The fits below read the stretches as loaded now; the ones ending at one sample share
    // their low-passed samples.
    pencilSamples.forget();
    const auto fit = TunerLinePencil::fit (pencilSamples, pencilIn.data(), start, m, stream.rate, hz, pencilCents);
    // The whole stretch back to the pluck sampled four and five times a period: the two sample
    // sets see the same lines through samples of their own (their noise and the attack's
    // other lines fall on them apart), and a fit this young scatters by several cents with
    // where its samples fall. Where the two fits read the partial alike, their mean stands
    // for it. It is read so only on the ticks the stretch from pencilFromPeriods lacks the
    // samples for its fit or for its check, the youngest the pencil reads.
    const int back = (int) roundHalfAway (pencilAgainPeriods * stream.rate / hz);
    auto sampled = [&] (int perPeriod) {
        return TunerLinePencil::fit (pencilSamples, pencilIn.data(), 0, m, stream.rate, hz, pencilCents, TunerLinePencil::lines, perPeriod).hz;
    };
    auto twoSampled = [&] (const TunerLinePencil::Fit& four) -> std::optional<double> {
        if (four.hz <= 0.0)
            return {};
        const double five = sampled (TunerLinePencil::samplesPerPeriod + 1);
        if (five <= 0.0)
            return {};
        const double mean = 0.5 * (four.hz + five);
        if (std::abs (centsBetween (five, four.hz)) <= agreeCents)
            return mean;
        // Two samplings of a stretch this young may scatter apart by more than agreeCents about
        // the one line they both see (a low string's, 0.27 s after the pluck, may fall 16 cents
        // apart, one either side of it), or have found two lines. Sampled three and six times a
        // period too, the samplings of one line fall on either side of it and their median
        // stays by the two's mean; the samplings of two lines leave it off towards one of them.
        const double more[] { sampled (TunerLinePencil::samplesPerPeriod - 1), sampled (TunerLinePencil::samplesPerPeriod + 2) };
        double at[4] { std::min (four.hz, five), std::max (four.hz, five), 0.0, 0.0 };
        int found = 2;
        for (const double f : more)
            if (f > 0.0)
            {
                int i = found++;
                for (; i > 0 && at[i - 1] > f; --i)
                    at[i] = at[i - 1];
                at[i] = f;
            }
        if (found < 3)
            return {};
        const double median = found == 3 ? at[1] : 0.5 * (at[1] + at[2]);
        if (std::abs (centsBetween (median, mean)) > scatterCents)
            return {};
        return median;
    };
    if (fit.hz <= 0.0)
    {
        // On the tick before a low string's stretch from pencilFromPeriods holds the samples
        // for its fit, lacking no more than the half period its check leaves out, the whole
        // stretch back to the pluck (eight samples more) reads the partial where its samplings
        // read it alike. A fit that found no line near the partial, or a note younger than that
        // (its series named on a stretch too short yet to stand by itself), has nothing stood in
        // for it.
        if (settled && start >= back && ! TunerLinePencil::holds (start, m, stream.rate, hz) && TunerLinePencil::holds (start - back, m, stream.rate, hz))
            if (const auto both = twoSampled (TunerLinePencil::fit (pencilSamples, pencilIn.data(), 0, m, stream.rate, hz, pencilCents)))
            {
                *settled = true;
                return both;
            }
        return {};
    }
    if (settled)
    {
        auto checkFit = [&] (const float* x, int from) {
            return m - back > from ? TunerLinePencil::fit (pencilSamples, x, from, m - back, stream.rate, hz, pencilCents) : TunerLinePencil::Fit {};
        };
        auto agree = [] (const TunerLinePencil::Fit& check, double fitHz) {
            return check.hz > 0.0 && std::abs (centsBetween (check.hz, fitHz)) <= agreeCents;
        };
        const float* x = pencilIn.data();
        const auto before = checkFit (x, start);
        *settled = agree (before, fit.hz);
        // Where the shorter fit finds the partial but does not read it alike (in the attack its
        // half period less may not part it from the line beside it yet), the same stretch
        // fitted with a line more stands in for it: a line of the signal stays where it was
        // when the fit is given a line more to put the rest of the stretch on, while a pole
        // set between lines the fit's order could not hold apart moves. Both fits read the
        // same samples, so they must agree within the few cents a young note's phase must.
        // Where the shorter fit finds no line near the partial at all, the line read may be
        // none the stretch held half a period before, and nothing stands in.
        if (! *settled && before.hz > 0.0)
        {
            const auto richer = TunerLinePencil::fit (pencilSamples, x, start, m, stream.rate, hz, pencilCents, TunerLinePencil::lines + 1);
            *settled = richer.hz > 0.0 && std::abs (centsBetween (richer.hz, fit.hz)) <= youngPhaseCents;
        }
        // Where the fit from pencilFromPeriods and its check still disagree, the partial glides
        // while the lines beside it die, and the few samples from there on settle neither
        // (they scatter its line by tens of cents). The fit over the whole stretch back to the
        // pluck, eight samples more, weighs that glide as a young stretch's peak does, lagging
        // it, and stands where its own check half a period shorter agrees. Where the stretch
        // from pencilFromPeriods held too few samples for the check, it is read through its
        // two samplings where they agree.
        if (! *settled && start > 0)
            if (const auto whole = TunerLinePencil::fit (pencilSamples, x, 0, m, stream.rate, hz, pencilCents); whole.hz > 0.0 && agree (checkFit (x, 0), whole.hz))
            {
                *settled = true;
                if (! TunerLinePencil::holds (start, m - back, stream.rate, hz))
                    return twoSampled (whole).value_or (whole.hz);
                return whole.hz;
            }
        // The other string measured before the pluck may have been stopped at it, or its course
        // measured off: where the fits over the stretch without its partials do not agree, the
        // fits over the stretch as it is still may, and read the partial.
        if (! *settled && without)
            if (const auto as = TunerLinePencil::fit (pencilSamples, stretch.data(), start, m, stream.rate, hz, pencilCents); as.hz > 0.0 && agree (checkFit (stretch.data(), start), as.hz))
            {
                *settled = true;
                return as.hz;
            }
    }
    return fit.hz;
}

bool TunerPitch::loadPencilStretch (double hz)
{
    // A string plucked while another rings on: the other string's partials next to the new
    // note's (a fourth or a fifth away) pass the pencil's low-pass, a Hann window one period
    // long, at more than half the partial's strength where they lie less than hz off (under
    // half of it off, almost as fully), and a line more than the fit has poles for pulls the
    // lines it fits by several cents. The two partials of the string followed before the note
    // that lie on either side of hz, within hz of it, are each measured over the stretch
    // before the pluck, where that string rang alone (once a note): the pencil's frequency and
    // decay there (a line that rose there is taken as holding its level), its amplitude and
    // phase by least squares. Their course from there on is taken out of the stretch. A
    // partial within pencilCents of hz may be the note's own (the same string plucked again)
    // and stays.
    pencilIn.assign (stretch.begin(), stretch.end());
    if (earlierHz <= 0.0 || hz <= 0.0)
        return false;
    const int below = (int) std::floor (hz / earlierHz);
    auto taken = [&] (int k) { return k >= 1 && std::abs (k * earlierHz - hz) < hz && std::abs (centsBetween (k * earlierHz, hz)) > pencilCents; };
    if (! taken (below) && ! taken (below + 1))
        return false;
    if (ringingAt != riseAt || ringingHz != earlierHz)
    {
        ringingAt = riseAt;
        ringingHz = earlierHz;
        ringingCount = 0;
    }
    using Complex = std::complex<double>;
    const int m = (int) pencilIn.size();
    // Stream positions: the newest sample before the pluck (time 0), the stretch's oldest.
    const auto guard = (std::uint64_t) roundHalfAway (riseGuardSeconds * stream.rate);
    const double lastBefore = (double) riseAt - (double) guard - 1.0, firstAt = (double) (stream.count - (std::uint64_t) m);
    int b = -1;   // the stretch before the pluck, loaded when a line is first measured
    bool out = false;
    auto measured = [&] (int k) {
        RingingLine r { k, 0.0, 0.0 };
        if (b < 0)
            b = loadBefore (TunerSeries::longest);
        // The fit with as many lines as the pencil's may find no line near a ringing string's
        // partial in the stretch before the pluck where a fit with fewer lines reads it (a C#1's
        // first partial ringing on under an F#1: none within 100 cents with four lines, within
        // a cent with three): where it finds none, fewer lines are fitted.
        auto line = b > 0 ? TunerLinePencil::fit (before.data(), 0, b, stream.rate, k * earlierHz, decideCents) : TunerLinePencil::Fit {};
        for (int upTo = TunerLinePencil::lines - 1; b > 0 && line.hz <= 0.0 && upTo >= 1; --upTo)
            line = TunerLinePencil::fit (before.data(), 0, b, stream.rate, k * earlierHz, decideCents, upTo);
        if (line.hz <= 0.0)
            return r;
        r.z = std::exp (Complex (-std::max (line.decay, 0.0) / stream.rate, twoPi * line.hz / stream.rate));
        Complex at = std::pow (r.z, (double) (1 - b));
        double cc = 0.0, cs = 0.0, ss = 0.0, xc = 0.0, xs = 0.0;
        for (int j = 0; j < b; ++j, at *= r.z)
        {
            const double x = before[(std::size_t) j];
            cc += at.real() * at.real();
            cs += at.real() * at.imag();
            ss += at.imag() * at.imag();
            xc += x * at.real();
            xs += x * at.imag();
        }
        // Re (a z^t) = Re a · Re z^t − Im a · Im z^t.
        if (const double det = cc * ss - cs * cs; det > 1e-12 * cc * ss)
            r.a = Complex ((xc * ss - xs * cs) / det, -(xs * cc - xc * cs) / det);
        return r;
    };
    for (const int k : { below, below + 1 })
    {
        if (! taken (k))
            continue;
        int i = 0;
        while (i < ringingCount && ringing[(std::size_t) i].k != k)
            ++i;
        if (i == ringingCount)
        {
            if (ringingCount == (int) ringing.size())
                continue;
            ringing[(std::size_t) ringingCount++] = measured (k);
        }
        const auto& line = ringing[(std::size_t) i];
        if (line.a == 0.0)
            continue;
        Complex at = line.a * std::pow (line.z, firstAt - lastBefore);
        for (int j = 0; j < m; ++j, at *= line.z)
            pencilIn[(std::size_t) j] -= (float) at.real();
        out = true;
    }
    return out;
}

bool TunerPitch::secondOnSeries (double firstHz)
{
    // A peak found off the series refuses the first partial; none found (a string without a
    // second partial) does not.
    const auto second = secondPartial (firstHz);
    return ! second || onSeries (firstHz, *second, 2, decideCents);
}

std::optional<double> TunerPitch::secondPartial (double firstHz)
{
    // The second partial is looked for where the first puts it and, where no peak lies within
    // half a bin of that, half a bin or more either side of it, where only a peak off the
    // series counts.
    const double at = 2.0 * firstHz;
    if (const auto second = partialNear (anchorPartial, at))
        return second;
    const double bin = anchorPartial.bin();
    for (const double guess : { at - 0.6 * bin, at + 0.6 * bin })
        if (const auto second = partialNear (anchorPartial, guess); second && ! onSeries (firstHz, *second, 2, decideCents))
            return second;
    return {};
}

int TunerPitch::mainsLinesNear (double hz, double bin, double* lines, bool beatOnly)
{
    // Hum not measured before the note (it began with the note, or the tuner opened on a
    // ringing string) may still lie beside the partial: lines at multiples of 50 and 60 Hz
    // within three bins of it are fitted jointly with it. Hum measured before is already taken
    // out of the stretch; where the quiet before the pluck held no mains line there is none to
    // fit, and a line fitted where none is takes part of the partial, or of a line beside it
    // that is really there, into itself. So after such a quiet the young beat's short windows
    // fit none; and where no mains line stood out of the quiet at all (not even hum far under
    // a string that rang there) and the quiet lay 40 dB or more under the stretch (whatever
    // hum it hid lies further under the partial than the fit could tell), no stretch of the
    // note fits one, which holds the string's partials alone: a steady line a bin from the
    // partial takes in whatever of the partial's envelope one steady line does not explain (a
    // partial whose fall eases onto a sustained level read 1.2 cents sharp with a line fitted
    // at 50 Hz, 1.1 bins away, and true without), and in a young note's stretch, which reaches
    // back to the pluck, whatever of its rising partial one steady line does not explain: a
    // line fitted at 60 Hz beside a C2 rising onto its series pulled its first partial 25
    // cents flat of half its second in the attack, and the note was proposed a tick later
    // than without. While the hum of this note's quiet is still being measured (its lines are
    // taken out only once all are, some ten ticks into the note), a quiet that holds steady
    // lines at the first multiples of one mains frequency and none at the other's holds the
    // hum of the first: hum has one mains frequency, there before the pluck as after it, and
    // the other's lines are not fitted. One fitted at 60 Hz beside a C#2 rising onto its series
    // over 50 Hz hum took in what of the rise one steady line does not explain, and no first
    // partial stood out beside it until the hum was taken out, a tenth of a second later than
    // without it. (A quiet that holds neither is left as before: what of a noise floor stood
    // out of it there is no telling from the few multiples asked.) Nor does a settled note's
    // stretch fit a line its phase check found to be no hum. Where another string rang before
    // the pluck, that stretch is no quiet and no hum is measured there, but hum stands out of
    // it all the same: a line at a mains multiple that keeps its level and turns as a steady
    // line does. Where none did, no stretch of the note fits one. Beside a string ringing a
    // fourth under them, the second font's acoustic A1 to D2 rise onto their series while
    // lines at 50 and 60 Hz, fitted jointly with the young partial where no hum was, took in
    // what of the rise one steady line does not explain: they were first read right 0.07 to
    // 0.17 s later than without.
    if (hum.known() || (beatOnly && quietMeasured && hum.absent()) || (noteQuietMeasured && hum.lineless() && hum.quietPower() <= 1e-4 * loadedPower())
        || (noteBeforeLooked && ! hum.lookedHoldsHum()))
        return 0;
    int n = 0;
    for (int base : { 50, 60 })
    {
        if (noteQuietMeasured && hum.measuring() && ! hum.quietHoldsFamily (base) && hum.quietHoldsFamily (base == 50 ? 60 : 50))
            continue;
        const int k = (int) std::lround (hz / base);
        for (int j = std::max (1, k - 1); j <= k + 1 && n < TunerPartial::maxLines; ++j)
            if (std::abs (j * base - hz) <= 3.0 * bin && (beatOnly || young() || ! noHum (j * base)))
                lines[n++] = j * base;
    }
    return n;
}

std::optional<double> TunerPitch::partialNear (TunerPartial& on, double hz, bool others)
{
    const int m = (int) stretch.size();
    if (m < 16 || hz <= 0.0 || hz >= 0.45 * stream.rate)
        return {};
    on.load (stretch.data(), m, hz, stream.rate);
    double lines[TunerPartial::maxLines];
    const int mains = mainsLinesNear (hz, on.bin(), lines);
    auto p = on.peakBeside (lines, mains);
    othersCount = foundOthers = 0;
    if (others && p)
        if (const int foundBeside = on.linesBeside (p->hz, p->power, lines, mains), all = keepLinesBeside (foundBeside, mains, lines, on.bin(), m); all > mains)
        {
            // Another string rings down at a rate of its own: its line is fitted as falling
            // by what it lost between the phase check's stretches at the last check (steady
            // where that check did not see it), the mains lines as steady.
            double decays[TunerPartial::maxLines] {};
            for (int i = mains; i < all; ++i)
                decays[i] = lineDecayNear (lines[i], on.bin());
            p = on.peakBeside (lines, all, decays);
            othersCount = all - mains;
            foundOthers = std::min (othersCount, foundBeside - mains);
            std::copy (lines + mains, lines + all, othersHz.begin());
            std::copy (decays + mains, decays + all, othersDecay.begin());
        }
    // A sidelobe's peak is one bin wide, a partial's main lobe four: half a bin either side a
    // partial keeps over half its amplitude (0.85 of it for a steady one), a sidelobe falls
    // towards its nulls.
    if (! p || p->flank < 0.25 * p->power)
        return {};
    return p->hz;
}

int TunerPitch::keepLinesBeside (int count, int found, double* lines, double bin, int m)
{
    // Another string let go or stopped inside the stretch falls out of the lines found beside
    // the partial (under 20 dB of it) while what it rang before its end still fills the older
    // part of the stretch and pulls the peak. A line whose loss held steady from check to
    // check at keepRuns checks or more, as a ringing string's does, leaves the fit only once
    // neither the stretch nor the phase check's older one (half a stretch further back)
    // reaches back to where it was last found; until then it is fitted where it was last
    // found, and its loss checked: a line let go loses more from check to check, and a line
    // that only rang down past 20 dB under the partial is still there to fit. (A line whose
    // loss never held, as an attack's or a thump's dying lines, is no string that rang there:
    // it leaves the fit as it leaves the lines found, as before.)
    const std::uint64_t until = stream.count + (std::uint64_t) (m + m / 2);
    std::array<double, TunerPartial::maxLines> hz {};
    std::array<std::uint64_t, TunerPartial::maxLines> ends {};
    std::array<int, TunerPartial::maxLines> runs {};
    int n = 0;
    for (int i = found; i < count; ++i)
    {
        int run = 0;
        for (int k = 0; k < keptCount; ++k)
            if (std::abs (keptHz[(std::size_t) k] - lines[i]) < 0.6 * bin)
                run = keptRun[(std::size_t) k];
        for (int j = 0; j < lineLossCount; ++j)
            if (lineLossNear (j, lines[i], bin) && lineLossSteady[(std::size_t) j])
            {
                ++run;
                break;
            }
        hz[(std::size_t) n] = lines[i];
        runs[(std::size_t) n] = run;
        ends[(std::size_t) n++] = until;
    }
    for (int k = 0; k < keptCount && n < TunerPartial::maxLines; ++k)
    {
        if (stream.count >= keptUntil[(std::size_t) k] || keptRun[(std::size_t) k] < keepRuns)
            continue;
        bool near = false;
        for (int i = 0; i < count; ++i)
            near |= std::abs (lines[i] - keptHz[(std::size_t) k]) < 0.6 * bin;
        if (near)
            continue;
        hz[(std::size_t) n] = keptHz[(std::size_t) k];
        runs[(std::size_t) n] = keptRun[(std::size_t) k];
        ends[(std::size_t) n++] = keptUntil[(std::size_t) k];
        if (count < TunerPartial::maxLines)
            lines[count++] = keptHz[(std::size_t) k];
    }
    keptHz = hz;
    keptUntil = ends;
    keptRun = runs;
    keptCount = n;
    return count;
}

bool TunerPitch::phaseAgrees (double hz)
{
    // The partial's phase turns, from the stretch it was read on to one half a stretch older,
    // by as much as its frequency says, within a few cents: a line beside it, a beat or a jump
    // of pitch turns the two stretches' phases apart. Both stretches have the same length, so
    // a line beside the partial pulls the check as much as the reading, and the mains lines and
    // other strings' lines fitted beside the reading are fitted beside the check's phases too.
    // Early in a note, with less than a stretch and a half since the pluck, the older stretch
    // starts at the pluck.
    const int m = (int) stretch.size();
    const int back = std::min (m / 2, stream.availableSince (noteStart) - m);
    if (m < 32 || back < m / 8)
        return true;
    copyStretch (stream.count - (std::uint64_t) (m + back), m, older);
    double lines[TunerPartial::maxLines], decays[TunerPartial::maxLines] {};
    int count = mainsLinesNear (hz, stream.rate / m, lines);
    const int firstOther = count;
    for (int i = 0; i < othersCount && count < TunerPartial::maxLines; ++i)
    {
        decays[count] = othersDecay[(std::size_t) i];
        lines[count++] = othersHz[(std::size_t) i];
    }
    partial.load (stretch.data(), m, hz, stream.rate);
    olderPartial.load (older.data(), m, hz, stream.rate);
    std::array<std::complex<double>, TunerPartial::maxLines> linesNow {}, linesBefore {};
    const auto now = partial.amplitudeBeside (hz, lines, count, linesNow.data(), decays);
    const auto before = olderPartial.amplitudeBeside (hz, lines, count, linesBefore.data(), decays);
    // A line is fitted as one that falls as it fell at the last check. Another string's
    // partial that rings decays at a rate of its own, so from this stretch to the older one it
    // loses the same level tick after tick; one that is stopped, let go or plucked inside the
    // stretches loses more and more (or gains), and what the fit leaves of it pulls the reading
    // and the check alike. Its loss may move at most lineLossStepDb from the loss it showed at
    // the last check.
    const bool mainsHum = young() || checkMainsTurn (lines, firstOther, linesNow.data(), linesBefore.data(), back);
    bool steadyLines = true;
    std::array<double, TunerPartial::maxLines> lossHz {}, loss {};
    std::array<bool, TunerPartial::maxLines> lossSteady {};
    int losses = 0;
    for (int i = firstOther; i < count; ++i)
    {
        const double a = std::abs (linesNow[(std::size_t) i]), b = std::abs (linesBefore[(std::size_t) i]);
        if (! (a > 0.0 && b > 0.0))
            continue;
        const double db = 20.0 * std::log10 (b / a);
        // A line kept from earlier ticks (no longer found beside the partial) is checked
        // while it holds keptLineShare of the partial's amplitude in either stretch: a string
        // let go rang there before its end; one that has rung down under it in both pulls
        // neither the reading nor the check.
        bool compared = false, moved = false;
        for (int j = 0; j < lineLossCount; ++j)
            if (lineLossNear (j, lines[i], stream.rate / m))
            {
                compared = true;
                moved |= std::abs (db - lineLoss[(std::size_t) j]) > lineLossStepDb;
            }
        const bool kept = i - firstOther >= foundOthers;
        if (moved && (! kept || std::max (a, b) >= keptLineShare * std::max (std::abs (now), std::abs (before))))
            steadyLines = false;
        lossHz[(std::size_t) losses] = lines[i];
        lossSteady[(std::size_t) losses] = compared && ! moved;
        loss[(std::size_t) losses++] = db;
    }
    lineLossHz = lossHz;
    lineLoss = loss;
    lineLossSteady = lossSteady;
    lineLossCount = losses;
    lineLossSpan = back;
    if (! steadyLines || ! mainsHum)
        return false;
    const double pv = turnReading (hz, back, before, now);
    // The first half second of a note, settling and still beside its attack, may turn a few
    // cents off: its readings only have to name the note within a few cents. A settled note's
    // reading is shown within a cent, so its phase must agree within a cent.
    return std::abs (centsBetween (pv, hz)) <= (young() ? youngPhaseCents : settledPhaseCents);
}

bool TunerPitch::checkMainsTurn (const double* lines, int count, const std::complex<double>* now, const std::complex<double>* before, int back)
{
    // Hum is a steady line at its exact frequency: from the older stretch to this one, back
    // samples later, its amplitude keeps its size and turns by 2π f back / fs. A line fitted
    // at a mains multiple where none is takes in what of the partial beside it the partial's
    // own line does not explain (its envelope easing, another string's end), which turns as
    // the partial does: by 2π (partial − line) back / fs more than a line there would, some
    // 1.9 to 3.5 radians for a line 2 to 3.7 Hz from a partial over a 0.15 s step. (The test
    // cannot tell such a line from hum where the partial lies a whole number of turns from
    // it over the step; that one is fitted as before.)
    bool agrees = true;
    for (int i = 0; i < count; ++i)
    {
        const int slot = mainsSlot (lines[i]);
        if (slot == mainsChecked)
        {
            if (mainsChecked == TunerPartial::maxLines)
                continue;
            mainsCheckedHz[(std::size_t) slot] = lines[i];
            mainsFailed[(std::size_t) slot] = 0;
            ++mainsChecked;
        }
        const double a = std::abs (now[i]), b = std::abs (before[i]);
        bool hum = false;
        if (a > 0.0 && b > 0.0)
        {
            const auto turn = now[i] / before[i] * std::polar (1.0, -twoPi * lines[i] * back / stream.rate);
            hum = std::abs (20.0 * std::log10 (a / b)) <= humStepDb && std::abs (std::arg (turn)) <= humTurnRadians;
        }
        auto& failed = mainsFailed[(std::size_t) slot];
        failed = hum ? 0 : failed + 1;
        // This tick's reading had the line fitted: once it is found to be no hum, the reading
        // is refused.
        agrees &= failed < humChecks;
    }
    return agrees;
}

int TunerPitch::mainsSlot (double lineHz) const noexcept
{
    int slot = 0;
    while (slot < mainsChecked && std::abs (mainsCheckedHz[(std::size_t) slot] - lineHz) > 0.5)
        ++slot;
    return slot;
}

bool TunerPitch::noHum (double lineHz) const noexcept
{
    const int slot = mainsSlot (lineHz);
    return slot < mainsChecked && mainsFailed[(std::size_t) slot] >= humChecks;
}

bool TunerPitch::lineLossNear (int j, double hz, double bin) const noexcept
{
    // The same line from check to check: its frequency, read afresh each time, moves by well
    // under a bin; another string's lines lie a bin or more apart.
    return std::abs (lineLossHz[(std::size_t) j] - hz) < 0.6 * bin;
}

double TunerPitch::lineDecayNear (double hz, double bin) const
{
    // What the line lost at the last check, lineLoss dB over lineLossSpan samples, in nepers a
    // sample.
    for (int j = 0; j < lineLossCount; ++j)
        if (lineLossNear (j, hz, bin) && lineLossSpan > 0)
            return lineLoss[(std::size_t) j] * (std::log (10.0) / 20.0) / lineLossSpan;
    return 0.0;
}

bool TunerPitch::young() const noexcept
{
    return follow != Follow::Nothing && stream.count - noteStart < (std::uint64_t) roundHalfAway (0.5 * stream.rate);
}

bool TunerPitch::soundedBefore (double hz) const noexcept
{
    // The series of the string followed before the note, or of the hum measured in the quiet
    // before its pluck (read an octave or a twelfth off, or not).
    return (earlierHz > 0.0 && wholeRatio (hz, earlierHz)) || (hum.known() && wholeRatio (hz, hum.mainsHz));
}

bool TunerPitch::mayBeHum (double hz) const
{
    if (mainsFamilyOf (hz) == 0)
        return false;
    // Hum holds its level; a string's falls. The level's slope over the last 800 ms, once the
    // history holds more than 7 entries.
    const auto slope = levelSlope (historyCount > 0 ? history[(std::size_t) historyHead].ms : 0, 800);
    return ! slope || *slope > -1.0;
}

std::optional<double> TunerPitch::levelSlope (std::uint32_t newest, std::uint32_t window) const
{
    // The least-squares slope (dB a second) of the history's levels no older than `window`.
    double n = 0, st = 0, sl = 0, stt = 0, stl = 0;
    for (int i = 0; i < historyCount; ++i)
    {
        const auto& e = history[(std::size_t) ((historyHead - i + historySize) % historySize)];
        if (newest - e.ms > window)
            continue;
        const double t = -(double) (newest - e.ms) / 1000.0;
        n += 1;
        st += t;
        sl += e.levelDb;
        stt += t * t;
        stl += t * e.levelDb;
    }
    const double den = n * stt - st * st;
    if (n <= 7 || den <= 0.0)
        return {};
    return (n * stl - st * sl) / den;
}

TunerPitch::Lags TunerPitch::lagRange (double fs, int n, double minFreqHz) noexcept
{
    return { std::max (2, (int) std::floor (fs / 1600.0)), std::min (n / 2, (int) std::floor (fs / minFreqHz)) };
}

std::optional<double> TunerPitch::lagPitch (int n)
{
    double mean = 0.0;
    for (int k = 0; k < n; ++k)
        mean += decimated[(std::size_t) k];
    mean /= n;
    double squares = 0.0;
    for (int k = 0; k < n; ++k)
    {
        auto& x = decimated[(std::size_t) k];
        x = (float) (x - mean);
        squares += (double) x * x;
    }
    if (floorLin > std::sqrt (squares / n))
        return {};

    energy.resize ((std::size_t) n + 1);
    energy[0] = 0.0;
    for (int k = 0; k < n; ++k)
        energy[(std::size_t) k + 1] = energy[(std::size_t) k] + (double) decimated[(std::size_t) k] * decimated[(std::size_t) k];
    const double fs = stream.rate;
    const auto [minLag, maxLag] = lagRange (fs, n, minFreqHz);
    if (minLag + 2 >= maxLag)
        return {};

    autocorrelate (n);
    nsdf.resize ((std::size_t) maxLag + 1);
    nsdf[0] = 1.0f;
    for (int t = 1; t <= maxLag; ++t)
        nsdf[(std::size_t) t] = (float) normalisedDifference (t, n);

    int firstNegative = 0;
    for (int t = 1; t <= maxLag && firstNegative == 0; ++t)
        if (nsdf[(std::size_t) t] <= 0.0f)
            firstNegative = t;
    if (firstNegative == 0)
        return {};
    const int start = std::max (firstNegative, minLag);
    if (start >= maxLag)
        return {};

    auto isPeak = [this] (int k) { return nsdf[(std::size_t) k] > nsdf[(std::size_t) k - 1] && nsdf[(std::size_t) k] >= nsdf[(std::size_t) k + 1]; };
    float top = 0.0f;
    for (int k = start; k < maxLag; ++k)
        if (isPeak (k))
            top = std::max (top, nsdf[(std::size_t) k]);
    if (top <= 0.0f)
        return {};
    int chosen = 0;
    for (int k = start; k < maxLag && chosen == 0; ++k)
        if (isPeak (k) && nsdf[(std::size_t) k] >= 0.9f * top)
            chosen = k;
    if (chosen == 0)
        return {};

    auto parabola = [] (double a, double b, double c, double& delta) {
        const double den = a - 2.0 * b + c;
        delta = std::abs (den) <= 1e-12 ? 0.0 : std::clamp ((a - c) / (2.0 * den), -1.0, 1.0);
        return b - 0.25 * (a - c) * delta;
    };
    double delta = 0.0;
    const double clarity = std::min (parabola (nsdf[(std::size_t) chosen - 1], nsdf[(std::size_t) chosen], nsdf[(std::size_t) chosen + 1], delta), 1.0);
    if (clarity < 0.85)
        return {};
    double period = chosen + delta;

    // Refinement over several periods: the peak near M periods pins the period M times finer.
    const int m = (int) std::floor (n / (2.0 * period));
    if (m > 1)
    {
        const int M = std::min (m, 8);
        const int L = (int) roundHalfAway (period * M);
        const int wide = std::max ((int) std::floor (0.25 * period), 2);
        const int lo = L - wide - 1;
        if (L + wide < n - 1 && lo > 0)
        {
            refine.resize ((std::size_t) (2 * wide + 3));
            for (int i = 0; i < 2 * wide + 3; ++i)
                refine[(std::size_t) i] = lo + i < n ? normalisedDifference (lo + i, n) : 0.0;
            int j = 1;
            for (int i = 2; i <= 2 * wide + 1; ++i)
                if (refine[(std::size_t) i] > refine[(std::size_t) j])
                    j = i;
            const double a = refine[(std::size_t) j - 1], b = refine[(std::size_t) j], c = refine[(std::size_t) j + 1];
            if (a < b && b > 0.75 * clarity && c <= b)
            {
                double d2 = 0.0;
                parabola (a, b, c, d2);
                period = (lo + j + d2) / M;
            }
        }
    }
    return fs / period;
}

void TunerPitch::autocorrelate (int n)
{
    if (directSums)
        return;   // each lag is summed when it is asked for
    // Σ x[j]·x[j+τ] is the inverse transform of |X|²: zero-padded to at least twice the
    // stretch, nothing wraps round. The engine's spectrum holds groups of eight real parts and
    // then their eight imaginary parts; the DC bin's imaginary slot carries the real Nyquist bin.
    std::fill (fftIn.begin(), fftIn.end(), 0.0f);
    std::copy (decimated.begin(), decimated.begin() + n, fftIn.begin());
    fft.forward (fftIn.data(), fftA.data());
    const float dc = fftA[0], nyquist = fftA[8];
    for (int g = 0; g < fftSize; g += 16)
        for (int i = 0; i < 8; ++i)
        {
            const float re = fftA[(std::size_t) (g + i)], im = fftA[(std::size_t) (g + 8 + i)];
            fftA[(std::size_t) (g + i)] = re * re + im * im;
            fftA[(std::size_t) (g + 8 + i)] = 0.0f;
        }
    fftA[0] = dc * dc;
    fftA[8] = nyquist * nyquist;
    fft.inverse (fftA.data(), fftIn.data());
    for (int t = 0; t < n; ++t)
        acf[(std::size_t) t] = fftIn[(std::size_t) t];
}

double TunerPitch::normalisedDifference (int lag, int n) const
{
    const double divisor = energy[(std::size_t) (n - lag)] + energy[(std::size_t) n] - energy[(std::size_t) lag];
    if (divisor <= 1e-12)
        return 0.0;
    double product = acf[(std::size_t) lag];
    if (directSums)
    {
        product = 0.0;
        for (int j = 0; j + lag < n; ++j)
            product += (double) decimated[(std::size_t) j] * decimated[(std::size_t) (j + lag)];
    }
    return 2.0 * product / divisor;
}

int TunerPitch::levelSamples() const noexcept
{
    return (int) std::clamp<long> (std::max (1L, roundHalfAway (lastRate * 100.0 / 1000.0)), 1L, (long) dsp::TunerRing::size);
}

double TunerPitch::level() const
{
    const int count = levelSamples();
    double sum = 0.0, squares = 0.0;
    for (int k = (int) dsp::TunerRing::size - count; k < (int) dsp::TunerRing::size; ++k)
    {
        const double x = snapshot[(std::size_t) k];
        sum += x;
        squares += x * x;
    }
    const double mean = sum / count;
    return std::sqrt (std::max (squares / count - mean * mean, 0.0));
}

void TunerPitch::reportPitch (std::optional<double> pitch, bool stopped, std::uint32_t now)
{
    if (pitch)
    {
        const bool newNote = recentCount == 0 || now - lastPitchMs > 100;
        if (newNote)
            recentCount = 0;
        if (recentCount >= 3)
        {
            std::copy (recentPitches.begin() + 1, recentPitches.begin() + 3, recentPitches.begin());
            recentCount = 2;
        }
        recentPitches[(std::size_t) recentCount++] = (float) *pitch;
        if (young())
        {
            youngLowHz = youngLowHz > 0.0 ? std::min (youngLowHz, *pitch) : *pitch;
            youngHighHz = std::max (youngHighHz, *pitch);
        }
        lastPitchMs = now;
        report (newNote);
        return;
    }
    // A reading holds for 700 ms after the input is stopped; one that fades under the floor, or
    // whose partial cannot be read true while the input goes on, for one tick.
    if (recentCount == 0 || now - lastPitchMs > (stopped && holdMs > 0 ? holdMs : 40u))
    {
        recentCount = 0;
        frequencyHz = 0.0f;
        return;
    }
    report (false, refusedHz);
}

void TunerPitch::report (bool newNote, double refusedVote)
{
    // The median of at most three readings, by insertion into a sorted copy; in a note's first
    // half second, while its pitch still settles and a median would show it a tick late, the
    // newest reading.
    //
    // A tick whose settled peak the phase check refused holds the readings of the ticks before
    // it, stretches centred 0.18 to 0.25 s back: the partial as it was a tick longer ago than
    // any reading shown on a tick that reads. Its peak, read over the newest stretch, may be
    // pulled by a line beside the partial; as a fourth vote beside three readings, the median
    // of the four (the mean of the middle two) lies between the median of the three and the
    // next of them towards that peak, so it moves the needle towards where the partial is now
    // without carrying it past a reading taken.
    std::array<float, 5> sorted {};
    int count = 0;
    auto insert = [&sorted, &count] (float r) {
        int k = count++;
        for (; k > 0 && sorted[(std::size_t) k - 1] > r; --k)
            sorted[(std::size_t) k] = sorted[(std::size_t) k - 1];
        sorted[(std::size_t) k] = r;
    };
    const int readings = young() ? 1 : std::clamp (recentCount, 1, 3);
    for (int i = recentCount - readings; i < recentCount; ++i)
        insert (recentPitches[(std::size_t) i]);
    if (readings == 3 && refusedVote > 0.0)
        insert ((float) refusedVote);
    frequencyHz = count == 4 ? 0.5f * (sorted[1] + sorted[2]) : sorted[(std::size_t) (count / 2)];
    double c = 0.0;
    long note = -1;
    if (frequencyHz > 0.0f)
    {
        const double n = tuning::noteOf ((double) frequencyHz, referenceHz);
        note = roundHalfAway (n);
        c = (n - (double) note) * 100.0;
    }
    // The cents are eased only within one note's scale: where a reading near a quarter tone
    // crosses into the next note, the cents before (+49) and after (−49) lie on two scales,
    // and their blend would show the string in tune under the new name.
    const bool sameScale = note < 0 || centsNote < 0 || note == centsNote;
    if (! newNote && sameScale)
        c = cents + (c - cents) * 0.5;
    if (note >= 0)
        centsNote = note;
    cents = (float) c;
}

long TunerPitch::noteNumber (double hz) const noexcept
{
    return roundHalfAway (tuning::noteOf (hz, referenceHz));
}

void TunerPitch::trackTone (double sigma, std::uint32_t now)
{
    const float L = (float) (20.0 * std::log10 (std::max (sigma, 1e-8)));
    auto age = [now] (const HistoryEntry& e) { return now - e.ms; };
    auto entry = [this] (int i) -> const HistoryEntry& { return history[(std::size_t) ((historyHead - i + historySize) % historySize)]; };

    // After a silence of the history (or at the first level) the tone is followed afresh.
    const bool restarted = historyCount == 0 || age (entry (0)) >= 1501;
    if (restarted)
    {
        historyCount = 0;
        toneState = 0;
        steadyLevelDb = -1000.0f;
        quietMs = now;
    }

    // The levels about 100, 200 and 300 ms ago and the range of those 300 to 1100 ms ago,
    // newest first (of equally close entries the newer wins).
    const HistoryEntry* e100 = nullptr;
    const HistoryEntry* e200 = nullptr;
    const HistoryEntry* e300 = nullptr;
    std::uint32_t d100 = 31, d200 = 31, d300 = 31;
    float hi = -1000.0f, lo = 1000.0f;
    bool spanned = false;
    for (int i = 0; i < historyCount; ++i)
    {
        const auto& e = entry (i);
        const std::uint32_t a = age (e);
        auto near = [&] (std::uint32_t target, const HistoryEntry*& best, std::uint32_t& bestD) {
            const std::uint32_t dist = a > target ? a - target : target - a;
            if (dist <= 30 && dist < bestD)
            {
                best = &e;
                bestD = dist;
            }
        };
        near (100, e100, d100);
        near (200, e200, d200);
        near (300, e300, d300);
        if (a >= 300 && a <= 1100)
        {
            hi = std::max (hi, e.levelDb);
            lo = std::min (lo, e.levelDb);
            spanned = true;
        }
    }

    // A rise of 3 dB within 100 ms is an attack (or a repluck); a steady tone that falls 3 dB,
    // or changes level or pitch after 800 ms without a ripple, is one no longer.
    const bool rising = e100 != nullptr && L - e100->levelDb >= 3.0f && (e200 == nullptr || e100->levelDb - e200->levelDb < 1.0f);
    const bool falling = e100 != nullptr && e100->levelDb - L >= 3.0f;
    const bool held = steadyLevelDb > -1000.0f && dipSinceMs == 0;
    const bool steady = toneState == 2;
    bool changed = false, replucked = false;
    if (steady && (! spanned || hi - lo <= 0.1f) && e300 != nullptr)
        changed = std::abs (L - e300->levelDb) >= 1.0f
                  || (frequencyHz > 0.0f && e300->frequencyHz > 0.0f && std::abs (centsBetween (frequencyHz, e300->frequencyHz)) > 1.0);
    else if (! steady && e100 != nullptr && e200 != nullptr && L - e100->levelDb >= 1.5f)
        replucked = e100->levelDb < e200->levelDb;

    if (rising || replucked)
    {
        if (steady && held && L < steadyLevelDb + 3.0f && ! replucked)
        {
            toneState = 0;
            quietMs = now;
        }
        else
        {
            toneState = 1;
            attackMs = now;
        }
    }
    else if (steady && (changed || falling))
    {
        toneState = 0;
        quietMs = now;
    }

    // The history keeps one entry per 20 ms, the newest overwritten within that.
    if (restarted || now - lastWriteMs > 19)
    {
        historyHead = (historyHead + 1) % historySize;
        historyCount = std::min (historyCount + 1, historySize);
        lastWriteMs = now;
    }
    history[(std::size_t) historyHead] = { now, L, frequencyHz };

    // Flatness over the last 800 ms and the level's slope over a window.
    auto span = [&] (std::uint32_t window) {
        float h = -1e30f, l = 1e30f;
        for (int i = 0; i < historyCount; ++i)
            if (age (entry (i)) <= window)
            {
                h = std::max (h, entry (i).levelDb);
                l = std::min (l, entry (i).levelDb);
            }
        return h < l ? 0.0f : h - l;
    };
    const bool flat = span (800) <= 0.1f;
    auto slopeAbove = [&] (std::uint32_t window, double limit) {
        const auto slope = levelSlope (now, window);
        return slope && *slope > limit;
    };

    // A steady tone stays steady unless its level has kept falling for 2.5 s without a new
    // rise and has dropped 2.5 dB under the level it was steady at.
    auto keepSteady = [&] {
        const HistoryEntry* oldest = nullptr;
        for (int i = 0; i < historyCount; ++i)
            if (age (entry (i)) < 2500)
                oldest = &entry (i);
        if (oldest != nullptr && age (*oldest) < 2400)
            return true;
        if (slopeAbove (2499, -0.25) || slopeAbove (799, -0.25))
            return true;
        float lowest = 1e30f;
        for (int i = historyCount - 1; i >= 0; --i)
        {
            const auto& e = entry (i);
            if (age (e) > 2499)
                continue;
            if (e.levelDb > lowest + 0.5f)
                return true;
            lowest = std::min (lowest, e.levelDb);
            for (int k = i + 1; k < historyCount; ++k)   // older entries, newest first
                if (age (entry (k)) >= age (e) + 100)
                {
                    if (entry (k).levelDb - e.levelDb >= 3.0f)
                        return true;
                    break;
                }
        }
        return steadyLevelDb > -1000.0f && L >= steadyLevelDb - 2.5f;
    };

    // Whether the tone is steady now.
    bool humAllowed = true;
    if (toneState == 1 || toneState == 0)
    {
        const std::uint32_t since = now - (toneState == 1 ? attackMs : quietMs);
        const std::uint32_t flatAfter = toneState == 1 ? 949 : 799;
        const std::uint32_t slopeAfter = toneState == 1 ? 2650 : 2500;
        if (since > flatAfter && flat)
            toneState = 2;
        else if (since < slopeAfter)
            humAllowed = false;
        else if (slopeAbove (2499, -0.1))
            toneState = 2;
    }
    else if (! keepSteady())
    {
        toneState = 0;
        quietMs = now;
        humAllowed = false;
    }

    // A steady tone is hum when no note is named and the undecided tone's pitch lies on a
    // multiple of the mains frequency.
    humHz = humAllowed && toneState == 2 && frequencyHz <= 0.0f ? humFamily : 0;

    // The level the steady tone holds, dropped after 2.5 s more than 3 dB under it.
    if (steadyLevelDb > -1000.0f && L < steadyLevelDb - 3.0f)
    {
        if (dipSinceMs == 0)
            dipSinceMs = now;
        else if (now - dipSinceMs > 2499)
            steadyLevelDb = -1000.0f;
    }
    else
    {
        dipSinceMs = 0;
        if (humHz != 0 && span (800) <= 1.0f)
            steadyLevelDb = std::max (L, steadyLevelDb);
    }
}
} // namespace veldra
