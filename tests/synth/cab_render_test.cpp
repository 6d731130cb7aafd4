// Cabinet rendering: the renderer's own numerics, the acoustic model's identities, the render's
// sizes and threads, the microphone pair with its memo, and the synthesised 24-bit impulse.
#include "synth/BinModel.h"
#include "synth/CabImpulse.h"
#include "synth/CabRender.h"
#include "synth/CabTables.h"
#include "synth/Catalog.h"
#include "synth/FactoryCabinets.h"
#include "synth/PairRenderer.h"
#include "synth/RenderRoutines.h"

#include "RenderFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <set>

namespace
{
using namespace cabir::synth;
using quen::test::oneDriver;
using quen::test::pairChoice;
constexpr double pi = std::numbers::pi;

std::vector<double> decode24 (const std::vector<std::uint8_t>& wav)
{
    std::vector<double> out ((wav.size() - 44) / 3);
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        const auto* b = wav.data() + 44 + 3 * i;
        std::int32_t v = b[0] | b[1] << 8 | b[2] << 16;
        if (v & 0x800000)
            v -= 0x1000000;
        out[i] = v;
    }
    return out;
}

TEST (RenderNumerics, TransformRoundTripImpulseAndMinimumPhase)
{
    for (std::size_t n : { 1u, 2u, 8u, 1024u, 16384u })
    {
        Spectrum x (n), original;
        XorShift32 gen { 12345u };
        for (auto& v : x)
            v = Complex (gen.draw(), gen.draw());
        original = x;
        fftInPlace (x, false);
        fftInPlace (x, true);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_LT (std::abs (x[i] / static_cast<double> (n) - original[i]), 1e-12) << n << " " << i;
    }
    Spectrum impulse (64);
    impulse[0] = 1.0;
    fftInPlace (impulse, false);
    for (const auto& v : impulse)
        EXPECT_LT (std::abs (v - Complex (1.0, 0.0)), 1e-15);

    const auto ones = minimumPhase (std::vector<double> (513, 1.0), 1024);
    ASSERT_EQ (ones.size(), 1024u);
    for (const auto& v : ones)
        EXPECT_LT (std::abs (v - Complex (1.0, 0.0)), 1e-12);
    // A zero magnitude is floored at 1e-9 before the logarithm.
    std::vector<double> notch (513, 1.0);
    notch[100] = 0.0;
    for (const auto& v : minimumPhase (notch, 1024))
        EXPECT_TRUE (std::isfinite (v.real()) && std::isfinite (v.imag()));
}

// The renderer's phasor against the long-double sine and cosine: within 1.5e-16 over the angles a
// render meets (a bin's omega times a path's delay, up to 2e5 rad), at the quarter-turn seams
// where the reduction changes quadrant, and exact where the value is; beyond its reach and for
// angles that are not finite it gives what the library gives; many at once, the same bits.
TEST (RenderNumerics, UnitPhasorIsTheSineAndCosineWithinAnUlp)
{
    std::vector<double> angles { 0.0, -0.0, 1e-300, 1e-8, pi / 4, -pi / 4, 3 * pi / 4, 1.0, 100.0, 12345.678, -98765.4321, 8.2e5 };
    for (int k = -40; k <= 40; ++k)
        for (const double d : { -1e-12, 0.0, 1e-12 })
            angles.push_back (k * pi / 2 + d);
    for (const double big : { 2e5, 4e4, 50.0 })
        for (const double q : { 0.25, 0.75 })
            angles.push_back (std::nextafter (std::round (big / (pi / 2)) * (pi / 2) + q * pi / 2, 0.0));
    XorShift32 gen { 777u };
    for (int i = 0; i < 200000; ++i)
        angles.push_back (gen.draw() * (i % 2 ? 2e5 : 30.0));
    for (const double a : angles)
    {
        const Complex p = unitPhasor (a);
        const long double la = a;
        ASSERT_LT (std::max (std::abs ((long double) p.real() - cosl (la)), std::abs ((long double) p.imag() + sinl (la))), 1.5e-16L) << a;
    }
    EXPECT_EQ (unitPhasor (0.0), Complex (1.0, 0.0));
    for (const double a : { 1e6, -3e9, 1e300, (double) INFINITY, (double) NAN })
    {
        const Complex p = unitPhasor (a), library { std::cos (a), -std::sin (a) };
        EXPECT_TRUE ((p.real() == library.real() || (std::isnan (p.real()) && std::isnan (library.real())))
                     && (p.imag() == library.imag() || (std::isnan (p.imag()) && std::isnan (library.imag()))))
            << a;
    }
    const std::vector<double> delays { 0.0, 1e-3, -2e-2, 0.37, 1e6, NAN, 5e-5, 1e300, 0.1 };
    std::vector<Complex> many (delays.size());
    unitPhasors (2.0 * pi * 1234.5, delays.data(), delays.size(), many.data());
    for (std::size_t i = 0; i < delays.size(); ++i)
    {
        const Complex one = unitPhasor (2.0 * pi * 1234.5 * delays[i]);
        EXPECT_TRUE (std::isnan (delays[i]) ? std::isnan (many[i].real()) && std::isnan (many[i].imag()) : many[i] == one) << delays[i];
    }
}

