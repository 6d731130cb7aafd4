#pragma once
// Small stand-ins for the modules around the chain and the amplifier stage: a capture that
// delays and scales, marker stages that record the order they ran in, and a lookahead limiter.
#include "dsp/amp/CaptureSide.h"
#include "dsp/chain/ChainStages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace chain_test
{
// A capture that delays its input by `latency` samples and multiplies it by `gain`.
class DelayCapture final : public kestrune::rigplayer::CaptureSide
{
public:
    DelayCapture (int latencySamples, float g) : latency (latencySamples), gain (g) {}
    void prepare (double, int, int) override
    {
        for (auto& h : hist)
            h.assign ((size_t) latency + 1, 0.0f);
        pos = { 0, 0 };
    }
    bool process (float* const* ch, int nch, int n, bool) noexcept override
    {
        ++calls;
        lastChannels = nch;
        for (int c = 0; c < nch && c < 2; ++c)
        {
            auto& h = hist[(size_t) c];
            const int l = (int) h.size();
            int& p = pos[(size_t) c];
            for (int i = 0; i < n; ++i)
            {
                h[(size_t) p] = ch[c][i];
                int r = p - latency;
                if (r < 0)
                    r += l;
                ch[c][i] = h[(size_t) r] * gain;
                if (++p == l)
                    p = 0;
            }
        }
        return true;
    }
    int latencySamples() const noexcept override { return latency; }

    int latency;
    float gain;
    int calls = 0;
    int lastChannels = -1;

private:
    std::array<std::vector<float>, 2> hist;
    std::array<int, 2> pos { 0, 0 };
};

// Records its name into a shared log and multiplies the signal by a factor.
struct Marker final : veldra::dsp::InsertStage
{
    Marker (std::string* logTo, char tag, float factor = 1.0f) : log (logTo), name (tag), k (factor) {}
    void process (float* const* ch, int nch, int n, const veldra::dsp::StageParams&) noexcept override
    {
        if (log != nullptr && log->size() < log->capacity())
            log->push_back (name);
        for (int c = 0; c < nch; ++c)
            for (int i = 0; i < n; ++i)
                ch[c][i] *= k;
    }
    std::string* log;
    char name;
    float k;
};

// A limiter that only delays (its gain is 1): enough to check that the lookahead is carried.
struct DelayLimiter final : veldra::dsp::LimiterStage
{
    explicit DelayLimiter (int lookahead) : la (lookahead)
    {
        for (auto& l : line)
            l.assign ((size_t) la + 1, 0.0f);
        for (auto& l : limLine)
            l.assign ((size_t) la + 1, 0.0f);
    }
    bool isPrepared() const noexcept override { return true; }
    int latencySamples() const noexcept override { return la; }
    void setCeiling (float) noexcept override {}
    void limit (float* const* ch, int nch, int n) noexcept override { run (limLine, limPos, ch, ch, nch, n); }
    void delayThrough (const float* const* in, float* const* out, int nch, int n) noexcept override { run (line, pos, in, out, nch, n); }
    void pushHistory (const float* const* in, int nch, int n) noexcept override { run (line, pos, in, nullptr, nch, n); }
    float gainDb() const noexcept override { return 0.0f; }

    int la;
    std::array<std::vector<float>, 2> line, limLine;
    int pos = 0, limPos = 0;

    static void run (std::array<std::vector<float>, 2>& ring, int& position, const float* const* in, float* const* out, int nch, int n) noexcept
    {
        const int l = (int) ring[0].size();
        int end = position;
        for (int c = 0; c < nch && c < 2; ++c)
        {
            int p = position;
            for (int i = 0; i < n; ++i)
            {
                const float x = in[c][i];
                ring[(size_t) c][(size_t) p] = x;
                int r = p - (l - 1);
                if (r < 0)
                    r += l;
                const float y = ring[(size_t) c][(size_t) r];
                if (out != nullptr)
                    out[c][i] = y;
                if (++p == l)
                    p = 0;
            }
            end = p;
        }
        position = end;
    }
};
} // namespace chain_test

#include "dsp/chain/SignalChain.h"

#include <map>
#include <memory>

namespace chain_test
{
// A parameter state: ids with atomic values; bind looks ids up the way the processor does.
struct ParamStore
{
    std::map<std::string, std::unique_ptr<std::atomic<float>>> values;

    void add (const std::string& id, float v) { values[id] = std::make_unique<std::atomic<float>> (v); }
    std::atomic<float>& operator[] (const std::string& id) { return *values.at (id); }
    std::atomic<float>* find (const char* id)
    {
        auto it = values.find (id);
        return it == values.end() ? nullptr : it->second.get();
    }

    // The bass product's layout, at its defaults, for the ids the chain reads.
    static ParamStore bassDefaults()
    {
        ParamStore s;
        const std::pair<const char*, float> defaults[] = {
            { "in_trim", 0 }, { "out_trim", 0 }, { "tuner_on", 0 }, { "tuner_mute", 0 }, { "pack_level_comp", 0 },
            { "preamp_on", 1 }, { "gate_on", 0 }, { "gate_threshold", -50 }, { "gate_pos", 1 }, { "gate_decay", 0 },
            { "comp_on", 0 }, { "comp_present", 1 }, { "comp", 0.5f }, { "comp_threshold", -24 }, { "comp_ratio", 4 },
            { "comp_attack", 1 }, { "comp_release", 0 }, { "comp_character", 2 },
            { "octave_on", 0 }, { "octave_present", 1 }, { "octave", 0 }, { "octave_tone_hz", 120 },
            { "filter_on", 0 }, { "filter_present", 1 }, { "filter", 0 }, { "filter_resonance", 4 },
            { "chorus_on", 0 }, { "chorus_present", 1 }, { "chorus", 0 }, { "chorus_rate_hz", 0.7f },
            { "delay_on", 0 }, { "delay_present", 1 }, { "delay_place", 0 }, { "delay_mix", 30 },
            { "reverb_on", 0 }, { "reverb_present", 1 }, { "reverb_place", 0 }, { "reverb_type", 3 },
            { "cab_on", 1 }, { "cab_mix", 100 }, { "bass_hpf_on", 1 }, { "bass_hpf", 0 },
            { "limiter_on", 1 }, { "limiter_ceiling", 0 }, { "bypass", 0 },
        };
        for (const auto& [id, v] : defaults)
            s.add (id, v);
        return s;
    }
};

// A prepared bass chain over a parameter store, with the guard list built from the defaults.
struct BassChain
{
    ParamStore params = ParamStore::bassDefaults();
    std::unique_ptr<veldra::dsp::SignalChain> chain = std::make_unique<veldra::dsp::SignalChain>();

    void bind()
    {
        auto& ctx = chain->context;
        ctx.cells.bind ([this] (const char* id) { return params.find (id); });
        ctx.cells.hostBypass = params.find ("bypass");
        ctx.guard.clear();
        for (auto& [id, cell] : params.values)
            ctx.guard.add (id.c_str(), cell.get(), cell->load());
    }

    void prepare (int block = 64, int channels = 2)
    {
        bind();
        ASSERT_TRUE (chain->prepare ({ 48000.0, block, channels, channels, channels }));
    }

    // Runs a stereo block in place.
    void run (std::vector<float>& l, std::vector<float>& r)
    {
        float* ch[2] = { l.data(), r.data() };
        veldra::dsp::ChainBuffer b { ch, 2, (int) l.size(), false, 0.0 };
        chain->runChain (b);
    }
};
} // namespace chain_test
