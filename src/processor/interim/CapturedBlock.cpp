/*
 * Copies the chosen device entry into the player's fields and decides which finished loads count.
 * runLoadJob works on a pool thread, and takeLoaded accepts a result only when the generation
 * passed with it is still the current one. No capture is read here: a job waits out its time and
 * hands back its capture name.
 */
#include "processor/interim/CapturedBlock.h"

#include <chrono>
#include <thread>

namespace veldra::interim
{
LoadJob RigControls::takeLoadJob()
{
    if (loadQueue.empty())
        return {};
    auto job = loadQueue.front();
    loadQueue.pop_front();
    job.valid = true;
    return job;
}

Loaded RigControls::runLoadJob (const LoadJob& job, const std::function<bool()>& shouldExit)
{
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + std::chrono::milliseconds (job.sleepMs);
    while (clock::now() < until)
    {
        // A job told to stop returns ok as false, which takeLoaded ignores. With sleepMs at 0 the
        // loop is skipped and shouldExit is not asked.
        if (shouldExit && shouldExit())
            return {};
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return { true, job.capture };
}
} // namespace veldra::interim

namespace veldra::interim
{
CapturedBlock::CapturedBlock() = default;

// The token goes first, so a job finishing now finds the block gone.
CapturedBlock::~CapturedBlock() { lifeToken.reset(); }

void CapturedBlock::select (int index)
{
    selectedIndex = index;
    if (! missingName.empty())
    {
        selectedName.clear();
        player.active = false;
        player.baseSections.clear();
        player.overrideSections.clear();
        player.gainControl.clear();
        hasAdjustableSections = false;
        return;
    }
    if (entries.empty())
        return;
    // An index out of range falls back to the first entry: select (7) on three entries loads entry
    // 0.
    const auto& entry = entries[index >= 0 && index < static_cast<int> (entries.size()) ? index : 0];
    selectedName = entry.name.empty() ? entry.secondName : entry.name;
    loadedAlias = entry.alias;
    player.active = entry.hasCaptures;
    player.baseSections = entry.sections;
    player.overrideSections.clear();
    player.gainControl = entry.gainControl;
    player.gainKnobMax = entry.gainKnobMax;
    player.gainValues = entry.gainValues;
    hasAdjustableSections = ! entry.sections.empty();
    lastGain = -1.0f;
    sel1Index = sel2Index = -1;
    for (auto& m : lastAppliedMeas)
        m = -1.0f;
    ++fitGeneration;
    // A load begun at generation 3 is refused once this makes it 4.
    ++loadGeneration;
}

int CapturedBlock::findEntry (const std::string& name) const
{
    // Names are tried on all entries before aliases, so an alias never hides an entry shown under
    // the same name; among duplicates the first wins.
    for (size_t i = 0; i < entries.size(); ++i)
        if ((entries[i].name.empty() ? entries[i].secondName : entries[i].name) == name)
            return static_cast<int> (i);
    for (size_t i = 0; i < entries.size(); ++i)
        if (! entries[i].alias.empty() && entries[i].alias == name)
            return static_cast<int> (i);
    return -1;
}

std::vector<SectionChoice> CapturedBlock::sectionChoices() const
{
    if (! player.active || selectedIndex < 0 || selectedIndex >= static_cast<int> (entries.size()))
        return {};
    std::vector<SectionChoice> out;
    // A single option leaves nothing to choose.
    for (const auto& c : entries[static_cast<size_t> (selectedIndex)].choices)
        if (c.options.size() >= 2)
            out.push_back (c);
    return out;
}

void CapturedBlock::reapplyPositions()
{
    // Sections without labels have no first position to set and are skipped.
    for (const auto& s : player.baseSections)
        if (! s.positions.empty())
            player.setPosition (s.name, s.positions.front());
}

void CapturedBlock::takeLoaded (const veldra::interim::Loaded& loaded, int generation)
{
    if (loaded.ok && generation == loadGeneration)
    {
        ++loadsInstalled;
        ++installsEver;
    }
}
} // namespace veldra::interim
