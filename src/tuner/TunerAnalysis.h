#pragma once
// The tuner's step of the service timer: keeps the string detector on the chosen tuning and
// reference, and, while an editor shows the tuner, analyses the tuner ring for the needle
// (pitch, cents, level, hum) and, in the strobe display, drives the strobe tracker.
// Message thread; the ring is written by the audio thread meanwhile.
#include "tuner/TunerDetector.h"
#include "tuner/TunerPitch.h"
#include "tuner/TunerStrobe.h"

#include <cstdint>
#include <memory>

namespace veldra
{
// What one tick is given: the settings as read this tick, the gate and the clock.
struct TunerTickInputs
{
    int display = 0;              // 0 needle, 1 strobe, 2 poly, 3 auto
    int tuningRow = 4;            // row of tunerTunings
    int referenceHz = 440;
    int floorDb = -60;
    double lowestHz = 25.0;       // the product's lowest tuner frequency
    double hostRate = 0.0;
    bool editorOpen = false;      // an editor is showing the tuner
    bool tunerOn = true;          // the TUNER stage's switch
    std::uint32_t nowMs = 0;      // the millisecond clock (wraps)
    // Pushes the string detector as the poly and auto modes do, whatever the display (the
    // command-line tool shows its readings beside the strobe's).
    bool detectorAlongside = false;
};

struct TunerAnalysis
{
    TunerDetector detector;
    TunerPitch pitch;
    std::unique_ptr<TunerStrobe> strobe = std::make_unique<TunerStrobe>();
    bool polyActive = false;      // the detector ran this tick: the face shows its display block

    // The detector's rate and floor as last applied, and whether it has run since a reset.
    double detectorRate = 0.0;
    int detectorFloorDb = 1;
    bool detectorUsed = false;

    void tick (const dsp::TunerRing& ring, const TunerTickInputs& in);

private:
    void driveDetector (const dsp::TunerRing& ring, const TunerTickInputs& in);
};

// |a − b| within the smallest normal double or a relative 2^-52: the framework's approximate
// equality for doubles (exact when either is not finite).
bool approximatelyEqual (double a, double b) noexcept;
} // namespace veldra
