#pragma once
// The amplifier stage's concrete pieces: a capture side that runs a NamStage, and a curve
// holder that runs a Convolver's engine with the block dispatch of its two impulse slots.
//
// Thread contract: as CaptureSide and CurveConvolver (prepare on the owner thread while no
// block runs, process/run on the audio thread). The capture stage and the convolver keep their
// own hand-over rules for models and impulses.
#include "capture/NamStage.h"
#include "dsp/amp/CaptureSide.h"
#include "dsp/core/Convolver.h"

namespace kestrune::rigplayer
{
class NamStageSide final : public CaptureSide
{
public:
    void prepare (double hostRate, int blockSize, int channels) override { stage.prepare (hostRate, blockSize, channels); }
    bool process (float* const* ch, int nch, int n, bool applyGain) noexcept override { return stage.process (ch, nch, n, applyGain); }
    int latencySamples() const noexcept override { return stage.latencySamples(); }
    int rebuildLength() const noexcept override { return stage.rebuildLength(); }
    const void* runnerInUse() const noexcept override { return stage.liveRunner(); }

    kestrune::nam::NamStage stage;
};

class ConvolverCurve final : public CurveConvolver
{
public:
    bool runnableFor (int channels) const noexcept override
    {
        return convolver.ready && convolver.engine.prepared && convolver.engine.channels == channels;
    }
    void run (float* const* ch, int n) noexcept override
    {
        const float* in[veldra::dsp::PartitionedConvolver::maxChannels] = { ch[0], convolver.engine.channels > 1 ? ch[1] : nullptr };
        convolver.engine.process (in, ch, n);
    }
    void clearHistory() noexcept override { convolver.engine.reset(); }
    bool switching() const noexcept override { return convolver.engine.switchState.load (std::memory_order_acquire) == 2; }

    veldra::dsp::Convolver convolver;
};
} // namespace kestrune::rigplayer
