/*
 * Turns a cabinet choice into a finished impulse and its WAV bytes. synthesiseCab picks the table,
 * builds one or two microphone setups, takes the response from the renderer, scales it, equalises
 * it and encodes it, and the other functions here each serve one of those steps. One microphone
 * goes through the renderer's slotA; a blended pair goes through mixed and also fills the two
 * microphone buffers. Scaling, filtering and gain treat these buffers exactly like the impulse, so
 * their sum keeps matching it to within rounding.
 */
#include "synth/CabImpulse.h"

#include <algorithm>
#include <cmath>

#include "synth/CabTables.h"
#include "synth/Catalog.h"

namespace cabir::synth
{
namespace
{
// A sample that is not finite counts as silence for the peak and the quantiser.
void zeroNonFinite (std::vector<float>& samples)
{
    for (auto& x : samples)
        if (! std::isfinite (x))
            x = 0.0f;
}

// Filters in double and narrows to float once at the end, so rounding does not build up in the
// recursion. The microphone buffers are empty after a single-microphone render and return at once.
void runEqualiser (const std::vector<Biquad>& list, std::vector<float>& samples)
{
    if (samples.empty())
        return;
    std::vector<double> wide (samples.begin(), samples.end());
    runBiquads (list, wide);
    for (std::size_t i = 0; i < wide.size(); ++i)
        samples[i] = static_cast<float> (wide[i]);
}

// Writes the lowest byte first: 48000 (0xBB80) in four bytes becomes 80 BB 00 00. The caller must
// have sized `out` already.
void putLe (std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[at + static_cast<std::size_t> (i)] = static_cast<std::uint8_t> (value >> (8 * i));
}
} // namespace

MicSetup makeMicSetup (const State& c, const State::Mic& mic)
{
    MicSetup m;
    m.x = mic.x;
    m.y = mic.y;
    m.distance = mic.distance;
    m.model = mic.model;
    m.angle = mic.angle;
    m.horn = c.horn;
    m.hornDb = c.hornDb;
    m.back = c.back;
    m.speaker = c.speaker;
    m.wall = c.wall;
    m.cone = c.cone;
    m.room = c.room;
    return m;
}

const Sections& tableFor (const State& choice)
{
    if (catalogHasBox (bassCatalog().boxes, choice))
        return bassTable();
    if (catalogHasBox (guitarCatalog().boxes, choice))
        return guitarTable();
    return bassTable();
}

std::vector<Biquad> equaliserSections (const State::Eq& eq)
{
    std::vector<Biquad> list;
    if (! eq.on)
        return list;
    // A bell under 0.05 dB either way counts as flat, so an equaliser holding only such bells
    // yields no sections and synthesiseCab skips the filter pass.
    bool bells = false;
    for (const auto& b : eq.bells)
        bells = bells || std::abs (b.db) >= 0.05;
    if (! (eq.highPass > 0.0 || eq.lowPass > 0.0 || bells))
        return list;
    // The limit 21600 Hz is 0.9 of the Nyquist frequency at 48 kHz. A high-pass above it is pulled
    // down to it, since it still removes nearly everything, whereas a low-pass at or above it is
    // dropped.
    if (eq.highPass > 0.0)
        addPassBiquads (list, true, eq.highPassSlope, std::min (eq.highPass, 21600.0));
    if (eq.lowPass > 0.0 && eq.lowPass < 21600.0)
        addPassBiquads (list, false, eq.lowPassSlope, eq.lowPass);
    for (const auto& b : eq.bells)
        if (std::abs (b.db) >= 0.05 && b.hz < 21600.0)
            list.push_back (designBiquad ("peak", b.hz, b.q, b.db, 48000.0));
    return list;
}

std::int32_t quantise24 (float x)
{
    if (! std::isfinite (x))
        return 0;
    if (x < -1.0f)
        return -8388608;
    // The cap is taken in double and keeps full scale inside 24 bits: 1.0 becomes 8388607, not
    // 8388608, while 0.5 becomes 4194304.
    return static_cast<std::int32_t> (std::llround (std::min (static_cast<double> (x), 0.9999998807907104) * 8388608.0));
}

std::vector<std::uint8_t> encodeWav24 (const std::vector<float>& samples)
{
    const std::uint32_t data = static_cast<std::uint32_t> (3 * samples.size());
    // Three samples give 9 data bytes and one pad byte, 54 in all: the data chunk's size stays 9,
    // and the RIFF size, 54 - 8 = 46, counts the pad.
    const std::size_t pad = data % 2;
    std::vector<std::uint8_t> out (44 + static_cast<std::size_t> (data) + pad, 0);
    auto text = [&out] (std::size_t at, const char* four) { std::copy (four, four + 4, out.begin() + static_cast<std::ptrdiff_t> (at)); };
    text (0, "RIFF");
    text (8, "WAVE");
    text (12, "fmt ");
    putLe (out, 16, 16, 4);
    putLe (out, 20, 1, 2);
    putLe (out, 22, 1, 2);
    putLe (out, 24, 48000, 4);
    putLe (out, 28, 144000, 4);
    putLe (out, 32, 3, 2);
    putLe (out, 34, 24, 2);
    text (36, "data");
    putLe (out, 40, data, 4);
    for (std::size_t i = 0; i < samples.size(); ++i)
        putLe (out, 44 + 3 * i, static_cast<std::uint32_t> (quantise24 (samples[i])), 3);
    putLe (out, 4, static_cast<std::uint32_t> (out.size() - 8), 4);
    return out;
}

CabImpulse synthesiseCab (PairRenderer& renderer, const State& c, bool preview, const RenderOptions& options)
{
    // The cabinet table; the renderer's slots belong to one table.
    const Sections& table = tableFor (c);
    renderer.useTable (&table);

    // Setups and blend: with microphone b off, a alone; with only b on, b alone.
    MicSetup a = makeMicSetup (c, c.micA);
    const MicSetup b = makeMicSetup (c, c.micB);
    double blend = c.blend;
    // With both microphones off this branch still wins and a is rendered.
    if (! c.micB.on)
        blend = 0.0;
    else if (! c.micA.on)
    {
        a = makeMicSetup (c, c.micB);
        blend = 0.0;
    }
    const std::size_t n = preview ? 8192 : 16384;

    // Render and scale to a peak of one half.
    CabImpulse out;
    std::vector<float> impulse;
    if (blend <= 0.0)
    {
        const Cab d = buildCab (table, c, a);
        const auto key = signature (c.box, a, n, d.referenceDelayS);
        const auto& s = renderer.slotA.get (key, d, n, options, &renderer.renders);
        // The tiny floor keeps a silent response at zero instead of dividing by zero.
        double peak = 1e-12;
        for (double v : s)
            if (std::isfinite (v))
                peak = std::max (peak, std::abs (v));
        impulse.resize (s.size());
        for (std::size_t i = 0; i < s.size(); ++i)
            impulse[i] = static_cast<float> (s[i] * 0.5 / peak);
    }
    else
    {
        const Pair pair { a, b, blend, c.align, c.invert, c.shift / 1000.0 };
        const Mixed m = renderer.mixed (table, c, pair, n, options);
        double peak = 1e-12;
        // The peak is that of the sum, so one microphone's buffer may exceed one half where the
        // two partly cancel.
        for (std::size_t i = 0; i < m.a.size(); ++i)
            if (const double v = m.a[i] + m.b[i]; std::isfinite (v))
                peak = std::max (peak, std::abs (v));
        const double k = 0.5 / peak;
        impulse.resize (m.a.size());
        out.micA.resize (m.a.size());
        out.micB.resize (m.a.size());
        for (std::size_t i = 0; i < m.a.size(); ++i)
        {
            impulse[i] = static_cast<float> ((m.b[i] + m.a[i]) * k);
            out.micA[i] = static_cast<float> (k * m.a[i]);
            out.micB[i] = static_cast<float> (k * m.b[i]);
        }
    }
    // This must precede the equaliser: a single NaN entering a recursive filter would spoil every
    // later sample.
    zeroNonFinite (impulse);
    zeroNonFinite (out.micA);
    zeroNonFinite (out.micB);

    // Equaliser, then the peak back at one half.
    if (const auto list = equaliserSections (c.eq); ! list.empty())
    {
        runEqualiser (list, impulse);
        runEqualiser (list, out.micA);
        runEqualiser (list, out.micB);
        zeroNonFinite (impulse);
        float peak = 1e-12f;
        for (float v : impulse)
            peak = std::max (peak, std::abs (v));
        const float k = 0.5f / peak;
        // One gain, taken from the impulse, serves all three buffers and so preserves the balance
        // between the microphones.
        for (auto* buffer : { &impulse, &out.micA, &out.micB })
            for (auto& v : *buffer)
                v *= k;
    }

    // The 24-bit WAV image.
    out.wav = encodeWav24 (impulse);
    return out;
}
} // namespace cabir::synth
