// quenmar preset save NAME [--state FILE] [--folder DIR] | preset list [--folder DIR] |
// preset show FILE: presets as the plug-in saves them, from a fresh processor or one restored
// from a saved state block; the list in the order a menu shows it; one file's contents.
#include "Command.h"
#include "InputFile.h"

#include "channels/impulses/FileBytes.h"

#include "processor/AmpProcessor.h"
#include "processor/BoundedXml.h"
#include "processor/ChannelEngine.h"
#include "processor/ChannelPresets.h"
#include "processor/OfflineHost.h"
#include "processor/Product.h"
#include "processor/StateBlock.h"

#include <iostream>

namespace
{
using namespace quen::cli;

juce::File fileArg (const std::string& path) { return juce::File::getCurrentWorkingDirectory().getChildFile (path); }

juce::File presetFolder (const std::optional<std::string>& folder)
{
    if (! folder)
        return veldra::channels::Presets::presetsFolder (veldra::quen::product().id);
    const auto dir = fileArg (*folder);
    if (dir.existsAsFile())
        throw InputError ("'" + *folder + "': not a folder");
    return dir;
}

int save (Args& args)
{
    const auto name = args.next ("NAME");
    const auto state = args.option ("--state");
    const auto folder = args.option ("--folder");
    args.finish();

    juce::MemoryBlock block;
    if (state)
    {
        const auto bytes = readInputFile (*state, largestStateBytes, "state block");
        block.replaceAll (bytes.data(), bytes.size());
    }

    veldra::AmpProcessor p (veldra::quen::product());
    if (state)
    {
        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);   // the posted apply runs
        if (! p.fromHost.stateReceived.load() || p.restoreCount == 0)
        {
            const auto why = veldra::state::readBinaryXml (block.getData(), block.getSize()).refusal;
            throw InputError ("'" + *state + "': not a state this product restores" + (why.isEmpty() ? std::string() : " (" + why.toStdString() + ")"));
        }
        if (const auto notice = veldra::refusedIrsNotice (p); ! notice.empty())
            std::cout << "warning: " << notice << "\n";
    }
    // The channel's cabinet is synthesised on the cabinet pool: wait, as a session would, until
    // the pool is idle and the results its jobs posted have been delivered. The wait ends there
    // whether or not the latest result was applied: a job asked for before the restore finishes
    // unapplied (it belongs to the state the restore replaced), and nothing else will come.
    for (int waited = 0; waited < 30000; waited += 10)
    {
        const bool idle = p.cabJobs.cabPool.getNumJobs() == 0;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        if (idle && p.cabJobs.cabPool.getNumJobs() == 0)
            break;
    }
    for (int i = 0; i < 2; ++i)
        p.timerCallback();   // the channel sync and the engine synchronisation of a session

    auto& engine = dynamic_cast<veldra::channels::Engine&> (*p.engine);
    veldra::channels::Presets presets (p, engine.channels);
    presets.folder = presetFolder (folder);
    const auto target = presets.fileFor (name);
    if (const auto input = inputAt (target.getFullPathName().toStdString()))
        throw InputError ("'" + name + "': not saved (" + target.getFullPathName().toStdString() + " is the state file '" + *input
                          + "' this command reads; not replaced)");
    if (const auto saved = presets.save (name); ! saved)
        throw InputError ("'" + name + "': not saved (" + target.getFullPathName().toStdString() + " " + saved.failure.toStdString() + ")");
    std::cout << target.getFullPathName() << "\n"
              << "preset: " << name << "\n"
              << "signature: " << presets.soundSignature() << "\n";
    return 0;
}

int list (Args& args)
{
    const auto folder = args.option ("--folder");
    args.finish();
    const auto dir = presetFolder (folder);
    // A save makes the folder it is given; a listing of a folder that is not there is a mistyped
    // path, not an empty list.
    if (folder && ! dir.isDirectory())
        throw InputError ("'" + *folder + "': no such folder");
    const auto extension = "." + juce::String (veldra::quen::product().id).toLowerCase();
    for (const auto& name : veldra::channels::Presets::namesIn (dir, extension))
        std::cout << name << "\n";
    return 0;
}

int show (Args& args)
{
    const auto path = args.next ("FILE");
    args.finish();
    const auto file = fileArg (path);
    checkInputFile (path, static_cast<std::uint64_t> (veldra::channels::Presets::largestFileBytes), "preset");
    const auto read = veldra::state::readXmlFile (file);
    if (! read.tree.isValid())
        throw InputError ("'" + path + "': not a preset (" + read.refusal.toStdString() + ")");
    const auto& tree = read.tree;
    const auto& product = veldra::quen::product();
    const auto child = tree.getChildWithName ("quen");
    std::cout << "name: " << child.getProperty ("preset").toString() << "\n"
              << "stamp: " << tree.getProperty ("product").toString() << " (" << tree.getProperty ("chain").toString() << " chain)\n"
              << "channel: " << static_cast<int> (child.getProperty ("active", 0)) << "\n"
              << "cabinet slot: " << static_cast<int> (child.getProperty ("cabinet_slot", 0)) << "\n";
    for (auto c : child)
        if (c.hasType ("channel"))
            std::cout << "snapshot " << static_cast<int> (c.getProperty ("i")) << ": cabinet slot "
                      << static_cast<int> (c.getProperty ("cabinet_slot", 0)) << "\n";
    std::cout << "signature: " << child.getProperty ("presetSound").toString() << "\n";
    // Its embedded impulses as a load stores them: one the cabinet cannot read is refused.
    auto embedded = tree;
    veldra::state::EmbeddedIrStore scratch;
    const auto irs = veldra::state::restoreEmbeddedIrs (scratch, embedded);
    for (const auto& refused : irs.refused)
        std::cout << "refused: " << refused.describe().toStdString() << "\n";
    const bool accepted = tree.hasType ("state") && veldra::state::acceptsChain (tree, product);
    std::cout << (! accepted ? "refused by " : irs.refused.empty() ? "accepted by " : "accepted in part by ") << product.id << "\n";
    return accepted && irs.refused.empty() ? 0 : 2;
}

int preset (Args& args)
{
    const auto verb = args.next ("save, list or show");
    if (verb == "save")
        return save (args);
    if (verb == "list")
        return list (args);
    if (verb == "show")
        return show (args);
    throw UsageError ("preset takes save, list or show, not '" + verb + "'");
}

const Registration registration { "preset", "preset save NAME [--state FILE] [--folder DIR] | preset list [--folder DIR] | preset show FILE", preset };
} // namespace
