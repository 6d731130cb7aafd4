#include "processor/ParameterLayoutList.h"

#include "processor/Product.h"
#include "processor/QuenLineup.h"

namespace veldra
{
struct ParameterLayoutList::Holder : juce::AudioProcessor
{
    explicit Holder (ParameterLayout layout) : state (*this, nullptr, "state", std::move (layout)) {}

    const juce::String getName() const override { return "layout"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState state;
};

ParameterLayoutList::ParameterLayoutList (ParameterLayout layout) : holder (std::make_unique<Holder> (std::move (layout))) {}
ParameterLayoutList::~ParameterLayoutList() = default;

const juce::Array<juce::AudioProcessorParameter*>& ParameterLayoutList::parameters() const { return holder->getParameters(); }

juce::RangedAudioParameter* ParameterLayoutList::find (const juce::String& id) const { return holder->state.getParameter (id); }

ParameterLayout productParameterLayout (const device::DeviceLibrary& library)
{
    const auto& product = quen::product();
    LayoutOptions options;
    if (product.applyLineupDefaults != nullptr)
        product.applyLineupDefaults (options);
    options.knobsFromDevice = true;
    auto layout = createParameterLayout (product.id, options, library);
    ::quen::addParameters (layout);
    return layout;
}
} // namespace veldra
