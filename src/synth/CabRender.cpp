#include "synth/CabRender.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <future>
#include <numbers>
#include <thread>
#include <unordered_map>

namespace cabir::synth
{
namespace
{
constexpr double pi = std::numbers::pi;

// The run of bins forEachBin hands out at `from`: 64 bins, down to 8 over the last sixteenth,
// always a whole number of the render's blocks of eight.
std::size_t chunkAt (std::size_t from, std::size_t bins)
{
    return std::clamp<std::size_t> ((bins - from) / 16 / 8 * 8, 8, 64);
}

double distance (double ax, double ay, double az, double bx, double by, double bz)
{
    return std::sqrt ((ax - bx) * (ax - bx) + (ay - by) * (ay - by) + (az - bz) * (az - bz));
}

// The source and, with a floor, its mirror image.
template <typename Add>
void forImages (const BinContext& ctx, double y, Add add)
{
    add (y, 1.0);
    if (ctx.imageCount == 2)
        add (2.0 * ctx.floorY - y, ctx.cab->floorReflection);
}

PathSource pathSource (const BinContext& ctx, double x, double y, double z, double factor, double extraPath = 0.0)
{
    PathSource s { x, y, z, factor, {}, 0.0 };
    s.g = heardGeometry (*ctx.cab, ctx.mic, x - ctx.micPosition[0], y - ctx.micPosition[1], z - ctx.micPosition[2]);
    s.delay = (s.g.r + extraPath) / speedOfSound - ctx.t0;
    return s;
}

MicPose micPose (const Cab& cab, double x0, double y0)
{
    const double a = cab.effectiveRadiusM, ox = cab.micX, oy = cab.micY;
    MicPose m;
    m.x = x0 + a * ox;
    m.y = y0 + a * oy;
    m.z = cab.micDistanceM;
    const double h = std::hypot (ox, oy);
    const double dirX = h > 1e-6 ? -ox / h : -1.0, dirY = h > 1e-6 ? -oy / h : 0.0;
    const double theta = cab.micAngleDeg * pi / 180.0;
    m.axisX = std::sin (theta) * dirX;
    m.axisY = std::sin (theta) * dirY;
    m.axisZ = -std::cos (theta);
    return m;
}

std::vector<ConePoint> conePoints (const Cab& cab, double dx, double dy)
{
    const double a = cab.effectiveRadiusM, c = cab.coneDepthFraction;
    std::vector<ConePoint> points;
    points.reserve (conePointCount);
    for (int k = 0; k < 7; ++k)
        for (int j = 0; j < 16; ++j)
        {
            const double r0 = k / 7.0, r1 = (k + 1) / 7.0;
            ConePoint p;
            p.share = (r1 * r1 - r0 * r0) * 0.0625;
            p.rho = (r0 + r1) / 2.0;
            p.angle = ((k % 2) * 0.5 + j) * 2.0 * pi * 0.0625;
            p.x = dx + p.rho * a * std::cos (p.angle);
            p.y = dy + p.rho * a * std::sin (p.angle);
            p.z = -c * a * (1.0 - p.rho);
            points.push_back (p);
        }
    return points;
}

std::vector<Biquad> peakSections (const std::vector<Band>& bands, double fs)
{
    std::vector<Biquad> list;
    for (const auto& b : bands)
        list.push_back (designBiquad ("peak", b.hz, b.q, b.value, fs));
    return list;
}

std::size_t outputLength (const Cab& cab, std::size_t n)
{
    const double length = static_cast<double> (nearest (cab.lengthMs * cab.sampleRate / 1000.0));
    return length <= 0.0 ? 0 : std::min (static_cast<std::size_t> (length), n);
}

// The distinct values of one quantity of the point sources, keyed by their bits (so 0 and -0
// stay apart and every source gets exactly its own value back), and each source's index.
template <typename Of>
void indexDistinct (const std::vector<std::vector<PathSource>>& sources, Of of, std::vector<double>& distinct,
                    std::vector<std::vector<std::uint32_t>>& index)
{
    std::unordered_map<std::uint64_t, std::uint32_t> seen;
    for (const auto& driver : sources)
    {
        auto& indices = index.emplace_back();
        indices.reserve (driver.size());
        for (const auto& src : driver)
        {
            const double value = of (src);
            std::uint64_t bits;
            std::memcpy (&bits, &value, sizeof (bits));
            const auto [at, added] = seen.try_emplace (bits, static_cast<std::uint32_t> (distinct.size()));
            if (added)
                distinct.push_back (value);
            indices.push_back (at->second);
        }
    }
}

void placeRoomImages (BinContext& ctx)
{
    const Cab& cab = *ctx.cab;
    const double D = cab.baffleDepthM;
    RoomWalls walls;
    walls.xLow = cab.roomSideM - cab.roomWidthM / 2.0;
    walls.xHigh = cab.roomSideM + cab.roomWidthM / 2.0;
    walls.yLow = ctx.floorY;
    walls.yHigh = ctx.floorY + cab.roomHeightM;
    walls.zLow = -D - cab.roomBackM;
    walls.zHigh = walls.zLow + cab.roomLengthM;
    for (const auto& d : cab.drivers)
    {
        ctx.frontImages.push_back (imageSources (walls, d.x, d.y, 0.0, 1.0));
        ctx.backImages.push_back (imageSources (walls, d.x, d.y, -D, -1.0));
        ctx.frontRoom.push_back (prepareRoomImages (ctx.imageContext, ctx.frontImages.back()));
        ctx.backRoom.push_back (prepareRoomImages (ctx.imageContext, ctx.backImages.back()));
    }
}

// The room's diffuse tail for one absorption: its own noise and geometry from the description
// alone, so the two tails can be worked out at once, apart from the rest of the context.
Spectrum roomTail (const Cab& cab, std::size_t n, double absorption)
{
    const double a = cab.effectiveRadiusM;
    const double x0 = cab.drivers.empty() ? 0.0 : cab.drivers.front().x, y0 = cab.drivers.empty() ? 0.0 : cab.drivers.front().y;
    const MicPose mic = micPose (cab, x0, y0);
    const double width = cab.roomWidthM, length = cab.roomLengthM, height = cab.roomHeightM;
    RoomTailInput in;
    in.cab = &cab;
    in.distance = distance (mic.x, mic.y, mic.z, x0, y0, -cab.coneDepthFraction * a);
    in.volume = width * length * height;
    in.surface = 2.0 * (length * height + width * height + width * length);
    in.onset = std::min ({ width, length, height }) * 0.5 / speedOfSound;
    in.full = 2.0 * std::max ({ width, length, height }) / speedOfSound;
    in.n = n;
    const long long count = nearest (cab.lengthMs * cab.sampleRate / 1000.0);
    in.count = count > 0 ? static_cast<std::size_t> (count) : 0;
    in.limit = std::min (in.count, n);
    // The microphone enters in whole quarter metres, so small moves keep the same noise.
    XorShift32 gen { fnvWords ({ paramWord (static_cast<double> (nearest (4.0 * mic.x))), paramWord (static_cast<double> (nearest (4.0 * mic.y))),
                                 paramWord (static_cast<double> (nearest (4.0 * mic.z))), paramWord (width), paramWord (length),
                                 paramWord (height) }) };
    std::vector<double> noise (in.count);
    for (auto& v : noise)
        v = gen.draw();
    in.noise = &noise;
    return roomTailSpectrum (in, absorption);
}

// The voice coil: a half-order roll-off above its corner, made minimum phase; all ones without.
Spectrum coilResponse (const Cab& cab, std::size_t n)
{
    if (cab.coilCornerHz <= 0.0)
        return Spectrum (n, Complex (1.0, 0.0));
    std::vector<double> mag (n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k)
    {
        const double x = static_cast<double> (k) * cab.sampleRate / static_cast<double> (n) / cab.coilCornerHz;
        mag[k] = std::pow (1.0 + x * x, -0.25);
    }
    return minimumPhase (mag, n);
}

// How many threads forEachBin runs its bins on: the hardware threads, at most four and at most
// the cap asked for.
std::size_t rangeCount (int threads)
{
    const unsigned hardware = std::thread::hardware_concurrency();
    return std::max<std::size_t> (1, std::min<std::size_t> ({ hardware == 0 ? 1u : hardware, 4u, static_cast<std::size_t> (std::max (threads, 1)) }));
}
} // namespace

bool forEachBin (std::size_t bins, const std::function<void (std::size_t)>& fn, int threads, const std::function<bool()>& shouldStop,
                 const std::vector<std::function<void()>>& setUp)
{
    const std::size_t t = rangeCount (threads);
    if (bins < 2 && setUp.empty())
        return true;
    std::atomic<bool> stopped { false };
    auto stopAsked = [&] {
        if (stopped.load (std::memory_order_relaxed) || (shouldStop && shouldStop()))
            stopped.store (true, std::memory_order_relaxed);
        return stopped.load (std::memory_order_relaxed);
    };

    // The set-up jobs go to whichever thread is free, so the threads' start overlaps the set-up
    // instead of following it; a job not begun once the work has stopped is only counted.
    std::atomic<std::size_t> nextJob { 0 };
    std::atomic<unsigned> jobsDone { 0 };
    auto takeJobs = [&] {
        for (std::size_t j; (j = nextJob.fetch_add (1, std::memory_order_relaxed)) < setUp.size();)
        {
            try
            {
                if (! stopAsked())
                    setUp[j]();
            }
            catch (...)
            {
                stopped.store (true);
                jobsDone.fetch_add (1, std::memory_order_release);
                jobsDone.notify_all();
                throw;
            }
            jobsDone.fetch_add (1, std::memory_order_release);
            jobsDone.notify_all();
        }
        // No bin before every job has ended: the bins read what the jobs wrote.
        for (unsigned done; (done = jobsDone.load (std::memory_order_acquire)) < setUp.size();)
            jobsDone.wait (done, std::memory_order_acquire);
    };

    // The bins go out a chunk at a time to whichever thread asks next, so a thread that starts
    // late or that the system holds back leaves its share to the others instead of holding up
    // the end. Which thread computes a bin changes nothing in it. The chunks shrink from 64 bins
    // to 8 over the last sixteenth: the threads end close together. Where a chunk begins depends
    // on where the one before began alone, so the runs are the same whatever the threads.
    std::atomic<std::size_t> next { 1 };
    auto run = [&] {
        try
        {
            takeJobs();
            for (;;)
            {
                std::size_t from = next.load (std::memory_order_relaxed), size = 0;
                do
                {
                    if (from >= bins)
                        return;
                    size = chunkAt (from, bins);
                } while (! next.compare_exchange_weak (from, from + size, std::memory_order_relaxed));
                if (stopAsked())
                    return;
                for (std::size_t k = from; k < std::min (from + size, bins); ++k)
                    fn (k);
            }
        }
        catch (...)
        {
            stopped.store (true);
            throw;
        }
    };
    std::vector<std::future<void>> tasks;
    std::exception_ptr failure;
    try
    {
        for (std::size_t i = 1; i < t; ++i)
            tasks.push_back (std::async (std::launch::async, run));
        run();
    }
    catch (...)
    {
        failure = std::current_exception();
        stopped.store (true);
        // The jobs nobody took are counted, so a started task does not wait for them.
        try
        {
            takeJobs();
        }
        catch (...)
        {
        }
    }
    // Every task ends before this returns, also when one of them or the caller failed.
    for (auto& task : tasks)
        try
        {
            task.get();
        }
        catch (...)
        {
            if (failure == nullptr)
                failure = std::current_exception();
        }
    if (failure != nullptr)
        std::rethrow_exception (failure);
    return ! stopped.load();
}

// A block of eight bins is two cache lines of the spectrum, so the threads rarely write into the
// same line.
std::vector<std::uint32_t> dealtBins (std::size_t half, std::size_t ranges)
{
    constexpr std::size_t block = 8;
    std::vector<std::uint32_t> order;
    order.reserve (half + 1);
    order.push_back (0);
    for (std::size_t range = 0; range < ranges; ++range)
        for (std::size_t from = range * block; from < half; from += ranges * block)
            for (std::size_t k = from + 1; k <= std::min (from + block, half); ++k)
                order.push_back (static_cast<std::uint32_t> (k));
    return order;
}

std::size_t grownSize (const Cab& cab, std::size_t n)
{
    if (n > 8192 && cab.roomWidthM > 0.0)
        while (static_cast<double> (n) < 1.1 * cab.lengthMs * cab.sampleRate / 1000.0)
            n *= 2;
    return n;
}

namespace
{
// Everything of the context but the spectra the other jobs of contextJobs fill.
void prepareGeometry (BinContext& ctx)
{
    const Cab& cab = *ctx.cab;
    const std::size_t n = ctx.fftSize;
    ctx.spectrum.assign (n, Complex());
    const double fs = cab.sampleRate, a = cab.effectiveRadiusM, W = cab.baffleWidthM, H = cab.baffleHeightM, D = cab.baffleDepthM;
    const double x0 = cab.drivers.empty() ? 0.0 : cab.drivers.front().x, y0 = cab.drivers.empty() ? 0.0 : cab.drivers.front().y;
    ctx.firstDriver[0] = x0;
    ctx.firstDriver[1] = y0;

    // Microphone pose and cone points.
    ctx.mic = micPose (cab, x0, y0);
    ctx.micPosition[0] = ctx.mic.x;
    ctx.micPosition[1] = ctx.mic.y;
    ctx.micPosition[2] = ctx.mic.z;
    for (const auto& d : cab.drivers)
        ctx.conePoints.push_back (conePoints (cab, d.x, d.y));

    // Edges, floor and images.
    ctx.edgePoints = { { { -W / 2.0, y0 }, { W / 2.0, y0 }, { x0, -H / 2.0 }, { x0, H / 2.0 } } };
    ctx.floorY = -H / 2.0 - cab.floorGapM;
    ctx.imageCount = cab.floorReflection > 0.0 ? 2 : 1;

    // Point delays of the decoupled floor.
    ctx.pointDelays.resize (cab.drivers.size());
    if (cab.coneDecoupleFloor > 0.0)
        for (std::size_t i = 0; i < cab.drivers.size(); ++i)
        {
            std::uint32_t seed = 1u + static_cast<std::uint32_t> (i) * 7919u;
            for (std::size_t p = 0; p < conePointCount; ++p)
            {
                ctx.pointDelays[i].push_back (hash32 (seed) * 0x1p-32 * cab.coneFloorJitterMs * 0.001);
                seed += 104729u;
            }
        }

    // Mode shapes.
    for (std::size_t i = 0; i < cab.drivers.size(); ++i)
    {
        const auto& modes = i < cab.driverModes.size() ? cab.driverModes[i] : std::vector<ConeMode> {};
        const auto& points = ctx.conePoints[i];
        std::vector<double> shapes (modes.size() * points.size());
        for (std::size_t j = 0; j < modes.size(); ++j)
            for (std::size_t p = 0; p < points.size(); ++p)
            {
                const auto& m = modes[j];
                shapes[j * points.size() + p] = std::cos (m.radialOrder * pi * points[p].rho + m.radialPhase)
                                               * (m.angularOrder != 0 ? std::cos (m.angularOrder * points[p].angle + m.angularPhase) + m.asymmetry : 1.0);
            }
        ctx.modeShapes.push_back (std::move (shapes));
    }

    // Reference time: the nearest cone point's arrival at the microphone, unless the table fixes it.
    double nearestPoint = 1e9;
    for (const auto& points : ctx.conePoints)
        for (const auto& p : points)
            nearestPoint = std::min (nearestPoint, distance (p.x, p.y, p.z, ctx.mic.x, ctx.mic.y, ctx.mic.z));
    ctx.t0 = cab.referenceDelayS >= 0.0 ? cab.referenceDelayS : nearestPoint / speedOfSound;

    // Reference sums and the table's own microphone placement.
    if (! ctx.conePoints.empty())
        for (const auto& p : ctx.conePoints.front())
            ctx.directSum += p.share / distance (p.x, p.y, p.z, ctx.mic.x, ctx.mic.y, ctx.mic.z);
    {
        const double s = cab.refMicOffset;
        const double dirX = s > 1e-6 ? -1.0 : s < -1e-6 ? 1.0 : -1.0;
        const double theta = cab.refMicAngleDeg * pi / 180.0;
        ctx.nominalMic = { x0 + s * a, y0, cab.refMicDistanceM, dirX * std::sin (theta), 0.0, -std::cos (theta) };
    }
    if (! ctx.conePoints.empty())
        for (const auto& p : ctx.conePoints.front())
            ctx.nominalDirectSum += p.share / distance (p.x, p.y, p.z, ctx.nominalMic.x, ctx.nominalMic.y, ctx.nominalMic.z);
    ctx.hornDx = cab.hornX - ctx.nominalMic.x;
    ctx.hornDy = cab.hornY - ctx.nominalMic.y;
    ctx.hornDz = -cab.hornExtraDepthM - ctx.nominalMic.z;
    ctx.hornDistance = std::sqrt (ctx.hornDx * ctx.hornDx + ctx.hornDy * ctx.hornDy + ctx.hornDz * ctx.hornDz);
    ctx.hornNominal = heardGeometry (cab, ctx.nominalMic, ctx.hornDx, ctx.hornDy, ctx.hornDz);
    {
        const double d = cab.coneDepthFraction * a + cab.micDistanceM;
        ctx.rimExcess = std::sqrt (d * d + a * a) - d;
    }

    // Equaliser sections and the baffle step.
    ctx.bodyEq = peakSections (cab.bodyEq, fs);
    ctx.micEq = peakSections (cab.micPresenceEq, fs);
    ctx.hornEq = peakSections (cab.hornResponseEq, fs);
    ctx.stepDepthDb = cab.baffleStepDepthDb;
    ctx.stepHz = 115.0 / W;
    ctx.imageContext = { &cab, std::sqrt (W * H / pi), ctx.mic.x, ctx.mic.y, ctx.mic.z, ctx.mic, ctx.t0 };

    // The sources of every path with their capsule geometry, so the bins only read tables.
    const double apex = -cab.coneDepthFraction * a;
    for (std::size_t d = 0; d < cab.drivers.size(); ++d)
    {
        const auto& centre = cab.drivers[d];
        std::vector<PathSource> points, cap, rear, wall;
        double shares = 0.0;
        for (const auto& p : ctx.conePoints[d])
        {
            shares += p.share;
            forImages (ctx, p.y, [&] (double y, double factor) { points.push_back (pathSource (ctx, p.x, y, p.z, factor)); });
        }
        forImages (ctx, centre.y, [&] (double y, double factor) {
            cap.push_back (pathSource (ctx, centre.x, y, apex, factor));
            rear.push_back (pathSource (ctx, centre.x, y, -D, factor));
            wall.push_back (pathSource (ctx, centre.x, y, -D - 2.0 * cab.backWallM, factor));
        });
        ctx.pointSources.push_back (std::move (points));
        ctx.shareSums.push_back (shares);
        ctx.capSources.push_back (std::move (cap));
        ctx.rearSources.push_back (std::move (rear));
        ctx.wallSources.push_back (std::move (wall));
    }
    indexDistinct (ctx.pointSources, [] (const PathSource& src) { return src.delay; }, ctx.distinctDelays, ctx.delayIndex);
    indexDistinct (ctx.pointSources, [] (const PathSource& src) { return src.g.offAxis; }, ctx.distinctOffAxis, ctx.offAxisIndex);
    ctx.distinctFullLoss.resize (ctx.distinctOffAxis.size());
    auto& table = ctx.pointTable;
    for (std::size_t d = 0; d < ctx.pointSources.size(); ++d)
        for (std::size_t i = 0; i < ctx.pointSources[d].size(); ++i)
        {
            const auto& src = ctx.pointSources[d][i];
            ctx.distinctFullLoss[ctx.offAxisIndex[d][i]] = src.g.fullLoss;
            table.shifted.push_back (src.g.r + 0.02);
            table.halfCosine.push_back (0.5 * src.g.c);
            table.cosine.push_back (src.g.c);
            table.factor.push_back (src.factor);
            table.r.push_back (src.g.r);
            table.gainAt.push_back (ctx.offAxisIndex[d][i]);
            table.phaseAt.push_back (ctx.delayIndex[d][i]);
        }
    const double portAround = cab.coneFixedMassFraction > 0.0 && cab.portRear ? 0.5 * W + D : 0.0;
    forImages (ctx, cab.portY, [&] (double y, double factor) { ctx.portSources.push_back (pathSource (ctx, cab.portX, y, 0.0, factor, portAround)); });
    forImages (ctx, cab.hornY, [&] (double y, double factor) {
        ctx.hornSources.push_back (pathSource (ctx, cab.hornX, y, -cab.hornExtraDepthM, factor));
    });
    for (std::size_t e = 0; e < 4; ++e)
    {
        const double ex = ctx.edgePoints[e][0], ey = ctx.edgePoints[e][1];
        const double e1 = std::sqrt ((ex - x0) * (ex - x0) + (ey - y0) * (ey - y0));
        auto src = pathSource (ctx, ex, ey, 0.0, 1.0);
        src.delay = (e1 + src.g.r) / speedOfSound - ctx.t0;
        ctx.edgeSources[e] = src;
    }
    const double dirs[6][3] = { { 3, 0, 0 }, { -3, 0, 0 }, { 0, 3, 0 }, { 0, -3, 0 }, { 0, 0, 3 }, { 0, 0, -3 } };
    for (std::size_t i = 0; i < 6; ++i)
        ctx.diffuse[i] = heardGeometry (cab, ctx.mic, dirs[i][0], dirs[i][1], dirs[i][2]);

    // The room's images, and the box tail's level for the back's kind.
    if (cab.roomWidthM > 0.0)
        placeRoomImages (ctx);
    const double f = cab.halfBackClosedFraction;
    ctx.boxTailLevel = ! cab.openBack ? cab.boxTailClosedLevel
                       : cab.halfBack ? cab.boxTailOpenLevel * (1.0 - f) + cab.boxTailClosedLevel * f
                                      : cab.boxTailOpenLevel;
}
} // namespace

std::vector<std::function<void()>> contextJobs (BinContext& ctx, const Cab& cab, std::size_t n)
{
    ctx.cab = &cab;
    ctx.fftSize = n;
    std::vector<std::function<void()>> jobs;
    // The costliest first, so it starts first.
    jobs.emplace_back ([&ctx, &cab, n] { ctx.coilResponse = coilResponse (cab, n); });
    if (cab.roomWidthM > 0.0)
    {
        jobs.emplace_back ([&ctx, &cab, n] { ctx.roomTailLow = roomTail (cab, n, cab.roomAbsorption); });
        jobs.emplace_back ([&ctx, &cab, n] { ctx.roomTailHigh = roomTail (cab, n, cab.roomAbsorptionHigh); });
    }
    if (cab.topTailLevel > 0.0)
        jobs.emplace_back ([&ctx, &cab, n] { ctx.topTail = noiseTailSpectrum (cab, n, 0u, cab.topTailDecayMs); });
    if (cab.boxTailClosedLevel > 0.0)
        jobs.emplace_back ([&ctx, &cab, n] { ctx.boxTail = noiseTailSpectrum (cab, n, 0x9e3779b9u, cab.boxTailDecayMs); });
    jobs.emplace_back ([&ctx] { prepareGeometry (ctx); });
    return jobs;
}

BinContext prepareContext (const Cab& cab, std::size_t n)
{
    BinContext ctx;
    for (const auto& job : contextJobs (ctx, cab, n))
        job();
    return ctx;
}

std::vector<double> render (const Cab& cab, std::size_t n, const RenderOptions& options)
{
    if (cab.drivers.empty())
        return std::vector<double> (n, 0.0);
    n = grownSize (cab, n);
    BinContext ctx;
    const auto jobs = contextJobs (ctx, cab, n);

    // The context prepared on the bin threads, then the per-bin model, every bin on its own:
    // which thread computes it changes nothing.
    const auto order = dealtBins (n / 2, rangeCount (options.threads));
    const bool complete
        = forEachBin (n / 2 + 1, [&] (std::size_t k) { binResponse (ctx, order[k]); }, options.threads, options.shouldStop, jobs);
    if (! complete)
        throw RenderStopped();

    // Mirror the half spectrum (no DC) and transform back.
    Spectrum& spectrum = ctx.spectrum;
    if (n >= 4)
        for (std::size_t k = 1; k < n / 2; ++k)
            spectrum[n - k] = std::conj (spectrum[k]);
    spectrum[0] = Complex();
    fftInPlace (spectrum, true);

    // Cut to length with a raised-cosine fade.
    const std::size_t length = outputLength (cab, n);
    const long long fade = nearest (cab.sampleRate * cab.tailFadeMs / 1000.0);
    std::vector<double> out (length);
    for (std::size_t i = 0; i < length; ++i)
    {
        const double value = spectrum[i].real() / static_cast<double> (n);
        const long long start = static_cast<long long> (length) - fade;
        const double weight = static_cast<long long> (i) < start ? 1.0
                                                                 : 0.5 + 0.5 * std::cos (pi * static_cast<double> (static_cast<long long> (i) - start) / static_cast<double> (fade));
        out[i] = value * weight;
    }
    return out;
}
} // namespace cabir::synth
