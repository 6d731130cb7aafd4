#pragma once
// The cabinet's impulse response as loaded (one channel at its own rate) and what the cabinet's
// convolver receives from it: a level correction measured from its spectrum, the user's shaping
// (trim with a fade, Butterworth high- and low-pass, polarity) and removal of near-silent
// lead-in and tail, all at the impulse's own rate; then, for a host at another rate, that
// impulse converted whole (the band-limiting kernel's ringing on both sides kept, so the level,
// the onset and the tail stay as they are), and the hand-over to the convolver. Every host
// rate plays the impulse its own rate plays, from the same moment relative to the dry mix.
//
// Threads: the message thread, the host's prepare call and the cabinet pool's thread (which puts
// a committed render in), every member under `mutex`, which the caller holds for condition()
// and commit(). The audio thread never takes it: it sees a new impulse only through the
// convolver's switch flag.
#include "dsp/core/Convolver.h"

#include <mutex>
#include <span>
#include <vector>

namespace veldra::channels
{
struct CabIrShaping
{
    bool trimOn = false;
    float trim = 1.0f;          // fraction of the length kept
    bool hpfOn = false;
    float hpfHz = 80.0f;
    int hpfSlope = 12;          // dB per octave
    bool lpfOn = false;
    float lpfHz = 7000.0f;
    int lpfSlope = 12;
    bool phaseInvert = false;

    // Equal within one float epsilon relative (or 2^-126 absolute) for the floats.
    bool same (const CabIrShaping& other) const;
};

// {6, 12, 18, 24, 48}[rounded index clamped to 0 … 4]: the slope of a cab_*_slope choice.
int cabSlopeFromChoice (float index);

class CabIrSlot
{
public:
    explicit CabIrSlot (dsp::Convolver& target) : convolver (&target) {}

    struct Conditioned
    {
        std::vector<float> impulse;   // at hostRate, never empty
        float gain = 1.0f;            // the level correction applied
        int lead = 0;                 // samples of it before the moment it starts at its own rate
    };

    // Steps before the hand-over: the impulse the convolver would receive. Fills `resampled`.
    Conditioned conditioned();
    // conditioned(), then the convolver's setImpulse; ready when nothing is left pending.
    void condition();
    // Trim with its fade, filters, polarity, at `rate`.
    void applyShaping (std::vector<float>& x, double rate) const;
    // Takes new samples at their rate (held to 8 kHz … 768 kHz by the callers) and conditions.
    void load (std::vector<float> samples, double rate);
    // One silent sample at 48 kHz, conditioned: the convolver then plays silence.
    void silence() { load ({ 0.0f }, 48000.0); }
    // Stores shaping that differs from the current one; re-conditions when samples are held.
    // Returns whether it differed.
    bool setShaping (const CabIrShaping& next);
    // Sets the chain kind's weighting (1 bass band, 0 wide); re-conditions on a change.
    void setBassMode (int mode);
    // Commits a pending impulse; sets ready when nothing is pending afterwards.
    bool commit();

    double hostRate = 48000.0;
    bool ready = false;
    // The lead of the impulse last handed to the convolver: once it plays, the cabinet's dry mix
    // is taken that much later so the two stay aligned.
    int lead = 0;
    float irSeconds = 0.0f;              // the shaped impulse's length at its own rate
    std::vector<float> ir;
    double irRate = 48000.0;
    // The conditioned impulse at irRate (resampledFrom) converted to hostRate and scaled by
    // irRate / hostRate, its first sample on index impulseResampleLead (irRate, hostRate);
    // empty until made.
    std::vector<float> resampled, resampledFrom;
    CabIrShaping shaping;
    int bassMode = 0;
    std::mutex mutex;

private:
    dsp::Convolver* convolver;
};
} // namespace veldra::channels
