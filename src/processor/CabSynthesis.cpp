// Cabinet synthesis for the processor: a choice rendered into its WAV hand-over on the cabinet
// pool, the process-wide cache of rendered cabinet texts, and the request that renders a
// cabinet text once and adopts it while the state still asks for it.
#include "processor/AmpProcessor.h"

#include "processor/FactoryRenders.h"
#include "synth/CabImpulse.h"
#include "synth/CabinetFile.h"
#include "synth/Catalog.h"

#include <cstring>
#include <map>

namespace veldra
{
namespace
{
struct CabTextOrder
{
    bool operator() (const juce::String& a, const juce::String& b) const
    {
        return std::strcmp (a.toRawUTF8(), b.toRawUTF8()) < 0;
    }
};

// The bass factory cabinets as the build rendered them (tools/cabprerender, the same synthesis
// with a fresh pair renderer), by their canonical cabinet text. Read once, shared read-only.
class FactoryRenderTable
{
public:
    static const FactoryRenderTable& get()
    {
        static const FactoryRenderTable table;
        return table;
    }

    // The hand-over of a factory cabinet's full render (its own copy of the WAV image); empty
    // for any other choice.
    AmpProcessor::CabHandover find (const cabir::State& choice) const
    {
        const auto entry = entries.find (cabir::toml::writeState (choice));
        if (entry == entries.end())
            return {};
        return { std::make_shared<juce::MemoryBlock> (*entry->second.wav), entry->second.parts };
    }

private:
    FactoryRenderTable()
    {
        // The file is this build's own output; a table cut short ends the reading, what was
        // read before stays.
        const auto* at = reinterpret_cast<const unsigned char*> (FactoryRenders::factory_renders_bin);
        const auto* end = at + FactoryRenders::factory_renders_binSize;
        auto word = [&] (std::uint32_t& v) {
            if (end - at < 4)
                return false;
            v = static_cast<std::uint32_t> (at[0]) | static_cast<std::uint32_t> (at[1]) << 8
                | static_cast<std::uint32_t> (at[2]) << 16 | static_cast<std::uint32_t> (at[3]) << 24;
            at += 4;
            return true;
        };
        auto bytes = [&] (const unsigned char*& data, std::uint32_t& size) {
            if (! word (size) || static_cast<std::size_t> (end - at) < size)
                return false;
            data = at;
            at += size;
            return true;
        };
        auto floats = [&] (std::vector<float>& v) {
            std::uint32_t count = 0;
            if (! word (count) || static_cast<std::size_t> (end - at) / 4 < count)
                return false;
            v.resize (count);
            if (count > 0)   // an empty vector's data() may be null, which memcpy must not see
                std::memcpy (v.data(), at, 4 * static_cast<std::size_t> (count));
            at += 4 * static_cast<std::size_t> (count);
            return true;
        };
        std::uint32_t count = 0;
        if (end - at < 4 || std::memcmp (at, "QCR1", 4) != 0)
            return;
        at += 4;
        if (! word (count))
            return;
        for (std::uint32_t k = 0; k < count; ++k)
        {
            const unsigned char *text = nullptr, *wav = nullptr;
            std::uint32_t textSize = 0, wavSize = 0;
            auto parts = std::make_shared<AmpProcessor::CabParts>();
            if (! bytes (text, textSize) || ! bytes (wav, wavSize) || ! floats (parts->micA) || ! floats (parts->micB))
                return;
            Entry e;
            e.wav = std::make_shared<const juce::MemoryBlock> (wav, wavSize);
            if (! parts->micA.empty())
                e.parts = std::move (parts);
            entries.emplace (std::string (reinterpret_cast<const char*> (text), textSize), std::move (e));
        }
    }

    struct Entry
    {
        std::shared_ptr<const juce::MemoryBlock> wav;
        std::shared_ptr<const AmpProcessor::CabParts> parts;
    };
    std::map<std::string, Entry> entries;
};

struct DrawnOnceJob final : juce::ThreadPoolJob
{
    DrawnOnceJob (AmpProcessor& p, std::weak_ptr<int> a, cabir::State c, juce::String t)
        : juce::ThreadPoolJob ("cabinet"), processor (p), alive (std::move (a)), choice (std::move (c)), text (std::move (t))
    {
    }

    JobStatus runJob() override
    {
        auto h = AmpProcessor::cabPartsCache (text);
        if (h.wav == nullptr)
        {
            // A failed or stopped synthesis posts nothing; no exception leaves the pool job.
            try
            {
                h = processor.synthCabParts (choice, false, [this] { return shouldExit(); });
            }
            catch (...)
            {
                return jobHasFinished;
            }
            if (h.wav == nullptr || h.wav->isEmpty())
                return jobHasFinished;
            h = AmpProcessor::cabPartsCache (text, &h);
        }
        if (shouldExit())
            return jobHasFinished;
        juce::WeakReference<AmpProcessor> self (&processor);
        juce::MessageManager::callAsync ([self, alive = alive, c = choice, t = text, h] {
            if (alive.lock() == nullptr)
                return;
            if (auto* p = self.get())
                p->deliverDrawnOnce (c, t, h);
        });
        return jobHasFinished;
    }

