#pragma once
// Models whose width is chosen at run time by a slimmable size in [0, 1].
#include <vector>

namespace nam
{
class SlimmableModel
{
public:
    virtual ~SlimmableModel() = default;
    // Off the audio thread. Sizes outside [0, 1] are clamped; NaN means full size.
    virtual void SetSlimmableSize (double size) = 0;
    virtual std::vector<double> GetSlimmableSizeBreakpoints() const = 0;

    static double clampSize (double size) { return size != size ? 1.0 : size < 0.0 ? 0.0 : size > 1.0 ? 1.0 : size; }
};
} // namespace nam
