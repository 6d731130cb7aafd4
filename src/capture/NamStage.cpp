#include "capture/NamStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

#include "capture/CaptureLoader.h"
#include "capture/SincResampler.h"
#include "nam/DSP.h"

namespace kestrune::nam
{
namespace
{
constexpr double defaultModelRate = 48000.0;
constexpr int retireSlots = 64;
constexpr int largestBlock = 1073741815;
constexpr double lowestAcceptedRate = 47999.5;
// The most model-rate samples a network runs at once, its own margin included. A network sizes
// its buffers by the chunk (a large capture some 8 KB a sample), and a host block of n samples
// at host rate h is n x 48000 / h samples at the model's rate: a host at 100 Hz announcing 4096
// samples would have each network allocate for two million. A host block is cut into chunks
// whose model side fits; every rate from 22.05 kHz up with blocks of up to 8192 samples (the
// chain's sub-blocks) fits whole, so its chunks, and the bytes, are as they were.
constexpr int largestModelChunk = 32768;
constexpr int chunkMargin = 16;

using Network = std::unique_ptr<::nam::DSP>;

bool oneInOneOut (const ::nam::DSP& network) { return network.GetInChannels() == 1 && network.GetOutChannels() == 1; }

// A model's rate as its file gives it: a whole number of hertz as such, any other (44100.5,
// 1e-300, 1e+300) in full, where rounding would show 0 or no number at all.
std::string rateText (double hz)
{
    if (std::isfinite (hz) && std::abs (hz) < 1e15 && hz == std::floor (hz))
        return std::to_string (static_cast<long long> (hz));
    std::ostringstream text;
    text << hz;
    return text.str();
}
} // namespace

// One channel's path: host rate -> run rate -> network -> host rate.
struct NamStage::Lane
{
    detail::SincResampler toModel, fromModel;
    std::vector<float> modelIn, modelOut;
};

struct NamStage::Runner
{
    Network network[2];
    std::shared_ptr<const std::vector<std::byte>> captureBytes;   // kept while lane 1 may still need building
    const std::uint8_t* captureData = nullptr;
    std::size_t captureSize = 0;
    bool* applyGainRef = nullptr;                       // the stage's flag, written and read by the audio thread
    std::atomic<std::uint64_t>* drainedRef = nullptr;
    std::atomic<std::uint64_t>* clearedRef = nullptr;
    std::int32_t* retiredAliveRef = nullptr;            // set once live; decremented when freed
    bool ready = false;
    float gain = 1.0f;
    double modelRate = 0.0;
    double loudness = 0.0;
    bool hasLoudness = false;
    std::int32_t prewarm = 0;
    double hostRate = 48000.0;
    std::int32_t blockSize = 512;                       // the block the runner was configured for
    std::int32_t hostChunk = 512;                       // host samples run at once, at most blockSize
    bool resample = false;
    double runRate = defaultModelRate;
    RateMatch match;
    std::int32_t modelChunk = 1024;
    std::int32_t tailLength = 0;
    std::int32_t extraTail = 0;
    bool recurrent = false;
    std::uint32_t signature = 0;
    std::int32_t tailLeft[2] = { 0, 0 };
    bool laneActive[2] = { false, false };
    std::vector<float> scratch;
    Lane lanes[2];

    ~Runner()
    {
        if (retiredAliveRef != nullptr)
            --*retiredAliveRef;
    }

    int networkCount() const { return (network[0] ? 1 : 0) + (network[1] ? 1 : 0); }

    void count (std::atomic<std::uint64_t>* counter, int n) const
    {
        if (counter != nullptr)
            counter->fetch_add (std::uint64_t (n), std::memory_order_relaxed);
    }

    // One chunk of at most hostChunk host samples through a lane, in place.
    void runChunk (int laneIndex, float* samples, int n, float g) noexcept
    {
        Lane& lane = lanes[laneIndex];
        ::nam::DSP& net = *network[laneIndex];
        float* in[1] = { lane.modelIn.data() };
        float* out[1] = { lane.modelOut.data() };
        if (! resample)
        {
            std::memcpy (lane.modelIn.data(), samples, std::size_t (n) * sizeof (float));
            net.process (in, out, n);
            for (int i = 0; i < n; ++i)
                samples[i] = lane.modelOut[std::size_t (i)] * g;
            return;
        }
        lane.toModel.push (samples, n);
        const int m = lane.toModel.process (lane.modelIn.data(), modelChunk);
        if (m > 0)
        {
            net.process (in, out, m);
            lane.fromModel.push (lane.modelOut.data(), m);
        }
        const int got = lane.fromModel.process (samples, n);
        std::fill (samples + got, samples + n, 0.0f);
        for (int i = 0; i < n; ++i)
            samples[i] *= g;
    }

