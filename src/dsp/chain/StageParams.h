#pragma once
// One consistent snapshot per block of every parameter the bass chain's front and time-based
// stages read. Built on the audio thread from the parameter cells; nothing of it persists.
#include "dsp/chain/ChainParams.h"

namespace veldra::dsp
{
struct StageParams
{
    bool gateOn = false;
    float gateThreshold = -50.0f;
    bool gatePreAmp = false;
    int gateDecay = 0;
    bool compOn = true;
    float compAmount = 0.5f;
    float compThreshold = -24.0f;
    float compRatio = 4.0f;
    int compAttack = 1;
    int compRelease = 0;
    int compCharacter = 2;
    bool octaveOn = true;
    float octaveAmount = 0.0f;
    float octaveToneHz = 120.0f;
    bool filterPresent = false;   // the envelope filter's parameters exist
    bool filterOn = true;
    float filterAmount = 0.0f;
    int filterMode = 0;
    int filterDirection = 0;
    float filterResonance = 4.0f;
    int filterRange = 1;
    bool filterKeepLows = true;
    float filterKeepHz = 150.0f;
    float filterReleaseMs = 120.0f;
    bool chorusOn = true;
    float chorusAmount = 0.0f;
    float chorusRateHz = 0.7f;
    float chorusCrossoverHz = 200.0f;
    bool delayPresent = false;
    bool delayOn = false;
    bool delayPlace = false;      // true: after the cabinet
    bool delaySync = true;
    bool delayHostTempo = true;
    int delayDiv = 5;
    float delayBpm = 120.0f;
    double hostBpm = 0.0;
    float delayTimeMs = 350.0f;
    float delayRepeats = 35.0f;
    float delayDark = 45.0f;
    float delayOffset = 0.0f;
    float delayMix = 0.0f;
    bool reverbPresent = false;
    bool reverbOn = false;
    bool reverbPlace = false;     // true: after the cabinet
    int reverbType = 3;
    float reverbMix = 30.0f;
    float reverbDecay = 1.0f;
    float reverbPredelay = 0.0f;
    float reverbHpfHz = 120.0f;
    bool cabOn = true;
    float cabMix = 70.0f;
    bool bassHpfOn = true;
    int bassHpf = 0;              // 0: the 5-string corner, otherwise the 4-string one
    float bassHpfHz4 = 32.0f;
    float bassHpfHz5 = 22.0f;
    bool bassLpfOn = false;
    int bassLpf = 0;              // 0: the fingers corner, otherwise the slap one
    float bassLpfHzFingers = 4500.0f;
    float bassLpfHzSlap = 9500.0f;

    float bassHpfHz() const noexcept { return bassHpf == 0 ? bassHpfHz5 : bassHpfHz4; }
    float bassLpfHz() const noexcept { return bassLpf == 0 ? bassLpfHzFingers : bassLpfHzSlap; }
};

// Audio thread, once per block on the bass chain (and by the processor's no-channel path).
StageParams readStageParams (const ParamCells& cells, const ChainProduct& product, double hostBpm) noexcept;
} // namespace veldra::dsp
