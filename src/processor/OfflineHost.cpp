#include "processor/OfflineHost.h"

#include "processor/BoundedXml.h"
#include "capture/SincResampler.h"

#include <chrono>
#include <future>
#include <thread>

namespace juce
{
// JUCE's own one-message step of its dispatch loop (juce_events); with `true` it returns false
// at once when nothing is queued instead of waiting for a message.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace veldra
{
namespace
{
// Delivers every message already posted (capture loads, cabinet renders), as a host's idle
// loop would, without waiting for more: a render's wall time is its work, not idle ticks.
// Returns the number delivered; the cap keeps a message that reposts itself from spinning here.
int pumpMessages()
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return 0;
    int delivered = 0;
    while (delivered < 4096 && juce::dispatchNextMessageOnSystemQueue (true))
        ++delivered;
    return delivered;
}

// The host's side of the processing: source samples into host-sized blocks, each block's output
// into the render, and the processing time. Every 1/30 s of audio the messages that are due are
// delivered, as a host's message thread delivers them while it bounces: the processor's own
// 30 Hz timer among them, so it ticks 30 times a second of wall time, not of audio (the ticks
// change no sample of a render; at 25 times real time they were a twentieth of its time).
// Blocks run whole, or, while the cabinet is still being made, up to the cabinet and held (a
// few seconds of audio at most) until it is in place, the timer ticking as soon as the
// synthesis is done so its result lands at once.
class HostBlocks
{
public:
    HostBlocks (AmpProcessor& processor, const std::vector<std::vector<float>>& source, size_t length, size_t latency,
                int block, int channels, size_t deliverEvery, std::vector<std::vector<float>>& output)
        : p (processor), source (source), length (length), latency (latency), total (length + latency), block (block),
          channels (channels), deliverEvery (std::max<size_t> (1, deliverEvery)), output (output)
    {
        output.assign (static_cast<size_t> (channels), {});
        for (auto& c : output)
            c.reserve (length);
    }

    double busy = 0.0;   // seconds inside the processor's block calls

    // Runs blocks up to the cabinet while it is still being made, until it is in place, the
    // held blocks fill their store, the source ends or `until` passes.
    void holdUntilTheCabinetIsIn (std::chrono::steady_clock::time_point until)
    {
        if (cabinetReady (p))
            return;
        makeStore();
        while (pos < total && ! cabinetReady (p) && std::chrono::steady_clock::now() < until)
        {
            const int n = nextLength();
            if (heldSamples + static_cast<size_t> (n) > capacity || heldBlocks.size() == heldBlocks.capacity())
                return;
            auto& held = heldBlocks.emplace_back();
            held.dry[0] = dry[0].get() + heldSamples;
            held.dry[1] = dry[1].get() + heldSamples;
            auto view = heldView (heldSamples, n);
            fill (view, pos, n);
            if (! timed ([&] { return p.processUpToCabinet (view, held); }))
            {
                heldBlocks.pop_back();
                return;
            }
            heldStart.push_back (pos);
            heldSamples += static_cast<size_t> (n);
            pos += static_cast<size_t> (n);
            // Once the synthesis is done its result only needs the timer to put it in place.
            const bool delivered = pumpMessages() > 0;
            if (delivered || p.cabPool.getNumJobs() == 0)
            {
                p.timerCallback();
                p.cabStage.finishSwitchOnSilence();
            }
        }
    }

    // Waits as settleAmplifier does for the cabinet, at most until `until`; false when it gave up.
    bool settleTheCabinet (std::chrono::steady_clock::time_point until)
    {
        while (! cabinetReady (p) && std::chrono::steady_clock::now() < until)
        {
            p.timerCallback();
            if (cabinetReady (p))
                break;
            if (pumpMessages() == 0 && p.cabPool.getNumJobs() > 0)
                std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
        if (! cabinetReady (p))
            return false;
        pumpMessages();
        p.timerCallback();
        pumpMessages();
        return cabinetReady (p);
    }

    // The held blocks from the cabinet on, then every block left, whole.
    void runTheRest()
    {
        for (size_t k = 0, offset = 0; k < heldBlocks.size(); ++k)
        {
            const int n = static_cast<int> ((k + 1 < heldStart.size() ? heldStart[k + 1] : pos) - heldStart[k]);
            auto view = heldView (offset, n);
            timed ([&] {
                p.processFromCabinet (view, heldBlocks[k]);
                return true;
            });
            keep (view, heldStart[k], n);
            offset += static_cast<size_t> (n);
        }
        juce::AudioBuffer<float> buffer (channels, block);
        juce::MidiBuffer midi;
        while (pos < total)
        {
            const int n = nextLength();
            buffer.setSize (channels, n, false, false, true);
            fill (buffer, pos, n);
            timed ([&] {
                p.processBlock (buffer, midi);
                return true;
            });
            keep (buffer, pos, n);
            pos += static_cast<size_t> (n);
            if ((sinceDelivery += static_cast<size_t> (n)) >= deliverEvery)
            {
                sinceDelivery = 0;
                pumpMessages();
            }
        }
    }

private:
    // At most this much audio waits at the cabinet (about 11 s at 48 kHz), in at most this many blocks.
    static constexpr size_t maxHeldSamples = size_t { 1 } << 19;
    static constexpr size_t maxHeldBlocks = 8192;

    int nextLength() const { return static_cast<int> (std::min<size_t> (static_cast<size_t> (block), total - pos)); }

    // The source's samples, silence past its end (and for a demo loop, which has no source).
    void fill (juce::AudioBuffer<float>& buffer, size_t at, int n) const
    {
        for (int c = 0; c < channels; ++c)
        {
            auto* d = buffer.getWritePointer (c);
            const auto* s = source.empty() ? nullptr : source[static_cast<size_t> (c)].data();
            for (int i = 0; i < n; ++i)
                d[i] = s != nullptr && at + static_cast<size_t> (i) < length ? s[at + static_cast<size_t> (i)] : 0.0f;
        }
    }

    // Blocks arrive in order: each is appended, less the first `latency` samples of the render,
    // so the output lines up with the input.
    void keep (const juce::AudioBuffer<float>& buffer, size_t at, int n)
    {
        const auto skip = static_cast<int> (std::min<size_t> (static_cast<size_t> (n), latency > at ? latency - at : 0));
        for (int c = 0; c < channels; ++c)
            output[static_cast<size_t> (c)].insert (output[static_cast<size_t> (c)].end(), buffer.getReadPointer (c) + skip,
                                                    buffer.getReadPointer (c) + n);
    }

    template <typename Call>
    bool timed (Call&& call)
    {
        const auto t0 = std::chrono::steady_clock::now();
        const bool ran = call();
        busy += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        return ran;
    }

    void makeStore()
    {
        capacity = std::min ({ total, maxHeldSamples, maxHeldBlocks * static_cast<size_t> (block) });
        for (int c = 0; c < 2; ++c)
        {
            data[c].reset (new float[capacity]);
            dry[c].reset (new float[capacity]);
        }
        heldBlocks.reserve (std::min (maxHeldBlocks, capacity / static_cast<size_t> (block) + 1));
        heldStart.reserve (heldBlocks.capacity());
    }

    juce::AudioBuffer<float> heldView (size_t offset, int n)
    {
        float* channelData[2] = { data[0].get() + offset, data[1].get() + offset };
        return juce::AudioBuffer<float> (channelData, channels, n);
    }

    AmpProcessor& p;
    const std::vector<std::vector<float>>& source;
    const size_t length, latency, total;
    const int block, channels;
    const size_t deliverEvery;
    std::vector<std::vector<float>>& output;
    size_t pos = 0, sinceDelivery = 0;

    // The held blocks' samples and bypass inputs, one after another, and where each starts.
    size_t capacity = 0, heldSamples = 0;
    std::unique_ptr<float[]> data[2], dry[2];
    std::vector<dsp::SignalChain::HeldBlock> heldBlocks;
    std::vector<size_t> heldStart;
};
} // namespace

bool capturesInstalled (const AmpProcessor& p);

namespace
{
// The two sides' captures arrive one after the other from the load jobs, so the side installed
// first has run a number of pre-roll blocks that depends on how long the other took to load. A
// capture that resamples keeps the fractional read position of its resamplers, which after n
// blocks of a length that is no whole number of model-rate periods (128 samples at 44.1 kHz)
// depends on n, and so would every sample of the render. Each such runner is restarted from
// silence and run a fixed number of blocks, enough to fill its resamplers' histories with what
// the network gives for silence, so the render depends on the settings alone. A capture at the
// host's own rate keeps no such phase: its state after silence is already the same every time.
template <typename PreRoll>
void restartResamplingCaptures (kestrune::rigplayer::RigPlayer& player, PreRoll&& preRoll)
{
    int latency = 0;
    for (int s = 0; s < 2; ++s)
        if (auto* stage = player.ownedStage (s); stage != nullptr && stage->latencySamples() > 0)
        {
            stage->reset();
            latency = std::max (latency, stage->latencySamples());
        }
    if (latency == 0)
        return;
    const int block = std::max (1, static_cast<int> (player.blockSize));
    const int blocks = (latency + 2 * kestrune::nam::detail::SincResampler::history + block - 1) / block + 1;
    for (int k = 0; k < blocks; ++k)
        preRoll();
}
} // namespace

bool cabinetReady (AmpProcessor& p)
{
    return p.cabPool.getNumJobs() == 0 && p.cabinetInPlace.load() && p.cabStage.finishSwitchOnSilence();
}

bool settleAmplifier (AmpProcessor& p, double seconds, bool cabinetToo)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    auto& player = p.rigBlock.player;
    const int channels = std::max (1, static_cast<int> (player.channels));
    const int block = std::max (1, static_cast<int> (player.blockSize));
    std::vector<std::vector<float>> silence (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (block)));
    std::vector<float*> pointers;
    for (auto& c : silence)
        pointers.push_back (c.data());
    auto preRoll = [&] {
        if (! player.prepared.load())
            return;
        for (auto& c : silence)
            std::fill (c.begin(), c.end(), 0.0f);
        player.process (pointers.data(), channels, block);
    };
    // The cabinet too: its convolver has heard nothing yet, so its switches complete on silence
    // and the render has the chosen cabinet from its first sample.
    auto ready = [&p, cabinetToo] {
        return amplifierReady (p) && p.rigPool.getNumJobs() == 0 && (! cabinetToo || cabinetReady (p));
    };
    bool inTime = true, delivered = true;
    do
    {
        preRoll();
        p.cabStage.finishSwitchOnSilence();
        // A capture that is in and only warming up needs no tick: the pre-roll warms it.
        if (delivered || ! capturesInstalled (p) || cabinetToo)
            p.timerCallback();
        if (ready())
            break;
        // Nothing queued while a job waited for runs: give the workers a moment, not a spin.
        // (While the capture warms up the pre-roll itself is the work.)
        delivered = pumpMessages() > 0;
        if (! delivered && (p.rigPool.getNumJobs() > 0 || (cabinetToo && p.cabPool.getNumJobs() > 0)))
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        inTime = std::chrono::steady_clock::now() < until;
    } while (! ready() && inTime);
    if (! ready())
        return false;
    // The last job's result is posted as it finishes: deliver it, then let the timer see it.
    pumpMessages();
    p.timerCallback();
    pumpMessages();
    if (! ready())
        return false;
    restartResamplingCaptures (player, preRoll);
    return true;
}