    void drain (int laneIndex, int k) noexcept
    {
        std::fill (scratch.begin(), scratch.begin() + k, 0.0f);
        runChunk (laneIndex, scratch.data(), k, 1.0f);
        tailLeft[laneIndex] -= k;
        count (drainedRef, k);
        if (tailLeft[laneIndex] <= 0 && ! recurrent)
            laneActive[laneIndex] = false;
    }

    // Flushes every lane's history with silence and restarts its resamplers.
    void resetRunner() noexcept
    {
        if (! ready)
            return;
        for (int l = 0; l < 2; ++l)
        {
            if (! network[l])
                continue;
            int left = recurrent ? (laneActive[l] ? tailLength : 0) : tailLeft[l];
            while (left > 0)
            {
                const int k = std::min (left, hostChunk);
                std::fill (scratch.begin(), scratch.begin() + k, 0.0f);
                runChunk (l, scratch.data(), k, 1.0f);
                count (clearedRef, k);
                left -= k;
            }
            lanes[l].toModel.reset();
            lanes[l].fromModel.reset();
            tailLeft[l] = 0;
            if (! recurrent)
                laneActive[l] = false;
        }
    }

    // Sizes everything for (block, channels, host rate), building lane 1's network when stereo
    // needs it, resets and warms the networks. Leaves ready false on any failure.
    void configureRunner (int block, int channels, double rate)
    {
        ready = false;
        try
        {
            if (channels >= 2 && ! network[1])
            {
                if (captureData == nullptr)
                    return;
                Network built[2];
                detail::ModelShape shape;
                const int n = detail::loadNetworks (captureData, captureSize, 1, built, shape);
                if (n != 1 || ! built[0] || ! oneInOneOut (*built[0]))
                    return;
                network[1] = std::move (built[0]);
                captureBytes.reset();
                captureData = nullptr;
                captureSize = 0;
            }
            hostRate = rate;
            blockSize = std::max (block, 1);
            match = rateMatch (hostRate, modelRate);
            runRate = match.modelRate;
            resample = match.resample;

            if (blockSize > largestBlock)
                return;
            if (resample && ! (hostRate > 0.0))
                return;
            // Host samples per chunk: the whole block when its model side fits, else as many as
            // fit; none fit when one host sample alone is more than a chunk (a rate near 1 Hz).
            const double modelPerHost = resample ? runRate / hostRate : 1.0;
            const double room = double (largestModelChunk - chunkMargin);
            const auto modelSide = [&] (long long hostSamples) {
                return resample ? std::ceil (modelPerHost * double (hostSamples)) : double (hostSamples);
            };
            long long fits = blockSize;
            if (! (modelSide (fits) <= room))
            {
                fits = static_cast<long long> (std::min (std::floor (room / modelPerHost), double (blockSize)));
                while (fits > 0 && ! (modelSide (fits) <= room))
                    --fits;
            }
            if (fits < 1)
                return;
            hostChunk = std::int32_t (fits);
            const long long chunk = static_cast<long long> (modelSide (fits)) + chunkMargin;
            if (chunk < 1 || chunk > largestModelChunk)
                return;
            modelChunk = std::int32_t (chunk);

            for (int l = 0; l < 2; ++l)
            {
                // Lane 1 converts at the same rates as lane 0 and shares its kernel tables.
                Lane& lane = lanes[l];
                // The host-side resampler takes the fraction of a sample that makes the pair's
                // delay the whole number of host samples the stage reports.
                lane.toModel.configure (2 * hostChunk + 16, hostRate, runRate, l == 1 ? &lanes[0].toModel : nullptr,
                                        32.0 + match.fraction);
                lane.fromModel.configure (2 * modelChunk + 16, runRate, hostRate, l == 1 ? &lanes[0].fromModel : nullptr);
                lane.modelIn.assign (std::size_t (modelChunk), 0.0f);
                lane.modelOut.assign (std::size_t (modelChunk), 0.0f);
            }

            double t = prewarm;
            if (recurrent)
                t = std::max (t, 0.5 * runRate);
            t += extraTail;
            if (resample)
                t = std::ceil (hostRate / runRate * (t + 64.0)) + 64.0;
            tailLength = t < 1.0 ? 0 : std::int32_t (std::min (t, 2147483646.0));
            for (int l = 0; l < 2; ++l)
                tailLeft[l] = laneActive[l] ? tailLength : 0;

            scratch.assign (std::size_t (hostChunk), 0.0f);

            for (auto& net : network)
                if (net)
                    net->Reset (runRate, modelChunk);
            for (auto& net : network)
                if (net && ! (net->GetPrewarmSamples() > 0 && net->GetPrewarmOnReset()))
                {
                    // A network that did not prewarm itself still runs one full chunk here, so the
                    // audio thread never meets a network that has never processed.
                    std::fill (lanes[0].modelIn.begin(), lanes[0].modelIn.end(), 0.0f);
                    float* in[1] = { lanes[0].modelIn.data() };
                    float* out[1] = { lanes[0].modelOut.data() };
                    net->process (in, out, modelChunk);
                }
            ready = true;
            resetRunner();
        }
        catch (...)
        {
            ready = false;
        }
    }
};

struct NamStage::Prepared
{
    Runner* runner = nullptr;   // owned
};

void NamStage::PreparedDeleter::operator() (Prepared* prepared) const noexcept
{
    if (prepared == nullptr)
        return;
    delete prepared->runner;
    delete prepared;
}

struct NamStage::Impl
{
    std::int32_t prewarm = 0;
    std::uint32_t signature = 0;
    double modelRate = 0.0;
    double loudness = 0.0;
    bool hasLoudness = false;
    bool applyGain = true;
    std::atomic<std::uint64_t> drained { 0 };
    std::atomic<std::uint64_t> cleared { 0 };
    std::int32_t retiredAlive = 0;
    double hostRate = 48000.0;
    std::int32_t blockSize = 512;
    std::int32_t channels = 2;
    std::atomic<Runner*> live { nullptr };
    std::atomic<std::uint64_t> processCount { 0 };
    std::atomic<std::int32_t> latency { 0 };   // read by the chain on the audio thread
    RetireEntry retired[retireSlots];
    std::int32_t retiredCount = 0;
    bool pendingSet = false;
    Runner* pending = nullptr;                 // owned
    Runner* current = nullptr;                 // the owner's view of live
    double wantRate = 48000.0;
    std::int32_t wantBlock = 512;
    std::int32_t wantChannels = 2;

