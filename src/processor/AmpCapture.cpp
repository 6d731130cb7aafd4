/*
 * Picks the capture file that suits the gain knob, builds it on a pool thread and installs it on
 * the message thread. captureFor only chooses a name; request turns that name into a BuildJob,
 * whose posted callback hands the prepared model to the side owned by the rig player. The
 * generation counter links the steps: a result counts only while its number is still the latest
 * one asked for.
 */
#include "processor/AmpCapture.h"

#include <juce_events/juce_events.h>

#include <cmath>

namespace veldra
{
AmpCapture::AmpCapture()
{
    // The raw pointer is taken before the move, because the player owns the side from then on and
    // `owned` is empty.
    auto owned = std::make_unique<NamSide>();
    side = owned.get();
    player.stageA = std::move (owned);
    player.sideStage[0].store (side);
}

std::string AmpCapture::captureFor (const device::DeviceLibrary::Pack& pack, float knob)
{
    // Returns from the first capture stage that lists files; later stages are not considered.
    for (const auto& stage : pack.manifest.chain)
    {
        if (stage.kind != device::ChainStage::capture || stage.captures.files.empty())
            continue;
        const auto& captures = stage.captures;
        std::string gainName;
        int sweep = 10;
        for (const auto& c : captures.controls)
            if (c.role == device::RigControl::gain)
            {
                gainName = c.name;
                // A control without a positive sweep is read as running from 0 to 10.
                sweep = c.sweep > 0 ? c.sweep : 10;
            }
        if (gainName.empty())
            return captures.files.front().file;
        // Scales the knob to the control's own range: knob 5 on a sweep of 12 looks for a setting
        // of 6.
        const double v = std::clamp (knob / 10.0, 0.0, 1.0) * sweep;
        const device::CaptureFile* best = nullptr;
        double bestDistance = 0.0;
        for (const auto& f : captures.files)
        {
            // A file that does not state this control cannot be compared. If no file does, the
            // first file is returned below.
            auto it = f.settings.find (gainName);
            if (it == f.settings.end())
                continue;
            const double d = std::abs (std::atof (it->second.c_str()) - v);
            if (best == nullptr || d < bestDistance)   // a tie keeps the earlier, lower capture
                best = &f, bestDistance = d;
        }
        return best != nullptr ? best->file : captures.files.front().file;
    }
    return {};
}

namespace
{
struct BuildJob final : juce::ThreadPoolJob
{
    BuildJob (AmpCapture& o, device::DeviceLibrary::Pack p, std::string f, double r, int b, int c, int g,
              std::weak_ptr<int> l, std::function<void()> done)
        : juce::ThreadPoolJob ("capture build"), owner (o), pack (std::move (p)), file (std::move (f)), rate (r), block (b),
          channels (c), generation (g), life (std::move (l)), onInstalled (std::move (done))
    {
    }

    JobStatus runJob() override
    {
        auto bytes = std::make_shared<const std::vector<std::byte>> (pack.read (file));
        if (shouldExit())
            return jobHasFinished;
        // callAsync takes a std::function, whose callable must be copyable, so the prepared model
        // travels in a shared_ptr even if its own pointer can only be moved.
        auto prepared = std::make_shared<kestrune::nam::NamStage::PreparedPtr> (kestrune::nam::NamStage::prepareModel (
            bytes, rate, block, 0.0f, channels, kestrune::nam::NamStage::Warm::Full));
        if (shouldExit())
            return jobHasFinished;
        juce::MessageManager::callAsync ([o = &owner, life = life, prepared, g = generation, name = file, done = onInstalled] {
            // The order matters: `o` may be read only once `life` has been locked.
            if (life.lock() == nullptr || g != o->generation)
                return;   // the processor is gone, or a newer capture was asked for
            if (*prepared == nullptr || ! o->side->stage.install (std::move (*prepared)))
            {
                // Recording the failed generation lets settled() become true although nothing was
                // installed.
                o->error = "capture '" + name + "' could not be loaded";
                o->failed = g;
                return;
            }
            o->side->stage.collectGarbage();
            o->installed = g;
            o->player.postInstall (0, static_cast<std::uint64_t> (g), 0, 0);
            o->player.setWanted (static_cast<std::uint64_t> (g), 0, 0.0f);
            if (done)
                done();
        });
        return jobHasFinished;
    }

    AmpCapture& owner;   // reached on the message thread only while `life` can be locked
    device::DeviceLibrary::Pack pack;
    std::string file;
    double rate;
    int block, channels, generation;
    std::weak_ptr<int> life;
    std::function<void()> onInstalled;
};
} // namespace

void AmpCapture::request (const device::DeviceLibrary::Pack& pack, const std::string& file, juce::ThreadPool& pool,
                          std::weak_ptr<int> life, std::function<void()> onInstalled)
{
    // An unprepared player leaves wantedFile unchanged, so the same file can be asked for again
    // later.
    if (file.empty() || file == wantedFile || ! player.prepared.load())
        return;
    wantedFile = file;
    // Raised before the job copies it: if request 1 finishes after request 2 was made, 1 no longer
    // matches and is dropped.
    ++generation;
    pool.addJob (new BuildJob (*this, pack, file, player.hostRate, player.blockSize, std::max (1, player.channels),
                               generation, std::move (life), std::move (onInstalled)),
                 true);
}
} // namespace veldra
