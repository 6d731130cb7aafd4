#include "processor/OfflineHost.h"

#include "processor/BoundedXml.h"
#include "processor/PrepareSizes.h"
#include "dsp/core/IrResampler.h"
#include "dsp/core/RealFftEngine.h"

#include <chrono>
#include <future>
#include <sstream>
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
// into the render, and the processing time. Every 1/30 s of audio, and no sooner than 2 ms of
// wall time after the last delivery, the messages that are due are delivered, as a host's message
// thread delivers them while it bounces: the processor's own 30 Hz timer among them, so it ticks
// 30 times a second of wall time, not of audio (the ticks change no sample of a render; at 25
// times real time they were a twentieth of its time). A look at the queue is a system call of a
// few microseconds: at 60 times real time one every 1/30 s of audio came to 600 in a 20 s render,
// some 2 ms, where a timer due now and then needs no more than one every 2 ms.
// Output the progress callback takes leaves the render: the frames it has not taken stay in
// vectors of a few blocks, filled again in place, so the render touches no fresh memory as it
// grows (a whole 20 s stereo output held at once cost about 1900 page faults, 8 ms).
class HostBlocks
{
public:
    using Progress = std::function<bool (const std::vector<std::vector<float>>&, size_t, size_t, double)>;

    HostBlocks (AmpProcessor& processor, const std::vector<std::vector<float>>& source, size_t length, size_t latency,
                int block, int channels, double rate, std::vector<std::vector<float>>& output, Progress progress)
        : p (processor), source (source), length (length), latency (latency), total (length + latency), block (block),
          channels (channels), rate (rate), deliverEvery (std::max<size_t> (1, static_cast<size_t> (rate / 30.0))), output (output),
          progress (std::move (progress))
    {
        output.assign (static_cast<size_t> (channels), {});
        reserve (progress ? deliverEvery + static_cast<size_t> (block) : length);
    }

    double busy = 0.0;   // seconds inside the processor's block calls

    // Every block, whole: the source, then `latency` samples of silence so the delayed output
    // is complete.
    void run()
    {
        juce::AudioBuffer<float> buffer (channels, block);
        juce::MidiBuffer midi;
        while (pos < total)
        {
            const int n = static_cast<int> (std::min<size_t> (static_cast<size_t> (block), total - pos));
            buffer.setSize (channels, n, false, false, true);
            fill (buffer, pos, n);
            const auto t0 = std::chrono::steady_clock::now();
            p.processBlock (buffer, midi);
            busy += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
            keep (buffer, pos, n);
            pos += static_cast<size_t> (n);
            if ((sinceDelivery += static_cast<size_t> (n)) >= deliverEvery)
            {
                sinceDelivery = 0;
                const auto now = std::chrono::steady_clock::now();
                if (now >= nextDelivery)
                {
                    pumpMessages();
                    nextDelivery = now + std::chrono::milliseconds (2);
                }
                tell();
            }
        }
        tell();
    }

    // Frames taken while rendering; the output holds the frames from here on.
    size_t taken = 0;

private:
    void reserve (size_t frames)
    {
        for (auto& c : output)
            c.reserve (frames);
    }

    void tell()
    {
        if (! progress || output.empty() || (output[0].empty() && taken > 0))
            return;
        if (progress (output, taken, length, rate))
        {
            taken += output[0].size();
            for (auto& c : output)
                c.clear();
        }
        else if (! declined)
        {
            declined = true;   // kept whole from now on: room for all of it at once
            reserve (length);
        }
    }