// The renderer's power of ten against the long-double power: within an ulp over the exponents
// the capsule's off-axis gains meet (a few dB either way) and its whole reach (|y| up to 300), at
// the seams where the power of two steps, and exactly 1 at 0; beyond its reach and for exponents
// that are not finite it gives what the library gives; many at once, the same bits.
TEST (RenderNumerics, PowerOfTenWithinAnUlp)
{
    std::vector<double> exponents { 0.0, -0.0, 1e-300, -1e-17, 1e-9, 0.5, -0.5, 1.0, -1.0, 2.0, 22.0, -22.0, 300.0, -300.0 };
    for (int k = -996; k <= 996; ++k)   // where k ln 2 / ln 10 lies, the reduction changes its power of two
        for (const double d : { -1e-13, 0.0, 1e-13 })
            exponents.push_back ((k + 0.5) * std::log10 (2.0) + d);
    XorShift32 gen { 4242u };
    for (int i = 0; i < 200000; ++i)
        exponents.push_back (gen.draw() * (i % 2 ? 300.0 : 2.0));
    for (const double y : exponents)
    {
        const double v = tenTo (y);
        const long double exact = powl (10.0L, (long double) y);
        const long double ulp = (long double) std::nextafter (v, INFINITY) - (long double) v;
        ASSERT_LE (std::abs ((long double) v - exact), ulp) << y;
    }
    EXPECT_EQ (tenTo (0.0), 1.0);
    for (const double y : { 300.5, -301.0, 1e300, -1e300, (double) INFINITY, (double) -INFINITY, (double) NAN })
    {
        const double v = tenTo (y), library = std::pow (10.0, y);
        EXPECT_TRUE (v == library || (std::isnan (v) && std::isnan (library))) << y;
    }
    std::vector<double> many { 0.0, -0.37, 1.5, 400.0, NAN, -2.25, 299.9, -1e-6, 0.001 };
    const std::vector<double> ys = many;
    tensTo (many.data(), many.size());
    for (std::size_t i = 0; i < ys.size(); ++i)
        EXPECT_TRUE (std::isnan (ys[i]) ? std::isnan (many[i]) : many[i] == tenTo (ys[i])) << ys[i];
}

TEST (RenderNumerics, SeedsAndGenerators)
{
    XorShift32 zero { 0 };
    EXPECT_EQ (zero.draw(), -1.0);
    EXPECT_EQ (zero.state, 0u);
    EXPECT_EQ (hash32 (0u), 0u);
    EXPECT_EQ (paramWord (0.0), 1000000u);
    EXPECT_EQ (paramWord (0.6), 1000600u);
    EXPECT_EQ (paramWord (-1000.0005), static_cast<std::uint32_t> (-1)); // -1000000.5 + 1000000 rounds away to -1
    EXPECT_EQ (fnvWords ({}), 2166136261u);
    EXPECT_EQ (fnvWords ({ 0u }), 2166136261u * 16777619u);
}