    AmpProcessor& processor;
    std::weak_ptr<int> alive;
    cabir::State choice;
    juce::String text;
};
} // namespace

AmpProcessor::CabHandover AmpProcessor::synthCabParts (const cabir::State& choice, bool preview,
                                                       const std::function<bool()>& shouldStop)
{
    // A factory cabinet's full render was made when the product was built, the same bytes.
    if (! preview)
        if (auto made = FactoryRenderTable::get().find (choice); made.wav != nullptr)
            return made;
    if (cabJobs.pairRenderer == nullptr)
        cabJobs.pairRenderer = std::make_unique<cabir::synth::PairRenderer>();
    cabir::synth::RenderOptions options;
    options.shouldStop = shouldStop;
    auto impulse = cabir::synth::synthesiseCab (*cabJobs.pairRenderer, choice, preview, options);
    CabHandover h;
    h.wav = std::make_shared<juce::MemoryBlock> (impulse.wav.data(), impulse.wav.size());
    if (! impulse.micA.empty())
    {
        auto parts = std::make_shared<CabParts>();
        parts->micA = std::move (impulse.micA);
        parts->micB = std::move (impulse.micB);
        h.parts = std::move (parts);
    }
    return h;
}

AmpProcessor::CabHandover AmpProcessor::cabPartsCache (const juce::String& text, const CabHandover* store)
{
    struct Entry
    {
        CabHandover handover;
        std::uint64_t lastUse = 0;

        // Only the cache holds it: letting it go frees its memory.
        bool heldHereOnly() const
        {
            return handover.wav.use_count() <= 1 && handover.parts.use_count() <= 1;
        }
        std::size_t bytes() const
        {
            const std::size_t parts = handover.parts != nullptr ? 4 * (handover.parts->micA.size() + handover.parts->micB.size()) : 0;
            return (handover.wav != nullptr ? handover.wav->getSize() : 0) + parts;
        }
    };
    static std::mutex mutex;
    static std::map<juce::String, Entry, CabTextOrder> entries;
    static std::uint64_t clock = 0;
    const std::lock_guard lock (mutex);
    if (store == nullptr)
    {
        const auto found = entries.find (text);
        if (found == entries.end())
            return {};
        found->second.lastUse = ++clock;
        return found->second.handover;
    }

    auto& stored = entries[text];
    stored = { *store, ++clock };
    const CabHandover kept = stored.handover;   // held while the bound is applied: never let go
    for (;;)
    {
        std::size_t count = 0, bytes = 0;
        auto oldest = entries.end();
        for (auto it = entries.begin(); it != entries.end(); ++it)
        {
            if (! it->second.heldHereOnly())
                continue;
            ++count;
            bytes += it->second.bytes();
            if (oldest == entries.end() || it->second.lastUse < oldest->second.lastUse)
                oldest = it;
        }
        if (oldest == entries.end() || (count <= cabCacheEntries && bytes <= cabCacheBytes))
            return kept;
        entries.erase (oldest);
    }
}

void AmpProcessor::releaseCabHandover (CabHandover& handover)
{
    handover.wav.reset();
    handover.parts.reset();
}

void AmpProcessor::requestDrawnOnce (const cabir::State& choice, const juce::String& text)
{
    cabJobs.cabPool.addJob (new DrawnOnceJob (*this, cabJobs.cabSynthAlive, choice, text), true);
}

void AmpProcessor::deliverDrawnOnce (const cabir::State& choice, const juce::String& text, const CabHandover& h)
{
    if (h.wav == nullptr || h.wav->isEmpty())
        return;
    // A render of a state the restore keeps is held until the next restore, so the cache keeps
    // it for the slot that is switched to later.
    if (cabJobs.restoredTexts.contains (text))
        cabJobs.restoredRenders[text] = h;
    // A user impulse that the store holds stays; one the store lacks is replaced by the render
    // of the very text the state still names, so the project is not left without a cabinet.
    const auto user = parameters.state.getProperty ("cab_ir_user").toString();
    if (user.isNotEmpty() && embeddedIrs.find (user) != nullptr)
        return;
    if (parameters.state.getProperty ("cab_ir_from").toString() != text)
        return;
    adoptCabIr (choice, *h.wav, h.parts);
    updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
}

void AmpProcessor::requestRestoredCabinets (const juce::ValueTree& root)
{
    // Only the states the restore keeps, and each cabinet text once: a block can hold any number
    // of other state nodes, and each would otherwise be rendered and kept in the cache.
    juce::StringArray asked;
    cabJobs.restoredRenders.clear();
    for (const auto& node : state::restoredStates (root, workspace.slotCount))
    {
        const auto from = node.getProperty ("cab_ir_from").toString();
        const auto user = node.getProperty ("cab_ir_user").toString();
        if (from.isEmpty() || asked.contains (from) || (user.isNotEmpty() && embeddedIrs.find (user) != nullptr))
            continue;
        asked.add (from);
        const auto parsed = cabir::readState (std::string_view (from.toRawUTF8()));
        if (parsed.ok)
            requestDrawnOnce (parsed.state, from);
    }
    cabJobs.restoredTexts = asked;
}
} // namespace veldra
