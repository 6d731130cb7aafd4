/*
 * Carries one timer tick from settings to readings. The tuning reaches the detector even with the
 * editor closed; past that check the pitch analysis runs first, because the strobe is fed its
 * reading, and the string detector last, only when the display or detectorAlongside asks for it.
 */
#include "tuner/TunerAnalysis.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veldra
{
bool approximatelyEqual (double a, double b) noexcept
{
    // Equal infinities match here, while NaN matches nothing, itself included.
    if (! std::isfinite (a) || ! std::isfinite (b))
        return a == b;
    const double diff = std::abs (a - b);
    return diff <= std::numeric_limits<double>::min()
           || diff <= std::max (std::abs (a), std::abs (b)) * std::numeric_limits<double>::epsilon();
}

void TunerAnalysis::tick (const dsp::TunerRing& ring, const TunerTickInputs& in)
{
    const int row = std::clamp (in.tuningRow, 0, (int) tunerTunings.size() - 1);
    detector.applyTuning (tunerTunings[(std::size_t) row], in.referenceHz);

    if (! in.editorOpen || ! in.tunerOn)
    {
        strobe->active = in.display == 1;
        strobe->resetRequested = true;
        return;
    }
    if (in.hostRate <= 0.0)
        return;   // no analysis; the reported values stay
    if (! approximatelyEqual (in.hostRate, pitch.lastRate))
    {
        pitch.setupRate (in.hostRate);
        strobe->setupRate (in.hostRate);
    }

    pitch.minFreqHz = std::clamp (in.lowestHz, 20.0, 400.0);
    pitch.floorLin = std::pow (10.0, in.floorDb / 20.0);
    pitch.referenceHz = in.referenceHz > 0 ? (float) in.referenceHz : 440.0f;
    pitch.analyse (ring, in.nowMs);

    if (in.display == 1)
        strobe->run (ring, pitch.readingHz, pitch.referenceHz, in.floorDb);
    else
    {
        strobe->active = false;
        strobe->resetRequested = true;
    }
    driveDetector (ring, in);
}

void TunerAnalysis::driveDetector (const dsp::TunerRing& ring, const TunerTickInputs& in)
{
    polyActive = false;
    if (in.display != 2 && in.display != 3 && ! in.detectorAlongside)
    {
        // detectorUsed makes the reset happen once, on the first tick that no longer needs the
        // detector.
        if (detectorUsed)
            detector.resetRun();
        detectorUsed = false;
        return;
    }
    // detectorRate starts at 0 and hostRate is positive here, so the first use runs prepare,
    // without which push returns at once.
    if (! approximatelyEqual (in.hostRate, detectorRate))
    {
        detector.prepare (in.hostRate);
        detectorRate = in.hostRate;
    }
    // −60 dB becomes an amplitude of 0.001, recomputed only when the setting changes.
    if (in.floorDb != detectorFloorDb)
    {
        detector.floorAmplitude = std::pow (10.0, in.floorDb / 20.0);
        detectorFloorDb = in.floorDb;
    }
    detector.push (ring);
    detectorUsed = true;
    polyActive = true;
}
} // namespace veldra
