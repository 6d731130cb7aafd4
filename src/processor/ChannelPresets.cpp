/*
 * Keeps presets as XML files of the processor's state, one per name in a single folder, and tells
 * whether the sound has moved since the current one was saved or loaded. The current preset's name
 * and a hash of its sound live in the state's product child as "preset" and "presetSound", and the
 * hash is taken over a normalised copy of the state so that it depends on the sound rather than on
 * how the state happens to be stored. Saving writes the file first and marks the live state
 * afterwards, while loading checks the file, fills the active workspace slot and then marks it.
 * Operations that can be refused return a phrase giving the reason, empty on success.
 */
#include "processor/ChannelPresets.h"

#include "appkit/FileWrite.h"
#include "channels/impulses/FileBytes.h"
#include "processor/AmpProcessor.h"
#include "processor/BoundedXml.h"
#include "processor/ChannelEngine.h"
#include "processor/ParameterLayout.h"
#include "appkit/Paths.h"
#include "processor/StateBlock.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace veldra::channels
{
namespace
{
// The parameter's id/value child, appended when the tree has none.
void setIdValue (juce::ValueTree& tree, const juce::String& id, double value)
{
    auto param = tree.getChildWithProperty ("id", id);
    if (! param.isValid())
    {
        param = juce::ValueTree ("PARAM");
        param.setProperty ("id", id, nullptr);
        tree.appendChild (param, nullptr);
    }
    param.setProperty ("value", value, nullptr);
}

// The returned tree is a handle onto the live state, so setting a property on it changes the
// processor's state at once. It is invalid when the child is missing; reads then give empty
// values, so readers need no check, but writers must test it first.
juce::ValueTree productChild (AmpProcessor& p, const Lineup& lineup)
{
    return p.parameters.state.getChildWithName (juce::String (lineup.productKey));
}

// A file name's bytes as text: valid UTF-8 as it is, each byte of anything else as U+FFFD, so a
// name written in another encoding shows its readable part instead of garbling the rest.
juce::String readableName (const std::string& bytes)
{
    std::string out;
    for (size_t at = 0; at < bytes.size();)
    {
        const auto lead = static_cast<unsigned char> (bytes[at]);
        // Bytes 0x80 to 0xc1 and 0xf5 upward get length 0, since no UTF-8 sequence starts with
        // them.
        const size_t length = lead < 0x80 ? 1 : (lead >= 0xc2 && lead < 0xe0) ? 2 : (lead >= 0xe0 && lead < 0xf0) ? 3 : (lead >= 0xf0 && lead < 0xf5) ? 4 : 0;
        bool valid = length > 0 && at + length <= bytes.size();
        // The lead byte gives the top bits and each continuation byte adds six more. For c3 a9,
        // 0xc3 & 0x1f is 3, and (3 << 6) | 0x29 is 0xe9, the letter é.
        std::uint32_t cp = length == 1 ? lead : length == 2 ? (lead & 0x1fu) : length == 3 ? (lead & 0x0fu) : (lead & 0x07u);
        for (size_t k = 1; valid && k < length; ++k)
        {
            const auto c = static_cast<unsigned char> (bytes[at + k]);
            valid = (c & 0xc0) == 0x80;
            cp = (cp << 6) | (c & 0x3fu);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are no UTF-8 either.
        valid = valid && ! (length == 3 && cp < 0x800) && ! (length == 4 && (cp < 0x10000 || cp > 0x10ffff)) && ! (cp >= 0xd800 && cp < 0xe000);
        if (valid)
        {
            out.append (bytes, at, length);
            at += length;
        }
        else
        {
            // Only one byte is skipped, so decoding picks up again at the next character. In the
            // bytes 43 61 66 e9, the last asks for three bytes where one is left, and the result
            // is "Caf" followed by U+FFFD.
            out += "\xef\xbf\xbd";
            ++at;
        }
    }
    return juce::String::fromUTF8 (out.data(), static_cast<int> (out.size()));
}
} // namespace

// This text is both what a preset file holds and what signatureOf hashes. A change to its format,
// line ends included, changes the signatures too, and presets already saved would then show as
// changed. An invalid tree gives an empty string, which save reports as a failure.
juce::String presetText (const juce::ValueTree& tree)
{
    auto xml = tree.createXml();
    if (xml == nullptr)
        return {};
    juce::XmlElement::TextFormat format;
    format.newLineChars = "\r\n";
    return xml->toString (format);
}

// The first part names the product's folder, the second is the file extension: an id of "Abc"
// gives "Abc" and ".abc".
std::pair<juce::String, juce::String> Presets::filePattern() const
{
    const juce::String id (processor->product->id);
    return { id, "." + id.toLowerCase() };
}

juce::File Presets::presetsFolder (const juce::String& productId)
{
    auto f = paths::productFolder (productId.toStdString()).getChildFile ("Presets");
    f.createDirectory();
    return f;
}

// An unset folder means the product's own one. Either way the folder is created when absent, so
// even plain queries such as names() and exists() may create it.
juce::File Presets::folderInUse() const
{
    if (folder == juce::File())
        return presetsFolder (filePattern().first);
    folder.createDirectory();
    return folder;
}

// Turns a preset name into a file name without extension, dropping control characters and those
// not legal in file names. Different names can share a stem, which is why refusedName looks inside
// an existing file. The result may be empty.
juce::String Presets::fileStem (const juce::String& name) const
{
    // The limit counts UTF-8 bytes, not characters, and leaves room for the extension. With a
    // four-byte extension 238 bytes remain, so a name of four-byte characters is cut after 59 of
    // them (236 bytes), never in the middle of one.
    const int most = 255 - 13 - static_cast<int> (filePattern().second.getNumBytesAsUTF8());
    juce::String kept;
    for (auto c = name.getCharPointer(); ! c.isEmpty();)
        if (const auto ch = c.getAndAdvance(); ch >= 0x20 && ch != 0x7f)
            kept += juce::String::charToString (ch);
    const auto legal = juce::File::createLegalFileName (kept);
    int bytes = 0;
    juce::String stem;
    for (auto c = legal.getCharPointer(); ! c.isEmpty();)
    {
        const auto ch = c.getAndAdvance();
        bytes += static_cast<int> (juce::CharPointer_UTF8::getBytesRequiredFor (ch));
        if (bytes > most)
            break;
        stem += juce::String::charToString (ch);
    }
    return stem;
}

juce::File Presets::fileFor (const juce::String& name) const
{
    return folderInUse().getChildFile (fileStem (name) + filePattern().second);
}

juce::StringArray Presets::namesIn (const juce::File& where, const juce::String& extension)
{
    // Only what a load would read: a regular file, or a link that ends at one. A FIFO, a link to a
    // device and a link loop are no presets.
    namespace fs = std::filesystem;
    const std::string suffix = extension.toStdString();
    juce::StringArray names;
    // With the error code passed in, a missing or unreadable folder ends the loop instead of
    // throwing, and the names found so far are returned.
    std::error_code ec;
    for (fs::directory_iterator it (fs::path (where.getFullPathName().toStdString()), ec), end; ! ec && it != end; it.increment (ec))
    {
        const std::string file = it->path().filename().string();
        std::error_code kind;
        // The name must be longer than the extension and match its case. For ".abc", "Lead.abc" is
        // listed as "Lead", while ".abc" alone and "Lead.ABC" are skipped.
        if (file.size() <= suffix.size() || file.compare (file.size() - suffix.size(), suffix.size(), suffix) != 0
            || ! fs::is_regular_file (it->path(), kind))
            continue;
        names.add (readableName (file.substr (0, file.size() - suffix.size())));
    }
    // Natural order without regard to case puts "Take 2" before "Take 10".
    std::sort (names.begin(), names.end(), [] (const juce::String& a, const juce::String& b) { return a.compareNatural (b, false) < 0; });
    return names;
}

juce::StringArray Presets::names() const { return namesIn (folderInUse(), filePattern().second); }

juce::String Presets::currentName() const
{
    return productChild (*processor, *channels->lineup).getProperty ("preset").toString();
}

bool Presets::exists (const juce::String& name) const
{
    return name.isNotEmpty() && fileFor (name).existsAsFile();
}

// Builds the tree that soundSignature hashes. The product child is rebuilt from nothing, with
// defaults filled in, so a channel that has no snapshot yet matches one that stores the same
// defaults. "preset" and "presetSound" are left out of the new child, so naming a preset does not
// alter its own signature. The order in which properties are set reaches the XML text, so
// reordering them would change the signatures of existing presets.
juce::ValueTree Presets::signatureTree() const
{
    auto& p = *processor;
    const auto& lineup = *channels->lineup;
    auto copy = p.parameters.copyState();
    // These three parameters are pinned to fixed values, so moving them does not mark a preset as
    // changed.
    setIdValue (copy, "in_trim", 0.0);
    setIdValue (copy, "preamp_smooth", 1.0);
    setIdValue (copy, "preamp_device", 0.0);
    if (p.product->legacyTrimProperty != nullptr)
        copy.removeProperty (p.product->legacyTrimProperty, nullptr);
    // The selected channel is recorded once, as "active" in the rebuilt child, so its parameter is
    // dropped here.
    const auto channelParam = copy.getChildWithProperty ("id", juce::String (lineup.channelParamId));
    if (channelParam.isValid())
        copy.removeChild (channelParam, nullptr);
    const juce::Identifier key (juce::String (lineup.productKey));
    const auto live = productChild (p, lineup);
    copy.removeChild (copy.getChildWithName (key), nullptr);

    juce::ValueTree child (key);
    const int current = channels->currentChannel();
    child.setProperty ("active", current, nullptr);
    const int playing = channels->recordIndex (current);
    const int n = channels->channelCount();
    // Paired channels share one record at the even index. With four paired channels the loop
    // visits 0 and 2, and when channel 3 is current, playing is 2.
    for (int i = 0; i < n; i += lineup.pairedChannels ? 2 : 1)
    {
        juce::ValueTree snapshot ("channel");
        snapshot.setProperty ("i", i, nullptr);
        // The playing record is taken through saveChannelTree instead of from its stored snapshot,
        // which may lag behind the current settings.
        if (i == playing)
            channels->saveChannelTree (snapshot);
        else
        {
            juce::ValueTree stored;
            // There is no early exit, so the last snapshot with this index wins. With none found,
            // stored stays invalid and the reads below fall back to defaults.
            for (auto c : live)
                if (c.hasType ("channel") && static_cast<int> (c.getProperty ("i", -1)) == i)
                    stored = c;
            for (const auto& id : channels->scopedIds)
                snapshot.setProperty (juce::Identifier (id),
                                      stored.hasProperty (juce::Identifier (id)) ? stored.getProperty (juce::Identifier (id))
                                                                                 : juce::var (static_cast<double> (channels->channelDefault (i, id))),
                                      nullptr);
            if (lineup.pairedChannels)
            {
                for (int k = 1; k <= 5; ++k)
                {
                    const juce::Identifier knob ("knob_" + juce::String (k));
                    // A knob that was not stored is left out, not given a default.
                    if (stored.hasProperty (knob))
                        snapshot.setProperty (knob, stored.getProperty (knob), nullptr);
                }
                const int played = stored.isValid() ? static_cast<int> (stored.getProperty ("played", i)) : i;
                // A stored "played" counts only when it belongs to this pair. With six channels
                // and i = 2, a value of 3 rounds down to 2 and is kept, while 5 rounds to 4 and is
                // replaced by 2.
                snapshot.setProperty ("played", channels->recordIndex (played) == i ? played : i, nullptr);
            }
            for (const char* s : switchNames)
                snapshot.setProperty (s, stored.isValid() && static_cast<bool> (stored.getProperty (s, false)), nullptr);
            snapshot.setProperty ("cabinet", stored.getProperty ("cabinet", juce::String()), nullptr);
            if (lineup.fixedCabinets)
            {
                const auto* r = channels->record (i);
                // A channel that has not stored a slot uses the one its lineup record names, or 0
                // without a record.
                snapshot.setProperty ("cabinet_slot", stored.hasProperty ("cabinet_slot") ? stored.getProperty ("cabinet_slot")
                                                                                          : juce::var (r != nullptr ? r->cabinetSlot : 0),
                                      nullptr);
            }
        }
        child.appendChild (snapshot, nullptr);
    }
    for (int s = 0; s < static_cast<int> (lineup.cabinetSlots.size()); ++s)
        child.setProperty (juce::Identifier (Channels::cabinetSlotId (s)), channels->slotText (s), nullptr);
    copy.appendChild (child, nullptr);
    return copy;
}

// A polynomial hash over the text's code points, wrapping at 64 bits: "ab" gives 97 * 101 + 98 =
// 9895, written as "26a7". It detects change only; equal hashes do not prove equal sounds.
juce::String Presets::signatureOf (const juce::ValueTree& tree) const
{
    const auto text = presetText (tree);
    std::uint64_t h = 0;
    for (auto c = text.getCharPointer(); ! c.isEmpty();)
        h = h * 101u + static_cast<std::uint64_t> (c.getAndAdvance());
    return juce::String::toHexString (static_cast<juce::int64> (h));
}

juce::String Presets::soundSignature() const { return signatureOf (signatureTree()); }

// With no current preset there is nothing to compare against, so the answer is false. Otherwise
// the whole signature tree is built and hashed again on each call, which is a cost to keep in mind
// for frequent callers.
bool Presets::isChanged() const
{
    const auto child = productChild (*processor, *channels->lineup);
    const auto name = child.getProperty ("preset").toString();
    if (name.isEmpty())
        return false;
    return child.getProperty ("presetSound").toString() != soundSignature();
}

// Also takes the present sound as the preset's reference, so isChanged starts from false. Call it
// once the preset's sound is in the state. An empty name clears the signature as well.
void Presets::setCurrentName (const juce::String& name)
{
    auto child = productChild (*processor, *channels->lineup);
    if (! child.isValid())
        return;
    Workspace::Group group (processor->workspace);
    if (child.getProperty ("preset").toString() != name)
        child.setProperty ("preset", name, nullptr);
    const auto sound = name.isNotEmpty() ? soundSignature() : juce::String();
    if (child.getProperty ("presetSound").toString() != sound)
        child.setProperty ("presetSound", sound, nullptr);
}

// Returns why a save under this name must not go ahead, or an empty string when it may. The
// replace flag lifts only the check for another preset's file; a name without a stem and a target
// that is not a regular file stay refused.
juce::String Presets::refusedName (const juce::String& name, bool replace) const
{
    if (fileStem (name).isEmpty())
        return "has no file name";
    const auto file = fileFor (name);
    if (! file.exists())
        return {};
    if (! file_bytes::isRegular (file))
        return "is not a regular file";
    // Saving the current preset under its own name writes its own file, whatever name it was
    // first saved under (loaded by its file name, or renamed).
    if (replace || name == currentName() || file.getSize() > largestFileBytes)
        return {};
    // A file of that name already: refused when it is another preset's ("a/b" and "ab" share one).
    // A file that is no preset this product reads (empty, damaged, crafted) holds nothing to keep:
    // the save replaces it through its temporary file, never parsing it further.
    const auto read = state::readXmlFile (file);
    if (! read.tree.isValid())
        return {};
    // A readable file that carries no preset name does not block the save.
    const auto stored = read.tree.getChildWithName (juce::String (channels->lineup->productKey)).getProperty ("preset").toString();
    return stored.isNotEmpty() && stored != name ? "is another preset's file (\"" + stored + "\")" : juce::String();
}

Presets::Outcome Presets::save (const juce::String& name, bool replace)
{
    if (name.isEmpty())
        return { "has no name" };
    const auto file = fileFor (name);
    if (auto why = refusedName (name, replace); why.isNotEmpty())
        return { why };
    auto& p = *processor;
    p.syncEngine();
    p.syncPreampDevice();
    // The file carries the new name and signature; the state takes them only once it is written,
    // so a failed save leaves the current preset as it was.
    auto copy = p.parameters.copyState();
    const juce::Identifier key (juce::String (channels->lineup->productKey));
    auto child = copy.getChildWithName (key);
    if (! child.isValid())
        return { "holds no channel state" };
    // Taken from the live state, as isChanged does later, and before the impulses and product
    // stamp are added to the copy; a hash that included them would not match.
    const auto sound = soundSignature();
    child.setProperty ("preset", name, nullptr);
    child.setProperty ("presetSound", sound, nullptr);
    state::embedCabIrs (copy, p.embeddedIrs);
    state::stampProduct (copy, *p.product);
    const auto text = presetText (copy);
    if (text.isEmpty())
        return { "could not be made into text" };
    if (const auto made = file.getParentDirectory().createDirectory(); made.failed())
        return { "cannot be written (its folder cannot be made: " + made.getErrorMessage() + ")" };
    if (auto why = kestrune::appkit::writeText (file, text); why.isNotEmpty())
        return { "cannot be written (" + why + ")" };
    {
        // The inner block closes the group before the revision is read below.
        Workspace::Group group (p.workspace);
        auto live = productChild (p, *channels->lineup);
        live.setProperty ("preset", name, nullptr);
        live.setProperty ("presetSound", sound, nullptr);
    }
    if (! p.workspace.busy)
        p.workspace.savedRevision = p.workspace.revision;
    return {};
}

// Changes the file's name and the live "preset" property, leaving the signature alone, so a
// changed preset stays changed. The name inside the file remains the old one, which does no harm
// to loading because load takes the name it was asked for.
Presets::Outcome Presets::rename (const juce::String& newName)
{
    auto child = productChild (*processor, *channels->lineup);
    const auto old = child.getProperty ("preset").toString();
    if (newName.isEmpty() || newName == old)
        return { "is the name it has" };
    if (! exists (old))
        return { "names no saved preset" };
    // On POSIX systems ::rename silently replaces an existing target, so this must come first. It
    // also refuses a new name that maps to the preset's own file, such as "a/b" for "ab".
    if (exists (newName))
        return { "is another preset's file" };
    // Catches what exists() does not: a name with no stem, or a target such as a directory.
    if (auto why = refusedName (newName, false); why.isNotEmpty())
        return { why };
    // Within one folder: the file is renamed in place, never copied.
    if (::rename (fileFor (old).getFullPathName().toRawUTF8(), fileFor (newName).getFullPathName().toRawUTF8()) != 0)
        return { "cannot be renamed (" + juce::String (std::strerror (errno)) + ")" };
    Workspace::Group group (processor->workspace);
    child.setProperty ("preset", newName, nullptr);
    return {};
}

// Builds a starting state from a copy of the current one: parameters go to their factory defaults
// except the input trim, which the player keeps. Removing the product child drops the channel
// snapshots and the preset name from the tree.
void Presets::init()
{
    auto& p = *processor;
    p.syncEngine();
    p.syncPreampDevice();
    auto copy = p.parameters.copyState();
    copy.removeProperty ("preamp_device_dev", nullptr);
    for (int n = 1; n <= 6; ++n)
        copy.removeProperty ("preamp_meas" + juce::String (n) + "_pos", nullptr);
    for (const char* id : { "cab_ir_user", "cab_ir_name", "cab_ir_from" })
        copy.removeProperty (id, nullptr);
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            if (ranged->getParameterID() != "in_trim")
                setIdValue (copy, ranged->getParameterID(),
                            ranged->convertFrom0to1 (factoryDefault (*ranged, p.defaultDeviceIndex)));
    copy.removeChild (copy.getChildWithName (juce::String (channels->lineup->productKey)), nullptr);
    p.restoreCabIr (copy);
    if (! p.workspace.busy)
        p.workspace.loadSlot (p.workspace.active, copy, "Init");
    if (! p.workspace.busy)
        p.workspace.savedRevision = p.workspace.revision;
}
// Gives an invalid tree for an empty name or a file that is refused. Size and kind are checked
// before the XML is parsed; then the root type must match the processor's state and the chain must
// be accepted for this product.
juce::ValueTree Presets::read (const juce::String& name) const
{
    const auto file = fileFor (name);
    if (name.isEmpty() || file_bytes::refusal (file, largestFileBytes).isNotEmpty())
        return {};
    auto tree = state::readXmlFile (file).tree;
    if (! tree.hasType (processor->parameters.state.getType()) || ! state::acceptsChain (tree, *processor->product))
        return {};
    return tree;
}

bool Presets::load (const juce::String& name)
{
    // Reading comes before the processor is touched, so a refused file leaves the current sound as
    // it was.
    auto tree = read (name);
    if (! tree.isValid())
        return false;
    auto& p = *processor;
    p.readRestoredTree (tree);
    p.restoreCabIr (tree);
    // The loaded sound plays at the input trim and drive smoothing the player has set now.
    if (auto* trim = p.parameters.getParameter ("in_trim"))
        setIdValue (tree, "in_trim", trim->convertFrom0to1 (trim->getValue()));
    if (auto* smooth = p.parameters.getParameter ("preamp_smooth"))
        setIdValue (tree, "preamp_smooth", smooth->getValue());
    if (! p.workspace.busy)
    {
        p.workspace.commitLabelledStep();
        p.workspace.loadSlot (p.workspace.active, tree, "Load " + name);
    }
    // Must follow loadSlot, because the signature is computed from the live state; earlier it
    // would describe the previous sound.
    setCurrentName (name);
    if (! p.workspace.busy)
        p.workspace.savedRevision = p.workspace.revision;
    return true;
}
} // namespace veldra::channels
