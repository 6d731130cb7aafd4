#pragma once
// The channel engine: the product's channels (device, channel-scoped parameters, switches,
// cabinet slot) kept as snapshots in the processor's state tree, switched by the channel
// parameter, given their starting values, and the cabinet slots that send a channel's cabinet
// to synthesis. Message thread only.
#include "channels/DeviceControls.h"
#include "channels/Lineup.h"
#include "channels/ProductEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace veldra
{
class AmpProcessor;
struct Product;
}

namespace veldra::channels
{
// The product's four switches, kept in the product child and in each channel snapshot.
inline constexpr const char* switchNames[] = { "fat", "bright", "depth", "presence" };

// Six optional knob values of a channel, by position.
using KnobValues = std::array<std::optional<float>, 6>;

// Sets a parameter (in parameter units) through the host-notifying set, unless its 0..1 value
// nearly equals the current one. A missing parameter is skipped.
void setParameter (AmpProcessor& processor, const juce::String& id, float value);

class Channels
{
public:
    Channels (AmpProcessor& processor, const Lineup& lineup);

    static int currentChannel (AmpProcessor& processor, const Lineup& lineup);
    static juce::var channelProperty (AmpProcessor& processor, const juce::String& child, const juce::String& property);
    static bool switchValue (AmpProcessor& processor, const juce::String& productKey, int index);
    int currentChannel() const { return currentChannel (*processor, *lineup); }

    // The product child, created (with "active" = the default channel) when missing.
    juce::ValueTree channelState();
    // The parent's "channel" child whose "i" is `index`, appended when missing.
    static juce::ValueTree channelTree (juce::ValueTree parent, int index);

    // Channel switching and defaults.
    void saveChannelTree (juce::ValueTree tree);
    void loadChannelTree (int channel, const juce::ValueTree& tree);
    void setSwitch (int index, bool on);
    void setChannelProperty (const juce::String& property, const juce::var& value);
    bool adoptChannelState();
    void restoreChannel();

    // Device controls: knob parameters by position, starting values, sections and the device.
    // The first six controls of the channel's device's capture unit; empty without one.
    std::vector<DeviceControls::Control> measurementsFor (int channel) const;
    juce::String knobParamId (int channel, int k) const;
    juce::String measId (int channel, int k) const;
    juce::StringArray toneNames (int channel) const;
    int toneIndex (int channel, int which) const;
    KnobValues knobValues() const;
    void applyKnobValues (int channel, const KnobValues& values);
    // The channel's device's switchable sections (at most two) and where the channel sets them.
    std::vector<SectionChoice> deviceSections (int channel) const;
    void applySections (int channel);
    void applyDevice (bool force);
    float channelDefault (int channel, const juce::String& id) const;
    // Index of the library entry named by the channel's device, -1 when none.
    int deviceEntry (int channel) const;

    // Cabinet slots.
    int cabinetSlot() const;
    void selectCabinetSlot (int n);
    juce::String slotTitle (int n) const;
    juce::String slotText (int n) const;
    juce::String cabText();
    void setCabText (const juce::String& text);
    bool cabOn() const;
    void setCabOn (bool on);
    static juce::String cabinetSlotId (int n) { return "cabinet_slot_" + juce::String (n); }

    // The impulse files a product that plays files lists: the factory set's, then the user's.
    void rescanUserIrs();
    juce::String factoryIrPath (int index) const;
    juce::String userIrName() const;
    int userIrIndex();
    juce::String irKeyAt (int index);
    bool userIrChanged();
    void setUserIrName (const juce::File& file);

    // The record index of a channel: clamped, and rounded down to even when channels pair.
    int recordIndex (int channel) const;
    int clampChannel (int channel) const;
    const Lineup::Channel* record (int channel, bool pairRounded = true) const;
    int channelCount() const { return static_cast<int> (lineup->channels.size()); }

    AmpProcessor* processor;
    const Lineup* lineup;
    DeviceControls devices;   // the processor's device library, entry for entry
    juce::StringArray scopedIds;
    juce::StringArray knobIds;
    juce::Array<juce::File> irFiles;
    int factoryCount = 0;
    std::vector<std::optional<juce::String>> keyCache;
    juce::String pendingCabText;
    juce::String pendingCabSource;

private:
    // The entry a channel without its own file plays: the first factory entry named like the
    // lineup's default cabinet, else entry 0; -1 when nothing is listed.
    int fallbackEntry() const;
    bool loadEntry (int index);
    void requestCabinet (const juce::String& text);
    float plainValue (const juce::String& id) const;
    // The capture unit of the channel's device (a negative channel reads channel 0; the record
    // is not rounded to its pair); null when the device or its unit is missing.
    const DeviceControls::Unit* captureUnit (int channel) const;
};

class Engine final : public ProductEngine
{
public:
    Engine (AmpProcessor& processor, const Lineup& lineup);
    ~Engine() override;

    int syncChannel() override;
    int channelIndex() const override;
    std::string channelParameterId() const override { return channels.lineup->channelParamId; }
    void forgetCabText() override { channels.pendingCabText.clear(); }
    bool fixedCabinets() const override { return channels.lineup->fixedCabinets; }
    std::optional<float> channelBlend() const override;

    void selectChannel (int target);
    void applyDefaults (bool fresh);

    Channels channels;
    std::function<void()> changeHook;
    AmpProcessor* processor;
    juce::RangedAudioParameter* channelParameter = nullptr;

private:
    int parameterIndex() const;
    void alignParameter();
    mutable int currentIndex = 0;
};

// The product's engine factory: the engine over this product's lineup.
std::unique_ptr<ProductEngine> makeEngine (AmpProcessor& processor);
} // namespace veldra::channels