TEST (RenderNumerics, NoiseTailsStartSilentAndKeepUnitEnergy)
{
    const Cab cab = oneDriver();
    auto time = [] (Spectrum s) {
        fftInPlace (s, true);
        for (auto& v : s)
            v /= static_cast<double> (s.size());
        return s;
    };
    const auto a = time (noiseTailSpectrum (cab, 4096, 0u, 12.0));
    const auto b = time (noiseTailSpectrum (cab, 4096, 0x9e3779b9u, 12.0));
    double energy = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        if (i < 49)
        {
            ASSERT_LT (std::abs (a[i]), 1e-15) << i;
        }
        energy += std::norm (a[i]);
    }
    EXPECT_GT (std::abs (a[49]), 0.0);
    EXPECT_NEAR (energy, 1.0, 1e-9);
    EXPECT_NE (a[100], b[100]);
    EXPECT_EQ (noiseTailSpectrum (cab, 4096, 0u, 12.0), noiseTailSpectrum (cab, 4096, 0u, 12.0));
    // A tail of no energy is silent, not a division by zero.
    for (const auto& v : noiseTailSpectrum (cab, 1024, 0u, 1e-300))
        ASSERT_EQ (v, Complex());
}

TEST (RenderNumerics, ImageSourcesAndRoomTail)
{
    const RoomWalls walls { -2.0, 3.0, -0.5, 2.0, -1.4, 4.0 };
    const auto images = imageSources (walls, 0.1, 0.2, -0.4, -1.0);
    ASSERT_EQ (images.size(), 23u);
    EXPECT_DOUBLE_EQ (images[0].z, 2.0 * -1.4 + 0.4);
    EXPECT_EQ (images[0].order, 1);
    EXPECT_EQ (images[0].floorHits, 0);
    EXPECT_EQ (images[0].gain, 1.0);   // -g with g = -1
    int zOnce = 0;
    for (const auto& im : images)
    {
        EXPECT_FALSE (im.floorHits == 1 && im.order == 0);
        const bool z = im.z != -0.4, x = im.x != 0.1, y = im.y != 0.2;
        if (z && ! x && ! y && im.order == 1)
        {
            ++zOnce;
            EXPECT_EQ (im.gain, 1.0);
        }
        if (z && ! x && ! y && im.order == 2 && std::abs (im.z - -0.4) == 2.0 * (4.0 - -1.4))
        {
            EXPECT_EQ (im.gain, -1.0);   // off both: flipped twice
        }
    }
    EXPECT_EQ (zOnce, 2);

    const Cab cab = oneDriver();
    const std::vector<double> silence (100, 0.0);
    RoomTailInput in { 60.0, 94.0, &cab, 0.3, 0.0, 0.001, 256, &silence, 100, 100 };
    for (const auto& v : roomTailSpectrum (in, 0.3))
        ASSERT_EQ (v, Complex());
    const std::vector<double> noise (100, 0.5);
    EXPECT_EQ (roomTailSpectrum (in, 0.0), roomTailSpectrum (in, 0.01));   // absorption clamped to 0.01 .. 0.99
    in.noise = &noise;
    EXPECT_EQ (roomTailSpectrum (in, 1.0), roomTailSpectrum (in, 0.99));
    EXPECT_NE (roomTailSpectrum (in, 0.3)[3], Complex());
}

