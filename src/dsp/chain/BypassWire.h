#pragma once
// The bypass wire: a per-channel history that delays the dry signal by the amplifier's
// capture latency, so the plug-in's latency stays the same while the amplifier is switched
// off or crossfading. Also the figures the processor reports to the host.
//
// Thread contract: the audio thread owns the current history and calls process. The message
// thread grows the wire with requestLength: it fills the pending history only while
// `pendingLength` is 0 and then publishes the new length with a release store; the audio thread
// takes it (acquire load) at the start of its next call and clears `pendingLength` (release).
// `shortfall` is raised by the audio thread and read by the message thread. `length` is atomic
// so the message thread can report what the wire carries.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace veldra::dsp
{
class BypassWire
{
public:
    static constexpr int maxChannels = 2;
    static constexpr int maxLength = 262144;

    // Message thread, audio stopped: L = min(maxBlock, 262144) zeros per channel.
    void prepare (int maxBlock);

    // Message thread: offers a longer history (zeros) when need exceeds the current length
    // and no earlier offer is still waiting. The wire never shrinks. Returns true when offered.
    bool requestLength (int need);

    // Audio thread. Channels 0 and 1 of in are delayed by min(delay, length) into out (which
    // may alias in; out == nullptr only keeps the history). A null input channel feeds zeros.
    // Channels beyond the second are copied unchanged when out is given.
    void process (const float* const* in, float* const* out, int numChannels, int numSamples, int delay) noexcept;

    int currentLength() const noexcept { return length.load (std::memory_order_acquire); }
    int waitingLength() const noexcept { return pendingLength.load (std::memory_order_acquire); }
    bool hadShortfall() const noexcept { return shortfall.load (std::memory_order_acquire); }

private:
    std::vector<float> history[maxChannels];
    std::vector<float> pending[maxChannels];
    int writePos = 0;
    std::atomic<int> length { 0 };
    std::atomic<int> pendingLength { 0 };
    std::atomic<bool> shortfall { false };

    void takePending() noexcept;
};

// The latency the plug-in reports: the larger capture latency plus the limiter's lookahead
// (the limiter always delays the signal, on or off) plus, on guitar chains with an active drive,
// the drive's fixed 63-sample dry path.
int reportedLatencyFor (int captureLatency, int limiterLatency, bool guitarDriveActive) noexcept;

// The one-line diagnostic written the first time the wire was too short for the latency asked.
std::string bypassShortfallMessage (double sampleRate, int asked, int carried);
} // namespace veldra::dsp
