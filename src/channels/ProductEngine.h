#pragma once
#include <optional>
#include <string>

// The per-product engine the processor drives from its service timer (message thread).
namespace veldra
{
class ProductEngine
{
public:
    virtual ~ProductEngine() = default;
    // Follows the channel parameter; returns the playing channel.
    virtual int syncChannel() = 0;
    virtual int channelIndex() const = 0;
    // The id of the channel choice parameter; empty for an engine without channels.
    virtual std::string channelParameterId() const { return {}; }
    // Drops the cached cabinet text so the next synchronisation renders the cabinet again.
    virtual void forgetCabText() = 0;
    virtual bool fixedCabinets() const = 0;
    // The playing channel's fixed amplifier blend, used in place of "amp_blend_wet"; absent when
    // the channel has none.
    virtual std::optional<float> channelBlend() const { return std::nullopt; }
};
} // namespace veldra
