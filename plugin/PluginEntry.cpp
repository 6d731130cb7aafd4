// The one function the framework's format wrappers call to create a processor. The processor
// type is 64-byte aligned, so `new` takes aligned storage and the host's delete returns it with
// the same alignment; a throwing constructor releases it the same way.
#include "panel/editor/Banner.h"
#include "processor/AmpProcessor.h"
#include "quen/face/QuenEditor.h"

namespace
{
// The framework's LV2 wrapper tells its host a parameter's value (a patch:Set on its notify
// port, in the next run) only when the processor reports that value changing. Nothing is
// reported when the wrapper is made or when a state restore leaves a value as it was, so an LV2
// host never learns most values and shows its own (0, outside many ranges). Under LV2 this
// processor reports every parameter's value through that same path once the wrapper listens
// (the wrapper prepares the processor after it has started listening) and after every state
// restore. Other formats ask the processor for values themselves, so nothing changes there.
class HostedProcessor final : public veldra::AmpProcessor
{
public:
    using AmpProcessor::AmpProcessor;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override
    {
        AmpProcessor::prepareToPlay (sampleRate, maximumExpectedSamplesPerBlock);
        announceValuesToLv2Host();
    }

    void setStateInformation (const void* data, int sizeInBytes) override
    {
        AmpProcessor::setStateInformation (data, sizeInBytes);
        announceValuesToLv2Host();
    }

private:
    void announceValuesToLv2Host()
    {
        if (wrapperType != wrapperType_LV2)
            return;
        for (auto* parameter : getParameters())
            parameter->sendValueChangedMessageToListeners (parameter->getValue());
    }
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    veldra::AmpProcessor::editorDressing = &veldra::ui::attachMissingFileBanner;
    return new HostedProcessor (veldra::quen::productWithFace());
}
