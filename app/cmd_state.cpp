// quenmar state show FILE | state check FILE: a saved host state block, as indented XML, or what
// this product would accept and restore from it.
#include "Command.h"
#include "InputFile.h"

#include "processor/BoundedXml.h"
#include "processor/Product.h"
#include "processor/SharedConstants.h"
#include "processor/StateBlock.h"

#include <iostream>

namespace
{
// The returned block holds its own copy of the bytes, since the buffer they were read into ends
// with this function.
juce::MemoryBlock readBlock (const std::string& path)
{
    const auto bytes = quen::cli::readInputFile (path, quen::cli::largestStateBytes, "state block");
    return { bytes.data(), bytes.size() };
}

// Returns only valid trees: a failed read becomes an InputError carrying the path and the reader's
// reason, so callers need no check of their own.
juce::ValueTree treeOf (const juce::MemoryBlock& block, const std::string& path)
{
    auto read = veldra::state::readBinaryXml (block.getData(), block.getSize());
    if (! read.tree.isValid())
        throw quen::cli::InputError ("'" + path + "': not a state block (" + read.refusal.toStdString() + ")");
    return read.tree;
}

// Edits only the tree in memory; the file stays as it is.
int show (const std::string& path)
{
    const auto block = readBlock (path);
    // Binary values (embedded impulse responses) are shown by size instead of as base64 text.
    auto tree = treeOf (block, path);
    // A std::function because the lambda has to call itself. Passing the node by value still
    // changes the original, as a ValueTree is a handle to shared data.
    std::function<void (juce::ValueTree)> shorten = [&] (juce::ValueTree node)
    {
        // The pointer is null for a missing or non-binary "data" property, so text values stay
        // untouched. A 2048-byte value becomes "2048 bytes"; the size is read before setProperty
        // replaces the value it points to.
        if (const auto* data = node.getProperty ("data").getBinaryData())
            node.setProperty ("data", juce::String (data->getSize()) + " bytes", nullptr);
        for (auto child : node)
            shorten (child);
    };
    shorten (tree);
    std::cout << tree.toXmlString().toStdString();
    return 0;
}

// Returns 0 when the whole block would be taken and 2 when it is refused entirely or in part. A
// file that cannot be read as a state block throws instead.
int check (const std::string& path)
{
    const auto& product = veldra::quen::product();
    const auto block = readBlock (path);
    // Called only for its exception: an unreadable block is reported with its reason here, before
    // decodeBlock judges whether the contents have a usable shape.
    treeOf (block, path);
    auto root = veldra::state::decodeBlock (block.getData(), static_cast<int> (block.getSize()));
    if (! root.isValid())
    {
        std::cout << "refused: neither a Workspace with a live state nor a bare parameter state\n";
        return 2;
    }
    if (! veldra::state::acceptsChain (root, product))
    {
        // A missing stamp reads as an empty string and is shown as "(unstamped)".
        const auto chain = root["chain"].toString();
        std::cout << "refused: stamped for the " << (chain.isEmpty() ? "(unstamped)" : chain).toStdString()
                  << " chain; " << product.id << " accepts only blocks stamped \"" << (product.isBass() ? "bass" : "not bass")
                  << "\"\n";
        return 2;
    }

    // The embedded impulses as a restore stores them: one the cabinet cannot read is refused,
    // and the block is then taken only in part.
    veldra::state::EmbeddedIrStore scratch;
    // The store is local and goes away on return; the counts and refusals kept in irs feed the
    // verdict here and the closing lines.
    const auto irs = veldra::state::restoreEmbeddedIrs (scratch, root);
    if (irs.refused.empty())
        std::cout << "accepted by " << product.id << "\n";
    else
        std::cout << "accepted in part by " << product.id << ": " << irs.refused.size() << " embedded impulse response"
                  << (irs.refused.size() == 1 ? " is" : "s are") << " refused\n";
    std::cout << "root: " << root.getType().toString().toStdString() << "\n";
    if (root["product"].toString().isNotEmpty())
        std::cout << "product stamp: " << root["product"].toString().toStdString() << "\n";
    // An absent or unknown channel id is reported as "unchanged".
    const auto input = root["input"].toString();
    std::cout << "input channel: "
              << (veldra::shared::inputChannelIds.contains (input) ? input.toStdString() : std::string ("unchanged")) << "\n";

    // Counts only direct PARAM children and adds the device and cabinet names when they are set.
    // An invalid tree, such as a missing Live child gives, has no children or properties and reads
    // as "0 parameters".
    auto describeState = [] (const juce::ValueTree& state)
    {
        int params = 0;
        for (const auto& c : state)
            params += c.hasType ("PARAM");
        std::string text = std::to_string (params) + " parameters";
        if (auto dev = state["preamp_device_dev"].toString(); dev.isNotEmpty())
            text += ", device '" + dev.toStdString() + "'";
        if (auto ir = state["cab_ir_name"].toString(); ir.isNotEmpty())
            text += ", cabinet IR '" + ir.toStdString() + "'";
        return text;
    };

    // A bare state is itself the parameter tree, so it has no Live or Snaps children to look up.
    if (root.hasType ("state"))
        std::cout << "bare parameter state: " << describeState (root) << "; every slot emptied, slot 0 active\n";
    else
    {
        const int count = root.getProperty ("count", 4);
        int active = root.getProperty ("active", 0);
        // Only slots 0 to 3 exist, so a stored value such as 7 falls back to slot 0. The slot list
        // below compares against this corrected number.
        if (active < 0 || active >= 4)
            active = 0;
        std::cout << "schema " << static_cast<int> (root.getProperty ("schema", 0)) << ", " << count << " slots in the block, slot "
                  << active << " active\n";
        std::cout << "live: " << describeState (root.getChildWithName ("Live").getChild (0)) << "\n";
        for (const auto& snap : root.getChildWithName ("Snaps"))
        {
            const int i = snap.getProperty ("i", -1);
            // Skips snaps with a missing or out-of-range index, empty ones and the active slot.
            // With slot 1 active and all four filled, slots 0, 2 and 3 are listed.
            if (i >= 0 && i < 4 && i != active && snap.getNumChildren() > 0)
                std::cout << "slot " << i << ": " << describeState (snap.getChild (0)) << "\n";
        }
    }
    std::cout << "embedded impulse responses: " << irs.stored
              << (irs.dropped > 0 ? " (" + std::to_string (irs.dropped) + " empty or oversized, dropped)" : "")
              << (irs.refused.empty() ? "" : ", " + std::to_string (irs.refused.size()) + " refused") << "\n";
    for (const auto& refused : irs.refused)
        std::cout << "refused: " << refused.describe().toStdString() << "\n";
    // Dropped impulses are reported but do not change the result; only refused ones do.
    return irs.refused.empty() ? 0 : 2;
}

// Constructed during static initialisation, like the other commands' registrations. Both words are
// taken and finish() is called before the verb is compared, so an unknown verb without a file is
// not reported as an unknown verb.
const quen::cli::Registration registration {
    "state", "state show FILE | state check FILE",
    [] (quen::cli::Args& args)
    {
        const auto verb = args.next ("show or check");
        const auto path = args.next ("FILE");
        args.finish();
        if (verb == "show")
            return show (path);
        if (verb == "check")
            return check (path);
        throw quen::cli::UsageError ("unknown state command '" + verb + "'");
    }
};
} // namespace
