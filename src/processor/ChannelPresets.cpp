#include "processor/ChannelPresets.h"

#include "channels/impulses/FileBytes.h"
#include "processor/AmpProcessor.h"
#include "processor/BoundedXml.h"
#include "processor/ChannelEngine.h"
#include "processor/ParameterLayout.h"
#include "appkit/Paths.h"
#include "processor/StateBlock.h"

#include <algorithm>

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

juce::ValueTree productChild (AmpProcessor& p, const Lineup& lineup)
{
    return p.parameters.state.getChildWithName (juce::String (lineup.productKey));
}
} // namespace

juce::String presetText (const juce::ValueTree& tree)
{
    auto xml = tree.createXml();
    if (xml == nullptr)
        return {};
    juce::XmlElement::TextFormat format;
    format.newLineChars = "\r\n";
    return xml->toString (format);
}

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

juce::File Presets::folderInUse() const
{
    if (folder == juce::File())
        return presetsFolder (filePattern().first);
    folder.createDirectory();
    return folder;
}

juce::String Presets::fileStem (const juce::String& name) const
{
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
    juce::StringArray names;
    for (const auto& f : where.findChildFiles (juce::File::findFiles, false, "*" + extension))
        names.add (f.getFileNameWithoutExtension());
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

juce::ValueTree Presets::signatureTree() const
{
    auto& p = *processor;
    const auto& lineup = *channels->lineup;
    auto copy = p.parameters.copyState();
    setIdValue (copy, "in_trim", 0.0);
    setIdValue (copy, "preamp_smooth", 1.0);
    setIdValue (copy, "preamp_device", 0.0);
    if (p.product->legacyTrimProperty != nullptr)
        copy.removeProperty (p.product->legacyTrimProperty, nullptr);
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
    for (int i = 0; i < n; i += lineup.pairedChannels ? 2 : 1)
    {
        juce::ValueTree snapshot ("channel");
        snapshot.setProperty ("i", i, nullptr);
        if (i == playing)
            channels->saveChannelTree (snapshot);
        else
        {
            juce::ValueTree stored;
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
                    if (stored.hasProperty (knob))
                        snapshot.setProperty (knob, stored.getProperty (knob), nullptr);
                }
                const int played = stored.isValid() ? static_cast<int> (stored.getProperty ("played", i)) : i;
                snapshot.setProperty ("played", channels->recordIndex (played) == i ? played : i, nullptr);
            }
            for (const char* s : switchNames)
                snapshot.setProperty (s, stored.isValid() && static_cast<bool> (stored.getProperty (s, false)), nullptr);
            snapshot.setProperty ("cabinet", stored.getProperty ("cabinet", juce::String()), nullptr);
            if (lineup.fixedCabinets)
            {
                const auto* r = channels->record (i);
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

juce::String Presets::signatureOf (const juce::ValueTree& tree) const
{
    const auto text = presetText (tree);
    std::uint64_t h = 0;
    for (auto c = text.getCharPointer(); ! c.isEmpty();)
        h = h * 101u + static_cast<std::uint64_t> (c.getAndAdvance());
    return juce::String::toHexString (static_cast<juce::int64> (h));
}

juce::String Presets::soundSignature() const { return signatureOf (signatureTree()); }

bool Presets::isChanged() const
{
    const auto child = productChild (*processor, *channels->lineup);
    const auto name = child.getProperty ("preset").toString();
    if (name.isEmpty())
        return false;
    return child.getProperty ("presetSound").toString() != soundSignature();
}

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

bool Presets::refusedName (const juce::String& name, bool replace) const
{
    if (fileStem (name).isEmpty())
        return true;
    const auto file = fileFor (name);
    if (! file.exists())
        return false;
    if (! file_bytes::isRegular (file))
        return true;
    // Saving the current preset under its own name writes its own file, whatever name it was
    // first saved under (loaded by its file name, or renamed).
    if (replace || name == currentName() || file.getSize() > largestFileBytes)
        return false;
    // A file of that name already: refused when it is another preset's ("a/b" and "ab" share one).
    // A file that is no preset this product reads (empty, damaged, crafted) holds nothing to keep:
    // the save replaces it through its temporary file, never parsing it further.
    const auto read = state::readXmlFile (file);
    if (! read.tree.isValid())
        return false;
    const auto& tree = read.tree;
    const auto stored = tree.getChildWithName (juce::String (channels->lineup->productKey)).getProperty ("preset").toString();
    return stored.isNotEmpty() && stored != name;
}

bool Presets::save (const juce::String& name, bool replace)
{
    if (name.isEmpty() || refusedName (name, replace))
        return false;
    auto& p = *processor;
    p.syncEngine();
    p.syncPreampDevice();
    // The file carries the new name and signature; the state takes them only once it is written,
    // so a failed save leaves the current preset as it was.
    auto copy = p.parameters.copyState();
    const juce::Identifier key (juce::String (channels->lineup->productKey));
    auto child = copy.getChildWithName (key);
    if (! child.isValid())
        return false;
    const auto sound = soundSignature();
    child.setProperty ("preset", name, nullptr);
    child.setProperty ("presetSound", sound, nullptr);
    state::embedCabIrs (copy, p.embeddedIrs);
    state::stampProduct (copy, *p.product);
    const auto text = presetText (copy);
    if (text.isEmpty())
        return false;
    const auto file = fileFor (name);
    // Written into the one temporary file (replaceWithText would add a second, longer name).
    juce::TemporaryFile temp (file);
    if (! temp.getFile().appendText (text, false, false, nullptr) || ! temp.overwriteTargetFileWithTemporary())
        return false;
    {
        Workspace::Group group (p.workspace);
        auto live = productChild (p, *channels->lineup);
        live.setProperty ("preset", name, nullptr);
        live.setProperty ("presetSound", sound, nullptr);
    }
    if (! p.workspace.busy)
        p.workspace.savedRevision = p.workspace.revision;
    return true;
}

bool Presets::rename (const juce::String& newName)
{
    auto child = productChild (*processor, *channels->lineup);
    const auto old = child.getProperty ("preset").toString();
    if (newName.isEmpty() || newName == old || ! exists (old) || exists (newName) || refusedName (newName, false))
        return false;
    if (! fileFor (old).moveFileTo (fileFor (newName)))
        return false;
    Workspace::Group group (processor->workspace);
    child.setProperty ("preset", newName, nullptr);
    return true;
}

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
    setCurrentName (name);
    if (! p.workspace.busy)
        p.workspace.savedRevision = p.workspace.revision;
    return true;
}
} // namespace veldra::channels
