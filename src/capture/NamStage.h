#pragma once
// kestrune::nam::NamStage: a real-time-safe holder and runner of one neural capture, mono or
// stereo, in place on the caller's buffers.
//
// Everything that allocates or takes time happens off the audio thread: a capture becomes a
// ready-to-run package (Prepared) on a worker or the owner thread, is warmed there, handed to the
// stage with install, and published to the audio thread by one atomic exchange. The runner it
// replaces waits in a retire list of 64 until the audio thread has begun a later block, and is
// freed by the owner's periodic collectGarbage. The stage converts between the host rate and the
// 48 kHz rate captures are made at (reporting the latency that adds) and drains each network's
// history with silence when a channel stops being fed.
//
// Threads: process (and latencySamples, hasModel, drainedSamples) on the audio thread; prepare
// and reset on the owner while no process call can run; every other instance operation on the
// owner thread; the static operations anywhere. No operation takes a lock.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrune::nam
{
class NamStage
{
public:
    struct Lane;
    struct Runner;
    struct Prepared;
    struct PreparedDeleter
    {
        void operator() (Prepared* prepared) const noexcept;
    };
    using PreparedPtr = std::unique_ptr<Prepared, PreparedDeleter>;

    // How prepareModel warms a new network: Full lets each network prewarm as its own setting
    // says; Quick runs one silent chunk instead (a later reconfiguration prewarms fully).
    enum class Warm : int
    {
        Full = 0,
        Quick = 1,
    };

    // A pair of resamplers delays by 32 host and 32 model samples; the host-side one waits the
    // `fraction` of a host sample more, so the output is late by exactly `latency` host samples
    // and every path the host or the chain aligns with it by that whole number lines up to the
    // sample.
    struct RateMatch
    {
        double modelRate = 48000.0;   // effective model rate (48000 when unknown)
        bool resample = false;
        std::int32_t latency = 0;     // host samples
        double fraction = 0.0;        // 0 … 1 host samples added to reach `latency`
    };

    struct RetireEntry
    {
        std::unique_ptr<Runner> runner;
        std::uint64_t stamp = 0;      // processCount read just after the runner left service
    };

    NamStage();
    ~NamStage();
    NamStage (const NamStage&) = delete;
    NamStage& operator= (const NamStage&) = delete;

    // Owner, while no process call runs. channels: 1 is mono, any other value stereo.
    void prepare (double hostRate, int blockSize);
    void prepare (double hostRate, int blockSize, int channels);
    // Owner, while no process call runs: flushes the live networks' tails.
    void reset();

    // Audio thread. Runs the live capture in place on 1 or 2 channels; 0 channels only drains.
    // False (audio untouched) for bad arguments or a live runner that cannot run; true without a
    // model (the stage is then transparent).
    bool process (float* const* channels, int numChannels, int numSamples, bool applyGain) noexcept;

    // Owner. install: false for an empty package or one that cannot be configured for this stage;
    // otherwise the runner becomes pending and is promoted now or at a later collectGarbage.
    bool install (PreparedPtr prepared);
    bool loadModelFromMemory (const void* data, std::size_t size, float gainDb);
    bool clearModel();
    bool collectGarbage();

    bool hasModel() const noexcept;
    int liveNetworks() const;
    double modelSampleRate() const;
    double modelLoudness() const;
    bool modelHasLoudness() const;
    int prewarmSamples() const;
    int latencySamples() const noexcept;
    std::uint32_t architectureSignature() const;
    std::uint64_t drainedSamples() const noexcept;
    std::uint64_t clearedSamples() const noexcept;
    // Audio thread. How many samples of past input fully determine the live runner's state:
    // running the last that many input samples through it, from any state, leaves it exactly as
    // running everything would. 0 when no such length exists (no live runner, a recurrent
    // network, a resampled rate whose converters keep a phase) so the runner must see every block.
    int rebuildLength() const noexcept;
    // Audio thread. The live runner's identity (null when empty), so a caller can tell a runner
    // it stopped feeding from one promoted since.
    const void* liveRunner() const noexcept;

    // Any thread. Null on any failure, with why in `why` when given (the loader's message: "namz:
    // a weight that is not finite", or "its sample rate, 44100 Hz, is not 48 kHz"); never throws.
    static PreparedPtr prepareModel (const void* data, std::size_t size, double hostRate, int blockSize, float gainDb,
                                     int channels, Warm warm, std::string* why = nullptr);
    static PreparedPtr prepareModel (std::shared_ptr<const std::vector<std::byte>> bytes, double hostRate, int blockSize,
                                     float gainDb, int channels, Warm warm, std::string* why = nullptr);
    static int networksOf (const PreparedPtr& prepared);
    static RateMatch rateMatch (double hostRate, double modelRate);
    static bool acceptsModelRate (double modelRate);
    // The largest latency any accepted model can add at this host rate.
    static int maxLatencySamples (double hostRate);

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};
} // namespace kestrune::nam