bool capturesInstalled (const AmpProcessor& p)
{
    const auto& rig = p.rigBlock.rig;
    const auto& xf = p.rigBlock.player.crossfadeState();
    for (int s = 0; s < 2; ++s)
        if (rig.slotModel[s] != 0 && xf.loadedKey[s] != rig.slotModel[s] && rig.failedModels.count (rig.slotModel[s]) == 0)
            return false;
    return ! rig.loadInFlight;
}

bool amplifierReady (const AmpProcessor& p)
{
    const auto& rig = p.rigBlock.rig;
    const auto& xf = p.rigBlock.player.crossfadeState();
    for (int s = 0; s < 2; ++s)
        if (rig.slotModel[s] != 0 && (xf.loadedKey[s] != rig.slotModel[s] || xf.warmCount[s] < xf.warmLength[s]))
            return rig.failedModels.count (rig.slotModel[s]) != 0 && ! rig.loadInFlight;
    return ! rig.loaded || rig.slotModel[0] == 0 || xf.level >= 1.0;
}

std::vector<float> resampleChannel (const std::vector<float>& in, double fromRate, double toRate)
{
    if (fromRate == toRate || in.empty())
        return in;
    const double ratio = fromRate / toRate;
    const auto outLength = static_cast<int> (std::ceil (static_cast<double> (in.size()) / ratio));
    std::vector<float> padded (in);
    padded.resize (in.size() + 256, 0.0f);   // the interpolator reads ahead
    std::vector<float> out (static_cast<size_t> (outLength));
    juce::WindowedSincInterpolator interpolator;
    interpolator.process (ratio, padded.data(), out.data(), outLength, static_cast<int> (padded.size()), 0);
    return out;
}