TEST (RenderNumerics, Capsule)
{
    Cab cab;
    cab.proximityStrength = 0.0;
    const MicPose mic { 0, 0, 0.05, 0, 0, -1 };
    for (double f : { 40.0, 1000.0, 12000.0 })
        EXPECT_EQ (heard (cab, mic, 0, 0, -0.05, f).real(), 1.0) << f;
    cab.proximityStrength = 1.0;
    const Complex onAxis = heard (cab, mic, 0, 0, -0.2, 200.0);
    const Complex x (0.0, -0.55 / (2 * pi * 200.0 / 343.0 * 0.22));
    EXPECT_NEAR (std::abs (onAxis - (0.5 + 0.5 * (1.0 + x))), 0.0, 1e-12);
    // Behind, above the off-axis corner: the full 180-degree loss (1.5 times micOffAxisDb).
    const Complex behind = heard (cab, mic, 0, 0, 0.2, 10000.0);
    const Complex x10k (0.0, -0.55 / (2 * pi * 10000.0 / 343.0 * 0.22));
    EXPECT_NEAR (std::abs (behind / (0.5 - 0.5 * (1.0 + x10k))), std::pow (10.0, -6.0 / 20.0), 1e-12);
    // At 1 kHz and below no angle loses top.
    EXPECT_NEAR (std::abs (heard (cab, mic, 0.2, 0, 0, 900.0)), std::abs (0.5 + 0.0 * x), 1e-12);
    cab.figure8 = true;
    for (double f : { 50.0, 5000.0 })
        EXPECT_EQ (std::abs (heard (cab, mic, 0.3, 0, 0, f)), 0.0);
}

TEST (RenderNumerics, PassSectionsAndDesigns)
{
    auto qOf = [] (const Biquad& b, double f0) {
        const double w = 2 * pi * f0 / 48000.0, alpha = (1.0 - b.a2) / (1.0 + b.a2);
        return std::sin (w) / (2.0 * alpha);
    };
    const std::map<double, std::vector<double>> qs { { 12, { 0.7071 } }, { 24, { 0.5412, 1.3066 } }, { 48, { 0.5098, 0.6013, 0.9000, 2.5629 } }, { 9, {} } };
    for (const auto& [slope, want] : qs)
    {
        std::vector<Biquad> list;
        addPassBiquads (list, true, slope, 100.0);
        ASSERT_EQ (list.size(), want.size()) << slope;
        for (std::size_t i = 0; i < want.size(); ++i)
            EXPECT_NEAR (qOf (list[i], 100.0), want[i], 5e-5) << slope;
    }
    std::vector<Biquad> first;
    addPassBiquads (first, false, 6, 1000.0);
    ASSERT_EQ (first.size(), 1u);
    EXPECT_EQ (first[0].b2, 0.0);
    EXPECT_NEAR (first[0].b0 + first[0].b1, 1.0 + first[0].a1, 1e-15);   // unit gain at DC

    for (const char* type : { "Peak", "peak ", "", "lp2" })
    {
        const auto b = designBiquad (type, 1000.0, 0.7, 6.0, 48000.0);
        EXPECT_TRUE (b.b0 == 1 && b.b1 == 0 && b.b2 == 0 && b.a1 == 0 && b.a2 == 0) << type;
    }
    const auto flat = designBiquad ("peak", 1000.0, 0.7, 0.0, 48000.0);
    EXPECT_DOUBLE_EQ (flat.b1, flat.a1);
    EXPECT_DOUBLE_EQ (flat.b2, flat.a2);
    EXPECT_DOUBLE_EQ (flat.b0, 1.0);
}

