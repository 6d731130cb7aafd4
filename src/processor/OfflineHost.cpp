#include "processor/OfflineHost.h"

#include "processor/BoundedXml.h"

#include <chrono>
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
} // namespace

bool settleAmplifier (AmpProcessor& p, double seconds)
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
    auto ready = [&p] {
        return amplifierReady (p) && p.rigPool.getNumJobs() == 0 && p.cabPool.getNumJobs() == 0 && p.cabinetInPlace.load()
               && p.cabStage.finishSwitchOnSilence();
    };
    bool inTime = true;
    do
    {
        preRoll();
        p.cabStage.finishSwitchOnSilence();
        p.timerCallback();
        if (ready())
            break;
        // Nothing queued while a background job runs: give the workers a moment, not a spin.
        if (pumpMessages() == 0 && (p.rigPool.getNumJobs() > 0 || p.cabPool.getNumJobs() > 0))
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        inTime = std::chrono::steady_clock::now() < until;
    } while (! ready() && inTime);
    if (! ready())
        return false;
    // The last job's result is posted as it finishes: deliver it, then let the timer see it.
    pumpMessages();
    p.timerCallback();
    pumpMessages();
    return ready();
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

RenderResult renderOffline (const RenderRequest& request)
{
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

    // Source audio at the host rate.
    std::vector<std::vector<float>> source;
    if (demo)
    {
        if (! p.loadDemoLoop (*request.demo))
            throw RenderError (RenderError::Kind::input, p.demoError.toStdString());
        const auto loopSamples = static_cast<double> (p.demoBuffer.getNumSamples());
        const auto length = static_cast<size_t> (std::ceil (loopSamples * rate / p.demoRate));
        source.assign (2, std::vector<float> (length, 0.0f));
        p.demoPlaying = true;
    }
    else
        for (const auto& c : request.input)
            source.push_back (resampleChannel (c, request.inputRate, rate));
    const auto length = source.empty() ? size_t { 0 } : source[0].size();

    p.setNonRealtime (true);   // an offline render, as a host's bounce: the processor may take its time
    p.prepareToPlay (rate, request.block);
    RenderResult result;
    if (! settleAmplifier (p, request.readySeconds))
        result.notice = "the amplifier was not ready after " + juce::String (request.readySeconds, 1).toStdString()
                        + " s; the render starts without its capture";
    else
        for (const auto model : p.rigBlock.rig.failedModels)
            result.notice += (result.notice.empty() ? "" : "; ") + ("capture '" + p.rigBlock.rig.models[static_cast<size_t> (model) - 1].file
                                                                     + "' could not be loaded; its side plays silence");
    const int latency = p.getLatencySamples();

    // Process: the source, then `latency` samples of silence so the delayed output is complete.
    const auto total = length + static_cast<size_t> (latency);
    result.rate = rate;
    result.latency = latency;
    result.output.assign (static_cast<size_t> (hostChannels), std::vector<float> (total, 0.0f));
    juce::AudioBuffer<float> buffer (hostChannels, request.block);
    juce::MidiBuffer midi;
    const auto tickEvery = static_cast<size_t> (rate / 30.0);
    size_t sinceTick = 0;
    double busy = 0.0;
    for (size_t pos = 0; pos < total; pos += static_cast<size_t> (request.block))
    {
        const int n = static_cast<int> (std::min<size_t> (static_cast<size_t> (request.block), total - pos));
        buffer.setSize (hostChannels, n, false, false, true);
        for (int c = 0; c < hostChannels; ++c)
        {
            auto* d = buffer.getWritePointer (c);
            const auto& s = source[static_cast<size_t> (c)];
            for (int i = 0; i < n; ++i)
                d[i] = pos + static_cast<size_t> (i) < length ? s[pos + static_cast<size_t> (i)] : 0.0f;
        }
        const auto t0 = std::chrono::steady_clock::now();
        p.processBlock (buffer, midi);
        busy += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        for (int c = 0; c < hostChannels; ++c)
            std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + n, result.output[static_cast<size_t> (c)].begin()
                                                                                    + static_cast<std::ptrdiff_t> (pos));
        if ((sinceTick += static_cast<size_t> (n)) >= tickEvery)
        {
            sinceTick = 0;
            p.timerCallback();
            pumpMessages();
        }
    }
    result.wallSeconds = busy;
    result.loadReport = p.loadReport();
    for (auto& c : result.output)
        c.erase (c.begin(), c.begin() + latency);
    p.getStateInformation (result.state);
    return result;
}
} // namespace veldra
