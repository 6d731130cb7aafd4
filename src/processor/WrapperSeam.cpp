/*
 * Answers from a process-wide override if one is set, else from the processor's own wrapperType.
 */
#include "processor/WrapperSeam.h"

#include <atomic>

namespace veldra
{
namespace
{
// -1 means no override; the wrapper types are zero or above.
std::atomic<int> forced { -1 };
}

bool isStandalone (const juce::AudioProcessor& processor)
{
    const int f = forced.load();
    const auto type = f >= 0 ? static_cast<juce::AudioProcessor::WrapperType> (f) : processor.wrapperType;
    return type == juce::AudioProcessor::wrapperType_Standalone;
}

void forceWrapperType (std::optional<juce::AudioProcessor::WrapperType> type)
{
    forced = type ? static_cast<int> (*type) : -1;
}
} // namespace veldra
