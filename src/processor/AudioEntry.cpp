// The audio side of the processor: preparation, the block entry and its sub-block split, the
// parameter guard, demo playback and the figures the host is given (latency, tail).
#include "processor/AmpProcessor.h"

#include "processor/PrepareSizes.h"

namespace veldra
{
namespace
{
constexpr int rowIn = 0, rowComp = 3, rowOctave = 4, rowEnvelope = 5, rowDrive = 6, rowChorus = 8, rowPhaser = 9,
              rowLimit = 13, rowOut = 14, rowCab = 12;

bool switchOn (const std::atomic<float>* p) { return p == nullptr || p->load (std::memory_order_relaxed) > 0.5f; }

float dbToGain (float db) { return db <= -100.0f ? 0.0f : juce::Decibels::decibelsToGain (db, -1000.0f); }
} // namespace

void AmpProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const double rate = sampleRate;
    const double ratePrime = rate > 0.0 ? rate : 48000.0;
    const int n = std::max (getTotalNumInputChannels(), getTotalNumOutputChannels());
    const int ch = n < 2 ? 1 : 2;
    const int B = std::max (maximumExpectedSamplesPerBlock, 1);
    const bool bass = product->kind == ProductKind::bass;

    preparedBlockSize = B;
    preparedRate = ratePrime;

    inputGain = switchOn (stageOnSwitch[rowIn]) && inTrim != nullptr ? dbToGain (inTrim->load()) : 1.0f;
    outputGain = switchOn (stageOnSwitch[rowOut]) && outTrim != nullptr ? dbToGain (outTrim->load()) : 1.0f;

    // Output limiter sizes. The limiter module itself arrives with the DSP work; until then it
    // stays unprepared and adds no latency, and only its look-ahead is recorded.
    preparation = {};
    preparation.lookAhead = prep::rateUsable (rate) ? prep::limiterLookAhead (rate) : 0;
    limiterReady = false;
    limiterLatency.exchange (0);

    {
        std::lock_guard lock (cabIrMutex);
        if (prep::rateUsable (rate))
        {
            preparation.cabMaxSamples = prep::cabConvolverMaxSamples (rate);
            preparation.cabPartition = prep::cabPartitionSamples (rate);
            preparation.cabReady = true;
        }
        cabHolder.samples.clear();
        cabHolder.ready = false;
    }
    cabReloadRequested.exchange (true);

    preparation.alignmentDelay = prep::alignmentDelaySamples (rate);
    juce::ignoreUnused (ch);

    if (bass)
    {
        readHostTempo();
        const int W = n >= 2 ? 2 : 1;
        workBuffer.setSize (W, B, false, false, true);
        workBuffer.clear();
    }
    else
        workBuffer.setSize (0, 0);
    preparation.workChannels = workBuffer.getNumChannels();

    {
        const juce::SpinLock::ScopedLockType lock (demoLock);
        demoHostRate = ratePrime;
        demoPosition = 0.0;
    }

    const float step = rate > 0.0 ? static_cast<float> (1000.0 / (15.0 * rate)) : 1.0f;
    juce::ignoreUnused (step);
    for (int k = 0; k < stageCount; ++k)
    {
        bool on = switchOn (stageOnSwitch[static_cast<size_t> (k)]) && switchOn (stageInStrip[static_cast<size_t> (k)]);
        if ((k == rowEnvelope || k == rowChorus) && ! bass)
            on = false;
        if ((k == rowDrive || k == rowPhaser) && bass)
            on = false;
        juce::ignoreUnused (rowComp, rowOctave);
        stageGains[static_cast<size_t> (k)] = on ? 1.0f : 0.0f;
    }

    syncEngine();
    resizeBypassWire();
}

void AmpProcessor::resizeBypassWire()
{
    // Capture stages report no latency until the capture runtime lands.
    const int latency = limiterLatency.load();
    if (latency != reportedLatency)
    {
        reportedLatency = latency;
        setLatencySamples (latency);
    }
}

double AmpProcessor::getTailLengthSeconds() const
{
    return prep::tailSeconds (0.0, 0.0, cabSeconds.load(), product->kind == ProductKind::bass);
}

void AmpProcessor::readHostTempo() noexcept
{
    float bpm = 0.0f;
    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
            if (auto tempo = position->getBpm())
                bpm = static_cast<float> (std::max (*tempo, 0.0));
    hostBpm = bpm;
}

void AmpProcessor::guardParameters() noexcept
{
    for (auto& e : sanitiser)
    {
        const float v = e.value->load (std::memory_order_relaxed);
        if (! std::isfinite (v))
            e.value->store (e.keepLast ? e.lastGood : e.fallback, std::memory_order_relaxed);
        else if (e.keepLast)
            e.lastGood = v;
    }
}

void AmpProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    for (const auto event : midi)
    {
        const auto* d = event.data;
        if (event.numBytes == 3 && (d[0] & 0xF0) == 0xB0)
            midiControllers[static_cast<size_t> (d[1] & 0x7F)].store (d[2] & 0x7F);
        else if (event.numBytes == 2 && (d[0] & 0xF0) == 0xC0)
            lastProgramChange.store (d[1] & 0x7F);
    }

    const int N = buffer.getNumSamples();
    const int C = buffer.getNumChannels();
    const int B = preparedBlockSize;
    const int W = workBuffer.getNumChannels();

    // Before the first preparation no stage is sized: the host's audio passes untouched.
    if (B <= 0)
        return;

    if (W > 0 && C < W)
    {
        if (N <= 0)
            return;
        if (C == 0)
        {
            guardParameters();
            readHostTempo();
            const int chunk = std::max (1, std::min (B, workBuffer.getNumSamples()));
            for (int p = 0; p < N; p += chunk)
            {
                const int L = std::min (N - p, chunk);
                workBuffer.clear();
                juce::AudioBuffer<float> view (workBuffer.getArrayOfWritePointers(), W, 0, L);
                runSilent (view);
            }
            return;
        }
        const bool hostClear = buffer.hasBeenCleared();
        for (int p = 0; p < N; p += B)
        {
            const int L = std::min (N - p, B);
            for (int c = 0; c < W; ++c)
            {
                if (hostClear)
                    juce::FloatVectorOperations::clear (workBuffer.getWritePointer (c), L);
                else
                    juce::FloatVectorOperations::copy (workBuffer.getWritePointer (c),
                                                       buffer.getReadPointer (std::min (c, C - 1), p), L);
            }
            juce::AudioBuffer<float> view (workBuffer.getArrayOfWritePointers(), W, 0, L);
            runChain (view);
            for (int c = 0; c < C; ++c)
                juce::FloatVectorOperations::copy (buffer.getWritePointer (c, p), workBuffer.getReadPointer (c), L);
        }
        return;
    }

    if (N > B)
    {
        for (int p = 0; p < N; p += B)
        {
            const int L = std::min (N - p, B);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), C, p, L);
            runChain (view);
        }
        return;
    }
    runChain (buffer);
}

void AmpProcessor::runSilent (juce::AudioBuffer<float>& silence)
{
    silentSamples.fetch_add (silence.getNumSamples(), std::memory_order_relaxed);
}

void AmpProcessor::playDemo (juce::AudioBuffer<float>& block) noexcept
{
    if (! demoPlaying.load (std::memory_order_relaxed) || ! demoLock.tryEnter())
        return;
    const int length = demoBuffer.getNumSamples();
    const int loopChannels = demoBuffer.getNumChannels();
    if (length > 0 && loopChannels > 0)
    {
        const double advance = demoRate > 0.0 && demoHostRate > 0.0 ? demoRate / demoHostRate : 1.0;
        double position = demoPosition;
        for (int c = 0; c < block.getNumChannels(); ++c)
        {
            const float* src = demoBuffer.getReadPointer (std::min (c, loopChannels - 1));
            float* dst = block.getWritePointer (c);
            double pos = demoPosition;
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                dst[i] = src[static_cast<int> (pos) % length];
                pos += advance;
                if (pos >= length)
                    pos -= length;
            }
            position = pos;
        }
        demoPosition = position;
    }
    demoLock.exit();
}

// Until the signal chain lands, the chain is its frame: parameter guard, demo playback, the
// input and output trims and the bypass, with load figures for the stages that run.
void AmpProcessor::runChain (juce::AudioBuffer<float>& block)
{
    const juce::ScopedNoDenormals noDenormals;
    guardParameters();
    const int n = block.getNumSamples();
    const auto t0 = juce::Time::getHighResolutionTicks();
    playDemo (block);

    const bool bypassed = bypassParameter->get();
    if (! bypassed && switchOn (stageOnSwitch[rowIn]) && inTrim != nullptr)
        block.applyGain (dbToGain (inTrim->load (std::memory_order_relaxed)));
    const auto t1 = juce::Time::getHighResolutionTicks();
    if (! bypassed && switchOn (stageOnSwitch[rowOut]) && outTrim != nullptr)
        block.applyGain (dbToGain (outTrim->load (std::memory_order_relaxed)));
    const auto t2 = juce::Time::getHighResolutionTicks();

    stageTicks[rowIn].fetch_add (t1 - t0, std::memory_order_relaxed);
    stageTicks[rowOut].fetch_add (t2 - t1, std::memory_order_relaxed);
    audioSamplesTimed.fetch_add (n, std::memory_order_relaxed);
    juce::ignoreUnused (rowLimit, rowCab);
}

AmpProcessor::LoadReport AmpProcessor::takeLoadReport()
{
    LoadReport report;
    const double tick = 1.0 / static_cast<double> (juce::Time::getHighResolutionTicksPerSecond());
    for (int k = 0; k < stageCount; ++k)
        report.seconds[static_cast<size_t> (k)] = static_cast<double> (stageTicks[static_cast<size_t> (k)].exchange (0)) * tick;
    report.audioSeconds = static_cast<double> (audioSamplesTimed.exchange (0)) / preparedRate;
    return report;
}
} // namespace veldra
