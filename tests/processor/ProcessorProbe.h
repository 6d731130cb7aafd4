#pragma once
// The processor's private records, for the processor tests: the cabinet's impulse and its
// bookkeeping, the device caches, the audio side's preparation, the rig pool and the amplifier
// stage.
#include "processor/AmpProcessor.h"

namespace veldra
{
struct ProcessorProbe
{
    explicit ProcessorProbe (AmpProcessor& p)
        : processor (p), impulse (p.impulse), cabinet (p.cabinet), selection (p.selection), audio (p.audio), rigJobs (p.rigJobs),
          rigPool (p.rigPool), rigBlock (p.rigBlock), serviceTurn (p.serviceMutex), reportedLatency (p.reportedLatency)
    {
    }

    void publishCabIr (IrBytes bytes, const juce::String& key, std::shared_ptr<const AmpProcessor::CabParts> parts)
    {
        processor.publishCabIr (std::move (bytes), key, std::move (parts));
    }

    AmpProcessor& processor;
    decltype (AmpProcessor::impulse)& impulse;
    decltype (AmpProcessor::cabinet)& cabinet;
    decltype (AmpProcessor::selection)& selection;
    decltype (AmpProcessor::audio)& audio;
    RigJobs& rigJobs;
    juce::ThreadPool& rigPool;
    core::CapturedBlock& rigBlock;   // single-threaded tests; threads take an AmpProcessor::ServiceTurn
    std::recursive_mutex& serviceTurn;
    int& reportedLatency;
};
} // namespace veldra
