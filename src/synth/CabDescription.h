#pragma once
// The acoustic description of one cabinet heard by one microphone: drivers and cone, box and
// back, port, horn, capsule and placement, floor and room, output length, and the cone break-up
// modes drawn from the cabinet's seed. Built from a parsed cabinet table, a cabinet choice and
// one of its microphones; the renderer and the per-bin model only read it. Units: Hz, metres,
// seconds (ms where named), litres. Pure functions, any thread.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "synth/CabTable.h"
#include "synth/CabinetState.h"

namespace cabir::synth
{
struct DriverPoint
{
    double x = 0.0, y = 0.0;   // metres from the baffle centre, y up
};

struct ConeMode
{
    double freqHz = 0.0;
    double q = 0.0;
    double level = 0.0;          // signed amplitude
    std::int32_t radialOrder = 0;    // 0..6
    std::int32_t angularOrder = 0;   // 0..3
    double angularPhase = 0.0;   // radians in [0, 2 pi)
    double radialPhase = 0.0;    // radians in [0, pi)
    double asymmetry = 0.0;
};

struct Band
{
    double hz = 0.0, q = 0.0, value = 0.0;   // value: dB for EQ lists, signed linear level for mode lists
};

// One microphone's request, filled from a cabinet choice and one of its microphones.
struct MicSetup
{
    double x = 0.0, y = 0.0;    // cone radii from the first driver's centre
    double distance = 0.05;     // m
    bool horn = true;
    std::string model;
    double angle = 0.0;         // degrees
    double hornDb = 0.0;
    std::int32_t back = -1;     // negative: the table's alignment stands; 0 closed, 1 ported, 2 open, 3 half
    std::string speaker;
    bool wall = false;
    std::string cone;
    std::string room;
};

struct Cab
{
    std::vector<DriverPoint> drivers;
    double effectiveRadiusM = 0.105;
    double coneDepthFraction = 0.25;
    double baffleWidthM = 0.6;
    double baffleHeightM = 0.6;
    bool ported = false;
    bool openBack = false;
    double openBackLowpassHz = 150.0;
    double openBackLoss = 0.48;
    bool halfBack = false;
    double halfBackClosedFraction = 0.5;
    double halfBackQ = 1.2;
    bool openBackFullBelowStep = false;
    double backWallM = 0.0;
    double backWallReflection = 0.0;
    double openBackCavityShare = 1.0;
    double boxQFactor = 1.0;
    double openQFactor = 1.0;
    double echoLevel = 0.0;
    double echoLowHz = 300.0;
    double echoHighHz = 3000.0;
    std::int32_t echoPaths = 3;
    double fsHz = 50.0;
    double qts = 0.4;
    double vasLitres = 30.0;
    double chamberLitres = 60.0;
    double driversPerChamber = 1.0;
    double chambers = 1.0;
    double fbHz = 45.0;
    double portLossQ = 8.0;
    bool portRear = false;
    bool hornLevelGiven = false;
    double coneFixedMassFraction = 0.0;
    double coilCornerHz = 0.0;
    double proximityStrength = 1.0;
    double proximityCornerHz = 0.0;
    double micTopCornerHz = 0.0;
    double baffleDepthM = 0.4;
    bool figure8 = false;
    double portX = 0.0, portY = 0.0;
    double portAreaCm2 = 150.0;
    double portLeakLowpassHz = 700.0;
    double wooferLowpassHz = 5000.0;
    double wooferEnvelopeQ = 0.707;
    double coneDecoupleHz = 1200.0;
    double wooferLowpass2Hz = 0.0;
    double wooferLowpass2Q = 0.707;
    double capTopLevel = 0.0;
    double capTopFromHz = 8500.0;
    double capTopToHz = 11000.0;
    double capTopQ = 0.707;
    double topTailLevel = 0.0;
    double topTailFromHz = 4000.0;
    double topTailDecayMs = 12.0;
    double boxTailClosedLevel = 0.0;
    double boxTailOpenLevel = 0.0;
    double boxTailFromHz = 400.0;
    double boxTailToHz = 2000.0;
    double boxTailDecayMs = 12.0;
    double coneDecoupleFloor = 0.0;
    double coneFloorJitterMs = 0.3;
    double coneFloorLowpassHz = 5000.0;
    std::vector<std::vector<ConeMode>> driverModes;   // one list per driver
    std::vector<double> driverGains;                  // one linear gain per driver
    std::vector<Band> bodyEq;
    std::vector<Band> cavityModes;
    std::vector<Band> panelModes;
    bool hornOn = false;
    double hornX = 0.0, hornY = 0.0;
    double hornCrossoverHz = 4000.0;
    double hornFilterQ = 0.707;
    double hornAtMicDb = 0.0;
    double hornLowpassHz = 17000.0;
    double hornExtraDepthM = 0.04;
    std::vector<Band> hornResponseEq;
    double diffractionDb = -24.0;
    double diffractionLowpassHz = 4000.0;
    double micHighpassHz = 35.0;
    double micLowpassHz = 12000.0;
    double proximityShelfHz = 140.0;
    double proximityGainAt50mmDb = 2.5;
    double proximityMaxDb = 6.0;
    double micExtraLossDb = 4.0;
    double micOffAxisDb = 4.0;
    double micOffAxisHz = 8000.0;
    std::vector<Band> micPresenceEq;
    double micDistanceM = 0.05;
    double micX = 0.0;            // cone radii from the first driver's centre
    double micY = 0.0;
    double micAngleDeg = 0.0;
    double refMicDistanceM = 0.05;
    double refMicOffset = 0.0;
    double refMicAngleDeg = 0.0;
    double baffleStepDepthDb = 0.5;
    double floorGapM = 0.0;
    double floorReflection = 0.0;
    double roomWidthM = 0.0;      // 0: no room
    double roomLengthM = 0.0;
    double roomHeightM = 0.0;
    double roomBackM = 1.0;
    double roomSideM = 0.0;
    double roomAbsorption = 0.3;
    double roomAbsorptionHigh = 0.3;
    double roomTail = 1.0;
    double lengthMs = 200.0;
    double tailFadeMs = 30.0;
    double referenceDelayS = -1.0;   // negative: none
    double sampleRate = 48000.0;
};

// Value readers; an absent key asks for the default.
std::vector<double> readNumbers (const std::string& text);   // separated by runs of spaces, commas, slashes
std::vector<std::pair<double, double>> readPairs (const KeyMap& map, const std::string& key);
std::vector<Band> readTriples (const KeyMap& map, const std::string& key);   // "none": empty
std::pair<double, double> readRange (const KeyMap& map, const std::string& key, double low, double high);

// Every field from its key or its default, with the modes and driver gains drawn from `seed`.
Cab readCab (const KeyMap& map);
// The box's cap section with the choice's speaker, cone, room and microphone laid over it, read,
// then the microphone's placement, horn, wall and back applied.
Cab buildCab (const Sections& sections, const State& choice, const MicSetup& setup);
// The earliest time (s) at which any point of any cone is heard at the microphone; 0 without drivers.
double firstArrival (const Cab& cab);
} // namespace cabir::synth
