/*
 * Turns a tuning row into what the detector follows. applyTuning copies the row and calls
 * setTuning only when the id or reference has changed; setTuning derives the targets, their order
 * by pitch and the band, and empties the readings.
 */
#include "tuner/TunerDetector.h"

#include <algorithm>
#include <cmath>

namespace veldra
{
void TunerDetector::setTuning()
{
    running = false;
    for (std::size_t i = 0; i < 6; ++i)
        targetHz[i] = tuning::hzOf (notes[i], referenceHz);

    const int strings = std::clamp (stringCount, 0, 6);
    for (int i = 0; i < strings; ++i)
        order[(std::size_t) i] = i;
    std::sort (order.begin(), order.begin() + strings,
               [this] (std::int32_t a, std::int32_t b) { return targetHz[(std::size_t) a] < targetHz[(std::size_t) b]; });

    double highest = 0.0;
    for (int i = 0; i < strings; ++i)
        highest = std::max (highest, targetHz[(std::size_t) i]);
    // Twice the highest target raised by 2.2 semitones: the band holds every string's second
    // partial even when tuned well sharp.
    topHz = strings >= 1 ? 2.0 * highest * 1.1355044290708773 : 0.0;
    // A highest target of 329.63 Hz gives a topHz of about 748.6 and 880.9 here, which 0.36 × 2400
    // caps at 864.
    upperHz = std::min (0.36 * rate, topHz * 1.15 + 20.0);

    display.count = stringCount;
    for (auto& r : display.records)
        r = StringReading {};
    for (int i = 0; i < strings; ++i)
        display.records[(std::size_t) i].targetHz = (float) targetHz[(std::size_t) i];
}

bool TunerDetector::applyTuning (const TunerTuning& row, int reference)
{
    // An empty id means nothing was applied yet, so the first call goes through.
    if (! appliedId.empty() && appliedId == row.id && appliedReference == reference)
        return false;
    appliedId = row.id;
    appliedReference = reference;
    tuningId = row.id;
    tuningName = row.display;
    stringCount = std::clamp (row.strings, 1, 6);
    notes = row.midi;
    referenceHz = reference > 0 ? (double) reference : 440.0;
    setTuning();
    return true;
}
} // namespace veldra
