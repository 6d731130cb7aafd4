#pragma once
// Interim captured-amplifier block and rig player, until the device library and the amplifier
// stage land. It keeps the selection, section and gain-control records the processor's timer
// and engine synchronisation work on, and a load queue whose jobs run on the processor's pool;
// no capture is played. Message thread unless a member says otherwise.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace veldra::interim
{
struct Section
{
    std::string name;
    int knobMax = 0;                      // > 0: continuous 0..knobMax; else labelled positions
    std::vector<std::string> positions;   // labels
};

struct LoadJob
{
    bool valid = false;
    std::string capture;
    int sleepMs = 0;                      // a test may make the load take this long
};

struct Loaded
{
    bool ok = false;
    std::string capture;
};

class RigControls
{
public:
    bool active = false;
    std::vector<Section> baseSections, overrideSections;
    std::string gainControl;              // empty: the device has no gain control
    int gainKnobMax = 10;
    std::vector<double> gainValues;       // captured knob values, ascending
    double blend[2] { 0.5, 1.0 };
    std::atomic<std::uint64_t> processCount { 0 };   // advanced by the audio thread
    std::deque<LoadJob> loadQueue;

    // What the timer applied, for inspection.
    std::map<std::string, std::string> positions;
    std::map<std::string, double> values;
    int modelUpdates = 0, readyChecks = 0;

    void setPosition (const std::string& section, const std::string& label) { positions[section] = label; }
    void setSection (const std::string& section, double value) { values[section] = value; }
    void updateModels() { ++modelUpdates; }
    void applyIfReady() { ++readyChecks; }
    LoadJob takeLoadJob();

    // Pool thread: polls `shouldExit` while it works so a closing plug-in never waits long.
    static Loaded runLoadJob (const LoadJob& job, const std::function<bool()>& shouldExit);
};
} // namespace veldra::interim

namespace veldra::interim
{
struct SectionChoice
{
    std::string name;
    std::vector<std::string> options;
    int current = 0;
};

struct DeviceEntry
{
    std::string name, secondName, alias;
    std::vector<veldra::interim::Section> sections;
    std::vector<SectionChoice> choices;
    std::string gainControl;
    int gainKnobMax = 10;
    std::vector<double> gainValues;
    bool hasCaptures = true;
};

class CapturedBlock
{
public:
    CapturedBlock();
    ~CapturedBlock();

    std::vector<DeviceEntry> entries;
    int selectedIndex = -1;
    std::string selectedName, missingName, loadedAlias;
    veldra::interim::RigControls player;

    bool positionsLocked = false, hasAdjustableSections = false;
    int sel1Index = -1, sel2Index = -1;
    float lastAppliedMeas[6] { -1, -1, -1, -1, -1, -1 };
    bool smooth = true;
    float lastGain = -1.0f;
    bool lastBoost = false;
    std::atomic<float> gainTrim { 1.0f };   // message thread writes, audio thread reads
    double gainValue = 0.0;
    int loadGeneration = 0, fitGeneration = 0;
    int loadsInstalled = 0;
    static inline std::atomic<int> installsEver { 0 };   // every install in the process, for teardown checks
    std::shared_ptr<int> lifeToken = std::make_shared<int> (0);

    void select (int index);
    int findEntry (const std::string& name) const;
    std::vector<SectionChoice> sectionChoices() const;
    void reapplyPositions();
    void syncSelection() {}
    void takeLoaded (const veldra::interim::Loaded& loaded, int generation);

    static std::string choiceId (const std::string& section, int variant)
    {
        return section + "_sel" + std::to_string (variant + 1);
    }
};
} // namespace veldra::interim