TEST (AcousticModel, BoxIdentities)
{
    Cab sealed = oneDriver();
    const double alpha = sealed.driversPerChamber * sealed.vasLitres / sealed.chamberLitres;
    EXPECT_NEAR (std::abs (boxResponse (sealed, sealed.fsHz * std::sqrt (1.0 + alpha)).bx), boxQ (sealed), 1e-12);

    Cab ported = oneDriver();
    ported.ported = true;
    const double h = ported.fbHz / ported.fsHz, ql = ported.portLossQ, qts = ported.qts, w0 = 2 * pi * std::sqrt (ported.fsHz * ported.fbHz);
    for (std::size_t k = 1; k <= 8192; k += 97)
    {
        const double f = k * 48000.0 / 16384.0;
        const Complex s (0.0, 2 * pi * f);
        const double a1 = (ql + h * qts) / (std::sqrt (h) * ql * qts), a2 = (h + (alpha + 1 + h * h) * ql * qts) / (h * ql * qts),
                     a3 = (h * ql + qts) / (std::sqrt (h) * ql * qts);
        const Complex dv = std::pow (s, 4) + a1 * w0 * std::pow (s, 3) + a2 * w0 * w0 * s * s + a3 * std::pow (w0, 3) * s + std::pow (w0, 4);
        const auto r = boxResponse (ported, f);
        ASSERT_LT (std::abs (r.bx + r.pp - std::pow (s, 4) / dv), 1e-9 * std::abs (std::pow (s, 4) / dv)) << f;
    }
}

// Every path of the model on at once: the prepared evaluation must give the plain one's bits,
// also for a figure-8 capsule, without the floor's image and without the proximity corner.
TEST (AcousticModel, PreparedContextMatchesThePlainEvaluation)
{
    Cab all = oneDriver();
    Cab& c = all;
    c.drivers = { { -0.1, 0.1 }, { 0.12, -0.1 } };
    c.driverGains = { 1.0, 0.9 };
    c.driverModes = { { { 1500, 4, 0.3, 2, 1, 0.4, 0.2, 0.1 } }, { { 1700, 5, -0.2, 1, 0, 0.0, 0.5, 0.0 } } };
    c.openBack = c.halfBack = true;
    c.ported = true;
    c.coneDecoupleFloor = 0.2;
    c.coneFixedMassFraction = 0.3;
    c.floorReflection = 0.7;
    c.floorGapM = 0.1;
    c.hornOn = c.hornLevelGiven = true;
    c.hornX = 0.2, c.hornY = 0.2;
    c.backWallM = 0.3, c.backWallReflection = 0.5;
    c.roomWidthM = 4, c.roomLengthM = 5, c.roomHeightM = 2.5;
    c.capTopLevel = 0.3, c.topTailLevel = 0.1, c.boxTailClosedLevel = 0.1, c.boxTailOpenLevel = 0.05;
    c.coilCornerHz = 2000;
    c.micX = 0.4, c.micAngleDeg = 20, c.proximityCornerHz = 80;
    c.cavityModes = { { 430, 8, 0.2 } };
    c.bodyEq = { { 300, 1, 2 } };
    Cab figure8 = all, oneImage = all, noCorner = all;
    figure8.figure8 = true;
    oneImage.floorReflection = 0.0;
    noCorner.proximityCornerHz = 0.0;
    noCorner.coneDecoupleFloor = 0.0;
    for (const auto& [name, cab] : { std::pair { "all", all }, { "figure-8", figure8 }, { "one image", oneImage }, { "no corner", noCorner } })
    {
        const auto ctx = prepareContext (cab, 8192);
        for (std::size_t k : { 1u, 17u, 170u, 1023u, 2048u, 4096u })
        {
            const Complex fast = binResponse (ctx, k);
            ASSERT_TRUE (std::isfinite (fast.real()) && std::isfinite (fast.imag())) << name << " " << k;
            EXPECT_EQ (fast, binResponsePlain (ctx, k)) << name << " " << k;
            EXPECT_EQ (ctx.spectrum[k], fast);
        }
    }
}

// The stack's drivers sit symmetrically about its microphone, so many point sources share a
// delay or an off-axis exponent and the prepared path works each out once: every source must
// still get its own, in the plain evaluation's bits, below, inside and above the off-axis band.
TEST (AcousticModel, SharedPhasesAndGainsKeepThePlainBits)
{
    const auto choice = cabir::readState (cabir::builtInCabinetFile (1, "rock-03-8x10-stack.toml")).state;
    const Cab c = buildCab (tableFor (choice), choice, makeMicSetup (choice, choice.micA));
    const auto ctx = prepareContext (c, grownSize (c, 16384));
    std::size_t sources = 0;
    for (const auto& driver : ctx.pointSources)
        sources += driver.size();
    ASSERT_LT (ctx.distinctDelays.size(), sources);
    ASSERT_LT (ctx.distinctOffAxis.size(), sources);
    for (std::size_t k : { 1u, 300u, 1200u, 2500u, 4096u, 8192u })
        EXPECT_EQ (binResponse (ctx, k), binResponsePlain (ctx, k)) << k;
}