    ~Impl()
    {
        delete pending;
        delete live.exchange (nullptr);
        for (auto& entry : retired)
            entry.runner.reset();
    }

    static PreparedPtr buildPrepared (const std::uint8_t* data, std::size_t size,
                                      std::shared_ptr<const std::vector<std::byte>> holder, int block, int channels,
                                      double hostRate, float gainDb, Warm warm, std::string* why) noexcept;

    void adopt (Runner& r)
    {
        r.applyGainRef = &applyGain;
        r.drainedRef = &drained;
        r.clearedRef = &cleared;
    }

    // Frees every retired runner that no process call can still hold: one whose stamp is below
    // the current count, so a call has started since it left service. The count is read with a
    // sequentially consistent load, pairing with the audio thread's increment before its load of
    // live and with the exchange that retired the runner.
    void collectRetired()
    {
        const std::uint64_t now = processCount.load (std::memory_order_seq_cst);
        int kept = 0;
        for (int i = 0; i < retiredCount; ++i)
        {
            if (retired[i].stamp < now)
                retired[i].runner.reset();
            else if (kept != i)
                retired[kept++] = std::move (retired[i]);
            else
                ++kept;
        }
        retiredCount = kept;
    }

    void retire (Runner* old)
    {
        // The stamp is read after the exchange: a process call that loaded the old runner had
        // already counted itself, so only a later call moves the count past the stamp.
        retired[retiredCount].runner.reset (old);
        retired[retiredCount].stamp = processCount.load (std::memory_order_seq_cst);
        ++retiredCount;
        ++retiredAlive;
    }

