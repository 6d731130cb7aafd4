#pragma once
// A product's channel lineup: its channels with their device, reverb, blend and cabinet
// defaults, the parameter defaults and the cabinet slots. Built once per process by the product
// (on first use, under a guard) and then only read, from any thread.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veldra::channels
{
struct Lineup
{
    struct Channel
    {
        std::string name;
        std::string deviceKey;              // the channel's amplifier capture in the device library
        std::string reverbType;
        std::optional<float> reverbMix;
        float delayMix = 0.0f;
        int cabinetSlot = 0;
        std::optional<float> blendWet;      // the channel's amp_blend_wet value
        bool blendOnSwitch = false;         // switching to the channel also sets amp_blend_wet
        std::optional<std::string> sectionName;    // the device section the channel names
        std::optional<std::string> sectionLabel;   // its position label
        std::optional<float> preampGain;
    };

    struct CabinetSlot
    {
        std::string cabinetId;              // a factory cabinet id; empty for a slot built from parts
        std::optional<std::string> box;
        bool horn = true;
        std::optional<std::string> microphone;
    };

    std::string productKey;                 // name of the product's child in the state tree
    std::string channelParamId;             // id of the channel choice parameter
    std::string defaultCabinet;
    std::vector<Channel> channels;
    bool pairedChannels = false;            // per-channel defaults come from the even channel of each pair
    std::vector<std::string> scopedIds;     // further parameter ids the engine keeps per channel
    std::vector<std::pair<std::string, float>> defaults;
    int defaultChannel = 0;
    bool fixedCabinets = false;             // cabinet slots only, no user impulse-response list
    std::vector<CabinetSlot> cabinetSlots;
    std::optional<float> boostLevel;
};
} // namespace veldra::channels
