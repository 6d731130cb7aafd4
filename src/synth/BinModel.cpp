/*
 * Computes the complex frequency response of a loudspeaker cabinet as a microphone hears it, one
 * FFT bin at a time. A bin first gets its frequency values, the box response and the factors
 * shared by the drivers; then cones, port, open back, horn, baffle edges and decaying tails are
 * added into one sum, which the microphone's filters shape last. The same evaluation exists in two
 * forms: the prepared one reads geometry, delays and gains from tables in the context, the plain
 * one works capsule geometry out again from positions. Their arithmetic is kept in step operation
 * by operation, so a change to one has to be made in the other.
 */
#include "synth/BinModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cabir::synth
{
namespace
{
constexpr double pi = std::numbers::pi;

// What one bin's frequency sets for every capsule evaluation.
struct Bin
{
    double f = 0.0, omega = 0.0, k = 0.0;
    double offAxisWeight = 0.0;
    // Stays exactly 1 when the cab sets no corner; the evaluations then skip the multiplication
    // altogether.
    Complex corner { 1.0, 0.0 };   // the proximity term's high pass
};

Bin makeBin (const Cab& cab, double f)
{
    Bin b;
    b.f = f;
    b.omega = 2.0 * pi * f;
    b.k = b.omega / speedOfSound;
    const double span = std::log2 (cab.micOffAxisHz / 1000.0);
    // The weight counts octaves above 1 kHz as a share of those up to micOffAxisHz. With
    // micOffAxisHz at 8 kHz the span is 3, so 2 kHz gets 1/3, 500 Hz is clamped to 0 and 16 kHz to
    // 1.
    b.offAxisWeight = std::clamp (std::log2 (f / 1000.0) / span, 0.0, 1.0);
    if (cab.proximityCornerHz > 0.0)
    {
        const Complex jx (0.0, f / cab.proximityCornerHz);
        // First-order high pass: at the corner itself it is 0.5 + 0.5j, a magnitude of 0.707.
        b.corner = jx / (1.0 + jx);
    }
    return b;
}

// The capsule's off-axis gain for an exponent: the weight is 0 up to 1 kHz and 1 from
// micOffAxisHz up, where the loss is the prepared one (fullLoss, passed in).
double offAxisGain (double offAxis, double fullLoss, const Bin& b)
{
    // The exact comparisons work because clamp returns its bounds unchanged. In between, the loss
    // in dB scales with the weight: an exponent of -6 at weight 0.5 gives -3 dB, about 0.708.
    return b.offAxisWeight == 0.0 ? 1.0 : b.offAxisWeight == 1.0 ? fullLoss : tenTo (offAxis * b.offAxisWeight / 20.0);
}

// heardAt with the off-axis gain already known (a figure-8 capsule ignores it).
Complex heardWithGain (const Cab& cab, const HeardGeometry& g, const Bin& b, double gain)
{
    // The proximity term 0.55 s / (j k (r + 0.02)), a pure imaginary value.
    Complex x (0.0, -(0.55 * cab.proximityStrength) / (b.k * (g.r + 0.02)));
    if (cab.proximityCornerHz > 0.0)
        x = x * b.corner;
    // The proximity term enters only with the cosine part of the capsule. A source at 90 degrees
    // (c = 0) is therefore heard without it, as gain * 0.5 by a cardioid and as 0 by a figure-8.
    const Complex onePlus = 1.0 + x;
    if (cab.figure8)
        return g.c * onePlus;
    return gain * (0.5 + 0.5 * g.c * onePlus);
}

Complex heardAt (const Cab& cab, const HeardGeometry& g, const Bin& b)
{
    return heardWithGain (cab, g, b, cab.figure8 ? 1.0 : offAxisGain (g.offAxis, g.fullLoss, b));
}

// e^(-j omega delay)
Complex phase (double omega, double delay) { return unitPhasor (omega * delay); }

// These filters take plain frequencies and return the analogue response. At fc, lp1 has magnitude
// 0.707, lp2 and hp2 have magnitude q, and bp is exactly 1, so a mode's value times bp is the
// height of its peak.
Complex lp1 (double f, double fc) { return 1.0 / Complex (1.0, f / fc); }
Complex lp2 (double f, double fc, double q)
{
    const double x = f / fc;
    return 1.0 / Complex (1.0 - x * x, x / q);
}
Complex hp2 (double f, double fc, double q)
{
    const double x = f / fc;
    const Complex jx (0.0, x);
    return jx * jx / Complex (1.0 - x * x, x / q);
}
Complex bp (double f, double fc, double q)
{
    const double x = f / fc;
    return Complex (0.0, x / q) / Complex (1.0 - x * x, x / q);
}
Complex sections (const std::vector<Biquad>& list, double omega, double fs)
{
    Complex product (1.0, 0.0);
    if (list.empty())
        return product;
    // z is the delay of one sample, e^(-j omega / fs), so b1 and a1 go with z and b2 and a2 with
    // its square. The sections have to be normalised to a leading denominator coefficient of 1.
    const Complex z = std::exp (Complex (0.0, -omega / fs));
    const Complex z2 = z * z;
    for (const auto& s : list)
        product *= (s.b0 + s.b1 * z + s.b2 * z2) / (1.0 + s.a1 * z + s.a2 * z2);
    return product;
}

// 2 J1(x) / x tends to 1 at zero, where the quotient itself would be 0 / 0.
double piston (double x) { return std::abs (x) < 1e-6 ? 1.0 : 2.0 * besselJ1 (x) / x; }

RoomImage prepareImage (const ImageContext& ic, const ImageSource& s)
{
    RoomImage im;
    im.source = s;
    const double dx = s.x - ic.micX, dy = s.y - ic.micY, dz = s.z - ic.micZ;
    im.g = heardGeometry (*ic.cab, ic.mic, dx, dy, dz);
    const double t = im.g.r;
    // The image's gain scales the cosine towards the microphone, not the level, so its size may
    // not exceed 1, or the root below gets a negative argument. With dz = -2, r = 2 and a gain of
    // 1, u is 1 and along is 0, on axis; a gain of -1 gives u = -1, and roomAt then takes the rear
    // level.
    im.u = -dz * s.gain / t;
    im.along = std::sqrt (1.0 - im.u * im.u);
    // An image without floor hits gets a factor of 1, since any number to the power 0 is 1.
    im.floorFactor = std::pow (ic.cab->floorReflection, s.floorHits);
    im.delay = t / speedOfSound - ic.t0;
    return im;
}

Complex roomAt (const ImageContext& ic, const std::vector<RoomImage>& images, double ka, const Bin& b)
{
    if (images.empty())
        return {};
    const Cab& cab = *ic.cab;
    // The absorption moves from its low to its high value between 1 and 4 kHz; at 2 kHz it is
    // halfway. Absorption takes energy, so the amplitude kept per reflection is its root: 0.36
    // leaves 0.8, and an image of order 2 gets 0.64. The cap of 0.99 keeps at least 0.1 per
    // reflection.
    const double alpha = cab.roomAbsorption
                         + (cab.roomAbsorptionHigh - cab.roomAbsorption) * std::clamp (0.5 * std::log2 (b.f / 1000.0), 0.0, 1.0);
    const double wall = alpha < 0.0 ? 1.0 : std::sqrt (1.0 - std::min (alpha, 0.99));
    // Behind the source the level no longer depends on the angle: it is the piston's value at 90
    // degrees, lowered further as the baffle radius grows against the wavelength.
    const double rear = piston (ka) / std::sqrt (1.0 + (b.k * ic.baffleRadius) * (b.k * ic.baffleRadius));
    Complex sum;
    for (const auto& im : images)
    {
        const double directivity = im.u >= 0.0 ? piston (ka * im.along) : rear;
        const double amplitude = directivity * im.floorFactor * std::pow (wall, im.source.order);
        sum += heardAt (cab, im.g, b) * amplitude / im.g.r * phase (b.omega, im.delay);
    }
    return sum;
}

// The terms factor * heard / r * e^(-j omega delay) of point sources [from, from + count) of the
// table: the operations of heardWithGain and of the plain evaluation, one by one, so the same
// bits, written out on doubles so the loop runs on whole vectors. (A complex product is the
// textbook one here; the library's differs only where both its parts come out NaN.)
template <bool figure8, bool corner>
void pointTermsOf (const PointTable& t, std::size_t from, std::size_t count, double numerator, const Bin& b, const double* gains,
                   const Complex* phases, double* __restrict re, double* __restrict im)
{
    const double cr = b.corner.real(), ci = b.corner.imag(), kk = b.k;
    // The __restrict pointers promise that the outputs overlap none of these arrays; without that
    // promise the loop could not freely run on vectors. shifted stands for r + 0.02 and halfCosine
    // for 0.5 * c of heardWithGain.
    const double* __restrict shifted = t.shifted.data() + from;
    const double* __restrict halfCosine = t.halfCosine.data() + from;
    const double* __restrict cosine = t.cosine.data() + from;
    const double* __restrict factor = t.factor.data() + from;
    const double* __restrict r = t.r.data() + from;
    const std::uint32_t* gainAt = t.gainAt.data() + from;
    const std::uint32_t* phaseAt = t.phaseAt.data() + from;
    for (std::size_t s = 0; s < count; ++s)
    {
        const double xi = numerator / (kk * shifted[s]);
        double xr = 0.0, xm = xi;
        if constexpr (corner)
        {
            // The complex product of (0, xi) with the corner, zero products included: leaving them
            // out could change the sign of a zero and so the bits.
            xr = 0.0 * cr - xi * ci;
            xm = 0.0 * ci + xi * cr;
        }
        const double opr = xr + 1.0, opi = xm;
        double hr, hi;
        if constexpr (figure8)
        {
            hr = cosine[s] * opr;
            hi = cosine[s] * opi;
        }
        else
        {
            // Read only for capsules that are not figure-8; for a figure-8 the caller's gain table
            // is empty.
            const double gain = gains[gainAt[s]];
            hr = gain * (halfCosine[s] * opr + 0.5);
            hi = gain * (halfCosine[s] * opi);
        }
        re[s] = factor[s] * hr / r[s];
        im[s] = factor[s] * hi / r[s];
    }
    for (std::size_t s = 0; s < count; ++s)
    {
        // Both parts are copied first, because re[s] is overwritten before im[s] is worked out
        // from the old values.
        const double ar = re[s], ai = im[s];
        const double pr = phases[phaseAt[s]].real(), pm = phases[phaseAt[s]].imag();
        re[s] = ar * pr - ai * pm;
        im[s] = ar * pm + ai * pr;
    }
}

// Each point's mode sum, modes in order. Eight points at a time keep their sums in registers
// through all the modes: independent chains of additions, each in the order of the modes.
void modeSums (const double* shapes, const std::vector<Complex>& response, std::size_t points, double* re, double* im)
{
    constexpr std::size_t block = 8;
    std::size_t from = 0;
    for (; from + block <= points; from += block)
    {
        double sumRe[block] = {}, sumIm[block] = {};
        for (std::size_t i = 0; i < response.size(); ++i)
        {
            const double mr = response[i].real(), mi = response[i].imag();
            // shapes holds one row per mode, each as long as the number of points. With 20 points
            // the blocks cover 0 to 7 and 8 to 15, and the loop below takes 16 to 19, adding the
            // modes in the same order.
            const double* shape = shapes + i * points + from;
            for (std::size_t j = 0; j < block; ++j)
            {
                sumRe[j] += mr * shape[j];
                sumIm[j] += mi * shape[j];
            }
        }
        for (std::size_t j = 0; j < block; ++j)
        {
            re[from + j] = sumRe[j];
            im[from + j] = sumIm[j];
        }
    }
    for (std::size_t p = from; p < points; ++p)
    {
        re[p] = im[p] = 0.0;
        for (std::size_t i = 0; i < response.size(); ++i)
        {
            re[p] += response[i].real() * shapes[i * points + p];
            im[p] += response[i].imag() * shapes[i * points + p];
        }
    }
}

// One driver's cone: the sum over its points of share * motion * km times the point's heard terms
// (its images' terms summed in order from zero), and with a room (depth given) the sum of
// share * motion * km times the point's depth phase. The products are worked out for all points
// side by side, then summed in point order; the complex products are the textbook ones, as in
// pointTermsOf.
struct ConeSums
{
    Complex direct, room;
};

template <std::size_t images>
ConeSums coneSumsOf (const std::vector<ConePoint>& points, const double* motionRe, const double* motionIm, Complex km,
                     const double* termRe, const double* termIm, const Complex* depth)
{
    const std::size_t count = points.size();
    const double kr = km.real(), ki = km.imag();
    // The arrays have a fixed size, so a driver may have at most conePointCount points.
    double strengthRe[conePointCount], strengthIm[conePointCount], productRe[conePointCount], productIm[conePointCount];
    for (std::size_t p = 0; p < count; ++p)
    {
        const double sr = points[p].share * motionRe[p], si = points[p].share * motionIm[p];
        strengthRe[p] = sr * kr - si * ki;
        strengthIm[p] = sr * ki + si * kr;
        // Adding to 0.0 turns a term of -0 into +0, as happens in the plain path, whose heardSum
        // starts at zero.
        double hr = 0.0 + termRe[p * images], hi = 0.0 + termIm[p * images];
        for (std::size_t i = 1; i < images; ++i)
        {
            hr = hr + termRe[p * images + i];
            hi = hi + termIm[p * images + i];
        }
        productRe[p] = strengthRe[p] * hr - strengthIm[p] * hi;
        productIm[p] = strengthRe[p] * hi + strengthIm[p] * hr;
    }
    ConeSums sums;
    // This loop stays apart from the products because floating-point addition depends on its
    // order; regrouping the sum for vectors would change the last bits.
    for (std::size_t p = 0; p < count; ++p)
        sums.direct += Complex (productRe[p], productIm[p]);
    // A null depth means no room, and the room sum then stays zero.
    if (depth != nullptr)
        for (std::size_t p = 0; p < count; ++p)
            sums.room += Complex (strengthRe[p] * depth[p].real() - strengthIm[p] * depth[p].imag(),
                                  strengthRe[p] * depth[p].imag() + strengthIm[p] * depth[p].real());
    return sums;
}

ConeSums coneSums (const std::vector<ConePoint>& points, const double* motionRe, const double* motionIm, Complex km, const double* termRe,
                   const double* termIm, std::size_t images, const Complex* depth)
{
    // The image count has to be 1 or 2. It is a template argument so that the loop over a point's
    // images has a fixed length.
    return images == 2 ? coneSumsOf<2> (points, motionRe, motionIm, km, termRe, termIm, depth)
                       : coneSumsOf<1> (points, motionRe, motionIm, km, termRe, termIm, depth);
}

void pointTerms (const PointTable& t, std::size_t from, std::size_t count, const Cab& cab, const Bin& b, const double* gains,
                 const Complex* phases, double* re, double* im)
{
    // Picks one of four versions of the loop once per call, so that neither the capsule type nor
    // the corner is tested for each source.
    const double numerator = -(0.55 * cab.proximityStrength);
    const bool corner = cab.proximityCornerHz > 0.0;
    if (cab.figure8)
        (corner ? pointTermsOf<true, true> : pointTermsOf<true, false>) (t, from, count, numerator, b, gains, phases, re, im);
    else
        (corner ? pointTermsOf<false, true> : pointTermsOf<false, false>) (t, from, count, numerator, b, gains, phases, re, im);
}

template <bool plain>
Complex evaluate (const BinContext& ctx, std::size_t bin)
{
    const Cab& cab = *ctx.cab;
    const double fs = cab.sampleRate;
    // With 48000 samples per second and an FFT of 4096, bin 100 lies at 1171.875 Hz.
    const double f = static_cast<double> (bin) * fs / static_cast<double> (ctx.fftSize);
    const Bin b = makeBin (cab, f);
    const double w = b.omega;
    const double kk = b.k;
    const Complex s (0.0, w);
    const double W = cab.baffleWidthM, H = cab.baffleHeightM, D = cab.baffleDepthM, a = cab.effectiveRadiusM;
    const double c = cab.halfBackClosedFraction;
    const double ws = 2.0 * pi * cab.fsHz;
    const bool open = cab.openBack, half = cab.halfBack;
    const bool room = cab.roomWidthM > 0.0;

    // Only the capsule's geometry is worked out again in the plain path. The distances and delays
    // used below come from the prepared sources in both.
    auto geometry = [&] (const PathSource& src) -> HeardGeometry {
        if constexpr (plain)
            return heardGeometry (cab, ctx.mic, src.x - ctx.micPosition[0], src.y - ctx.micPosition[1], src.z - ctx.micPosition[2]);
        else
            return src.g;
    };
    auto heardOf = [&] (const PathSource& src) { return heardAt (cab, geometry (src), b); };
    auto roomOf = [&] (const std::vector<RoomImage>& prepared, const std::vector<ImageSource>& images, double ka) {
        if constexpr (plain)
            return roomReflections (ctx.imageContext, images, ka, f);
        else
            return roomAt (ctx.imageContext, prepared, ka, b);
    };

    // Box response and port output.
    auto [bx, pp] = boxResponse (cab, f);

    // Open back: the cavity behind the cone as a lossy pipe open at the back.
    Complex v;
    if (open)
    {
        // The pipe is longer than the box is deep: the end correction is 0.6 times the radius of a
        // circle with the baffle's area. For W = H = 0.6 m that radius is about 0.34 m and adds
        // about 0.2 m.
        const double le = D + 0.6 * std::sqrt (W * H / pi);
        const Complex gamma (cab.openBackLoss, kk * le);
        // At least one, so that a cab without drivers does not divide by zero below.
        const double drivers = static_cast<double> (std::max<std::size_t> (1, cab.drivers.size()));
        const double z0 = 411.6 / (W * H / drivers);
        const double sd = pi * a * a;
        const double cms = (cab.vasLitres / 1000.0) / (141178.8 * sd * sd);
        // The mass is derived from the compliance so that the two reactances cancel at fsHz; there
        // zm is the resistance alone.
        const double mms = 1.0 / (ws * ws * cms);
        const double rms = ws * mms / cab.qts;
        const Complex zm (rms, w * mms - 1.0 / (w * cms));
        Complex t = zm / (zm + sd * sd * z0 * std::tanh (gamma));
        // A half back moves the loading towards none by its closed share: t = 0.8 with c = 0.5
        // becomes 0.9, and c = 1 gives exactly 1.
        if (half)
            t = 1.0 + (t - 1.0) * (1.0 - c);
        bx *= t;
        // What reaches the open end of the pipe, used for the rear wave further down. A loss above
        // zero keeps the cosh from vanishing where the pipe is a quarter wave long.
        v = 1.0 / std::cosh (gamma);
    }

    // Body factor: cavity and panel modes, body EQ, the box echo.
    Complex u (1.0, 0.0);
    {
        Complex modes;
        for (const auto& m : cab.cavityModes)
        {
            double weight = 1.0;
            if (open)
            {
                // A mode within 8 % of the half wave across the depth counts as running through to
                // the back. It is dropped for a fully open back and keeps the closed share c for a
                // half back. The other modes of a half back lie between the open share and 1: with
                // c = 0.4 and a share of 0.5 the weight is 1 - 0.6 * 0.5 = 0.7.
                const bool through = std::abs (m.hz - speedOfSound / (2.0 * D)) < 0.08 * m.hz;
                if (through && ! half)
                    continue;
                const double share = cab.openBackCavityShare;
                weight = through ? c : half ? 1.0 - (1.0 - c) * (1.0 - share) : share;
            }
            modes += weight * m.value * bp (f, m.hz, m.q);
        }
        for (const auto& m : cab.panelModes)
            modes += m.value * bp (f, m.hz, m.q);
        u = u + modes;
    }
    u *= sections (ctx.bodyEq, w, fs);
    if (const double g = echoGain (cab); g != 0.0)
    {
        const double diag = std::sqrt (D * D + W * W + H * H);
        // The order counts, because the first entries are used: one path is the depth alone, three
        // are depth, width and height, and seven add the diagonals. Any other setting of echoPaths
        // means three.
        const double all[7] = { D, W, H, std::sqrt (D * D + W * W), std::sqrt (D * D + H * H), std::sqrt (W * W + H * H), diag };
        const int count = cab.echoPaths == 1 ? 1 : cab.echoPaths == 7 ? 7 : 3;
        Complex e;
        for (int i = 0; i < count; ++i)
            e += std::exp (Complex (0.0, -2.0 * kk * all[i]));
        // The mean of unit phasors is at most 1 in size, as is the band filter, so an echo gain
        // below 1 keeps the divisor 1 - gg away from zero.
        e /= static_cast<double> (count);
        const Complex band = hp2 (f, cab.echoLowHz, 0.707) * lp2 (f, cab.echoHighHz, 0.707);
        // A single path takes only the band's magnitude, so the filter's phase does not shift its
        // echo peaks. The division below sums all repeats of the echo: gg = 0.5 doubles the level.
        const Complex gg = count == 1 ? g * std::abs (band) * e : g * band * e;
        u /= (1.0 - gg);
    }

    // Chain factors shared by the drivers.
    const double fb = f / ctx.stepHz;
    // A smooth step in dB: with a depth of 6 it is -6 dB far below stepHz, -3 dB at stepHz and
    // close to 0 dB far above.
    const double step = std::pow (10.0, (-ctx.stepDepthDb / 20.0) / (1.0 + fb * fb));
    Complex wl = lp2 (f, cab.wooferLowpassHz, cab.wooferEnvelopeQ);
    if (cab.wooferLowpass2Hz > 0.0)
        wl *= lp2 (f, cab.wooferLowpass2Hz, cab.wooferLowpass2Q);
    const Complex ct = capTop (cab, f);
    const Complex cc = ctx.coilResponse[bin];

    // The drivers' cones. The prepared path works out each distinct phase and capsule gain
    // of the point sources once: the same calls on the same values, so the same bits.
    Complex sum, roomSum;
    double ka = 0.0;
    const std::size_t images = static_cast<std::size_t> (ctx.imageCount);
    // Scratch space, one set per thread, that keeps its memory from bin to bin. The contents are
    // left over from the previous call, so each vector is resized and filled before it is read.
    thread_local std::vector<Complex> modeResponse, distinctPhases;
    thread_local std::vector<double> distinctGains, termRe, termIm;
    if constexpr (! plain)
    {
        distinctPhases.resize (ctx.distinctDelays.size());
        unitPhasors (w, ctx.distinctDelays.data(), distinctPhases.size(), distinctPhases.data());
        // offAxisGain for each distinct exponent, the powers many at once.
        distinctGains.resize (cab.figure8 ? 0 : ctx.distinctOffAxis.size());
        const double weight = b.offAxisWeight;
        // The three cases of offAxisGain. In the middle case the entries are still exponents here,
        // and tensTo below turns them into gains in place; at a weight of 0 or 1 they are gains
        // already and must not go through it.
        for (std::size_t i = 0; i < distinctGains.size(); ++i)
            distinctGains[i] = weight == 0.0 ? 1.0 : weight == 1.0 ? ctx.distinctFullLoss[i] : ctx.distinctOffAxis[i] * weight / 20.0;
        if (weight != 0.0 && weight != 1.0)
            tensTo (distinctGains.data(), distinctGains.size());
    }

    // A point's decoupling, and with a room the phase of its depth, depend on its ring alone:
    // every driver has the same rings, so they are worked out once per ring for all drivers.
    double coupled[conePointCount], coupledSum = 0.0;
    Complex depthPhase[conePointCount];
    const std::size_t pointCount = ctx.conePoints.empty() ? 0 : ctx.conePoints.front().size();
    for (std::size_t p = 0; p < pointCount; ++p)
    {
        const ConePoint& point = ctx.conePoints.front()[p];
        // Compares with the previous point only, so a ring's points gain from this when they stand
        // next to each other. A ring split in two is worked out twice, with the same values.
        const bool sameRing = p > 0 && point.rho == ctx.conePoints.front()[p - 1].rho;
        if (sameRing)
            coupled[p] = coupled[p - 1];
        else
        {
            // At f = coneDecoupleHz a point at rho = 1 keeps 0.5 of its motion and one at rho =
            // 0.5 keeps 0.8; an octave higher the first is down to 0.2.
            const double x = point.rho * f / cab.coneDecoupleHz;
            coupled[p] = 1.0 / (1.0 + x * x);
        }
        coupledSum += point.share * coupled[p];
        if (room)
            depthPhase[p] = sameRing && point.z == ctx.conePoints.front()[p - 1].z ? depthPhase[p - 1] : std::exp (Complex (0.0, kk * point.z));
    }

    std::size_t firstSource = 0;   // the driver's first entry in the point table
    for (std::size_t d = 0; d < cab.drivers.size(); ++d)
    {
        // A driver beyond the end of driverModes has no modes, and one beyond the end of
        // driverGains plays at a gain of 1.
        const auto& modes = d < cab.driverModes.size() ? cab.driverModes[d] : std::vector<ConeMode> {};
        modeResponse.resize (modes.size());
        for (std::size_t i = 0; i < modes.size(); ++i)
            modeResponse[i] = modes[i].level * bp (f, modes[i].freqHz, modes[i].q);
        const double sigma = d < cab.driverGains.size() ? cab.driverGains[d] : 1.0;
        const auto& points = ctx.conePoints[d];
        const auto& shapes = ctx.modeShapes[d];
        const auto& sources = ctx.pointSources[d];
        const double shareSum = ctx.shareSums[d];

        const double m = cab.coneFixedMassFraction;
        // Makes up for the parts that no longer move with the cone. Without fixed mass the summed
        // decoupled motion times km is again wl * shareSum: if half the share is still coupled, km
        // is 2 * wl. A fixed mass fraction m limits the rise to 1 / m; with m = 0.2 the same case
        // gives 1 / 0.6, about 1.67.
        const Complex km = m > 0.0 ? wl / (m + (1.0 - m) * coupledSum / shareSum) : wl * shareSum / coupledSum;
        const double floorLevel = cab.coneDecoupleFloor;
        const double fl = f / cab.coneFloorLowpassHz;

        double modeRe[conePointCount], modeIm[conePointCount];
        modeSums (shapes.data(), modeResponse, points.size(), modeRe, modeIm);

        Complex driverSum, driverRoom;
        if constexpr (plain)
            for (std::size_t p = 0; p < points.size(); ++p)
            {
                const Complex modeSum (modeRe[p], modeIm[p]);
                Complex motion = coupled[p] + modeSum;
                // The part of a point that has decoupled still moves at the floor level, delayed
                // by its own travel time and rolled off above coneFloorLowpassHz.
                if (floorLevel > 0.0)
                    motion += (1.0 - coupled[p]) * floorLevel / (1.0 + fl * fl) * phase (w, ctx.pointDelays[d][p]);
                Complex heardSum;
                for (std::size_t i = 0; i < images; ++i)
                {
                    const auto& src = sources[p * images + i];
                    heardSum += src.factor * heardOf (src) / src.g.r * phase (w, src.delay);
                }
                const Complex strength = points[p].share * motion * km;
                driverSum += strength * heardSum;
                if (room)
                    driverRoom += strength * depthPhase[p];
            }
        else
        {
            termRe.resize (sources.size());
            termIm.resize (sources.size());
            pointTerms (ctx.pointTable, firstSource, sources.size(), cab, b, distinctGains.data(), distinctPhases.data(), termRe.data(),
                        termIm.data());
            // The point table holds the drivers' sources one after another, so this offset has to
            // advance for each driver, in the same order.
            firstSource += sources.size();
            // The motion of each point: its decoupling, its modes and its share of the floor.
            double motionRe[conePointCount], motionIm[conePointCount];
            for (std::size_t p = 0; p < points.size(); ++p)
            {
                motionRe[p] = modeRe[p] + coupled[p];
                motionIm[p] = modeIm[p];
            }
            if (floorLevel > 0.0)
                for (std::size_t p = 0; p < points.size(); ++p)
                {
                    // The same expression, term for term, as in the plain branch above.
                    const Complex floorPart = (1.0 - coupled[p]) * floorLevel / (1.0 + fl * fl) * phase (w, ctx.pointDelays[d][p]);
                    motionRe[p] += floorPart.real();
                    motionIm[p] += floorPart.imag();
                }
            const ConeSums sums = coneSums (points, motionRe, motionIm, km, termRe.data(), termIm.data(), images, room ? depthPhase : nullptr);
            driverSum = sums.direct;
            driverRoom = sums.room;
        }
        if (cab.capTopLevel > 0.0)
        {
            Complex capSum;
            for (const auto& src : ctx.capSources[d])
                capSum += src.factor * heardOf (src) / src.g.r * phase (w, src.delay);
            // The cap joins after km has been applied, so the woofer's low pass does not touch it,
            // while the box, the step and the coil do.
            driverSum += ct * capSum;
        }
        sum += driverSum * sigma * bx * u * step * cc;
        // The piston shrinks with its moving area: if a quarter of the share still moves, the
        // radius is halved. The value of the last driver stays in ka for the rear reflections and
        // the room tail.
        ka = std::sqrt (coupledSum / shareSum) * a * kk;
        if (room)
        {
            // The strength before any distance or capsule, because each room image brings its own.
            // roomSum collects it as the source level for the diffuse tail.
            const Complex hr = driverRoom * sigma * bx * u * step * cc;
            sum += hr * roomOf (ctx.frontRoom[d], ctx.frontImages[d], ka);
            roomSum += hr;
        }
    }

    // Reference distance.
    const double apexZ = -cab.coneDepthFraction * a;
    const double r0 = std::sqrt ((ctx.firstDriver[0] - ctx.micPosition[0]) * (ctx.firstDriver[0] - ctx.micPosition[0])
                                 + (ctx.firstDriver[1] - ctx.micPosition[1]) * (ctx.firstDriver[1] - ctx.micPosition[1])
                                 + (apexZ - ctx.micPosition[2]) * (apexZ - ctx.micPosition[2]));
    // Cancels the 1 / r of the first driver, so moving the microphone away does not by itself
    // lower the level. What is added from here on has to bring its own r0, as the port, rear and
    // horn terms do.
    sum *= r0;

    // Port.
    if (cab.ported)
    {
        const Complex leak = lp2 (f, cab.portLeakLowpassHz, 0.707);
        for (const auto& src : ctx.portSources)
        {
            const double ri = src.g.r;
            if (cab.coneFixedMassFraction > 0.0)
            {
                // The way round to a rear port is half the width plus the depth: 0.7 m for a box
                // 0.6 m wide and 0.4 m deep. It enters the level only; the phase uses the source's
                // own delay.
                const double around = cab.portRear ? 0.5 * W + D : 0.0;
                const double level = cab.portRear ? 0.35 : 1.0;
                const double rp = ri + around;
                const double scale = ctx.directSum * r0 * level * cab.driversPerChamber * cab.chambers * pi * (a * a)
                                     / (2.0 * pi * rp * ctx.rimExcess) * src.factor;
                sum += scale * pp * cc * leak * heardOf (src) * phase (w, src.delay);
            }
            else
            {
                // Port area over cone area, with 1e4 turning square metres into square
                // centimetres. A cone radius of 0.1 m is about 314 square centimetres, so a port
                // of 157 gives 0.5 per driver.
                const double scale = cab.driversPerChamber * (cab.portAreaCm2 / (pi * a * a * 1e4)) * src.factor;
                sum += scale * pp * leak * heardOf (src) * (r0 / ri) * phase (w, src.delay);
            }
        }
    }

    // Open back's rear wave, its wall image and its room images.
    double sourceMagnitude = std::abs (roomSum);
    if (open && ! cab.drivers.empty())
    {
        Complex lb;
        if (half)
        {
            // The open part of the back, its effective length and the box volume set a resonance,
            // and the rear wave passes a second-order low pass at that frequency. The closed
            // fraction has to be below 1, since an opening without area would put fh at zero.
            const double ao = W * H * (1.0 - c);
            const double leo = 1.7 * std::sqrt (ao / pi) + 0.015;
            const double fh = 54.5901454805201 * std::sqrt (ao / (leo * D * W * H));
            lb = lp2 (f, fh, cab.halfBackQ);
        }
        else
            lb = lp1 (f, cab.openBackLowpassHz);
        const double br = std::sqrt (W * H / pi);
        // A floor of 5 mm, so a microphone distance of zero does not divide by zero in the next
        // line.
        const double dm = std::max (0.005, cab.micDistanceM);
        const double sh = (2.0 / pi) * (br - dm * std::atan (br / dm));
        // lw goes from 1 far below the step to 0 far above it, and is 0.5 at stepHz; hw goes from
        // 1 to 0.5 with it.
        const double lw = 1.0 / (1.0 + fb * fb);
        const double hw = 0.5 + 0.5 * lw;
        double rearEnergy = 0.0;
        for (std::size_t d = 0; d < cab.drivers.size(); ++d)
        {
            const double sigma = d < cab.driverGains.size() ? cab.driverGains[d] : 1.0;
            const Complex chain = bx * v * cc * sigma * lb;
            for (const auto& src : ctx.rearSources[d])
            {
                const double ri = src.g.r;
                const double shade = std::clamp (1.0 - sh * ri / (D * D), 0.2, 1.0);
                // With openBackFullBelowStep the shading fades out towards low frequencies. For
                // shade = 0.5 the level is 1 far below the step and 0.25 far above, which is also
                // what the other rule gives at every frequency.
                const double level = cab.openBackFullBelowStep ? ((1.0 - shade) * lw + shade) * hw : 0.5 * shade;
                // Subtracted, because the back of the cone pushes while its front pulls.
                sum -= (r0 / ri) * level * src.factor * chain * heardOf (src) * phase (w, src.delay);
            }
            if (cab.backWallM > 0.0)
                for (const auto& src : ctx.wallSources[d])
                {
                    const double rw = src.g.r;
                    const double shade = std::clamp (1.0 - sh * rw / (D * D), 0.2, 1.0);
                    // The wall image follows the step rule whatever openBackFullBelowStep says.
                    const double level = ((1.0 - shade) * lw + shade) * hw;
                    sum -= (r0 / rw) * level * src.factor * cab.backWallReflection * chain * heardOf (src) * phase (w, src.delay);
                }
            if (room)
            {
                const Complex rd = chain * (cab.openBackFullBelowStep ? hw : 0.5);
                sum -= r0 * rd * roomOf (ctx.backRoom[d], ctx.backImages[d], ka);
                // The rear strengths add up as energy, driver by driver, whereas roomSum was added
                // with its phase. The root below combines both into one magnitude for the room
                // tail.
                rearEnergy += std::norm (rd);
            }
        }
        sourceMagnitude = std::sqrt (std::norm (roomSum) + rearEnergy);
    }

    // Horn.
    if (cab.hornOn)
    {
        const Complex hs = hp2 (f, cab.hornCrossoverHz, cab.hornFilterQ) * lp2 (f, cab.hornLowpassHz, 0.707)
                           * std::pow (10.0, cab.hornAtMicDb / 20.0) * sections (ctx.hornEq, w, fs);
        for (const auto& src : ctx.hornSources)
        {
            const double ri = src.g.r;
            if (cab.hornLevelGiven)
            {
                const HeardGeometry nominal = plain ? heardGeometry (cab, ctx.nominalMic, ctx.hornDx, ctx.hornDy, ctx.hornDz)
                                                    : ctx.hornNominal;
                // Compares the capsule's level at the real position with that at the nominal one.
                // At the nominal position this is 1, and hornAtMicDb then sets the horn directly
                // against nominalDirectSum. Only magnitudes enter; the phase comes from the delay.
                const double relative = (std::abs (heardOf (src)) / ri) / (std::abs (heardAt (cab, nominal, b)) / ctx.hornDistance);
                sum += hs * src.factor * relative * ctx.nominalDirectSum * r0 * phase (w, src.delay);
            }
            else
                sum += hs * src.factor * heardOf (src) * (r0 / ri) * phase (w, src.delay);
        }
    }

    // Baffle diffraction, no distance factor.
    {
        const Complex chain = std::pow (10.0, cab.diffractionDb / 20.0) / 4.0 * bx * wl * cc * lp2 (f, cab.diffractionLowpassHz, 0.707);
        for (const auto& src : ctx.edgeSources)
            sum -= chain * heardOf (src) * phase (w, src.delay);
    }

    // Tails, scaled by the level reached so far.
    const double level = std::abs (sum);
    // level was taken before either tail is added, so the box tail is not raised by the top tail.
    if (cab.topTailLevel > 0.0)
        sum += hp2 (f, cab.topTailFromHz, 0.707) * cab.topTailLevel * level * ctx.topTail[bin];
    // The magnitude of the band filter is used, so it shapes the tail without turning its phase.
    if (cab.boxTailClosedLevel > 0.0)
        sum += level * ctx.boxTail[bin] * ctx.boxTailLevel * std::abs (hp2 (f, cab.boxTailFromHz, 0.707) * lp2 (f, cab.boxTailToHz, 0.707));
    if (room)
    {
        double r1 = 0.0, efficiency = 1.0;
        if (ka >= 0.05)
        {
            // For small ka the root approaches ka and the efficiency 1, which is the value kept
            // below 0.05, where the subtraction would lose digits. For large ka it falls as the
            // root of 2 over ka: about 0.14 at ka = 10.
            r1 = 1.0 - besselJ1 (2.0 * ka) / ka;
            efficiency = std::sqrt (2.0 * r1) / ka;
        }
        double diffuse = 0.0;
        for (std::size_t i = 0; i < ctx.diffuse.size(); ++i)
        {
            HeardGeometry g = ctx.diffuse[i];
            if constexpr (plain)
            {
                // Six directions, 3 m along each axis both ways. The prepared list has to hold the
                // same six in this order, since the mean below divides by 6.
                const double o[6][3] = { { 3, 0, 0 }, { -3, 0, 0 }, { 0, 3, 0 }, { 0, -3, 0 }, { 0, 0, 3 }, { 0, 0, -3 } };
                g = heardGeometry (cab, ctx.mic, o[i][0], o[i][1], o[i][2]);
            }
            diffuse += std::norm (heardAt (cab, g, b));
        }
        const double hd = std::sqrt (diffuse / 6.0);
        // Crossfades the two tails over three octaves: 0 up to 500 Hz, 1/3 at 1 kHz and 1 from 4
        // kHz.
        const double beta = std::clamp (std::log2 (f / 500.0) / 3.0, 0.0, 1.0);
        sum += hd * sourceMagnitude * (beta * ctx.roomTailHigh[bin] + (1.0 - beta) * ctx.roomTailLow[bin]) * efficiency;
    }

    // The microphone's own filters.
    Complex mf = hp2 (f, cab.micHighpassHz, 0.707) * (cab.micTopCornerHz > 0.0 ? lp1 (f, cab.micTopCornerHz) : lp2 (f, cab.micLowpassHz, 0.707));
    mf *= sections (ctx.micEq, w, fs);
    // Applied to the finished sum, so the microphone colours the tails as well as the direct
    // sound.
    return sum * mf;
}
} // namespace

// Gives the cone's output bx and, for a vented box, the port's output pp, both relative to the
// level far above resonance. A fully open back is tested first, so its ported flag has no effect
// here.
BoxResponse boxResponse (const Cab& cab, double f)
{
    const double w = 2.0 * pi * f;
    const Complex s (0.0, w);
    const double ws = 2.0 * pi * cab.fsHz;
    BoxResponse r;
    if (cab.openBack && ! cab.halfBack)
    {
        // Free air: the cone's own resonance with its open-air Q.
        const double qo = openQ (cab);
        r.bx = s * s / (s * s + s * ws / qo + ws * ws);
    }
    else if (cab.ported)
    {
        // Vented box: the cone nearly still at the tuning while the port takes over.
        const double alpha = cab.driversPerChamber * cab.vasLitres / cab.chamberLitres;
        const double h = cab.fbHz / cab.fsHz;
        const double wb = 2.0 * pi * cab.fbHz;
        // The normalising frequency is the geometric mean of cone resonance and tuning: 50 Hz and
        // 32 Hz give 40 Hz.
        const double w0 = 2.0 * pi * std::sqrt (cab.fsHz * cab.fbHz);
        const double ql = cab.portLossQ, qts = cab.qts;
        const double a1 = (ql + h * qts) / (std::sqrt (h) * ql * qts);
        const double a2 = (h + (alpha + 1.0 + h * h) * ql * qts) / (h * ql * qts);
        const double a3 = (h * ql + qts) / (std::sqrt (h) * ql * qts);
        const Complex s2 = s * s, s3 = s2 * s, s4 = s3 * s;
        const Complex dv = s4 + a1 * w0 * s3 + a2 * w0 * w0 * s2 + a3 * w0 * w0 * w0 * s + w0 * w0 * w0 * w0;
        r.bx = s2 * (s2 + s * wb / ql + wb * wb) / dv;
        // The minus sign makes the port cancel the cone below the tuning: bx + pp leaves s^4 / dv,
        // a fourth-order high pass.
        r.pp = -s2 * (wb * wb + s * wb / ql) / dv;
    }
    else
    {
        // Closed box (a half back counts here, its air spring softened by the closed share).
        double alpha = cab.driversPerChamber * cab.vasLitres / cab.chamberLitres;
        if (cab.halfBack)
            alpha *= cab.halfBackClosedFraction;
        // The air spring raises the resonance by the root of 1 + alpha, so alpha = 3 doubles it.
        // boxQ works out the same alpha for itself, so the two calculations have to change
        // together.
        const double wc = ws * std::sqrt (1.0 + alpha);
        const double qc = boxQ (cab);
        r.bx = s * s / (s * s + s * wc / qc + wc * wc);
    }
    return r;
}

double openQ (const Cab& cab) { return cab.qts * cab.openQFactor; }

double boxQ (const Cab& cab)
{
    double alpha = cab.driversPerChamber * cab.vasLitres / cab.chamberLitres;
    if (cab.halfBack)
        alpha *= cab.halfBackClosedFraction;
    // The Q rises by the same factor as the resonance: alpha = 3 turns a qts of 0.4 into 0.8
    // before boxQFactor.
    return std::sqrt (1.0 + alpha) * cab.qts * cab.boxQFactor;
}

double echoGain (const Cab& cab)
{
    // A closed or ported box echoes in full, a half back by its closed share and an open back not
    // at all; evaluate skips the echo on 0.
    const double back = ! cab.openBack ? 1.0 : cab.halfBack ? cab.halfBackClosedFraction : 0.0;
    return cab.echoLevel * back;
}

Complex capTop (const Cab& cab, double f)
{
    if (cab.capTopLevel <= 0.0)
        return {};
    // The high pass is applied twice, which makes the lower slope fourth-order.
    const Complex h = hp2 (f, cab.capTopFromHz, 0.707);
    return cab.capTopLevel * h * h * lp2 (f, cab.capTopToHz, cab.capTopQ);
}

HeardGeometry heardGeometry (const Cab& cab, const MicPose& mic, double dx, double dy, double dz)
{
    HeardGeometry g;
    g.r = std::sqrt (dx * dx + dy * dy + dz * dz);
    // dx, dy and dz point from the microphone to the source, and the axis has to be of unit
    // length. The clamp is needed because rounding can bring the quotient just past 1, where acos
    // gives NaN.
    g.c = std::clamp ((dx * mic.axisX + dy * mic.axisY + dz * mic.axisZ) / g.r, -1.0, 1.0);
    const double theta = std::acos (g.c) * 180.0 / pi;
    // Three straight pieces that meet at 60 and 90 degrees: t is 2.5 at 60, 4 at 90 and 6 at 180.
    // Times -0.25 this makes micOffAxisDb the loss at 90 degrees: a setting of 6 gives -3.75, -6
    // and -9 dB.
    const double t = theta <= 60.0 ? 2.5 * theta / 60.0 : theta <= 90.0 ? 2.5 + 1.5 * (theta - 60.0) / 30.0 : 4.0 + 2.0 * (theta - 90.0) / 90.0;
    g.offAxis = t * (-0.25 * cab.micOffAxisDb);
    g.fullLoss = std::pow (10.0, g.offAxis * 1.0 / 20.0);
    return g;
}

Complex heard (const Cab& cab, const MicPose& mic, double dx, double dy, double dz, double f)
{
    return heardAt (cab, heardGeometry (cab, mic, dx, dy, dz), makeBin (cab, f));
}

// Prepares the images anew on each call. Their preparation does not depend on frequency, so for
// many bins prepareRoomImages does it once and roomAt reuses the result.
Complex roomReflections (const ImageContext& context, const std::vector<ImageSource>& images, double ka, double f)
{
    std::vector<RoomImage> prepared;
    prepared.reserve (images.size());
    for (const auto& s : images)
        prepared.push_back (prepareImage (context, s));
    return roomAt (context, prepared, ka, makeBin (*context.cab, f));
}

std::vector<RoomImage> prepareRoomImages (const ImageContext& context, const std::vector<ImageSource>& images)
{
    std::vector<RoomImage> prepared;
    prepared.reserve (images.size());
    for (const auto& s : images)
        prepared.push_back (prepareImage (context, s));
    return prepared;
}

double besselJ1 (double x)
{
    // The rational approximation below 8 and the asymptotic form above, odd in x.
    const double ax = std::abs (x);
    if (ax < 8.0)
    {
        const double y = x * x;
        // The leading x gives this branch its sign. The branch for large arguments works on the
        // absolute value and has to restore the sign at its end.
        const double n = x * (72362614232.0 + y * (-7895059235.0 + y * (242396853.1 + y * (-2972611.439 + y * (15704.48260 + y * (-30.16036606))))));
        const double d = 144725228442.0 + y * (2300535178.0 + y * (18583304.74 + y * (99447.43394 + y * (376.9991397 + y * 1.0))));
        return n / d;
    }
    const double z = 8.0 / ax;
    const double y = z * z;
    const double xx = ax - 2.356194491;
    const double p = 1.0 + y * (0.183105e-2 + y * (-0.3516396496e-4 + y * (0.2457520174e-5 + y * (-0.240337019e-6))));
    const double q = 0.04687499995 + y * (-0.2002690873e-3 + y * (0.8449199096e-5 + y * (-0.88228987e-6 + y * 0.105787412e-6)));
    const double ans = std::sqrt (0.636619772 / ax) * (std::cos (xx) * p - z * std::sin (xx) * q);
    return x < 0.0 ? -ans : ans;
}

// Also stores the value in the context's spectrum, which needs room for index k. Calls for
// different bins write different elements.
Complex binResponse (const BinContext& context, std::size_t k)
{
    const Complex value = evaluate<false> (context, k);
    context.spectrum[k] = value;
    return value;
}

// Returns the value without writing to the spectrum.
Complex binResponsePlain (const BinContext& context, std::size_t k) { return evaluate<true> (context, k); }
} // namespace cabir::synth
