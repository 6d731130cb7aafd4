/*
 * Switches an amplifier between the channels of a lineup by storing and recalling parameters,
 * device and cabinet in the processor's state tree. Channels reads and writes the data of one
 * channel, while Engine decides when to switch by comparing the channel parameter, the "active"
 * property of the state and the index it last saw. A switch saves the outgoing channel's values to
 * its subtree, sets "active", then loads the incoming subtree, with defaults for whatever it
 * lacks. Saving and loading both walk the list of scoped ids, so the Engine constructor fills that
 * list before it touches the state.
 */
#include "processor/ChannelEngine.h"
#include "channels/impulses/FileBytes.h"

#include "channels/impulses/IrFileList.h"
#include "processor/AmpProcessor.h"
#include "channels/impulses/CabIrLibrary.h"
#include "processor/CabinetText.h"
#include "processor/ParameterLayout.h"
#include "processor/QuenLineup.h"
#include "processor/SharedConstants.h"
#include "synth/CabinetFile.h"
#include "synth/FactoryCabinets.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace veldra::channels
{
namespace
{
juce::RangedAudioParameter* findParameter (AmpProcessor& p, const juce::String& id)
{
    return p.parameters.getParameter (id);
}

// Rounded to the nearest integer with ties to even.
int roundEven (float v) { return static_cast<int> (std::nearbyint (v)); }

// The tolerance grows with the larger value: near 1000 a gap of about 0.00012 still counts as
// equal, near 0.5 only about 0.00000006. The tiny absolute limit covers pairs around zero, where a
// relative limit would shrink to nothing.
bool nearlyEqual (float a, float b)
{
    // Infinity minus infinity is NaN, so the difference test below cannot handle it. Here equal
    // infinities match, and NaN matches nothing, not even itself.
    if (! std::isfinite (a) || ! std::isfinite (b))
        return ! (a != b);
    const float d = std::abs (a - b);
    return d <= 1.1754944e-38f || d <= std::max (std::abs (a), std::abs (b)) * 1.1920929e-7f;
}

// The factory lists of both kinds, built once on first use; the map of their handles is shared
// by every engine and editor of the process.
std::pair<const std::vector<cabir::FactoryCabinet>*, int> findFactoryCabinet (const std::string& id)
{
    static std::mutex mutex;
    static std::map<int, const std::vector<cabir::FactoryCabinet>*> lists;
    for (int kind : { 1, 2 })
    {
        const auto& ids = cabir::factoryCabinetIds (kind);
        const auto at = std::find_if (ids.begin(), ids.end(), [&] (const char* s) { return id == s; });
        if (at == ids.end())
            continue;
        const std::vector<cabir::FactoryCabinet>* list = nullptr;
        {
            // The lock covers the map lookup and the first fill, so that two threads cannot insert
            // at once. A filled slot is not replaced, so later calls get the same pointer.
            std::lock_guard lock (mutex);
            auto& slot = lists[kind];
            if (slot == nullptr)
                slot = &cabir::factoryCabinets (kind);
            list = slot;
        }
        // The position in the id list serves as the position in the cabinet list, so both must
        // keep the same order. A list shorter than its ids gives -1 instead of an index past its
        // end.
        const int index = static_cast<int> (at - ids.begin());
        return { list, index < static_cast<int> (list->size()) ? index : -1 };
    }
    // An unknown id gives a null list, so callers must test the index before they use the list.
    return { nullptr, -1 };
}
} // namespace

// Takes the value in the parameter's own units, such as 7000 for cab_lpf_hz, and converts it to
// the 0 to 1 form for the host. An id without a parameter is ignored, which lets one id list serve
// products with different parameters.
void setParameter (AmpProcessor& processor, const juce::String& id, float value)
{
    auto* p = findParameter (processor, id);
    if (p == nullptr)
        return;
    const float target = p->convertTo0to1 (value);
    // The comparison comes after the conversion, so a value that the range limits or snaps to the
    // present setting sends no notification.
    if (nearlyEqual (target, p->getValue()))
        return;
    p->setValueNotifyingHost (target);
}

// ------------------------------------------------------------------------------------ Channels

Channels::Channels (AmpProcessor& p, const Lineup& l)
    : processor (&p), lineup (&l), devices (DeviceControls::fromLibrary (p.deviceLibrary))
{
}

// A missing node or property counts as channel 0, and a stored index outside the lineup is pulled
// in: with 3 channels, 7 becomes 2. For an empty lineup the max keeps the upper bound at 0, since
// clamp needs ordered bounds.
int Channels::currentChannel (AmpProcessor& processor, const Lineup& lineup)
{
    const int n = static_cast<int> (lineup.channels.size());
    const auto child = processor.parameters.state.getChildWithName (juce::String (lineup.productKey));
    const int active = child.isValid() ? static_cast<int> (child.getProperty ("active", 0)) : 0;
    return std::clamp (active, 0, std::max (0, n - 1));
}

// Reads without creating the node, unlike channelState(). An absent value comes back as a void
// var, which cabinetSlot() uses to tell "not stored" from a stored 0.
juce::var Channels::channelProperty (AmpProcessor& processor, const juce::String& child, const juce::String& property)
{
    const auto node = processor.parameters.state.getChildWithName (child);
    return node.isValid() ? node.getProperty (juce::Identifier (property)) : juce::var();
}

bool Channels::switchValue (AmpProcessor& processor, const juce::String& productKey, int index)
{
    if (index < 0 || index > 3)
        return false;
    return static_cast<bool> (channelProperty (processor, productKey, switchNames[index]));
}

int Channels::clampChannel (int channel) const
{
    return std::clamp (channel, 0, std::max (0, channelCount() - 1));
}

// In a paired lineup two neighbouring channels share one stored subtree, kept under the even
// index: 0 and 1 give 0, 2 and 3 give 2.
int Channels::recordIndex (int channel) const
{
    const int c = clampChannel (channel);
    return lineup->pairedChannels ? c / 2 * 2 : c;
}

// With pairRounded the even entry answers for both channels of a pair, otherwise the channel's own
// entry does. The index is clamped, so only an empty lineup gives null.
const Lineup::Channel* Channels::record (int channel, bool pairRounded) const
{
    if (lineup->channels.empty())
        return nullptr;
    return &lineup->channels[static_cast<size_t> (pairRounded ? recordIndex (channel) : clampChannel (channel))];
}

float Channels::plainValue (const juce::String& id) const
{
    if (auto* p = findParameter (*processor, id))
        return p->convertFrom0to1 (p->getValue());
    return 0.0f;
}

// Creates the node on first use, with the default channel as "active". Its presence is what the
// Engine constructor and syncChannel() test to see whether the state has been adopted, so code
// that only wants to look must use channelProperty().
juce::ValueTree Channels::channelState()
{
    auto& state = processor->parameters.state;
    const juce::Identifier key (juce::String (lineup->productKey));
    auto child = state.getChildWithName (key);
    if (! child.isValid())
    {
        child = juce::ValueTree (key);
        child.setProperty ("active", clampChannel (lineup->defaultChannel), nullptr);
        state.appendChild (child, nullptr);
    }
    return child;
}

// Finds the subtree whose "i" equals the index, or appends a new one. A ValueTree refers to shared
// data, so writes to the result land in the state. A new subtree holds nothing but "i", and
// loadChannelTree() then fills in the channel's defaults. An invalid parent gives an invalid tree,
// which saving ignores and loading treats as empty.
juce::ValueTree Channels::channelTree (juce::ValueTree parent, int index)
{
    for (auto child : parent)
        if (child.hasType ("channel") && static_cast<int> (child.getProperty ("i", -1)) == index)
            return child;
    if (! parent.isValid())
        return {};
    juce::ValueTree tree ("channel");
    tree.setProperty ("i", index, nullptr);
    parent.appendChild (tree, nullptr);
    return tree;
}

// Stores the live values, so it has to run before "active" or any parameter moves on to the next
// channel.
void Channels::saveChannelTree (juce::ValueTree tree)
{
    if (! tree.isValid())
        return;
    for (const auto& id : scopedIds)
        tree.setProperty (juce::Identifier (id), static_cast<double> (findParameter (*processor, id) != nullptr ? plainValue (id) : 0.0f), nullptr);
    // Both channels of a pair write to the same subtree but may map their knobs to different
    // parameters. The knobs are therefore stored by position too, along with the channel that was
    // playing, for loadChannelTree() to translate.
    if (lineup->pairedChannels)
    {
        const auto values = knobValues();
        for (int k = 0; k < 5; ++k)
        {
            const juce::Identifier name ("knob_" + juce::String (k + 1));
            // A position without a parameter loses its old entry, or a value from an earlier save
            // would be recalled with this one.
            if (values[static_cast<size_t> (k)])
                tree.setProperty (name, static_cast<double> (*values[static_cast<size_t> (k)]), nullptr);
            else
                tree.removeProperty (name, nullptr);
        }
        tree.setProperty ("played", currentChannel(), nullptr);
    }
    for (int s = 0; s < 4; ++s)
        tree.setProperty (switchNames[s], switchValue (*processor, lineup->productKey, s), nullptr);
    tree.setProperty ("cabinet", processor->parameters.state.getProperty ("cab_ir_name").toString(), nullptr);
    if (lineup->fixedCabinets)
        tree.setProperty ("cabinet_slot", cabinetSlot(), nullptr);
}

// Each scoped id gets its stored value or, where the subtree has none, the channel's default, so
// nothing is carried over by accident from the channel played before.
void Channels::loadChannelTree (int channel, const juce::ValueTree& tree)
{
    for (const auto& id : scopedIds)
    {
        const juce::Identifier name (id);
        if (tree.isValid() && tree.hasProperty (name))
            setParameter (*processor, id, static_cast<float> (static_cast<double> (tree.getProperty (name))));
        else
            setParameter (*processor, id, channelDefault (channel, id));
    }
    // The values stored by id fit the channel that saved them. If the other channel of the pair is
    // loaded, they are applied again by position: knob_1 saved on channel 0 goes to whatever
    // parameter is the first knob of channel 1.
    if (tree.isValid() && tree.hasProperty ("played") && static_cast<int> (tree.getProperty ("played")) != channel)
    {
        KnobValues values;
        for (int k = 0; k < 5; ++k)
        {
            const juce::Identifier name ("knob_" + juce::String (k + 1));
            if (tree.hasProperty (name))
                values[static_cast<size_t> (k)] = static_cast<float> (static_cast<double> (tree.getProperty (name)));
        }
        applyKnobValues (channel, values);
    }
    // Has to follow the stored parameters, because the sections named by the lineup belong to the
    // channel and override a saved selection.
    applySections (channel);
    for (int s = 0; s < 4; ++s)
        setSwitch (s, tree.isValid() && static_cast<bool> (tree.getProperty (switchNames[s], false)));
    if (lineup->fixedCabinets)
    {
        const auto* r = record (channel);
        const int slot = tree.isValid() && tree.hasProperty ("cabinet_slot") ? static_cast<int> (tree.getProperty ("cabinet_slot"))
                                                                              : (r != nullptr ? r->cabinetSlot : 0);
        // The slot is written before the text is asked for, because cabinetSlot() reads it back
        // from the state and clamps it.
        channelState().setProperty ("cabinet_slot", slot, nullptr);
        setCabText (slotText (cabinetSlot()));
        return;
    }
    // Files are matched by name without extension and the first match wins. Factory files are
    // listed ahead of the user's, so a factory file hides a user file of the same name here.
    const auto name = tree.isValid() ? tree.getProperty ("cabinet").toString() : juce::String();
    int wanted = -1;
    for (int i = 0; i < irFiles.size() && wanted < 0; ++i)
        if (irFiles.getReference (i).getFileNameWithoutExtension() == name)
            wanted = i;
    if (wanted < 0)
        wanted = fallbackEntry();
    // The impulse already playing is not loaded a second time.
    if (wanted >= 0 && wanted != userIrIndex())
        loadEntry (wanted);
}

void Channels::setSwitch (int index, bool on)
{
    if (index < 0 || index > 3 || switchValue (*processor, lineup->productKey, index) == on)
        return;
    channelState().setProperty (switchNames[index], on, nullptr);
}

void Channels::setChannelProperty (const juce::String& property, const juce::var& value)
{
    auto child = channelState();
    if (child.getProperty (juce::Identifier (property)) != value)
        child.setProperty (juce::Identifier (property), value, nullptr);
}

// Gives a state without a channel node its first one and returns true only in that case. The
// result becomes the fresh flag of applyDefaults().
bool Channels::adoptChannelState()
{
    if (processor->parameters.state.getChildWithName (juce::String (lineup->productKey)).isValid())
        return false;
    const int d = clampChannel (lineup->defaultChannel);
    int chosen = d;
    auto* device = findParameter (*processor, "preamp_device");
    const int n = channelCount();
    // The device hints at the channel only if its parameter has left the factory default. At the
    // default, the lineup's default channel is kept.
    if (n > 0 && ! processor->deviceLibrary.empty() && device != nullptr
        && ! nearlyEqual (device->getValue(), factoryDefault (*device, processor->defaultDeviceIndex)))
    {
        const int current = roundEven (device->convertFrom0to1 (device->getValue()));
        // The search starts at the default channel and wraps round, so the default wins when
        // several channels use the same device. With 4 channels and default 2 the order is 2, 3,
        // 0, 1.
        for (int k = 0; k < n; ++k)
            if (deviceEntry ((d + k) % n) == current)
            {
                chosen = (d + k) % n;
                break;
            }
    }
    channelState().setProperty ("active", chosen, nullptr);
    restoreChannel();
    return true;
}

// Brings device, sections and cabinet into line with the active channel. Unlike loadChannelTree()
// it does not read the channel's subtree, so it suits a state whose parameters are already in
// place.
void Channels::restoreChannel()
{
    const int c = currentChannel();
    const int entry = deviceEntry (c);
    if (! processor->deviceLibrary.empty() && entry >= 0)
        if (auto* device = findParameter (*processor, "preamp_device"))
            if (roundEven (device->convertFrom0to1 (device->getValue())) != entry)
            {
                setParameter (*processor, "preamp_device", static_cast<float> (entry));
                applyDevice (false);
            }
    applySections (c);
    if (lineup->fixedCabinets)
    {
        // A user impulse whose choice reports something missing stays as it is. Going on would
        // request the slot's cabinet in its place.
        if (processor->parameters.state.getProperty ("cab_ir_user").toString().isNotEmpty()
            && processor->cabIrChoice().missing.isNotEmpty())
            return;
        const auto wanted = slotText (cabinetSlot());
        if (cabText() != wanted)
            setCabText (wanted);
        return;
    }
    const int u = userIrIndex();
    if (u < 0)
    {
        if (userIrName().isNotEmpty())
            return;   // the state's file is not listed: it keeps playing from the state
        const int f = fallbackEntry();
        if (f >= 0)
            loadEntry (f);
        return;
    }
    // userIrIndex() tries names first, so a differing name means that the file was found by its
    // content. The file was renamed, and updating the name and path is enough without loading it
    // again.
    if (irFiles.getReference (u).getFileNameWithoutExtension() != userIrName())
        setUserIrName (irFiles.getReference (u));
    else if (userIrChanged())
    {
        // Same name but different content: the file is loaded again and the key now in the state
        // is cached. After a failed load the cached key is empty, which userIrChanged() reads as
        // unchanged, so the load is not repeated on each restore.
        const bool loaded = loadEntry (u);
        keyCache.resize (static_cast<size_t> (irFiles.size()));
        keyCache[static_cast<size_t> (u)] = loaded ? processor->parameters.state.getProperty ("cab_ir_user").toString() : juce::String();
    }
}

// Only the first factoryCount entries are compared with the lineup's default cabinet, so a user
// file cannot take its place by name. Without a match the first file of the whole list is used,
// and -1 means that the list is empty.
int Channels::fallbackEntry() const
{
    if (irFiles.isEmpty())
        return -1;
    for (int i = 0; i < std::min (factoryCount, irFiles.size()); ++i)
        if (trimIrName (irFiles.getReference (i)).equalsIgnoreCase (juce::String (lineup->defaultCabinet)))
            return i;
    return 0;
}

bool Channels::loadEntry (int index)
{
    return index >= 0 && index < irFiles.size() && processor->loadUserCabIr (irFiles.getReference (index));
}

// ----------------------------------------------------------------------------- device controls

int Channels::deviceEntry (int channel) const
{
    // A negative channel is read as channel 0. The channel's own record is asked for, not the
    // pair's, because the two channels of a pair may name different devices. The result is -1
    // without a record or a device library.
    const auto* r = record (channel < 0 ? 0 : channel, false);
    if (r == nullptr || processor->deviceLibrary.empty())
        return -1;
    // The entry shown by that name, else the rig of that id (the shipped rigs are named by id).
    return processor->findDevice (r->deviceKey);
}

// The library's entry number also indexes devices, which the constructor builds from the same
// library, so both must keep one order. Null covers an unknown device as well as an entry beyond
// that list.
const DeviceControls::Unit* Channels::captureUnit (int channel) const
{
    const int entry = deviceEntry (channel);
    if (entry < 0 || entry >= static_cast<int> (devices.entries.size()))
        return nullptr;
    return devices.entries[static_cast<size_t> (entry)].captureUnit();
}

// Keeps at most the first six controls. A position in this list is the control number that
// measurementId() turns into an id, so control 0 is preamp_meas1 and the order must not change.
std::vector<DeviceControls::Control> Channels::measurementsFor (int channel) const
{
    const auto* unit = captureUnit (channel);
    if (unit == nullptr)
        return {};
    const auto& controls = unit->controls;
    return { controls.begin(), controls.begin() + static_cast<std::ptrdiff_t> (std::min<size_t> (controls.size(), 6)) };
}

namespace
{
juce::String measurementId (int control) { return "preamp_meas" + juce::String (control + 1); }

juce::String trimmedName (const std::string& name) { return juce::String::fromUTF8 (name.c_str()).trim(); }
} // namespace

// Turns a knob position into a parameter id, or an empty string where the channel has no such
// knob. Outside bass products the position is the control number itself. On a bass,
// pickMeasurements() may leave controls out: with knobs {0, 2}, position 1 gives preamp_meas3.
juce::String Channels::knobParamId (int channel, int k) const
{
    if (! processor->product->isBass())
        return k >= 0 && k < toneNames (channel).size() ? measurementId (k) : juce::String();
    const auto m = pickMeasurements (measurementsFor (channel));
    if (m.knobs.empty() && m.switches.empty())
    {
        // A device without knob or channel controls of its own: its knobs are the preamp
        // equaliser's three bands.
        switch (k)
        {
            case 0: return "preamp_eq_lo_db";
            case 1: return "preamp_eq_b1_db";
            case 2: return "preamp_eq_hi_db";
            default: return {};
        }
    }
    return k >= 0 && k < static_cast<int> (m.knobs.size()) ? measurementId (m.knobs[static_cast<size_t> (k)]) : juce::String();
}

// Differs from knobParamId() in that it gives no equaliser band as a substitute and stays empty
// for products other than bass.
juce::String Channels::measId (int channel, int k) const
{
    if (! processor->product->isBass() || k < 0)
        return {};
    const auto knobs = pickMeasurements (measurementsFor (channel)).knobs;
    return k < static_cast<int> (knobs.size()) ? measurementId (knobs[static_cast<size_t> (k)]) : juce::String();
}

// Name i must label the parameter that knobParamId() gives for position i. That is why a bass
// device with neither knobs nor switches returns three names, one for each equaliser band, while a
// device with switches only returns none.
juce::StringArray Channels::toneNames (int channel) const
{
    const auto controls = measurementsFor (channel);
    juce::StringArray names;
    if (! processor->product->isBass())
    {
        for (const auto& c : controls)
            names.add (trimmedName (c.name));
        return names;
    }
    const auto m = pickMeasurements (controls);
    if (m.knobs.empty())
        return m.switches.empty() ? juce::StringArray { "Bass", "Middle", "Treble" } : juce::StringArray();
    for (int i : m.knobs)
        names.add (trimmedName (controls[static_cast<size_t> (i)].name));
    return names;
}

// Finds the position of the bass (0), middle (1) or treble (any other value) knob by its name,
// ignoring case. The result is -1 when the channel has no knob of that name.
int Channels::toneIndex (int channel, int which) const
{
    const auto names = toneNames (channel);
    for (int i = 0; i < names.size(); ++i)
    {
        const auto& n = names[i];
        if (which == 0 ? n.equalsIgnoreCase ("Bass")
                       : which == 1 ? (n.equalsIgnoreCase ("Middle") || n.equalsIgnoreCase ("Mid")) : n.equalsIgnoreCase ("Treble"))
            return i;
    }
    return -1;
}

// An unset position means that the channel has no parameter there, which is not the same as a knob
// at 0.
KnobValues Channels::knobValues() const
{
    KnobValues values;
    const int c = currentChannel();
    for (int k = 0; k < 6; ++k)
    {
        const auto id = knobParamId (c, k);
        if (id.isNotEmpty())
            values[static_cast<size_t> (k)] = plainValue (id);
    }
    return values;
}

// Walks the knob ids of the whole lineup and not just those of this channel. An id that is no knob
// here, or has no value to carry over, goes to its default instead of keeping what the previous
// channel left in it.
void Channels::applyKnobValues (int channel, const KnobValues& values)
{
    for (const auto& id : knobIds)
    {
        if (id.isEmpty())
            continue;
        int found = -1;
        for (int k = 0; k < 6 && found < 0; ++k)
            if (knobParamId (channel, k) == id)
                found = k;
        if (found >= 0 && values[static_cast<size_t> (found)])
            setParameter (*processor, id, *values[static_cast<size_t> (found)]);
        else
            setParameter (*processor, id, channelDefault (channel, id));
    }
}

std::vector<SectionChoice> Channels::deviceSections (int channel) const
{
    const auto* r = record (channel < 0 ? 0 : channel, false);
    if (r == nullptr)
        return {};
    return sectionChoices (captureUnit (channel), r->sectionName, r->sectionLabel);
}

namespace
{
juce::String sectionId (int index) { return core::CapturedBlock::choiceId ("preamp", index); }
} // namespace

// Sets only the sections that the lineup names, so the player's choice in the others stands. The
// blend is touched only if the record asks for it on a switch and holds a value.
void Channels::applySections (int channel)
{
    for (const auto& s : deviceSections (channel))
        if (s.named)
            setParameter (*processor, sectionId (s.index), static_cast<float> (s.selected));
    const auto* r = record (channel);
    if (r != nullptr && r->blendOnSwitch && r->blendWet)
        setParameter (*processor, "amp_blend_wet", *r->blendWet);
}

void Channels::applyDevice (bool force)
{
    processor->syncEngine();
    auto* device = findParameter (*processor, "preamp_device");
    if (device == nullptr)
        return;
    // Without force, a device value equal to the last one applied ends here. selectChannel()
    // forces the call when a missing device was pending, because the parameter may then already
    // hold the wanted entry and the comparison would drop the request.
    if (! force && nearlyEqual (device->convertFrom0to1 (device->getValue()), processor->selection.lastDeviceRaw))
        return;
    if (processor->setPreampDevice (true))
        processor->selection.lastDeviceNorm = device->getValue();
}

// Asks the channel's record first, then the device's sections, then its measured controls, and
// last the parameter itself. An optional value that the record leaves unset falls through:
// reverb_mix without one ends at the parameter's own default.
float Channels::channelDefault (int channel, const juce::String& id) const
{
    const auto* r = record (channel);
    if (r != nullptr)
    {
        // indexOf gives -1 for a name not among the choices, and the max turns that into the first
        // choice.
        if (id == "reverb_type")
            return static_cast<float> (std::max (0, shared::reverbTypeChoices.indexOf (juce::String (r->reverbType))));
        if (id == "reverb_mix" && r->reverbMix)
            return *r->reverbMix;
        if (id == "delay_mix")
            return r->delayMix;
        if (id == "amp_blend_wet" && r->blendWet)
            return *r->blendWet;
        if (id == "preamp_gain" && r->preampGain)
            return *r->preampGain;
    }
    if (id.startsWith ("preamp_sel"))
        for (const auto& s : deviceSections (channel))
            if (id == sectionId (s.index))
                return static_cast<float> (s.selected);
    if (id.startsWith ("preamp_meas"))
    {
        const auto controls = measurementsFor (channel);
        for (size_t i = 0; i < controls.size(); ++i)
            if (id == measurementId (static_cast<int> (i)))
                return static_cast<float> (controlDefault (controls[i]));
    }
    if (auto* p = findParameter (*processor, id))
        return p->convertFrom0to1 (p->getDefaultValue());
    return 0.0f;
}

// ------------------------------------------------------------------------- user impulse files

void Channels::rescanUserIrs()
{
    // The key cache is indexed by file position, so it must be emptied along with the list.
    // Indices obtained before a rescan are no longer valid after it.
    irFiles.clear();
    factoryCount = 0;
    keyCache.clear();
    if (lineup->fixedCabinets)
        return;
    const juce::String id (processor->product->id);
    const auto factory = CabIrLibrary::factoryFolder (id);
    const auto irs = factory.getChildFile ("IRs");
    juce::Array<juce::File> listed;
    for (const auto& line : CabIrLibrary::readIrSet (factory, id))
        if (line.startsWith ("IRs/"))
        {
            const auto f = factory.getChildFile (line);
            // A line of the set is accepted only if it leads to an existing file inside the IRs
            // folder, so a listed file that is absent just drops out.
            if (f.isAChildOf (irs) && f.existsAsFile())
                listed.add (f);
        }
    irFiles = sortIrFiles (listed, irs);
    // Taken before the user's files are appended: an index below factoryCount means a factory
    // file, any other a user file.
    factoryCount = irFiles.size();
    const auto user = CabIrLibrary::userIrFolder (id);
    if (user.isDirectory())
    {
        juce::Array<juce::File> found;
        CabIrLibrary::flattenIrTree (CabIrLibrary::scanIrFiles (user), found);
        irFiles.addArray (sortIrFiles (found, {}));
    }
}

// Gives the path below the IRs folder with forward slashes on every platform, or an empty string
// for user files and indices out of range.
juce::String Channels::factoryIrPath (int index) const
{
    if (index < 0 || index >= std::min (irFiles.size(), factoryCount))
        return {};
    const auto irs = CabIrLibrary::factoryFolder (juce::String (processor->product->id)).getChildFile ("IRs");
    const auto& f = irFiles.getReference (index);
    return f.isAChildOf (irs) ? f.getRelativePathFrom (irs).replaceCharacter ('\\', '/') : juce::String();
}

// A name counts only while cab_ir_user holds something. Without it the name is ignored and the
// result is empty.
juce::String Channels::userIrName() const
{
    const auto& state = processor->parameters.state;
    return state.getProperty ("cab_ir_user").toString().isNotEmpty() ? state.getProperty ("cab_ir_name").toString() : juce::String();
}

// Reads and hashes a file when its key is first asked for. A cache slot has three states: unset is
// not read yet, empty is a failed read, and text is the content key. A failed read is remembered
// as well, until the cache is cleared or the slot overwritten.
juce::String Channels::irKeyAt (int index)
{
    keyCache.resize (static_cast<size_t> (irFiles.size()));
    if (index < 0 || index >= irFiles.size())
        return {};
    auto& slot = keyCache[static_cast<size_t> (index)];
    if (! slot)
    {
        const auto& f = irFiles.getReference (index);
        juce::MemoryBlock bytes;
        slot = file_bytes::read (f, static_cast<juce::int64> (CabIrLibrary::maxIrBytes), bytes).isEmpty() ? CabIrLibrary::contentHash (bytes) : juce::String();
    }
    return *slot;
}

// Names are compared first because the second pass may have to read and hash every file. That pass
// finds a file which was renamed. A file with the right name but new content still matches here,
// and userIrChanged() tells the two apart.
int Channels::userIrIndex()
{
    const auto name = userIrName();
    if (name.isEmpty())
        return -1;
    for (int i = 0; i < irFiles.size(); ++i)
        if (irFiles.getReference (i).getFileNameWithoutExtension() == name)
            return i;
    const auto user = processor->parameters.state.getProperty ("cab_ir_user").toString();
    for (int i = 0; i < irFiles.size(); ++i)
        if (irKeyAt (i) == user)
            return i;
    return -1;
}

bool Channels::userIrChanged()
{
    const int i = userIrIndex();
    if (i < 0)
        return false;
    if (irFiles.getReference (i).getFileNameWithoutExtension() != userIrName())
        return true;
    const auto key = irKeyAt (i);
    // An empty key means that the file could not be read, which counts as unchanged, so the
    // impulse held by the state stays in use.
    return key.isNotEmpty() && key != processor->parameters.state.getProperty ("cab_ir_user").toString();
}

// Rewrites only the name and the origin and leaves cab_ir_user alone, so it fits a file whose
// content is what the state already holds.
void Channels::setUserIrName (const juce::File& file)
{
    auto& state = processor->parameters.state;
    const auto folder = CabIrLibrary::userIrFolder (juce::String (processor->product->id));
    state.setProperty ("cab_ir_name", file.getFileNameWithoutExtension(), nullptr);
    state.setProperty ("cab_ir_from", file.getRelativePathFrom (folder).replaceCharacter ('\\', '/'), nullptr);
}

// ------------------------------------------------------------------------------- cabinet slots

int Channels::cabinetSlot() const
{
    // With fewer than two slots there is nothing to choose. Otherwise a stored slot wins, even a
    // stored 0, and the record's slot is used only if none was stored. With 3 slots a stored 5
    // becomes 2.
    const int count = static_cast<int> (lineup->cabinetSlots.size());
    if (count < 2)
        return 0;
    const auto stored = channelProperty (*processor, juce::String (lineup->productKey), "cabinet_slot");
    const auto* r = record (currentChannel());
    const int slot = ! stored.isVoid() ? static_cast<int> (stored) : (r != nullptr ? r->cabinetSlot : 0);
    return std::clamp (slot, 0, count - 1);
}

juce::String Channels::slotTitle (int n) const
{
    if (n < 0 || n >= static_cast<int> (lineup->cabinetSlots.size()))
        return {};
    const auto& slot = lineup->cabinetSlots[static_cast<size_t> (n)];
    if (slot.cabinetId.empty())
        return {};
    const auto [list, index] = findFactoryCabinet (slot.cabinetId);
    return index >= 0 ? juce::String ((*list)[static_cast<size_t> (index)].name) : juce::String();
}

// A slot with a factory cabinet always gives that cabinet's text. Any other slot gives the text
// stored for it if the reader accepts it, and failing that a text built from the lineup's box,
// horn and microphone.
juce::String Channels::slotText (int n) const
{
    if (n < 0 || n >= static_cast<int> (lineup->cabinetSlots.size()))
        return {};
    const auto& slot = lineup->cabinetSlots[static_cast<size_t> (n)];
    if (! slot.cabinetId.empty())
    {
        const auto [list, index] = findFactoryCabinet (slot.cabinetId);
        return index >= 0 ? juce::String::fromUTF8 (cabir::toml::writeState ((*list)[static_cast<size_t> (index)].state).c_str()) : juce::String();
    }
    const auto stored = channelProperty (*processor, juce::String (lineup->productKey), cabinetSlotId (n)).toString();
    if (cabir::stateFromString (stored).ok)
        return stored;
    cabir::State choice;
    choice.box = slot.box.value_or (std::string());
    choice.horn = slot.horn;
    // Without a microphone in the slot, micB and blend keep the defaults of State.
    if (slot.microphone)
    {
        choice.micB = { true, *slot.microphone, 0.0, 0.0, 0.3, 0.0 };
        choice.blend = 0.35;
    }
    return juce::String::fromUTF8 (cabir::toml::writeState (choice).c_str());
}

// A text that the reader refuses changes nothing. For an accepted one, the present cab_ir_from is
// noted before the request goes out, so that cabText() can see from a later change of that
// property that the request is no longer pending.
void Channels::requestCabinet (const juce::String& text)
{
    const auto read = cabir::stateFromString (text);
    if (! read.ok)
        return;
    pendingCabSource = processor->parameters.state.getProperty ("cab_ir_from").toString();
    pendingCabText = text;
    processor->requestCabSynth (read.state, false);
}

// The slot is stored first because cabinetSlot() reads it back. Unlike setCabText(), this requests
// the cabinet even if its text is the one already in use.
void Channels::selectCabinetSlot (int n)
{
    const int count = static_cast<int> (lineup->cabinetSlots.size());
    channelState().setProperty ("cabinet_slot", count < 2 ? 0 : std::clamp (n, 0, count - 1), nullptr);
    requestCabinet (slotText (cabinetSlot()));
}

// While cab_ir_from still has the value noted with the request, the requested text is reported,
// which keeps setCabText() from asking twice for the same cabinet. After a change the property
// itself is read. It can also hold a file path, as setUserIrName() writes one there, and the
// reader's check decides whether it is returned.
juce::String Channels::cabText()
{
    const auto from = processor->parameters.state.getProperty ("cab_ir_from").toString();
    if (pendingCabText.isNotEmpty() && from == pendingCabSource)
        return pendingCabText;
    pendingCabText.clear();
    return cabir::stateFromString (from).ok ? from : juce::String();
}

void Channels::setCabText (const juce::String& text)
{
    if (cabir::stateFromString (text).ok && text != cabText())
        requestCabinet (text);
}

bool Channels::cabOn() const { return plainValue ("cab_on") > 0.5f; }

void Channels::setCabOn (bool on)
{
    if (on != cabOn())
        setParameter (*processor, "cab_on", on ? 1.0f : 0.0f);
}

// -------------------------------------------------------------------------------------- Engine

namespace
{
void addOnce (juce::StringArray& list, const juce::String& id)
{
    if (id.isNotEmpty() && ! list.contains (id))
        list.add (id);
}
} // namespace

// The order matters. The id lists come first because the calls below read them, the file list must
// exist before restoreChannel() looks for the impulse, and the channel parameter must be known
// before alignParameter() can set it.
Engine::Engine (AmpProcessor& p, const Lineup& lineup) : channels (p, lineup), processor (&p)
{
    auto& ids = channels.scopedIds;
    ids = { "preamp_gain", "preamp_boost" };
    const int n = channels.channelCount();
    // Collects the knob parameters of every channel, all first knobs ahead of all second ones, so
    // that applyKnobValues() can also reset those which a channel does not use.
    for (int k = 0; k < 6; ++k)
        for (int i = 0; i < n; ++i)
            addOnce (channels.knobIds, channels.knobParamId (i, k));
    ids.addArray (channels.knobIds);
    for (int i = 0; i < n; ++i)
    {
        // The swept control is reported apart from the knobs, so it is added here to be saved and
        // recalled with the channel.
        if (p.product->isBass())
            if (const int swept = pickMeasurements (channels.measurementsFor (i)).swept; swept >= 0)
                addOnce (ids, measurementId (swept));
        for (int k = 0; k < 6; ++k)
            addOnce (ids, channels.measId (i, k));
    }
    for (const char* id : { "preamp_sel1", "preamp_sel2", "cab_hpf_on", "cab_lpf_on", "reverb_mix", "reverb_type", "delay_mix", "delay_div" })
        ids.add (id);
    for (const auto& id : lineup.scopedIds)
        addOnce (ids, juce::String (id));

    channels.rescanUserIrs();
    channelParameter = p.parameters.getParameter (juce::String (lineup.channelParamId));
    // adoptChannelState() runs before the body of applyDefaults(), which needs the active channel
    // it has chosen.
    if (! p.parameters.state.getChildWithName (juce::String (lineup.productKey)).isValid())
        applyDefaults (channels.adoptChannelState());
    channels.restoreChannel();
    alignParameter();
    currentIndex = parameterIndex();
}

Engine::~Engine() { changeHook = nullptr; }

// If the lineup's channel parameter does not exist, the state's channel stands in for it.
// syncChannel() then finds both equal and does not switch.
int Engine::parameterIndex() const
{
    if (channelParameter == nullptr)
        return channels.currentChannel();
    const float v = channelParameter->convertFrom0to1 (channelParameter->getValue());
    return std::clamp (roundEven (v), 0, std::max (0, channels.channelCount() - 1));
}

// Here the state leads and the parameter follows. Nothing is sent to the host when the rounded
// index already agrees.
void Engine::alignParameter()
{
    const int c = channels.currentChannel();
    if (channelParameter != nullptr && parameterIndex() != c)
        channelParameter->setValueNotifyingHost (channelParameter->convertTo0to1 (static_cast<float> (c)));
}

int Engine::channelIndex() const
{
    currentIndex = parameterIndex();
    return currentIndex;
}

std::optional<float> Engine::channelBlend() const
{
    const auto* r = channels.record (channels.currentChannel(), false);
    if (r != nullptr && r->blendOnSwitch && r->blendWet)
        return r->blendWet;
    return std::nullopt;
}

int Engine::syncChannel()
{
    auto& workspace = processor->workspace;
    const juce::String key (channels.lineup->productKey);
    if (! processor->parameters.state.getChildWithName (key).isValid())
    {
        workspace.beginHistoryGroup();
        // The node is looked up again once the history group is open, so defaults are applied only
        // if it is still absent.
        if (! processor->parameters.state.getChildWithName (key).isValid())
            applyDefaults (channels.adoptChannelState());
        channels.restoreChannel();
        alignParameter();
        workspace.endHistoryGroup();
    }
    else
    {
        // p is the parameter, q the index last seen and c the channel in the state. If p equals c,
        // nothing is left to do. With p 0, q 0 and c 2 the state has moved, so the parameter is
        // set to 2. With p 2, q 0 and c 0 the parameter has moved, so channel 2 is selected.
        const int p = parameterIndex(), q = currentIndex, c = channels.currentChannel();
        if (p == c)
        {
            currentIndex = parameterIndex();
            return currentIndex;
        }
        if (p == q)
        {
            // The state moved under an unchanged parameter (an undo, a restored state).
            workspace.beginHistoryGroup();
            alignParameter();
            workspace.endHistoryGroup();
        }
        else
            selectChannel (p);
    }
    currentIndex = parameterIndex();
    // Runs last, when parameter, state and index have been settled. The early return above skips
    // it, because nothing has changed there.
    if (changeHook)
        changeHook();
    return currentIndex;
}

void Engine::selectChannel (int target)
{
    target = channels.clampChannel (target);
    const int c = channels.currentChannel();
    auto& p = *processor;
    // The editor switches channels on the message thread while a preparation or a bounce may
    // change the rig on another: the switch asks for its device in the service turn.
    const AmpProcessor::ServiceTurn turn (p);
    auto& rigBlock = turn.rigBlock();
    if (target != c)
    {
        // Noted before the name is cleared below. A device still pending as missing forces a full
        // load of the channel and a new device request, even if the entry number stays the same.
        const bool requested = ! rigBlock.missingDevice.empty();
        auto child = channels.channelState();
        const int entry = channels.deviceEntry (target);
        const int outgoing = channels.recordIndex (c);
        // The library has no device for this channel. The switch still takes place, and the wanted
        // device's name is kept in the rig block as missing.
        if (entry < 0)
        {
            channels.saveChannelTree (Channels::channelTree (child, outgoing));
            child.setProperty ("active", target, nullptr);
            channels.loadChannelTree (target, Channels::channelTree (child, channels.recordIndex (target)));
            const auto* r = channels.record (target);
            const std::string name = r != nullptr ? r->deviceKey : std::string();
            auto* device = p.parameters.getParameter ("preamp_device");
            const int current = device != nullptr ? roundEven (device->convertFrom0to1 (device->getValue())) : -1;
            if (! name.empty())
            {
                // The selection is made again only if the missing name or the selected entry
                // really differs.
                if (rigBlock.missingDevice != name || rigBlock.selected != current)
                {
                    rigBlock.missingDevice = name;
                    rigBlock.select (current);
                }
            }
            else if (requested)
                rigBlock.missingDevice.clear();
            for (int n = 1; n <= 6; ++n)
                p.parameters.state.removeProperty ("preamp_meas" + juce::String (n) + "_pos", nullptr);
            p.syncEngine();
            if (device != nullptr && p.setPreampDevice (true))
                p.selection.lastDeviceNorm = device->getValue();
        }
        else
        {
            // Moving from channel 0 to 1 of a pair stays within one subtree. The knob values, read
            // before anything changes, are then carried over by position to the target's
            // parameters, and nothing is loaded.
            const bool sameGroup = outgoing == channels.recordIndex (target) && ! requested;
            const auto knobs = channels.knobValues();
            // Saving must come before "active" is changed, because it records the current channel
            // as the one played.
            channels.saveChannelTree (Channels::channelTree (child, outgoing));
            child.setProperty ("active", target, nullptr);
            if (requested)
                rigBlock.missingDevice.clear();
            // Only the parameter moves here. applyDevice() follows once the channel's values are
            // in place.
            setParameter (p, "preamp_device", static_cast<float> (entry));
            if (sameGroup)
            {
                channels.applyKnobValues (target, knobs);
                channels.applySections (target);
            }
            else
                channels.loadChannelTree (target, Channels::channelTree (child, channels.recordIndex (target)));
            channels.applyDevice (requested);
        }
    }
    // Also runs when the target is already active, so a parameter that disagrees with the state is
    // corrected.
    alignParameter();
    currentIndex = parameterIndex();
}

// The fresh flag marks a channel node that has just been created and adds the settings which
// depend on the channel. These are read for the active channel, so it must have been chosen
// beforehand.
void Engine::applyDefaults (bool fresh)
{
    auto& p = *processor;
    const int c = channels.currentChannel();
    const bool guitar = ! p.product->isBass();
    const auto set = [&p] (const char* id, float v) { setParameter (p, id, v); };
    if (fresh) set ("tuner_on", 1.0f);
    for (const char* id : { "preamp_on", "delay_on", "delay_sync", "delay_host_tempo", "reverb_on" })
        set (id, 1.0f);
    if (fresh)
    {
        set ("reverb_type", channels.channelDefault (c, "reverb_type"));
        const auto* r = channels.record (c, false);
        // Without a value in the record, reverb_mix stays where it is instead of going to the
        // parameter's default.
        if (r != nullptr && r->reverbMix)
            set ("reverb_mix", channels.channelDefault (c, "reverb_mix"));
        set ("cab_on", 1.0f);
        set ("preamp_boost", 0.0f);
        set ("delay_mix", channels.channelDefault (c, "delay_mix"));
        set ("preamp_sel1", channels.channelDefault (c, "preamp_sel1"));
        set ("preamp_sel2", channels.channelDefault (c, "preamp_sel2"));
    }
    if (guitar)
        for (const char* id : { "preamp_eq_mode", "preamp_eq_lo_db", "preamp_eq_b1_db", "preamp_eq_hi_db" })
            set (id, 0.0f);
    set ("cab_hpf_hz", 80.0f);
    set ("cab_lpf_hz", 7000.0f);
    // The lineup's own defaults come last so that they win: an entry for cab_lpf_hz replaces the
    // 7000 set above.
    for (const auto& [id, value] : channels.lineup->defaults)
        set (id.c_str(), value);
}

// The caller owns the engine, which keeps pointers to the processor and the lineup, so both must
// outlive it.
std::unique_ptr<ProductEngine> makeEngine (AmpProcessor& processor)
{
    return std::make_unique<Engine> (processor, ::quen::lineup());
}
} // namespace veldra::channels