    // The source's samples, silence past its end (and for a demo loop, which has no source).
    void fill (juce::AudioBuffer<float>& buffer, size_t at, int n) const
    {
        const auto from = std::min<size_t> (source.empty() ? 0 : length, at);
        const auto given = static_cast<int> (std::min<size_t> (static_cast<size_t> (n), (source.empty() ? 0 : length) - from));
        for (int c = 0; c < channels; ++c)
        {
            auto* d = buffer.getWritePointer (c);
            if (given > 0)
                std::copy_n (source[static_cast<size_t> (c)].data() + from, given, d);
            std::fill (d + given, d + n, 0.0f);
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

    AmpProcessor& p;
    const std::vector<std::vector<float>>& source;
    const size_t length, latency, total;
    const int block, channels;
    const double rate;
    const size_t deliverEvery;
    std::vector<std::vector<float>>& output;
    const Progress progress;
    size_t pos = 0, sinceDelivery = 0;
    std::chrono::steady_clock::time_point nextDelivery {};
    bool declined = false;
};
} // namespace

bool capturesInstalled (AmpProcessor& p);

// A side holds a capture that has not warmed up yet.
static bool captureWarming (AmpProcessor& p)
{
    const auto& xf = AmpProcessor::ServiceTurn (p).rigBlock().player.crossfadeState();   // no block runs
    for (int s = 0; s < 2; ++s)
        if (xf.loadedKey[s] != 0 && xf.warmCount[s] < xf.warmLength[s])
            return true;
    return false;
}

Readiness awaitReady (AmpProcessor& p, double seconds)
{
    // Past the chain's rate no capture or cabinet is ever prepared: nothing to wait for.
    if (prep::rateBeyondChain (p.hostRate()))
        return {};
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    // The audio half: no block runs while the host waits.
    auto& player = AmpProcessor::ServiceTurn (p).rigBlock().player;
    const auto preRoll = [&p] { p.preRollAmplifier(); };
    // The cabinet too: its convolver has heard nothing yet, so its switches complete on silence
    // and the render has the chosen cabinet from its first sample. Its drawn impulse needs no
    // tick and no message: the cabinet pool puts it in place.
    Readiness ready;
    auto look = [&] {
        ready.amplifier = amplifierReady (p) && ! p.rigJobsPending();
        ready.cabinet = p.settleCabinetForBounce();
        return ready.all();
    };
    bool delivered = true;
    auto nextTick = std::chrono::steady_clock::now();
    for (;;)
    {
        preRoll();
        // A tick takes a load the audio half asked for and follows what a message brought;
        // besides those, one a millisecond while a capture is still to come (a device change
        // or a fit may take ticks), not one a pre-roll block. A capture that is in and only
        // warming up needs none: the pre-roll warms it.
        const auto now = std::chrono::steady_clock::now();
        if (delivered || player.loadRequest.load() != 0 || (! capturesInstalled (p) && now >= nextTick))
        {
            p.timerCallback();
            nextTick = now + std::chrono::milliseconds (1);
        }
        if (look() || std::chrono::steady_clock::now() >= until)
            break;
        // Nothing queued while a job waited for runs: give the workers a moment, not a spin.
        // While a capture warms up the pre-roll itself is the work, also beside a job (the
        // other capture built early).
        delivered = pumpMessages() > 0;
        if (! delivered && (p.rigJobsPending() || ! ready.cabinet) && ! captureWarming (p))
            std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    if (! ready.amplifier)
        return ready;
    // The last job's result is posted as it finishes: deliver it, then let the timer see it.
    pumpMessages();
    p.timerCallback();
    pumpMessages();
    look();
    if (! ready.amplifier)
        return ready;
    // The side installed first has run a number of pre-roll blocks that depends on how long the
    // other took to load: restarting both makes the render depend on the settings alone.
    p.preRollRestartedCaptures();
    return ready;
}

bool capturesInstalled (AmpProcessor& p)
{
    const AmpProcessor::ServiceTurn turn (p);
    const auto& rig = turn.rigBlock().rig;
    const auto& xf = turn.rigBlock().player.crossfadeState();
    for (int s = 0; s < 2; ++s)
        if (rig.slotModel[s] != 0 && xf.loadedKey[s] != rig.slotModel[s] && rig.failedModels.count (rig.slotModel[s]) == 0)
            return false;
    return ! rig.loadInFlight;
}

bool amplifierReady (AmpProcessor& p)
{
    const AmpProcessor::ServiceTurn turn (p);
    const auto& rig = turn.rigBlock().rig;
    const auto& xf = turn.rigBlock().player.crossfadeState();
    for (int s = 0; s < 2; ++s)
        if (rig.slotModel[s] != 0 && (xf.loadedKey[s] != rig.slotModel[s] || xf.warmCount[s] < xf.warmLength[s]))
            return rig.failedModels.count (rig.slotModel[s]) != 0 && ! rig.loadInFlight;
    return ! rig.loaded || rig.slotModel[0] == 0 || xf.level >= 1.0;
}

// A rate or a count as a person writes it: "8", "44100", "3.2e+09".
static std::string hz (double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

std::vector<float> resampleChannel (const std::vector<float>& in, double fromRate, double toRate)
{
    if (fromRate == toRate || in.empty())
        return in;
    // Output j is the input at j × fromRate / toRate: the first samples coincide, so the render
    // stays aligned with its input. The conversion runs in pieces, each within the resampler's
    // bound on outputs per call.
    const double wanted = std::ceil (static_cast<double> (in.size()) * toRate / fromRate);
    if (! (wanted < 2147483648.0))
        throw RenderError (RenderError::Kind::input, "the input at " + hz (fromRate) + " Hz makes " + hz (wanted) + " samples at "
                                                         + hz (toRate) + " Hz, more than a render holds");
    const auto outLength = static_cast<size_t> (wanted);
    constexpr size_t piece = size_t { 1 } << 20;
    const dsp::IrResamplerSettings settings { 64, 9.0, 0.97 };
    std::vector<float> out;
    out.reserve (outLength);
    for (size_t at = 0; at < outLength; at += piece)
    {
        const auto n = static_cast<int> (std::min (piece, outLength - at));
        const auto part = dsp::IrResampler::resampleOnto (in.data(), static_cast<int> (in.size()), fromRate, toRate, settings,
                                                          { static_cast<double> (at), 0.0 }, n);
        if (part.empty())
            throw RenderError (RenderError::Kind::input, "the input cannot be converted from " + hz (fromRate)
                                                             + " Hz to " + hz (toRate) + " Hz");
        out.insert (out.end(), part.begin(), part.end());
    }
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
    // The FFT planner's first set-up runs beside the processor's construction, not in the
    // preparation that plans the convolvers' transforms.
    auto planner = std::async (std::launch::async, [] { dsp::RealFftEngine::preparePlanner(); });
    // A demo loop is read from its file while the processor is built, prepared and warmed.
    std::future<AmpProcessor::DemoLoopRead> demoRead;
    if (request.demo)
    {
        // The processor plays its nearest loop for an index past either end, as a parameter
        // would; a request names the loop to render, so another number is refused.
        const int loops = AmpProcessor::demoLoops (quen::product().isBass()).files.size();
        if (*request.demo < 0 || *request.demo >= loops)
            throw RenderError (RenderError::Kind::usage, "--demo must be between 0 and " + std::to_string (loops - 1)
                                                             + " (the product's demo loops), not " + std::to_string (*request.demo));
    }
    if (request.demo)
        demoRead = std::async (std::launch::async, [n = *request.demo] { return AmpProcessor::readDemoLoop (quen::product(), n); });
    auto processor = std::make_unique<AmpProcessor> (quen::product());
    auto& p = *processor;

    // Input and host rate.
    const bool demo = request.demo.has_value();
    const int hostChannels = demo ? 2 : request.inputLater ? request.inputChannels : static_cast<int> (request.input.size());
    if (hostChannels < 1 || hostChannels > 2)
        throw RenderError (RenderError::Kind::input,
                           "the input has " + std::to_string (hostChannels) + " channels; render takes mono or stereo");
    const auto inRange = [] (double r) { return r >= 8000.0 && r <= 768000.0; };
    if (request.rate != 0.0 && ! inRange (request.rate))
        throw RenderError (RenderError::Kind::usage, "--rate must be between 8000 and 768000 Hz, not " + hz (request.rate));
    if (! demo && ! inRange (request.inputRate))
        throw RenderError (RenderError::Kind::input, "the input's sample rate, " + hz (request.inputRate) + " Hz, is outside the 8000 to 768000 Hz a render takes");
    const double rate = request.rate != 0.0 ? request.rate : (demo ? 48000.0 : request.inputRate);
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
                                                             + std::to_string (AmpProcessor::ServiceTurn (p).rigBlock().packs.size())
                                                             + " devices installed)");
        auto* param = p.parameters.getParameter ("preamp_device");
        param->setValueNotifyingHost (param->convertTo0to1 (static_cast<float> (index)));
    }
    if (request.bypass)
        p.bypassParameter->setValueNotifyingHost (1.0f);

    p.setNonRealtime (true);   // an offline render, as a host's bounce: the processor may take its time
    p.prepareToPlay (rate, request.block);
    // What the host's wait did not see in, the first block's waits for: the amplifier here, as
    // the captures set the latency the render is aligned by; the cabinet in the first block.
    if (! awaitReady (p, request.readySeconds).amplifier)
        p.awaitAmplifierForBounce (true);
    const int latency = p.getLatencySamples();

    // Source audio at the host rate (a demo loop plays in place of the input). An input at the
    // host rate plays as it was given: a copy of a long one cost a page fault every 4 KiB
    // before the first block (40 ms for 200 s of stereo) and its release after.
    const std::vector<std::vector<float>> read = request.inputLater && ! demo ? request.inputLater() : std::vector<std::vector<float>> {};
    const auto& given = request.inputLater ? read : request.input;
    if (! demo && (static_cast<int> (given.size()) != hostChannels || given.back().size() != given[0].size()))
        throw RenderError (RenderError::Kind::input, static_cast<int> (given.size()) != hostChannels
                                                         ? "the input has other channels than it was said to have"
                                                         : "the input's channels differ in length");
    std::vector<std::vector<float>> resampled;
    if (! demo && request.inputRate != rate)
        for (const auto& c : given)
            resampled.push_back (resampleChannel (c, request.inputRate, rate));
    const auto& source = ! demo && request.inputRate == rate ? given : resampled;
    size_t length = source.empty() ? size_t { 0 } : source[0].size();
    if (demo)
    {
        // In place before the first block; a preparation leaves a loaded loop as it is. The
        // loop plays in place of the input, so the host sends silence as long as it lasts.
        if (! p.installDemoLoop (demoRead.get()))
            throw RenderError (RenderError::Kind::input, p.demoPlayer.demoError.toStdString());
        length = static_cast<size_t> (std::ceil (static_cast<double> (p.demoPlayer.demoBuffer.getNumSamples()) * rate / p.demoPlayer.demoRate));
        p.toAudio.demoPlaying = true;
    }

    // Process: the source, then `latency` samples of silence so the delayed output is complete.
    RenderResult result;
    result.rate = rate;
    result.latency = latency;
    HostBlocks host { p, source, length, static_cast<size_t> (latency), request.block, hostChannels,
                      rate, result.output, request.whileRendering };
    host.run();
    result.frames = host.taken + (result.output.empty() ? 0 : result.output[0].size());
    std::vector<std::string> notes;
    // What did not play from the start: the amplifier when the first block, too, waited its longest
    // for the capture, the cabinet likewise for its render.
    if (p.fromAudio.bounceWithoutAmplifier.load())
        notes.push_back ("the amplifier was not ready after " + juce::String (request.readySeconds + p.cabinetWaitSeconds, 1).toStdString()
                         + " s; the render starts without its capture");
    else
    {
        const AmpProcessor::ServiceTurn turn (p);
        const auto& rig = turn.rigBlock().rig;
        for (const auto model : rig.failedModels)
        {
            const auto why = rig.failureOf.find (model);
            notes.push_back ("capture '" + rig.models[static_cast<size_t> (model) - 1].file + "' could not be loaded"
                             + (why != rig.failureOf.end() ? " (" + why->second + ")" : std::string()) + "; its side plays silence");
        }
    }
    if (p.fromAudio.bounceWithoutCabinet.load())
        notes.push_back ("the cabinet was not ready after " + juce::String (request.readySeconds + p.cabinetWaitSeconds, 1).toStdString()
                         + " s; the render starts with the cabinet muted until it arrives");
    for (const auto& note : notes)
        result.notice += (result.notice.empty() ? "" : "; ") + note;
    if (! restoreNotice.empty())
        result.notice = restoreNotice + (result.notice.empty() ? "" : "; " + result.notice);
    result.wallSeconds = host.busy;
    result.loadReport = p.loadReport();
    if (request.wantState)
        p.getStateInformation (result.state);
    // The caller's use of the render runs while the processor is torn down or finished.
    const auto close = [&] {
        if (request.keepProcessor)
        {
            p.finishForExit();
            result.processor = std::move (processor);
        }
        else
            processor.reset();
    };
    if (request.whileClosing)
    {
        auto use = std::async (std::launch::async, [&] { request.whileClosing (result); });
        close();
        use.get();
    }
    else
        close();
    return result;
}
} // namespace veldra
