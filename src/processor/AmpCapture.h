#pragma once
// The amplifier stage's capture: the selected device's capture nearest the gain knob, built and
// warmed on the rig pool, installed on side A of the chain's rig player on the message thread.
// Until the rig library drives the player's two sides and its knob blending, this plays one
// capture at a time.
//
// Threads: choose / pump / collect on the message thread; the build job on the rig pool; the
// side's process on the audio thread (through the rig player).
#include "capture/NamStage.h"
#include "dsp/CaptureSide.h"
#include "dsp/RigPlayer.h"
#include "rigs/DeviceLibrary.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

namespace veldra
{
// A rig player side over a capture stage.
class NamSide final : public kestrune::rigplayer::CaptureSide
{
public:
    kestrune::nam::NamStage stage;
    void prepare (double rate, int block, int channels) override { stage.prepare (rate, block, channels); }
    bool process (float* const* ch, int nc, int n, bool gain) noexcept override { return stage.process (ch, nc, n, gain); }
    int latencySamples() const noexcept override { return stage.latencySamples(); }
};

struct AmpCapture
{
    AmpCapture();

    kestrune::rigplayer::RigPlayer player;
    NamSide* side;                       // owned by player.stageA
    std::string wantedFile;              // capture file last asked for ("" none)
    int generation = 0;                  // of the last request; older results are dropped
    int installed = 0;                   // generation now playing, 0 none
    int failed = 0;                      // generation whose build failed, 0 none
    std::string error;                   // why the last build failed

    // The capture file of `pack` whose gain setting is nearest knob (0..10); "" when the pack
    // has no capture stage.
    static std::string captureFor (const device::DeviceLibrary::Pack& pack, float knob);

    // Message thread: asks for `file` of `pack` when it is not the one wanted already. The job
    // posts its result back through `life`; a result of an older request is dropped.
    void request (const device::DeviceLibrary::Pack& pack, const std::string& file, juce::ThreadPool& pool,
                  std::weak_ptr<int> life, std::function<void()> onInstalled);
    void forget() { wantedFile.clear(); }
    // Message thread: nothing is asked for, or the last request has been installed or has failed.
    bool settled() const noexcept { return wantedFile.empty() || installed == generation || failed == generation; }
};
} // namespace veldra
