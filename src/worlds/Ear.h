#pragma once
// The input level the editor reads from the processor and hands to the scene once a frame.
namespace veldra::worlds
{
struct Ear
{
    struct Heard
    {
        // The largest absolute sample level seen since the last reading, or, when none was seen,
        // 10^(dB / 20) of the input level in dB when that is above -90 dB, else 0.
        float level = 0;
        float other = 1; // a further measure, 1 when the processor gives none; the scene ignores it
    };
};
} // namespace veldra::worlds
