#pragma once
// The two constant catalogues of loudspeaker boxes and microphones a cabinet choice may name,
// with the few facts about each box that the rest of the system needs without reading the
// cabinet table text: its drivers and their size, its horn and front port, and the microphone
// and speaker it comes with. Each is built once, on first use from any thread, and read-only
// afterwards.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "synth/CabinetFile.h"
#include "synth/CabinetState.h"

namespace cabir
{
struct Catalog
{
    struct Point
    {
        float x = 0.0f, y = 0.0f;   // metres on the front baffle from its centre, y up
    };

    struct Box
    {
        std::string id;
        std::int32_t family = 0;     // bass: 0 classic, 1 round, 2 plain, 3 neo, 4 light
        float width = 0.0f, height = 0.0f;
        std::vector<Point> drivers;  // top row first, left before right
        float radius = 0.0f;         // effective cone radius, m
        bool hasHorn = false;
        Point horn;
        bool hasPort = false;        // a port on the front
        Point port;
        std::string defaultMic;
        bool hornOnByDefault = false;
        std::string defaultSpeaker;
    };

    std::vector<Box> boxes;
    std::vector<std::vector<std::string>> boxGroups;
    std::vector<std::string> micIds;
    std::vector<std::string> micLabels;
    std::vector<std::string> closedBoxes;
    std::vector<std::string> openBoxes;
    std::vector<std::string> speakerIds;
    std::vector<std::string> speakerLabels;
    std::vector<std::string> halfBoxes;
    std::vector<std::int32_t> backChoices;
    bool hasCone = false;
    std::string coneId;
    float pairLow = 30.0f, pairHigh = 0.3f;
    std::vector<std::string> roomIds;
    std::vector<std::string> roomLabels;
    float pitRedDb = 0.0f;       // a single dip this deep counts as a fault
    float combTopRedDb = 0.0f;   // a pair's comb this deep from 2 kHz up counts as a fault
    std::string panelLabel;
    const char* helpText = nullptr;
    bool guitar = false;
};

const Catalog& bassCatalog();
const Catalog& guitarCatalog();

// Exact byte comparison of ids: no case folding, no trimming.
bool catalogHasBox (const std::vector<Catalog::Box>& boxes, const State& choice);
// True when the microphone names no model or one of the ids; its on switch plays no part.
bool catalogHasMic (const std::vector<std::string>& micIds, const State::Mic& mic);
// The catalogue a choice's box belongs to, bass asked first; null when neither knows it.
const Catalog* catalogOf (const State& choice);
// The index of an id in a list, -1 when absent.
int indexOf (const std::vector<std::string>& ids, std::string_view id);

// The validating reader: a cabinet text accepted by the cabinet file reader whose box and both
// microphone models are known to one catalogue. Rejected: `ok` false and the default choice;
// `why`, when given, says what refused it.
ReadResult readState (std::string_view text, Refusal* why = nullptr);
} // namespace cabir
