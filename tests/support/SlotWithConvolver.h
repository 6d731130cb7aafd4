#pragma once
// A cabinet slot over its own one-channel convolver (512-sample blocks, impulses up to 5 s), for
// the slot's tests and its load benchmarks.
#include "channels/CabIrSlot.h"

#include <vector>

namespace quen::test
{
struct SlotWithConvolver
{
    explicit SlotWithConvolver (double rate) : slot (convolver) { prepared = prepare (rate); }

    // Prepares the convolver for `rate` and tells the slot; false when the convolver refused.
    bool prepare (double rate)
    {
        const bool ok = convolver.prepare (rate, 1, 512, 5.0);
        slot.hostRate = rate;
        return ok;
    }

    // The audio thread's side: runs the engine until its switch to the committed impulse is over,
    // so the next commit can run.
    void settle()
    {
        std::vector<float> x (512, 0.0f);
        float* ch[] = { x.data() };
        while (convolver.engine.switchState.load() != 0)
            convolver.engine.process (ch, ch, 512);
    }

    veldra::dsp::Convolver convolver;
    veldra::channels::CabIrSlot slot;
    bool prepared = false;
};
} // namespace quen::test
