// The one function the framework's format wrappers call to create a processor. The processor
// type is 64-byte aligned, so `new` takes aligned storage and the host's delete returns it with
// the same alignment; a throwing constructor releases it the same way.
#include "panel/editor/Banner.h"
#include "processor/AmpProcessor.h"
#include "quen/face/QuenEditor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    veldra::AmpProcessor::editorDressing = &veldra::ui::attachMissingFileBanner;
    return new veldra::AmpProcessor (veldra::quen::productWithFace());
}
