#pragma once
// The per-bin acoustic model of a cabinet: for one frequency bin, the complex pressure one
// microphone picks up from every sound path of a `Cab` (cone points with their modes, box and
// back, port, open back's rear wave and its wall, dust cap, horn, baffle edges, floor, room,
// tails and the capsule's filters). The renderer prepares a read-only `BinContext` once, with
// every frequency-independent quantity, and evaluates `binResponse` for each bin on several
// threads; each call writes only its own slot of `spectrum`.
#include <array>
#include <complex>
#include <cstdint>
#include <vector>

#include "synth/Biquad.h"
#include "synth/CabDescription.h"
#include "synth/RenderRoutines.h"

namespace cabir::synth
{
constexpr double speedOfSound = 343.0;   // m/s
constexpr int conePointCount = 112;      // 7 rings of 16 points

struct ConePoint
{
    double x = 0.0, y = 0.0, z = 0.0;
    double share = 0.0;    // area share; a driver's shares sum to 1
    double rho = 0.0;      // radius fraction
    double angle = 0.0;    // radians
};

struct MicPose
{
    double x = 0.0, y = 0.0, z = 0.0;
    double axisX = 0.0, axisY = 0.0, axisZ = -1.0;   // unit vector
};

struct ImageContext
{
    const Cab* cab = nullptr;
    double baffleRadius = 0.0;
    double micX = 0.0, micY = 0.0, micZ = 0.0;
    MicPose mic;
    double t0 = 0.0;
};

// The frequency-independent part of the capsule's response to one source: distance, cosine to
// the axis, the off-axis loss exponent (t * -0.25 * micOffAxisDb) and the loss in full, as it
// applies from micOffAxisHz up.
struct HeardGeometry
{
    double r = 0.0, c = 1.0, offAxis = 0.0, fullLoss = 1.0;
};
HeardGeometry heardGeometry (const Cab& cab, const MicPose& mic, double dx, double dy, double dz);

// One source point as the model hears it: its position, its image factor, its capsule geometry
// and the delay (s) of its path relative to the render's reference time.
struct PathSource
{
    double x = 0.0, y = 0.0, z = 0.0;
    double factor = 1.0;
    HeardGeometry g;
    double delay = 0.0;
};

// One room image with what of it does not depend on frequency.
struct RoomImage
{
    ImageSource source;
    HeardGeometry g;
    double u = 0.0;          // cosine between the image's facing and the way to the microphone
    double along = 0.0;      // sqrt(1 - u^2)
    double floorFactor = 1.0;
    double delay = 0.0;
};

// The point sources again, as the bins' inner loop reads them: one array per quantity over every
// driver's point sources in their order (driver-major, then point, then image), so the loop runs
// through whole vectors instead of records.
struct PointTable
{
    std::vector<double> shifted;     // r + 0.02, the proximity term's distance
    std::vector<double> halfCosine;  // 0.5 c
    std::vector<double> cosine;      // c
    std::vector<double> factor;      // the image factor
    std::vector<double> r;
    std::vector<std::uint32_t> gainAt, phaseAt;   // into distinctOffAxis and distinctDelays
};

struct BinContext
{
    const Cab* cab = nullptr;
    std::size_t fftSize = 0;
    std::vector<Biquad> bodyEq;
    double stepDepthDb = 0.0;
    double stepHz = 0.0;
    std::vector<std::vector<ConePoint>> conePoints;           // per driver, 112 points ring-major; every driver
                                                              // has the same rings, only the centres differ
    std::vector<std::vector<double>> pointDelays;             // per driver, per point (s); empty without a cone floor
    std::vector<std::vector<double>> modeShapes;              // per driver, mode-major: [mode * 112 + point]
    int imageCount = 1;
    double micPosition[3] { 0.0, 0.0, 0.0 };
    double floorY = 0.0;
    MicPose mic;
    double t0 = 0.0;
    Spectrum coilResponse;
    ImageContext imageContext;
    std::vector<std::vector<ImageSource>> frontImages;        // per driver; empty without a room
    double firstDriver[2] { 0.0, 0.0 };
    double rimExcess = 0.0;
    double directSum = 0.0;
    std::vector<std::vector<ImageSource>> backImages;
    std::vector<Biquad> hornEq;
    MicPose nominalMic;
    double hornDx = 0.0, hornDy = 0.0, hornDz = 0.0, hornDistance = 0.0;
    double nominalDirectSum = 0.0;
    std::array<std::array<double, 2>, 4> edgePoints {};
    Spectrum topTail, boxTail;
    double boxTailLevel = 0.0;
    Spectrum roomTailLow, roomTailHigh;
    std::vector<Biquad> micEq;
    mutable Spectrum spectrum;                                // bin k written by binResponse (k) only

    // Prepared sources (frequency-independent): per driver, points x images, point-major.
    std::vector<std::vector<PathSource>> pointSources;
    // The point sources' delays and off-axis exponents without repeats (bit for bit; a cabinet
    // placed symmetrically about the microphone has many), and per driver, per point source, the
    // index of its own: each bin works out one phase and one capsule gain per distinct value.
    std::vector<double> distinctDelays, distinctOffAxis, distinctFullLoss;   // fullLoss follows its exponent
    std::vector<std::vector<std::uint32_t>> delayIndex, offAxisIndex;
    PointTable pointTable;
    std::vector<double> shareSums;                            // per driver, the sum of its area shares
    std::vector<std::vector<PathSource>> capSources, rearSources, wallSources;   // per driver, per image
    std::vector<PathSource> portSources, hornSources;         // per image
    std::array<PathSource, 4> edgeSources {};
    std::vector<std::vector<RoomImage>> frontRoom, backRoom;  // per driver
    std::array<HeardGeometry, 6> diffuse {};                  // the six 3 m directions of the room tail
    HeardGeometry hornNominal;
};

// The capsule's response to a source at (dx, dy, dz) from the microphone, at frequency f.
Complex heard (const Cab& cab, const MicPose& mic, double dx, double dy, double dz, double f);
// The room's image sources of one source; an empty list gives 0.
Complex roomReflections (const ImageContext& context, const std::vector<ImageSource>& images, double ka, double f);
double besselJ1 (double x);
// The frequency-independent part of each image, for the prepared context.
std::vector<RoomImage> prepareRoomImages (const ImageContext& context, const std::vector<ImageSource>& images);

// Evaluates bin k (1 <= k <= n/2), stores it in spectrum[k] and returns it.
Complex binResponse (const BinContext& context, std::size_t k);
// The same model with every capsule geometry and room image worked out again for the bin: the
// plain evaluation the prepared one is measured against. Writes nothing.
Complex binResponsePlain (const BinContext& context, std::size_t k);

// The cone's motion relative to its high-frequency motion, and the port's output.
struct BoxResponse
{
    Complex bx, pp;
};
BoxResponse boxResponse (const Cab& cab, double f);

// Operations of the description the model uses.
double openQ (const Cab& cab);
double boxQ (const Cab& cab);
double echoGain (const Cab& cab);
Complex capTop (const Cab& cab, double f);
} // namespace cabir::synth
