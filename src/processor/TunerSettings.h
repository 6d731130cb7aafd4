#pragma once
// The tuner's per-product settings as process-wide cells: each is read from the product's
// settings store once (snapped to the values the tuner offers) and shared by every instance
// of the product; the tuner menu writes through the reference and saves to the store.
// Message thread.
#include "processor/Product.h"

namespace veldra
{
int& tunerDisplay (const Product& product);       // "tuner_display": 0 needle, 1 strobe
int& tunerReferenceHz (const Product& product);   // "tuner_reference_hz": 432, 436 … 445
int& tunerFloorDb (const Product& product);       // "tuner_floor_db": −80, −70, −60, −50
int& tunerTuning (const Product& product);        // "tuner_tuning": the chosen row of tunerTunings
} // namespace veldra
