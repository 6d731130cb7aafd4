/*
 * Describes the product's channels and defaults as one constant lineup, and copies the parts the
 * parameter layout needs into its options. The lineup is built on the first call to lineup() and
 * shared from then on; applyLineupDefaults runs productFeatures over it.
 */
#include "processor/QuenLineup.h"
#include "processor/SharedConstants.h"

#include <algorithm>

namespace veldra::channels
{
void productFeatures (LayoutOptions& options, const Lineup& lineup)
{
    if (lineup.channels.empty())
        return;

    const int last = static_cast<int> (lineup.channels.size()) - 1;
    // A negative index falls back to the first channel and one past the end to the last: with two
    // channels, 5 becomes 1.
    const int index = lineup.defaultChannel < 0 ? 0 : std::min (lineup.defaultChannel, last);
    const auto& channel = lineup.channels[static_cast<size_t> (index)];

    // The options point at the lineup's texts; the lineup lives until the process ends.
    options.deviceKey = channel.deviceKey.c_str();
    options.reverbType = channel.reverbType.c_str();
    options.delayMix = channel.delayMix;
    // An unset optional leaves the value the options already had, whereas delayMix above is always
    // copied.
    if (channel.reverbMix)
        options.reverbMix = *channel.reverbMix;
    if (lineup.boostLevel)
        options.boostLevel = *lineup.boostLevel;
    if (channel.blendWet)
        options.ampBlendWet = *channel.blendWet;

    // Only the ids named below reach the options; others, such as "comp_ratio", pass through
    // without effect here. "comp" is copied as a level (0.75 stays 0.75), while the rest are
    // switches that count as on above 0.5. If an id appears twice, the later entry wins.
    for (const auto& [id, value] : lineup.defaults)
    {
        const bool on = value > 0.5f;
        if (id == "comp")                 options.compMix = value;
        else if (id == "bass_lpf_on")     options.bassLpfOn = on;
        else if (id == "comp_on")         options.compOn = on;
        else if (id == "filter_present")  options.envelopeInStrip = on;
        else if (id == "reverb_present")  options.reverbInStrip = on;
        else if (id == "comp_present")    options.compInStrip = on;
        else if (id == "octave_present")  options.octaveInStrip = on;
    }
}
} // namespace veldra::channels

namespace quen
{
namespace
{
veldra::channels::Lineup buildLineup()
{
    using veldra::channels::Lineup;
    Lineup l;
    l.productKey = "quen";
    l.channelParamId = "quen_channel";
    l.defaultCabinet = "4x10-classic";

    // Both channels get identical settings and differ only in name.
    for (const char* name : { "SLOW", "FAST" })
    {
        Lineup::Channel c;
        c.name = name;
        c.deviceKey = "quenmar-reference-preamp";
        c.reverbType = "Plate";
        c.reverbMix = 0.0f;
        c.delayMix = 0.0f;
        c.cabinetSlot = 0;
        c.blendWet = 0.8f;
        c.blendOnSwitch = false;
        l.channels.push_back (std::move (c));
    }
    l.pairedChannels = true;
    l.scopedIds = { "amp_blend_wet", "octave", "chorus", "comp_threshold" };

    // Looked up by name, so the default stays on "Opto" if the shared choices are reordered.
    const float opto = static_cast<float> (veldra::shared::compCharacterChoices.indexOf ("Opto"));   // -1 when missing
    l.defaults = {
        { "amp_blend_invert", 0.0f }, { "comp_on", 1.0f }, { "comp", 0.75f }, { "comp_ratio", 4.0f },
        { "comp_character", opto }, { "octave_present", 1.0f }, { "octave_on", 1.0f }, { "filter_present", 0.0f },
        { "chorus_present", 1.0f }, { "chorus_on", 1.0f }, { "bass_hpf_on", 1.0f }, { "bass_lpf_on", 1.0f },
        { "delay_present", 0.0f }, { "reverb_present", 1.0f }, { "reverb_on", 1.0f },
    };
    l.defaultChannel = 0;
    l.fixedCabinets = true;
    for (const char* id : veldra::shared::cabinetIds)
    {
        veldra::channels::Lineup::CabinetSlot slot;
        slot.cabinetId = id;
        l.cabinetSlots.push_back (std::move (slot));
    }
    return l;
}
} // namespace

const veldra::channels::Lineup& lineup()
{
    // A function-local static: built once, concurrent first callers wait, and a throw during
    // construction leaves it unbuilt so the next caller tries again.
    static const veldra::channels::Lineup instance = buildLineup();
    return instance;
}

// The options keep raw pointers into the lineup's strings, so this must pass the static instance;
// a Lineup local to this call would leave them dangling.
void applyLineupDefaults (veldra::LayoutOptions& options)
{
    veldra::channels::productFeatures (options, lineup());
}
} // namespace quen
