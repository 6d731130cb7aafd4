#pragma once
// Channel engine stand-in: follows the channel parameter (read through `readChannel`, the
// parameter's plain value) and counts switches. Message thread.
#include "channels/ProductEngine.h"

#include <functional>

namespace veldra::channels
{
class Engine final : public ProductEngine
{
public:
    Engine (int channelCount, bool fixedCabinetSlots, std::function<float()> readChannel);

    int syncChannel() override;
    int channelIndex() const override { return current; }
    void forgetCabText() override { ++cabTextForgotten; }
    bool fixedCabinets() const override { return fixed; }

    int switches = 0;
    int cabTextForgotten = 0;

private:
    int count;
    bool fixed;
    std::function<float()> read;
    int current = 0;
};
} // namespace veldra::channels
