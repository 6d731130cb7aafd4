#include "processor/Product.h"
#include "processor/ParameterLayout.h"
#include "processor/QuenLineup.h"
#include "processor/ChannelEngine.h"

namespace veldra::quen
{
// The editor is wired in by the plug-in build.
const Product& product()
{
    static const Product quenmarBass {
        "QuenmarBass",                 // id
        nullptr,                       // createEditor
        &::quen::addParameters,        // addParameters
        &veldra::channels::makeEngine, // makeEngine
        nullptr,                       // legacyTrimProperty
        &::quen::applyLineupDefaults,  // applyLineupDefaults
        true,                          // hasTuner
        ProductKind::bass,             // kind
        false,                         // hasComp (bass products always have it)
        false,                         // hasOctave (bass products always have it)
        false,                         // hasDrive
        false,                         // hasPhaser
        true,                          // blendFullBand
        25.0,                          // tunerLowestHz
        false,                         // litByInstrumentDefault
        nullptr,                       // defaultCabinetText
        "1.0.0",                       // version
    };
    return quenmarBass;
}
} // namespace veldra::quen
