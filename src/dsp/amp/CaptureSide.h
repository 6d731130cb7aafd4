#pragma once
// What the amplifier stage needs of a capture runner, and the curve convolvers around it.
//
// Thread contract: prepare runs on the owner (message) thread while no process call runs;
// process runs on the audio thread; latencySamples may be read from any thread.

namespace kestrune::rigplayer
{
class CaptureSide
{
public:
    virtual ~CaptureSide() = default;
    virtual void prepare (double hostRate, int blockSize, int channels) = 0;
    // In place on numChannels buffers; numChannels 0 lets the runner drain its tails.
    virtual bool process (float* const* channels, int numChannels, int numSamples, bool applyGain) noexcept = 0;
    virtual int latencySamples() const noexcept = 0;
    // Samples of past input that fully determine the runner's state (0: none do, so it must run
    // every block), and the identity of the runner in use. The stage stops feeding a side that
    // cannot be heard and, before it is heard again, runs the side's last that many input
    // samples through it, which leaves the runner as if it had run all along.
    virtual int rebuildLength() const noexcept { return 0; }
    virtual const void* runnerInUse() const noexcept { return this; }
};

// A side with no capture: passes the signal and has no latency.
class EmptyCapture final : public CaptureSide
{
public:
    void prepare (double, int, int) override {}
    bool process (float* const*, int, int, bool) noexcept override { return true; }
    int latencySamples() const noexcept override { return 0; }
};


// A curve convolution holder (measured pre, post or dry curve of a rig).
class CurveConvolver
{
public:
    virtual ~CurveConvolver() = default;
    // Audio thread: the holder is ready, its engine prepared for this many channels.
    virtual bool runnableFor (int channels) const noexcept = 0;
    // Audio thread: one block in place (the engine's steady or switching dispatch).
    virtual void run (float* const* channels, int numSamples) noexcept = 0;
    // Audio thread: forgets the input history, so a curve switched back on starts from silence
    // instead of replaying what it heard before it was bypassed.
    virtual void clearHistory() noexcept = 0;
    // Audio thread: a switch between two impulses is under way (the history may not be cleared).
    virtual bool switching() const noexcept = 0;
};
} // namespace kestrune::rigplayer
