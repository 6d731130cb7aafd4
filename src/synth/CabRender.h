#pragma once
// Renders one cabinet description into the impulse response its microphone hears, at 48 kHz:
// samples the cones, prepares every frequency-independent quantity into one `BinContext`, runs
// the per-bin model over the bins on up to four threads (the caller computing the first range),
// transforms the half spectrum back to time and cuts and fades it to the description's length.
// Runs on a background thread; identical descriptions give identical samples whatever the
// thread count.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "synth/BinModel.h"
#include "synth/CabDescription.h"

namespace cabir::synth
{
struct RenderOptions
{
    int threads = 4;                    // at most this many bin ranges (and never more than 4)
    std::function<bool()> shouldStop;   // polled between chunks of bins, from every bin thread; true abandons the render
};

// Thrown out of a render whose stop callback answered true; nothing it would have stored is stored.
struct RenderStopped : std::runtime_error
{
    RenderStopped() : std::runtime_error ("cabinet render stopped") {}
};

// Runs every job of `setUp`, then calls fn (k) once for every k in [1, bins), on the calling
// thread and up to three more of their own, started before the set-up so their start overlaps
// it. Each thread takes the next job while any is left, waits until every job has ended, then
// takes the next run of bins whenever it is free: runs of 64, shrinking to 8 over the last
// sixteenth so the threads end close together. Returns false when `shouldStop` ended it early.
// A job's or a task's failure is raised here once every task has ended.
bool forEachBin (std::size_t bins, const std::function<void (std::size_t)>& fn, int threads,
                 const std::function<bool()>& shouldStop = {}, const std::vector<std::function<void()>>& setUp = {});

// Bins 1 … half in the order render hands them to forEachBin (entry 0 unused, forEachBin counts
// from 1): blocks of eight bins dealt in turn to the ranges, so each range samples the whole
// band. A bin's cost depends on where it lies (between 1 kHz and the capsule's off-axis corner
// every distinct off-axis exponent costs a power), and contiguous ranges would give the first one
// nearly all of those.
std::vector<std::uint32_t> dealtBins (std::size_t half, std::size_t ranges);

// The prepared context of a render at transform size n (already grown).
BinContext prepareContext (const Cab& cab, std::size_t n);
// The same preparation as jobs that may run at once, each writing members of its own of `ctx`
// (the coil response, the room's tails, the noise tails, the rest): prepareContext runs them in
// turn, render hands them to its bin threads. `ctx` and `cab` must outlive the jobs.
std::vector<std::function<void()>> contextJobs (BinContext& ctx, const Cab& cab, std::size_t n);
// The transform size a render of `cab` uses when asked for n.
std::size_t grownSize (const Cab& cab, std::size_t n);

// min(nearest(lengthMs * 48), n) samples (0 for a negative length); n zeros without drivers.
std::vector<double> render (const Cab& cab, std::size_t n, const RenderOptions& options = {});
} // namespace cabir::synth