// The render deals its bins to forEachBin's ranges in blocks: every bin exactly once, and every
// range an equal share of the bins that cost a power per off-axis exponent (1 kHz to the stack
// microphone's 8 kHz corner, bins 342 to 2730 at n = 16384).
TEST (Render, DealtBinsGiveEveryRangeItsShareOfTheBand)
{
    for (const auto& [half, ranges] : { std::pair<std::size_t, std::size_t> { 8192, 4 }, { 4096, 4 }, { 8192, 3 }, { 8192, 1 }, { 10, 3 }, { 3, 4 } })
    {
        const auto order = dealtBins (half, ranges);
        ASSERT_EQ (order.size(), half + 1) << half << " " << ranges;
        std::vector<std::uint32_t> sorted (order.begin() + 1, order.end());
        std::sort (sorted.begin(), sorted.end());
        for (std::size_t i = 0; i < sorted.size(); ++i)
            ASSERT_EQ (sorted[i], i + 1) << half << " " << ranges;
    }
    const auto order = dealtBins (8192, 4);
    for (std::size_t range = 0; range < 4; ++range)
    {
        const auto from = order.begin() + static_cast<std::ptrdiff_t> (1 + range * 2048);
        const auto costly = std::count_if (from, from + 2048, [] (std::uint32_t k) { return k >= 342 && k <= 2730; });
        EXPECT_NEAR (static_cast<double> (costly), 2389.0 / 4.0, 8.0) << range;
    }
}

TEST (Render, SizesGrowthAndFade)
{
    Cab none;
    EXPECT_EQ (render (none, 8192), std::vector<double> (8192, 0.0));

    struct Case
    {
        double lengthMs, fadeMs;
        std::size_t n, length;
    } cases[] = { { 100, 30, 8192, 4800 }, { 200, 30, 8192, 8192 }, { 200, 30, 16384, 9600 }, { -5, 30, 8192, 0 }, { 0, 30, 8192, 0 } };
    for (const auto& k : cases)
    {
        Cab c = oneDriver();
        c.lengthMs = k.lengthMs;
        c.tailFadeMs = k.fadeMs;
        EXPECT_EQ (render (c, k.n, { 2, {} }).size(), k.length) << k.lengthMs;
    }
    Cab room = oneDriver();
    room.roomWidthM = 4.0;
    room.lengthMs = 500.0;
    EXPECT_EQ (grownSize (room, 16384), 32768u);
    room.roomLengthM = 5.0;
    room.roomHeightM = 2.5;
    const auto roomed = render (room, 16384);
    EXPECT_EQ (roomed.size(), 24000u);   // the grown transform holds the whole 500 ms
    EXPECT_TRUE (std::all_of (roomed.begin(), roomed.end(), [] (double v) { return std::isfinite (v); }));
    EXPECT_NE (roomed[20000], 0.0);     // the room's tail reaches past the first 16384 samples
    EXPECT_EQ (grownSize (room, 8192), 8192u);
    room.roomWidthM = 0.0;
    EXPECT_EQ (grownSize (room, 16384), 16384u);

    // The fade: untouched before the last 720 samples at 15 ms, then a raised cosine from weight 1.
    Cab faded = oneDriver(), plain = oneDriver();
    faded.tailFadeMs = 15.0;
    plain.tailFadeMs = 0.0;
    const auto a = render (faded, 8192), b = render (plain, 8192);
    ASSERT_EQ (a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        const double w = i < 4080 ? 1.0 : 0.5 + 0.5 * std::cos (pi * (static_cast<double> (i) - 4080.0) / 720.0);
        ASSERT_DOUBLE_EQ (a[i], b[i] * w) << i;
    }
}

