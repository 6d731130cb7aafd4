#pragma once
// The product-dependent defaults that the processor's constructor fills from the product's
// channel lineup and hands to the parameter layout. Nested in the processor as
// veldra::AmpProcessor::LayoutOptions; defined here so the layout, the lineup step and the
// processor share one definition. Written and read on the message thread during construction.

namespace veldra
{
struct LayoutOptions
{
    const char* deviceKey = nullptr;     // identifier of the lineup's default device; null: none
    const char* reverbType = "Plate";    // default of reverb_type, looked up in reverbTypeChoices
    float reverbMix = 30.0f;
    float delayMix = 0.0f;
    int stereoMode = 0;
    bool delayOn = true;
    bool reverbOn = true;
    float compMix = 0.5f;
    bool bassLpfOn = true;
    bool compOn = true;
    bool envelopeInStrip = false;
    bool reverbInStrip = false;
    bool compInStrip = false;            // carried only
    bool octaveInStrip = false;          // carried only
    float eqBand1Hz = 400.0f;
    float ampBlendWet = 1.0f;
    float boostLevel = 3.0f;
    bool knobsFromDevice = false;        // the constructor sets it: knob defaults come from the default device
};
} // namespace veldra
