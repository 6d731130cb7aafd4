// The one function the framework's format wrappers call to create a processor. The processor
// type is 64-byte aligned, so `new` takes aligned storage and the host's delete returns it with
// the same alignment; a throwing constructor releases it the same way.
#include "HostedValues.h"

#include "panel/editor/Banner.h"
#include "processor/AmpProcessor.h"
#include "quen/face/QuenEditor.h"

namespace
{
// The framework's LV2 wrapper tells its host a parameter's value (a patch:Set on its notify
// port, in the next run) only when the processor reports that value changing, so a state
// restore that leaves a value as it was tells the host nothing, and a host that knew no value
// keeps showing its own (0, outside many ranges). Under LV2 this processor reports every
// parameter's value through that same path after each state restore and preset load, so the
// host then hears them all. A host that asks for the values (patch:Get) is answered by the
// plug-in's LV2 entry (Lv2Entry.cpp) through the same path. Other formats ask the processor for
// values themselves, so nothing changes there.
class HostedProcessor final : public veldra::AmpProcessor
{
public:
    using AmpProcessor::AmpProcessor;

    void setStateInformation (const void* data, int sizeInBytes) override
    {
        AmpProcessor::setStateInformation (data, sizeInBytes);
        announceValuesToLv2Host();
    }

    void setCurrentProgram (int index) override
    {
        AmpProcessor::setCurrentProgram (index);
        announceValuesToLv2Host();
    }

private:
    void announceValuesToLv2Host()
    {
        if (wrapperType != wrapperType_LV2)
            return;
        for (auto* parameter : getParameters())
            veldra::hosted::reportValue (*parameter);
    }
};

thread_local juce::AudioProcessor* madeOnThisThread = nullptr;
} // namespace

juce::AudioProcessor* veldra::hosted::takeProcessorMadeOnThisThread() noexcept
{
    return std::exchange (madeOnThisThread, nullptr);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    veldra::AmpProcessor::editorDressing = &veldra::ui::attachMissingFileBanner;
    auto* made = new HostedProcessor (veldra::quen::productWithFace());
    madeOnThisThread = made;
    return made;
}
