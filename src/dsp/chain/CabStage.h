#pragma once
// The chain's cabinet stage (CAB IR): runs its convolver in place while the cabinet is on,
// scrubs non-finite input, mutes itself for an impulse length plus a block after a non-finite
// result, and keeps the engine running on silence while the cabinet is off — for the longest
// impulse after switching off, and again for a switch when a new impulse arrives — so switching
// on continues from a history in which the off time was silence.
//
// Threads: prepare on the message thread under libraryLock while no block runs; process, idle
// and runSilent on the audio thread. irChanged is raised by the thread that commits an impulse
// (under libraryLock) and taken by idle with an exchange; irSeconds is stored with the impulse.
#include "dsp/core/Convolver.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace veldra::dsp
{
struct CabStage
{
    bool settled = true;
    std::int32_t idleCountdown = 0;
    std::int32_t muteCountdown = 0;
    double sampleRate = 48000.0;
    std::vector<float> idleBuffer;
    std::atomic<bool> irChanged { false };
    std::atomic<float> irSeconds { 0.0f };   // the impulse's length, for the mute after a non-finite result
    Convolver convolver;
    bool stagePrepared = false;
    std::int32_t channels = 1;
    std::vector<float> spareBuffer;

    // Kept for the impulse library, which conditions and loads the current impulse.
    std::vector<float> libraryImpulse;
    double libraryImpulseRate = 0.0;
    bool libraryLoudness = false;
    std::mutex libraryLock;

    // The lead of the impulse the convolver plays (samples it begins after its first input
    // sample; 0 for one at the host rate): written by the message thread when the impulse is
    // committed, read by the audio thread for the dry mix. pendingLead goes with a pending one.
    std::atomic<std::int32_t> dryLead { 0 };
    std::int32_t pendingLead = 0;

    static constexpr double maxImpulseSeconds = 5.0;
    static constexpr std::int64_t largestPartition = 2048;   // the convolver's largest level block

    // Work channel count 1 or 2; impulses up to 5 s at the host rate. The engine is left without
    // an impulse: the library loads the current one again. Returns stagePrepared.
    bool prepare (double rate, int hostMaxBlock, int workChannels);

    void process (float* const* ch, int numChannels, int n, bool on) noexcept;
    void idle (int n) noexcept;
    void runSilent (int n) noexcept;
    // For a stage that has heard nothing since it was prepared: runs the engine on silence until
    // a requested impulse switch has completed, so the new impulse plays from the first input
    // sample as if it had always been loaded. Audio thread (or the offline host before its first
    // block). Returns whether no switch is left in progress.
    bool finishSwitchOnSilence() noexcept;

private:
    void dispatch (float* const* io, int n) noexcept;
};
} // namespace veldra::dsp