std::string refusedIrsNotice (const AmpProcessor& p)
{
    std::string notice;
    for (const auto& refused : p.lastRefusedIrs)
        notice += (notice.empty() ? "" : "; ") + refused.describe().toStdString();
    return notice.empty() ? notice : notice + "; the rest of the state is restored";
}

RenderResult renderOffline (const RenderRequest& request)
{
    // A demo loop is read from its file while the processor is built, prepared and warmed.
    std::future<AmpProcessor::DemoLoopRead> demoRead;
    if (request.demo)
        demoRead = std::async (std::launch::async, [n = *request.demo] { return AmpProcessor::readDemoLoop (quen::product(), n); });
    auto processor = std::make_unique<AmpProcessor> (quen::product());
    auto& p = *processor;

    // Input and host rate.
    const bool demo = request.demo.has_value();
    const int hostChannels = demo ? 2 : static_cast<int> (request.input.size());
    if (hostChannels < 1 || hostChannels > 2)
        throw RenderError (RenderError::Kind::input,
                           "the input has " + std::to_string (hostChannels) + " channels; render takes mono or stereo");
    const double rate = request.rate > 0.0 ? request.rate : (demo ? 48000.0 : request.inputRate);
    if (! (rate >= 8000.0 && rate <= 768000.0))
        throw RenderError (RenderError::Kind::usage, "--rate must be between 8000 and 768000 Hz");
    if (request.block < 1 || request.block > 65536)
        throw RenderError (RenderError::Kind::usage, "--block must be between 1 and 65536 samples");

    const auto set = hostChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! p.setBusesLayout (layout))
        throw RenderError (RenderError::Kind::input, "the processor refused the channel layout");

    // The host restores the project's state first, then automation moves parameters.
    std::string restoreNotice;
    if (request.state)
    {
        // Every restore call marks the state received; an accepted one also syncs the caches.
        const int restoresBefore = p.restoreCount;
        p.setStateInformation (request.state->getData(), static_cast<int> (request.state->getSize()));
        if (p.restoreCount == restoresBefore)
        {
            const auto why = state::readBinaryXml (request.state->getData(), request.state->getSize()).refusal;
            throw RenderError (RenderError::Kind::input, "the state file is not a Quenmar Bass state"
                                                             + (why.isEmpty() ? std::string() : " (" + why.toStdString() + ")"));
        }
        restoreNotice = refusedIrsNotice (p);
    }
    for (const auto& [id, value] : request.sets)
    {
        auto* param = p.parameters.getParameter (id);
        if (param == nullptr && id == "bypass")
            param = p.bypassParameter;
        if (param == nullptr)
            throw RenderError (RenderError::Kind::usage, "unknown parameter '" + id + "'");
        const auto& range = param->getNormalisableRange();
        if (value < range.start || value > range.end)
            throw RenderError (RenderError::Kind::usage, "'" + id + "' takes " + juce::String (range.start).toStdString()
                                                             + " to " + juce::String (range.end).toStdString());
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    }
    if (! request.device.empty())
    {
        const int index = p.findDevice (request.device);
        if (index < 0)
            throw RenderError (RenderError::Kind::input, "device '" + request.device + "' is not in the device library ("
                                                             + std::to_string (p.rigBlock.packs.size())
                                                             + " devices installed)");
        auto* param = p.parameters.getParameter ("preamp_device");
        param->setValueNotifyingHost (param->convertTo0to1 (static_cast<float> (index)));
    }
    if (request.bypass)
        p.bypassParameter->setValueNotifyingHost (1.0f);

    // Source audio at the host rate (a demo loop plays in place of the input).
    std::vector<std::vector<float>> source;
    if (! demo)
        for (const auto& c : request.input)
            source.push_back (resampleChannel (c, request.inputRate, rate));

    p.setNonRealtime (true);   // an offline render, as a host's bounce: the processor may take its time
    p.prepareToPlay (rate, request.block);
    const auto until = std::chrono::steady_clock::now()
                       + std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (request.readySeconds));
    // The amplifier first. The cabinet may still be being made: the blocks before it are held
    // at the cabinet until it is in place, which gives the samples that waiting for it gives.
    const bool amplifierInTime = settleAmplifier (p, request.readySeconds, false);
    const int latency = p.getLatencySamples();
    size_t length = source.empty() ? size_t { 0 } : source[0].size();
    if (demo)
    {
        // In place before the first block; a preparation leaves a loaded loop as it is. The
        // loop plays in place of the input, so the host sends silence as long as it lasts.
        if (! p.installDemoLoop (demoRead.get()))
            throw RenderError (RenderError::Kind::input, p.demoError.toStdString());
        length = static_cast<size_t> (std::ceil (static_cast<double> (p.demoBuffer.getNumSamples()) * rate / p.demoRate));
        p.demoPlaying = true;
    }

    // Process: the source, then `latency` samples of silence so the delayed output is complete.
    RenderResult result;
    result.rate = rate;
    result.latency = latency;
    HostBlocks host { p, source, length, static_cast<size_t> (latency), request.block, hostChannels,
                      static_cast<size_t> (rate / 30.0), result.output };
    if (amplifierInTime)
        host.holdUntilTheCabinetIsIn (until);
    const bool inTime = amplifierInTime && host.settleTheCabinet (until);
    host.runTheRest();
    if (! inTime)
        result.notice = "the amplifier was not ready after " + juce::String (request.readySeconds, 1).toStdString()
                        + " s; the render starts without its capture";
    else
        for (const auto model : p.rigBlock.rig.failedModels)
            result.notice += (result.notice.empty() ? "" : "; ") + ("capture '" + p.rigBlock.rig.models[static_cast<size_t> (model) - 1].file
                                                                     + "' could not be loaded; its side plays silence");
    if (! restoreNotice.empty())
        result.notice = restoreNotice + (result.notice.empty() ? "" : "; " + result.notice);
    result.wallSeconds = host.busy;
    result.loadReport = p.loadReport();
    p.getStateInformation (result.state);
    if (request.whileClosing)
    {
        // The caller's use of the render runs while the processor is torn down.
        auto use = std::async (std::launch::async, [&] { request.whileClosing (result); });
        processor.reset();
        use.get();
    }
    return result;
}
} // namespace veldra
