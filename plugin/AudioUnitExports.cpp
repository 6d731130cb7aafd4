// macOS only: the product-named Audio Unit factory beside the framework's own JuceAUFactory.
// Both create the framework's wrapper, which calls createPluginFilter().
#include <AudioToolbox/AudioToolbox.h>

extern "C" void* JuceAUFactory (const AudioComponentDescription* desc);

extern "C" __attribute__ ((visibility ("default"))) void* QuenmarBassAUFactory (const AudioComponentDescription* desc)
{
    return JuceAUFactory (desc);
}
