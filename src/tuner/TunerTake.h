#pragma once
// Reads the samples the audio thread has appended to the tuner ring since a reader's last
// position: at most `capacity` of the newest ones (an older backlog is skipped), minus any the
// writer may have overwritten while they were copied. Message thread; the ring's totals and
// samples are atomics, so the copy races with the writer without undefined behaviour.
#include "dsp/chain/TunerRing.h"

#include <cstdint>

namespace veldra
{
struct TunerTake
{
    std::uint32_t skipped = 0;   // new samples not delivered (backlog or overwritten)
    std::uint32_t taken = 0;     // samples copied into the buffer, oldest first
};

// `consumed` is the ring total the reader has read up to; it becomes the total read here.
TunerTake takeFromRing (const dsp::TunerRing& ring, std::uint32_t& consumed, float* buffer, std::uint32_t capacity) noexcept;

// Unrolls the whole ring into `snapshot` (dsp::TunerRing::size floats), oldest sample first.
void snapshotRing (const dsp::TunerRing& ring, float* snapshot) noexcept;
// The ring's newest `count` samples (at most its size) into `out`, oldest first.
void newestOfRing (const dsp::TunerRing& ring, float* out, std::uint32_t count) noexcept;
} // namespace veldra
