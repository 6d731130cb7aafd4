#include "dsp/effects/EnvelopeFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "dsp/effects/EffectHelpers.h"
#include "dsp/effects/EffectMath.h"

namespace veldra::dsp
{
namespace
{
constexpr double sqrt2 = 1.4142135623730951;
constexpr float dbPerLog2 = 6.0205999132796239f;

int nearestAtLeastOne (double v) { return std::max (1, static_cast<int> (std::lround (v))); }

// Two channels side by side: the same products and sums per lane as the one-channel code, so
// each lane rounds exactly as that channel would on its own.
typedef double Pair __attribute__ ((vector_size (16)));
typedef float FloatPair __attribute__ ((vector_size (8)));

inline Pair splat (double v) noexcept { return Pair { v, v }; }
// Each lane rounded to float, as a state word is stored.
inline Pair roundToFloat (Pair v) noexcept { return __builtin_convertvector (__builtin_convertvector (v, FloatPair), Pair); }
} // namespace

// The state words of one section for both channels of a stereo block.
struct EnvelopeFilter::StatePair
{
    Pair ic1, ic2;
    void load (const State& a, const State& b) noexcept
    {
        ic1 = Pair { a.ic1, b.ic1 };
        ic2 = Pair { a.ic2, b.ic2 };
    }
    void store (State& a, State& b) const noexcept
    {
        a.ic1 = static_cast<float> (ic1[0]);
        a.ic2 = static_cast<float> (ic2[0]);
        b.ic1 = static_cast<float> (ic1[1]);
        b.ic2 = static_cast<float> (ic2[1]);
    }
    void run (const Svf& f, Pair x, Pair& band, Pair& low) noexcept
    {
        Pair g0, g1, g2;
        std::memcpy (&g0, f.lanes[0], sizeof g0);
        std::memcpy (&g1, f.lanes[1], sizeof g1);
        std::memcpy (&g2, f.lanes[2], sizeof g2);
        const Pair v3 = x - ic2;
        band = g0 * ic1 + g1 * v3;
        low = ic2 + g1 * ic1 + g2 * v3;
        ic1 = roundToFloat (2.0 * band - ic1);
        ic2 = roundToFloat (2.0 * low - ic2);
    }
};

// Every section's state of both channels, held in registers through a stereo block.
struct EnvelopeFilter::StereoState
{
    StatePair keep, lp, bp, xlo1, xlo2, xhi1, xhi2, ap;
    // The sections in the same order in both records.
    static constexpr StatePair StereoState::*pairs[8] = { &StereoState::keep, &StereoState::lp, &StereoState::bp, &StereoState::xlo1,
                                                          &StereoState::xlo2, &StereoState::xhi1, &StereoState::xhi2, &StereoState::ap };
    static constexpr State ChannelState::*singles[8] = { &ChannelState::keep, &ChannelState::lp, &ChannelState::bp, &ChannelState::xlo1,
                                                         &ChannelState::xlo2, &ChannelState::xhi1, &ChannelState::xhi2, &ChannelState::ap };
    void load (const ChannelState& a, const ChannelState& b) noexcept
    {
        for (int k = 0; k < 8; ++k)
            (this->*pairs[k]).load (a.*singles[k], b.*singles[k]);
    }
    void store (ChannelState& a, ChannelState& b) const noexcept
    {
        for (int k = 0; k < 8; ++k)
            (this->*pairs[k]).store (a.*singles[k], b.*singles[k]);
    }
};

inline __attribute__ ((always_inline)) void EnvelopeFilter::Svf::design (double hz, double rate, double inverseQ) noexcept
{
    const double t = fx::tanInline (M_PI * hz / rate);
    k = inverseQ;
    g0 = 1.0 / ((inverseQ + t) * t + 1.0);
    g1 = g0 * t;
    g2 = g0 * t * t;
    lanes[0][0] = lanes[0][1] = g0;
    lanes[1][0] = lanes[1][1] = g1;
    lanes[2][0] = lanes[2][1] = g2;
}

EnvelopeFilter::Settings EnvelopeFilter::settingsFor (bool on, float amount, int mode, int dir, float resonance, int range, bool keepLows,
                                                      float keepHz, float releaseMs) noexcept
{
    Settings s;
    const float a = on && std::isfinite (amount) ? std::clamp (amount, 0.0f, 1.0f) : 0.0f;
    s.sensitivityDb = std::clamp (24.0f * a - 6.0f, -24.0f, 36.0f);
    s.wet = a < 0.5f ? 2.0f * a : 1.0f;
    const auto& r = rangeTable[std::clamp (range, 0, 2)];
    const float lo = std::clamp (r[0], 20.0f, 12000.0f), hi = std::clamp (r[1], 20.0f, 12000.0f);
    s.lowHz = std::min (lo, hi);
    s.highHz = std::max (lo, hi);
    s.bandPass = mode == 1;
    s.down = dir == 1;
    s.resonance = std::isfinite (resonance) ? std::clamp (resonance, 0.5f, 12.0f) : 4.0f;
    s.keepLows = keepLows;
    s.keepHz = std::isfinite (keepHz) ? std::clamp (keepHz, 80.0f, 300.0f) : 150.0f;
    s.releaseMs = std::isfinite (releaseMs) ? std::clamp (releaseMs, 5.0f, 2000.0f) : 120.0f;
    return s;
}

bool EnvelopeFilter::prepare (double rate, int maxBlockSize, int numChannels) noexcept
{
    prepared = false;
    if (! (rate >= 8000.0 && rate <= 768000.0) || maxBlockSize <= 0 || numChannels < 1 || numChannels > maxChannels)
        return false;
    fs = rate;
    maxBlock = maxBlockSize;
    channels = numChannels;
    maxCutoff = 0.45 * fs;
    log2MaxCutoff = fastLog2 (maxCutoff);
    controlCoef = fx::onePoleStep (0.02, fs);
    glideCoef = fx::onePoleStep (0.004, fs);
    onStep = 1.0 / nearestAtLeastOne (0.01 * fs);
    modeStep = 1.0 / nearestAtLeastOne (0.025 * fs);
    sweepLength = nearestAtLeastOne (0.2 * fs);
    attackDecay = fx::storedDecay (0.003, fs);
    releaseDecay = fx::storedDecay (last.releaseMs * 0.001, fs);
    if (! haveLast)
    {
        applySettings (last);
        haveLast = true;
    }
    // Start at the targets: a stage that is on when playback starts glides from nowhere.
    for (Smoothed* v : { &sens, &lowLog, &highLog, &invQ, &keepAmount, &keepLog, &wet, &direction })
        v->now = v->target;
    modePos = modeTarget;
    onFade = 0.0;
    gainComp = invQ.now < 1.0 ? std::sqrt (invQ.now) : 1.0;
    recomputeFloor();
    designKeep();
    restAt (direction.now, highLog.now, lowLog.now);
    frame = 0;
    prepared = true;
    return true;
}

void EnvelopeFilter::applySettings (const Settings& s) noexcept
{
    if (haveLast && s == last)
        return;
    last = s;
    haveLast = true;
    sens.target = std::clamp (s.sensitivityDb, -24.0f, 36.0f);
    releaseDecay = fx::storedDecay (s.releaseMs * 0.001, fs);
    attackDecay = fx::storedDecay (s.attackMs * 0.001, fs);
    lowLog.target = fastLog2 (s.lowHz);
    highLog.target = fastLog2 (s.highHz);
    direction.target = s.down ? 1.0 : 0.0;
    modeTarget = s.bandPass ? 1.0 : 0.0;
    invQ.target = 1.0 / s.resonance;
    keepAmount.target = s.keepLows ? 1.0 : 0.0;
    keepLog.target = fastLog2 (s.keepHz);
    wet.target = std::clamp (s.wet, 0.0f, 1.0f);
}

void EnvelopeFilter::recomputeFloor() noexcept
{
    floorLevel = fx::powerOf (fx::log2of10, -(sens.now + 30.0) / 20.0);
}

void EnvelopeFilter::designKeep() noexcept
{
    const double hz = std::min (fastExp2 (keepLog.now), maxCutoff);
    keepHp.design (hz, fs, 2.0);          // Q = 0.5
    xLow.design (hz, fs, sqrt2);          // Butterworth sections of the crossover
    xHigh = xLow;
}

inline __attribute__ ((always_inline)) void EnvelopeFilter::designSwept() noexcept
{
    swept.design (std::min (cutoff, maxCutoff), fs, invQ.now);
}

void EnvelopeFilter::clearStates() noexcept
{
    for (ChannelState& c : state)
        for (State* s : { &c.keep, &c.lp, &c.bp, &c.xlo1, &c.xlo2, &c.xhi1, &c.xhi2, &c.ap })
            s->clear();
}

void EnvelopeFilter::scrub() noexcept
{
    for (int ch = 0; ch < channels; ++ch)
    {
        ChannelState& c = state[ch];
        for (State* s : { &c.keep, &c.lp, &c.bp, &c.xlo1, &c.xlo2, &c.xhi1, &c.xhi2, &c.ap })
        {
            s->ic1 = fx::scrub (s->ic1);
            s->ic2 = fx::scrub (s->ic2);
        }
    }
    envelope = fx::scrub (envelope);
}

void EnvelopeFilter::process (float* const* ch, int n, int m, const float* sidechain) noexcept
{
    if (m < 0 || ! prepared || n > channels || n < 0 || (n > 0 && ch == nullptr))
        return;
    if (m == 0)
        return;

    const bool off = wet.target <= 0.0;
    if (resting)
    {
        if (off)
            return;   // idle: the block passes untouched
        resting = false;
        sweepCounter = 0;
        onFade = 0.0;
    }

    // With every control at its target the control steps change nothing for the whole block.
    const double fadeGoal = off ? 0.0 : 1.0;
    bool controlsRest = modePos == modeTarget && onFade == fadeGoal;
    for (const Smoothed* v : { &sens, &lowLog, &highLog, &invQ, &keepAmount, &keepLog, &wet, &direction })
        controlsRest = controlsRest && v->now == v->target;

    if (n == 1)
        runBlock<1> (ch, 1, m, sidechain, off, controlsRest);
    else if (n == 2)
        runBlock<2> (ch, 2, m, sidechain, off, controlsRest);
    else
        runBlock<0> (ch, n, m, sidechain, off, controlsRest);

    if (off && onFade <= 0.0 && modePos == modeTarget)
    {
        // Faded out: clear and rest, so the next blocks cost nothing and pass bit for bit.
        restAt (direction.target, highLog.target, lowLog.target);
    }
}

void EnvelopeFilter::restAt (double directionValue, double highValue, double lowValue) noexcept
{
    clearStates();
    envelope = 0.0f;
    cutoffLog = directionValue > 0.5 ? highValue : lowValue;
    cutoff = fastExp2 (cutoffLog);
    designSwept();
    resting = true;
}

// The block's samples: Lanes is 1 or 2 for one channel or a stereo pair (their states held in
// locals through the block), 0 for any other count (n channels, states in place).
template <int Lanes>
void EnvelopeFilter::runBlock (float* const* ch, int n, int m, const float* sidechain, bool off, bool controlsRest) noexcept
{
    if constexpr (Lanes != 0)
        n = Lanes;   // a constant the loops below are built for
    const double fadeGoal = off ? 0.0 : 1.0;
    StereoState stereo;
    ChannelState mono;
    if constexpr (Lanes == 2)
        stereo.load (state[0], state[1]);
    if constexpr (Lanes == 1)
        mono = state[0];
    // The detector and the swept filter's design for sample i (the control part, one detector
    // for every channel).
    auto controlStep = [&] (int i) noexcept __attribute__ ((always_inline))
    {
        // Control part, one detector for every channel.
        if (! controlsRest)
        {
            if (sens.step (controlCoef))
                recomputeFloor();
            lowLog.step (controlCoef);
            highLog.step (controlCoef);
            if (invQ.step (controlCoef))
                gainComp = invQ.now < 1.0 ? std::sqrt (invQ.now) : 1.0;
            keepAmount.step (controlCoef);
            if (keepLog.step (controlCoef))
                designKeep();
            wet.step (controlCoef);
            direction.step (controlCoef);
            modePos += std::clamp (modeTarget - modePos, -modeStep, modeStep);
            onFade += std::clamp (fadeGoal - onFade, -onStep, onStep);
        }

        float x = 0.0f;
        if (sidechain != nullptr)
            x = sidechain[i];
        else if (n > 0)
            x = ch[0][i];
        x = std::fabs (x);
        if (! std::isfinite (x) || x < 1.17549435e-38f)
            x = 0.0f;
        envelope = x + (envelope - x) * (x > envelope ? attackDecay : releaseDecay);

        // The level window spans 30 dB and ends `sensitivity` dB below full scale.
        double p = 0.0;
        if (envelope > floorLevel)
            p = std::clamp ((dbPerLog2 * std::log2 (envelope) + sens.now) / 30.0 + 1.0, 0.0, 1.0);
        const double span = highLog.now - lowLog.now;
        const double up = lowLog.now + span * p;
        const double dn = highLog.now - span * p;
        const double target = up + (dn - up) * direction.now;
        const double before = cutoffLog;
        cutoffLog += (target - cutoffLog) * glideCoef;
        if (std::fabs (target - cutoffLog) < 1.0e-9)
            cutoffLog = target;
        if (cutoffLog != before || invQ.now != swept.k)
        {
            cutoff = std::min (fx::exp2Inline (cutoffLog), maxCutoff);
            designSwept();
        }

        // The all-pass that phase-matches the dry lows sweeps down to the keep corner after switch-on.
        if (sweepCounter < sweepLength)
        {
            ++sweepCounter;
            const double u = static_cast<double> (sweepCounter) / sweepLength;
            const double shape = (1.0 - fx::fastExp (-4.0 * u)) / (1.0 - fx::fastExp (-4.0));
            const double apLog = log2MaxCutoff + (keepLog.now - log2MaxCutoff) * shape;
            allpass.design (std::min (fastExp2 (apLog), maxCutoff), fs, sqrt2);
        }

    };
    // The channels' filters for sample i with the swept coefficients sw (the audio part).
    auto audioStep = [&] (int i, const Svf& sw) noexcept __attribute__ ((always_inline))
    {
        const double w = wet.now * onFade;
        const double keep = keepAmount.now;
        const double mode = modePos;
        const bool runLp = mode < 1.0;
        const bool runBp = mode > 0.0;
        if constexpr (Lanes == 2)
        {
            const float in0 = ch[0][i], in1 = ch[1][i];
            const bool finite0 = std::isfinite (in0), finite1 = std::isfinite (in1);
            if (finite0 && finite1)
                runStereo (stereo, sw, ch, i, w, keep, mode, runLp, runBp);
            else if (finite0 || finite1)
            {
                // A non-finite sample passes unfiltered and leaves its channel's state alone:
                // the pair runs on, and that lane's state is put back afterwards.
                StereoState before = stereo;
                runStereo (stereo, sw, ch, i, w, keep, mode, runLp, runBp);
                const int lane = finite0 ? 1 : 0;
                for (StatePair StereoState::*q : StereoState::pairs)
                {
                    (stereo.*q).ic1[lane] = (before.*q).ic1[lane];
                    (stereo.*q).ic2[lane] = (before.*q).ic2[lane];
                }
            }
        }
        else
        for (int c = 0; c < n; ++c)
        {
            const float in = ch[c][i];
            if (! std::isfinite (in))
                continue;   // passes unfiltered
            ChannelState& st = Lanes == 1 ? mono : state[c];
            const auto out = static_cast<float> (filterSample (st, sw, static_cast<double> (in), w, keep, mode, runLp, runBp));
            if (std::isfinite (out))
                ch[c][i] = out;
        }
    };
    auto frameEnd = [&] () noexcept __attribute__ ((always_inline))
    {
        if (++frame >= 64)
        {
            frame = 0;
            if constexpr (Lanes == 2)
                stereo.store (state[0], state[1]);
            if constexpr (Lanes == 1)
                state[0] = mono;
            scrub();
            if constexpr (Lanes == 2)
                stereo.load (state[0], state[1]);
            if constexpr (Lanes == 1)
                mono = state[0];
        }
    };
    // One channel stays with the one-sample-at-a-time loop: its few filter states leave the
    // detector's registers free, and copying each sample's coefficients would cost more than it saves.
    if (Lanes != 1 && controlsRest && sweepCounter >= sweepLength)
    {
        // Only the swept filter moves: the detector and the designs of a stretch up to the next
        // 64-sample boundary run first, keeping each sample's coefficients, and the filters
        // after them, so that neither loop carries the other's state (nor the library log2's
        // call) through its iterations. The values are those of the one-sample-at-a-time loop.
        for (int i = 0; i < m;)
        {
            const int len = std::min (m - i, 64 - frame);
            Svf coefficients[64];
            for (int j = 0; j < len; ++j)
            {
                controlStep (i + j);
                coefficients[j] = swept;
            }
            for (int j = 0; j < len; ++j)
            {
                audioStep (i + j, coefficients[j]);
                frameEnd();
            }
            i += len;
        }
    }
    else
        for (int i = 0; i < m; ++i)
        {
            controlStep (i);
            audioStep (i, swept);
            frameEnd();
        }
    if constexpr (Lanes == 2)
        stereo.store (state[0], state[1]);
    if constexpr (Lanes == 1)
        state[0] = mono;
}

// The audio part of one sample: T is double for one channel (States its ChannelState) or Pair
// for both channels at once (States the StereoState), with the same operations per lane.
template <typename T, typename States>
inline __attribute__ ((always_inline)) T EnvelopeFilter::filterSample (States& st, const Svf& swept, T xs, double w, double keep,
                                                                         double mode, bool runLp, bool runBp) noexcept
{
    auto lift = [] (double v) -> T
    {
        if constexpr (std::is_same_v<T, double>)
            return v;
        else
            return T { v, v };
    };
    T yLp = xs, yBp = xs;
    if (runLp)
    {
        T band, low;
        T lows = lift (0.0), dryRef = xs;
        if (keep > 0.0)
        {
            st.keep.run (keepHp, xs, band, low);
            const T hp = xs - lift (keepHp.k) * band - low;
            lows = lift (keep) * (xs - hp);
            st.ap.run (allpass, xs, band, low);
            const T ap = xs - lift (2.0 * allpass.k) * band;
            dryRef = xs + lift (keep * w) * (ap - xs);
        }
        st.lp.run (swept, xs - lows, band, low);
        yLp = dryRef + lift (w) * (lift (gainComp) * low + lows - dryRef);
    }
    if (runBp)
    {
        T band, low;
        st.xlo1.run (xLow, xs, band, low);
        const T lo1 = low;
        st.xlo2.run (xLow, lo1, band, low);
        const T bLo = low;
        st.xhi1.run (xHigh, xs, band, low);
        const T hi1 = xs - lift (xHigh.k) * band - low;
        st.xhi2.run (xHigh, hi1, band, low);
        const T bHi = hi1 - lift (xHigh.k) * band - low;
        st.bp.run (swept, bHi + lift (1.0 - keep) * bLo, band, low);
        const T split = bLo + bHi;
        const T dryRef = xs + lift (w) * (split - xs);
        yBp = dryRef + lift (w) * (lift (keep) * bLo + lift (gainComp) * band - dryRef);
    }
    return yLp + (yBp - yLp) * lift (mode);
}

// Both channels of sample i at once (both inputs finite).
inline __attribute__ ((always_inline)) void EnvelopeFilter::runStereo (StereoState& st, const Svf& swept, float* const* ch, int i,
                                                                         double w, double keep, double mode, bool runLp, bool runBp) noexcept
{
    const Pair y = filterSample (st, swept, Pair { ch[0][i], ch[1][i] }, w, keep, mode, runLp, runBp);
    const auto out0 = static_cast<float> (y[0]), out1 = static_cast<float> (y[1]);
    if (std::isfinite (out0))
        ch[0][i] = out0;
    if (std::isfinite (out1))
        ch[1][i] = out1;
}

void EnvelopeHistory::clear() noexcept
{
    lastValue = 0.0f;
    unchanged = 0;
    samplesToNext = interval;
}

void EnvelopeHistory::append (float hz) noexcept
{
    if (! (hz > 0.0f) || ! std::isfinite (hz))
        return;
    if (lastValue > 0.0f && std::fabs (std::log2 (hz / lastValue)) < 0.001f)
    {
        if (++unchanged > maxUnchanged)
            return;
    }
    else
        unchanged = 0;
    const std::uint32_t w = written.load (std::memory_order_relaxed);
    const auto slot = static_cast<size_t> (w % size);
    sequences[slot].store (0, std::memory_order_relaxed);
    values[slot].store (hz, std::memory_order_release);
    sequences[slot].store (w + 1, std::memory_order_release);
    written.store (w + 1, std::memory_order_release);
    lastValue = hz;
}

bool EnvelopeHistory::readEntry (std::uint32_t index, float& hz) const noexcept
{
    const auto slot = static_cast<size_t> (index % size);
    const std::uint32_t before = sequences[slot].load (std::memory_order_acquire);
    hz = values[slot].load (std::memory_order_acquire);
    return before != 0 && before == index + 1 && sequences[slot].load (std::memory_order_relaxed) == before;
}
} // namespace veldra::dsp
