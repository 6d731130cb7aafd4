#pragma once
// An offline host for the processor: it does what a plug-in host does, in the same order —
// restore a state, set parameters, prepare, then process in host-sized blocks while the
// service timer ticks on the message thread between blocks — and reports what the host sees
// (latency, load, the saved state). Like a host's bounce it waits for the amplifier and the
// cabinet before its first block, in one wait that names what was not ready. Message thread.
#include "processor/AmpProcessor.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace veldra
{
struct RenderResult;

struct RenderRequest
{
    std::vector<std::vector<float>> input;   // host channels (1 or 2); ignored for a demo render
    double inputRate = 48000.0;
    // An input still being read, of inputChannels channels at inputRate, in place of `input`:
    // called once, after the processor is prepared and before the first block, for what `input`
    // would hold, so the reading runs beside the preparation. What it throws, renderOffline throws.
    std::function<std::vector<std::vector<float>>()> inputLater;
    int inputChannels = 0;
    std::optional<int> demo;                 // play demo loop N (from 0) in place of the input
    double rate = 0.0;                       // host rate; 0: the input's rate (48 kHz for a demo)
    int block = 128;
    std::vector<std::pair<std::string, float>> sets;   // parameter id, plain value
    std::optional<juce::MemoryBlock> state;
    std::string device;
    bool bypass = false;
    double readySeconds = 10.0;              // longest wait for the amplifier before the first block
    bool wantState = true;                   // false: the result's state is left empty (its block built for nothing)
    // Hand the processor back in the result, finished for exit (AmpProcessor::finishForExit),
    // instead of destroying it: for a caller that ends the process once it has the result.
    bool keepProcessor = false;
    // When set, called once with the finished render on a thread of its own while the processor
    // is torn down (it may take the output); what it throws, renderOffline throws.
    std::function<void (RenderResult&)> whileClosing;
    // When set, called on the rendering thread as the output grows (about every 1/30 s of audio,
    // and once it is complete) with the frames made since the last frames it took, one vector per
    // channel starting at frame `first` of the output, and the length the output will have.
    // Returning true takes them: they leave the result's output, which then holds the frames not
    // taken (none when the last call took them), and the render holds no more than a few blocks.
    // Returning false leaves them, and the next call is given them again with the new ones.
    std::function<bool (const std::vector<std::vector<float>>& frames, std::size_t first, std::size_t length, double rate)> whileRendering;
};

struct RenderResult
{
    std::vector<std::vector<float>> output;  // latency-compensated: aligned with the input (less the frames taken while rendering)
    std::size_t frames = 0;                  // the output's length, frames taken while rendering included
    double rate = 48000.0;
    int latency = 0;
    std::string loadReport;                  // the chain's per-stage load figures
    double wallSeconds = 0.0;                // processing time only
    juce::MemoryBlock state;                 // the state the host would save afterwards (with wantState)
    std::string notice;                      // "" or what the state left out, and what did not play from the start and why
    std::unique_ptr<AmpProcessor> processor; // with keepProcessor: the processor, finished for exit
};

// What the last restore or preset load left out, for a host to show: each refused embedded
// impulse with its reason, then "the rest of the state is restored"; "" when nothing was.
// Message thread.
std::string refusedIrsNotice (const AmpProcessor& p);

// A bad request (unknown parameter, missing device, unreadable demo loop).
struct RenderError : std::runtime_error
{
    enum class Kind { usage, input } kind;
    RenderError (Kind k, const std::string& what) : std::runtime_error (what), kind (k) {}
};

// Converts one channel to another rate with a Kaiser-windowed sinc (64 taps each side, flat
// within 0.01 dB to 0.45 of the lower rate), its first sample kept in place.
std::vector<float> resampleChannel (const std::vector<float>& in, double fromRate, double toRate);

RenderResult renderOffline (const RenderRequest& request);

// What was ready when a wait for the processor ended.
struct Readiness
{
    bool amplifier = false;
    bool cabinet = false;
    bool all() const { return amplifier && cabinet; }
};

// As a host waits for a plug-in to be ready: the rig player asks for its captures from the
// audio side, so the amplifier stage runs silent pre-roll blocks (never written to the
// output) with timer ticks between them until both wanted sides are installed or have failed
// and the capture pool is idle, and until the cabinet is in place (its drawn impulse arrives
// from the cabinet pool by itself; its switches complete on silence), at most `seconds` of
// wall time. Only the amplifier stage runs, so the rest of the chain (delays, reverb, limiter,
// demo position) starts untouched. Once the amplifier is ready, a capture that resamples is
// restarted from silence and run a fixed number of blocks, so what follows does not depend on
// how many pre-roll blocks the wait took. At a rate past the chain's 3 MHz nothing is ever
// prepared, and it returns at once with nothing ready. Message thread, after prepareToPlay.
Readiness awaitReady (AmpProcessor& p, double seconds);

// The amplifier's capture sides are installed (or have failed) and warmed and its fade-in has
// finished; true when the selected device has no capture stage. Read in the service turn, with
// no block running.
bool amplifierReady (AmpProcessor& p);
} // namespace veldra