TEST (Pair, SignatureDelayAndLevel)
{
    MicSetup m;
    m.model = "re20";
    m.x = -0.3;
    m.horn = true;
    EXPECT_EQ (signature ("4x10-classic", m, 16384, -1.0), "4x10-classic|re20|||||-0.300000|0.000000|0.050000|1|0.0000|0.0000|-1|-1|16384|48000|");
    m.x = 1e300;   // no buffer bounds a number the choice does not range-check
    EXPECT_GT (signature ("b", m, 8192, -1.0).size(), 300u);

    std::vector<double> s (200, 0.0);
    s[10] = 1.0;
    const auto d = delayBy (s, 0.0005);
    ASSERT_EQ (d.size(), s.size());
    EXPECT_NEAR (d[34], 1.0, 1e-12);
    EXPECT_NEAR (d[10], 0.0, 1e-12);
    EXPECT_EQ (delayBy (s, 1e-13), s);
    EXPECT_EQ (bandLevel (1024, std::vector<double> (4, 0.0)), std::sqrt (1e-30));
    // Against the full complex transform of the same samples, for sizes short and long of n.
    for (std::size_t count : { 300u, 9600u, 20000u })
    {
        std::vector<double> x (count);
        XorShift32 gen { 7u };
        for (auto& v : x)
            v = gen.draw();
        Spectrum full (16384);
        for (std::size_t i = 0; i < std::min<std::size_t> (count, 16384); ++i)
            full[i] = x[i];
        fftInPlace (full, false);
        double sum = 1e-30;
        for (std::size_t j = 170; j <= 682; ++j)
            sum += std::norm (full[j]);
        EXPECT_NEAR (bandLevel (16384, x), std::sqrt (sum), 1e-12 * std::sqrt (sum)) << count;
    }
}

TEST (Impulse, WavImageAndQuantiser)
{
    const std::map<float, std::int32_t> codes { { 1.0f, 8388607 }, { -1.0f, -8388608 }, { -1.5f, -8388608 }, { 2.0f, 8388607 },
                                                { 0.5f, 4194304 }, { 0.0f, 0 }, { NAN, 0 }, { INFINITY, 0 } };
    for (const auto& [x, code] : codes)
        EXPECT_EQ (quantise24 (x), code) << x;
    for (std::size_t count : { 4800u, 7u, 0u })
    {
        const auto wav = encodeWav24 (std::vector<float> (count, 0.25f));
        const std::size_t data = 3 * count, size = 44 + data + data % 2;
        ASSERT_EQ (wav.size(), size) << count;
        const auto le = [&] (std::size_t at) { return wav[at] | wav[at + 1] << 8 | wav[at + 2] << 16 | std::uint32_t (wav[at + 3]) << 24; };
        EXPECT_EQ (le (4), size - 8);
        EXPECT_EQ (le (40), data);
        EXPECT_EQ (le (24), 48000u);
        EXPECT_EQ (std::string (wav.begin() + 36, wav.begin() + 40), "data");
    }
    EXPECT_EQ (encodeWav24 (std::vector<float> (4800, 0.0f)).size(), 14444u);
}

