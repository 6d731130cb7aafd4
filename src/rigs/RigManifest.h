#pragma once
// The rig manifest "rig.json" as plain records, and the strict reader that builds them.
//
// readManifest is a pure function of the text: it keeps no state, never throws, and reports
// every outcome through `isRig` and the contents of `out`. The records are plain values built
// once by the library scan (on the scanning thread) and then shared read-only.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veldra::device
{
// A high-pass or low-pass description of a capture stage; {0, 0, "post"} means none.
struct FilterSpec
{
    double hz = 0.0;
    int32_t dbPerOct = 0;
    std::string placement = "post";
    bool operator== (const FilterSpec&) const = default;
};

struct RigControl
{
    enum Role : int32_t { channel = 0, gain = 1, boost = 2, topology = 3, generic = 4 };

    std::string name;
    int32_t role = generic;
    std::vector<std::string> values;
    std::vector<std::string> labels;
    int32_t sweep = 0;           // steps of a continuous control; 0 = stepped
    bool operator== (const RigControl&) const = default;
};

// How the dry signal lines up with one capture: a lag, a polarity and up to two all-pass corners.
struct CleanMatchSpec
{
    int32_t lagSamples = 0;
    int32_t polarity = 1;
    std::vector<double> allpassHz;
    bool operator== (const CleanMatchSpec&) const = default;
};

struct CaptureFile
{
    std::string file;                              // entry name inside the archive or rig folder
    std::map<std::string, std::string> settings;   // control name -> value text
    double inputDb = 0.0;
    std::optional<int32_t> lagSamples;
    std::optional<int32_t> inputLagSamples;
    std::optional<int32_t> polarity;
    std::optional<int32_t> epochs;
    std::optional<double> esr;
    std::optional<CleanMatchSpec> cleanMatch;
    double outputDb = 0.0;
    bool operator== (const CaptureFile&) const = default;
};

struct CaptureSet
{
    std::string title;
    std::string rigId;
    std::string slot;
    std::vector<RigControl> controls;
    std::vector<CaptureFile> files;
    bool operator== (const CaptureSet&) const = default;
};

struct AnalysisGrid
{
    double fLo = 20.0;
    double fHi = 20000.0;
    int32_t points = 0;
    bool operator== (const AnalysisGrid&) const = default;
};

struct TrustedRange
{
    double loHz = 0.0, hiHz = 0.0;
    int32_t loIndex = 0, hiIndex = 0;
    double spanDb = 0.0;
    int32_t levels = 0;
    bool operator== (const TrustedRange&) const = default;
};

enum BandType : int32_t { lowShelf = 0, bell = 1, highShelf = 2, tilt = 3 };

struct PositionBand
{
    int32_t type = bell;
    double hz = 0.0, q = 0.0, gainDb = 0.0, pivot = 0.5;
    bool operator== (const PositionBand&) const = default;
};

struct TonePosition
{
    std::string value;
    std::string label;
    double norm = 0.0;
    double levelDb = 0.0;
    std::vector<double> curveDb;
    std::vector<PositionBand> bands;
    double hz = 0.0;
    double q = 0.0;
    bool operator== (const TonePosition&) const = default;
};

struct ToneBand
{
    int32_t type = bell;
    double hz = 0.0;
    double q = 0.0;
    double rangeDb[2] {};
    double pivot = 0.5;
    double hzAt[2] {};
    double qAt[2] {};
    std::string hzBy;
    bool operator== (const ToneBand&) const = default;
};

struct ToneSection
{
    std::string name;
    int32_t sweep = 0;           // > 0: a swept control; otherwise switched between positions
    std::string placement = "post";
    std::string reference;
    std::map<std::string, std::string> operatingPoint;
    std::string defaultValue;
    AnalysisGrid grid;
    TrustedRange trusted;
    std::vector<TonePosition> positions;
    std::vector<ToneBand> bands;
    bool operator== (const ToneSection&) const = default;
};

struct BlendPosition
{
    std::string value;
    std::string label;
    double norm = 0.0;
    double dryDb = -120.0;
    double wetDb = 0.0;
    bool operator== (const BlendPosition&) const = default;
};

struct BlendSection
{
    std::string name;
    int32_t sweep = 0;
    std::string reference;
    std::string dryEnd;
    std::string law = "linear";
    bool gainsMeasured = false;
    int32_t polarity = 1;
    std::string defaultValue;
    std::map<std::string, std::string> operatingPoint;
    AnalysisGrid grid;
    TrustedRange trusted;
    std::vector<double> dryCurveDb;
    double dryLevelDb = 0.0;
    std::vector<BlendPosition> positions;
    bool operator== (const BlendSection&) const = default;
};

struct ChainStage
{
    enum Kind : int32_t { capture = 0, impulse = 1, equaliser = 2, other = 3 };

    int32_t kind = other;
    std::string kindText;
    std::string slot;
    std::string make, model, type;
    int32_t year = 0;
    std::string serialNumber, designedIn, madeIn, gearUrl;
    std::string toneType, voicing, circuit;
    double inputDb = 0.0, outputDb = 0.0;
    FilterSpec highPass, lowPass;
    CaptureSet captures;                         // capture stages only
    std::vector<ToneSection> sections;           // capture stages only
    std::vector<BlendSection> blends;            // capture stages only
    std::vector<std::string> irFiles;            // impulse stages only
    std::string eqModel;                         // equaliser stages only, as the four below
    std::map<std::string, std::string> eqDefaults;
    std::vector<std::string> hiddenControls;
    bool toneOnly = false;
    bool showCurve = true;
    bool operator== (const ChainStage&) const = default;
};

struct RigManifest
{
    std::string rigId;
    std::string name;
    std::string modeledBy;
    std::string familyId;
    std::string picture;
    std::string url;                             // only ever an "https://" address
    std::vector<ChainStage> chain;
    bool operator== (const RigManifest&) const = default;
};

// Parses `text` as one strict JSON value and fills `out`. `isRig` becomes true only for an
// accepted manifest with a "chain" array; a rejection leaves `out` empty (or, for a missing
// chain, holding only the header strings).
void readManifest (RigManifest& out, std::string_view text, bool& isRig);
} // namespace veldra::device