    bool promote()
    {
        collectRetired();
        if (! pendingSet)
            return false;
        const bool hasLive = live.load (std::memory_order_seq_cst) != nullptr;
        if (pending == nullptr)
        {
            collectRetired();
            if (hasLive && retiredCount >= retireSlots)
                return false;   // the clear stays pending until the audio thread moves on
            Runner* old = live.exchange (nullptr, std::memory_order_seq_cst);
            latency.store (0, std::memory_order_relaxed);
            if (old != nullptr)
                retire (old);
            pendingSet = false;
            prewarm = 0;
            signature = 0;
            modelRate = 0.0;
            loudness = 0.0;
            hasLoudness = false;
            current = nullptr;
            return true;
        }
        if (hasLive && (retiredAlive > retireSlots - 1 || retiredCount >= retireSlots))
            return false;   // no room to retire the live runner: the new one stays pending
        Runner* next = pending;
        pending = nullptr;
        next->retiredAliveRef = &retiredAlive;
        Runner* old = live.exchange (next, std::memory_order_seq_cst);
        latency.store (next->ready ? next->match.latency : 0, std::memory_order_relaxed);
        if (old != nullptr)
            retire (old);
        pendingSet = false;
        prewarm = next->prewarm;
        signature = next->signature;
        modelRate = next->modelRate;
        loudness = next->loudness;
        hasLoudness = next->hasLoudness;
        current = next;
        return true;
    }
};

NamStage::PreparedPtr NamStage::Impl::buildPrepared (const std::uint8_t* data, std::size_t size,
                                                     std::shared_ptr<const std::vector<std::byte>> holder, int block,
                                                     int channels, double hostRate, float gainDb, Warm warm,
                                                     std::string* why) noexcept
{
    // A loader's message may quote the file's own bytes: each byte that is not printable ASCII
    // shows as "?", so the reason is plain text wherever it is shown.
    const auto fail = [why] (const char* text) noexcept {
        if (why != nullptr)
        {
            try
            {
                *why = text;
                for (auto& c : *why)
                    if (static_cast<unsigned char> (c) < 0x20 || static_cast<unsigned char> (c) >= 0x7f)
                        c = '?';
            }
            catch (...)
            {
            }
        }
        return PreparedPtr();
    };
    try
    {
        Network built[2];
        detail::ModelShape shape;
        const int n = detail::loadNetworks (data, size, channels == 1 ? 1 : 2, built, shape);
        if (n == 1 && ! holder)
        {
            const auto* first = reinterpret_cast<const std::byte*> (data);
            holder = std::make_shared<const std::vector<std::byte>> (first, first + size);
        }
        if (! built[0] || (n == 2 && ! built[1]))
            return fail ("no network could be built from it");
        if (! oneInOneOut (*built[0]) || (n == 2 && ! oneInOneOut (*built[1])))
            return fail ("its network does not take one input to one output");
        if (! acceptsModelRate (built[0]->GetExpectedSampleRate()))
        {
            if (why != nullptr)
                *why = "its sample rate, " + rateText (built[0]->GetExpectedSampleRate()) + " Hz, is not 48 kHz";
            return nullptr;
        }

        PreparedPtr prepared (new Prepared);
        prepared->runner = new Runner;
        Runner& r = *prepared->runner;
        if (n == 1)
        {
            r.captureBytes = std::move (holder);
            r.captureData = reinterpret_cast<const std::uint8_t*> (r.captureBytes->data());
            r.captureSize = r.captureBytes->size();
        }
        r.prewarm = shape.receptiveField;
        r.extraTail = shape.extraTail;
        r.recurrent = shape.recurrent;
        r.network[0] = std::move (built[0]);
        r.network[1] = std::move (built[1]);
        r.modelRate = r.network[0]->GetExpectedSampleRate();
        r.prewarm = std::max (r.prewarm, r.network[0]->GetPrewarmSamples());

        if (r.network[0]->HasLoudness())
        {
            r.loudness = r.network[0]->GetLoudness();
            r.hasLoudness = true;
            gainDb += float (-18.0 - r.loudness);   // a capture with loudness plays at -18 dB plus the caller's gain
        }
        r.gain = std::pow (10.0f, gainDb * 0.05f);
        r.signature = shape.signature;

        const int networks = r.networkCount();
        if (warm == Warm::Quick && ! r.recurrent)
        {
            for (auto& net : r.network)
                if (net)
                    net->SetPrewarmOnReset (false);
            r.configureRunner (std::max (block, 1), networks, hostRate);
            for (auto& net : r.network)
                if (net)
                    net->SetPrewarmOnReset (true);
        }
        else
            r.configureRunner (std::max (block, 1), networks, hostRate);
        if (! r.ready)
            return fail ("it could not be prepared at the host's rate");
        return prepared;
    }
    catch (const std::exception& e)
    {
        return fail (e.what());
    }
    catch (...)
    {
        return fail ("it could not be read");
    }
}

NamStage::NamStage() : impl (std::make_unique<Impl>()) {}
NamStage::~NamStage() = default;

void NamStage::prepare (double hostRate, int blockSize) { prepare (hostRate, blockSize, 2); }

void NamStage::prepare (double hostRate, int blockSize, int channels)
{
    Impl& s = *impl;
    s.wantRate = hostRate;
    s.wantBlock = std::max (blockSize, 1);
    s.wantChannels = channels == 1 ? 1 : 2;
    if (s.pending != nullptr)
        s.pending->configureRunner (s.wantBlock, s.wantChannels, s.wantRate);
    s.hostRate = s.wantRate;
    s.blockSize = s.wantBlock;
    s.channels = s.wantChannels;
    Runner* live = s.live.load (std::memory_order_seq_cst);
    if (live != nullptr)
    {
        live->configureRunner (s.wantBlock, s.wantChannels, s.wantRate);
        s.latency.store (live->ready ? live->match.latency : 0, std::memory_order_relaxed);
    }
    else
        s.latency.store (0, std::memory_order_relaxed);
    s.promote();
}

void NamStage::reset()
{
    if (Runner* live = impl->live.load (std::memory_order_seq_cst))
        live->resetRunner();
}

bool NamStage::process (float* const* channels, int numChannels, int numSamples, bool applyGain) noexcept
{
    Impl& s = *impl;
    if (channels == nullptr && numChannels > 0 && numSamples > 0)
        return false;
    s.applyGain = applyGain;
    if (numChannels < 0 || numSamples < 0 || numChannels > s.channels)
        return false;
    // Count this call before looking at live: the owner frees a retired runner only once the count
    // has passed the stamp it read after retiring it.
    s.processCount.fetch_add (1, std::memory_order_seq_cst);
    Runner* r = s.live.load (std::memory_order_seq_cst);
    if (r == nullptr)
        return true;
    if (! r->ready || numChannels >= 3 || (numChannels == 2 && ! r->network[1]))
        return false;
    if (numSamples == 0)
        return true;

    const float g = (r->applyGainRef == nullptr || *r->applyGainRef) ? r->gain : 1.0f;
    for (int at = 0; at < numSamples; at += r->hostChunk)
    {
        const int n = std::min (r->hostChunk, numSamples - at);
        if (numChannels >= 1)
        {
            r->runChunk (0, channels[0] + at, n, g);
            r->tailLeft[0] = r->tailLength;
            r->laneActive[0] = true;
            if (numChannels == 2)
            {
                r->runChunk (1, channels[1] + at, n, g);
                r->tailLeft[1] = r->tailLength;
                r->laneActive[1] = true;
            }
            else if (r->tailLeft[1] > 0)
                r->drain (1, std::min (r->tailLeft[1], n));
        }
        else
        {
            for (int l = 0; l < 2; ++l)
                if (r->tailLeft[l] > 0 && r->network[l])
                    r->drain (l, std::min (r->tailLeft[l], n));
        }
    }
    return true;
}

bool NamStage::install (PreparedPtr prepared)
{
    if (! prepared || prepared->runner == nullptr)
        return false;
    Impl& s = *impl;
    std::unique_ptr<Runner> runner (prepared->runner);
    prepared->runner = nullptr;
    prepared.reset();
    s.adopt (*runner);
    if (runner->hostRate != s.wantRate || runner->blockSize != s.wantBlock || runner->networkCount() < s.wantChannels)
        runner->configureRunner (s.wantBlock, s.wantChannels, s.wantRate);
    if (! runner->ready)
        return false;
    delete s.pending;
    s.pending = runner.release();
    s.pendingSet = true;
    s.promote();
    return true;
}

bool NamStage::loadModelFromMemory (const void* data, std::size_t size, float gainDb)
{
    if (data == nullptr && size > 0)
        return false;
    return install (Impl::buildPrepared (static_cast<const std::uint8_t*> (data), size, nullptr, impl->wantBlock,
                                         impl->wantChannels, impl->wantRate, gainDb, Warm::Full, nullptr));
}

bool NamStage::clearModel()
{
    delete impl->pending;
    impl->pending = nullptr;
    impl->pendingSet = true;
    return impl->promote();
}

bool NamStage::collectGarbage() { return impl->promote(); }

bool NamStage::hasModel() const noexcept { return impl->live.load (std::memory_order_acquire) != nullptr; }
int NamStage::liveNetworks() const { return impl->current != nullptr ? impl->current->networkCount() : 0; }
double NamStage::modelSampleRate() const { return impl->modelRate; }
double NamStage::modelLoudness() const { return impl->loudness; }
bool NamStage::modelHasLoudness() const { return impl->hasLoudness; }
int NamStage::prewarmSamples() const { return impl->prewarm; }
int NamStage::latencySamples() const noexcept { return impl->latency.load (std::memory_order_relaxed); }
std::uint32_t NamStage::architectureSignature() const { return impl->signature; }
std::uint64_t NamStage::drainedSamples() const noexcept { return impl->drained.load (std::memory_order_relaxed); }
std::uint64_t NamStage::clearedSamples() const noexcept { return impl->cleared.load (std::memory_order_relaxed); }

int NamStage::rebuildLength() const noexcept
{
    const Runner* r = impl->live.load (std::memory_order_acquire);
    if (r == nullptr || ! r->ready || r->recurrent || r->resample)
        return 0;
    // The receptive field reaches prewarm - 1 samples back; the shape's extra tail covers the
    // networks whose estimate falls short of it.
    const long long length = (long long) std::max (r->prewarm, 1) + r->extraTail;
    return length <= largestBlock ? int (length) : 0;
}

const void* NamStage::liveRunner() const noexcept { return impl->live.load (std::memory_order_acquire); }

NamStage::PreparedPtr NamStage::prepareModel (const void* data, std::size_t size, double hostRate, int blockSize,
                                              float gainDb, int channels, Warm warm, std::string* why)
{
    if (data == nullptr && size > 0)
        return nullptr;
    return Impl::buildPrepared (static_cast<const std::uint8_t*> (data), size, nullptr, blockSize, channels, hostRate,
                                gainDb, warm, why);
}

NamStage::PreparedPtr NamStage::prepareModel (std::shared_ptr<const std::vector<std::byte>> bytes, double hostRate,
                                              int blockSize, float gainDb, int channels, Warm warm, std::string* why)
{
    if (! bytes)
        return nullptr;
    const auto* data = reinterpret_cast<const std::uint8_t*> (bytes->data());
    const std::size_t size = bytes->size();
    return Impl::buildPrepared (data, size, std::move (bytes), blockSize, channels, hostRate, gainDb, warm, why);
}

int NamStage::networksOf (const PreparedPtr& prepared)
{
    return prepared && prepared->runner != nullptr ? prepared->runner->networkCount() : 0;
}

namespace
{
// The delay of a resampler pair, 32 host samples and 32 model samples, in host samples, and the
// whole number of host samples it is made to take.
double pairDelay (double hostRate, double modelRate) { return hostRate * 32.0 / modelRate + 32.0; }
std::int32_t wholeDelay (double delay) { return std::int32_t (std::ceil (delay - 1e-9)); }
} // namespace

NamStage::RateMatch NamStage::rateMatch (double hostRate, double modelRate)
{
    RateMatch m;
    m.modelRate = modelRate > 0.0 ? modelRate : defaultModelRate;
    m.resample = std::fabs (hostRate - m.modelRate) > 0.5;
    if (m.resample)
    {
        const double delay = pairDelay (hostRate, m.modelRate);
        m.latency = wholeDelay (delay);
        m.fraction = std::clamp (m.latency - delay, 0.0, 1.0);
    }
    return m;
}

bool NamStage::acceptsModelRate (double modelRate)
{
    return ! (modelRate > 0.0) || std::fabs (48000.0 - modelRate) <= 0.5;
}

int NamStage::maxLatencySamples (double hostRate) { return wholeDelay (pairDelay (hostRate, lowestAcceptedRate)); }
} // namespace kestrune::nam