TEST (Impulse, MicrophonesBlendAndEqualiser)
{
    PairRenderer r;
    cabir::State one;
    one.box = "1x12-round";
    const auto a = synthesiseCab (r, one, true);
    EXPECT_TRUE (a.micA.empty());
    const auto samples = decode24 (a.wav);
    EXPECT_EQ (samples.size(), 4800u);
    double peak = 0.0;
    for (double v : samples)
        peak = std::max (peak, std::abs (v));
    EXPECT_NEAR (peak, 4194304.0, 1.0);

    // Only b on renders b as if it were a.
    cabir::State onlyB = one;
    onlyB.micA.on = false;
    onlyB.micB.on = true;
    onlyB.micB.model = "";
    cabir::State bAsA = one;
    bAsA.micA = onlyB.micB;
    PairRenderer r2, r3;
    EXPECT_EQ (synthesiseCab (r2, onlyB, true).wav, synthesiseCab (r3, bAsA, true).wav);

    cabir::State full = pairChoice();
    full.blend = 1.0;
    const auto pair = synthesiseCab (r, full, true);
    ASSERT_EQ (pair.micA.size(), pair.micB.size());
    for (float v : pair.micA)
        ASSERT_EQ (v, 0.0f);
    const int before = r.renders;
    full.eq.on = true;
    full.eq.bells[1].db = 6.0;
    const auto bright = synthesiseCab (r, full, true);
    EXPECT_EQ (r.renders, before);
    EXPECT_NE (bright.wav, pair.wav);
    // An equaliser that changes nothing is skipped whole.
    full.eq.bells[1].db = 0.04;
    EXPECT_EQ (synthesiseCab (r, full, true).wav, pair.wav);
    EXPECT_TRUE (equaliserSections (full.eq).empty());
    full.eq.lowPass = 21600.0;
    full.eq.highPass = 30000.0;
    EXPECT_EQ (equaliserSections (full.eq).size(), 1u);   // only the high pass, clamped
}

// The twelve bass slots, full renders, held to ranges taken from each box's own data: the low
// end rolls off near the box's tuning, the top falls well below the passband above the woofer's
// low pass where the horn is off, and the render carries no DC.
TEST (Impulse, BassSlotsRollOffWhereTheirBoxesSay)
{
    for (const auto& slot : cabir::factoryCabinets (1))
    {
        PairRenderer r;
        const auto wav = synthesiseCab (r, slot.state, false).wav;
        const auto samples = decode24 (wav);
        Spectrum spectrum (32768);
        double dc = 0.0;
        for (std::size_t i = 0; i < samples.size(); ++i)
        {
            spectrum[i] = samples[i] / 8388608.0;
            dc += samples[i] / 8388608.0;
        }
        fftInPlace (spectrum, false);
        // Mean power over a sixth of an octave each side, in dB.
        auto level = [&] (double hz) {
            const auto lo = static_cast<std::size_t> (hz / std::pow (2.0, 1.0 / 6.0) * 32768 / 48000.0);
            const auto hi = static_cast<std::size_t> (hz * std::pow (2.0, 1.0 / 6.0) * 32768 / 48000.0);
            double p = 0.0;
            for (std::size_t k = lo; k <= hi; ++k)
                p += std::norm (spectrum[k]);
            return 10.0 * std::log10 (p / static_cast<double> (hi - lo + 1) + 1e-30);
        };
        double pass = 0.0;
        for (double hz : { 200.0, 400.0, 800.0 })
            pass += level (hz) / 3.0;
        const Cab cab = buildCab (tableFor (slot.state), slot.state, makeMicSetup (slot.state, slot.state.micA));
        const double alpha = cab.driversPerChamber * cab.vasLitres / cab.chamberLitres;
        const double tuning = cab.ported ? cab.fbHz : cab.fsHz * std::sqrt (1.0 + alpha);
        const double above = level (tuning * 2.0);
        EXPECT_LT (level (tuning / 2.0), above - 6.0) << slot.name << " tuned at " << tuning;
        EXPECT_LT (level (tuning / 4.0), std::min (above, pass) - 15.0) << slot.name;
        EXPECT_GT (level (tuning * 2.0), pass - 12.0) << slot.name;
        if (! cab.hornOn)
        {
            EXPECT_LT (level (2.0 * cab.wooferLowpassHz), pass - 15.0) << slot.name;
        }
        EXPECT_LT (20.0 * std::log10 (std::abs (dc) + 1e-30), pass - 20.0) << slot.name;
    }
}
} // namespace
