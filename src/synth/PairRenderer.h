#pragma once
// Renders a cabinet choice's two microphones, the second on a thread of its own while the first
// renders on the calling thread, keeps each microphone's last render in a memo slot keyed by
// its render signature (so moving one microphone re-renders only that one, and a change of EQ,
// blend, invert or shift renders nothing), and level-matches and weights the pair for blending.
// One renderer serves one synthesis at a time (the processor's cabinet pool thread); no lock.
#include <cstddef>
#include <string>
#include <vector>

#include "synth/CabDescription.h"
#include "synth/CabRender.h"

namespace cabir::synth
{
// The render key of one microphone's description.
std::string signature (const std::string& box, const MicSetup& setup, std::size_t n, double referenceDelayS);

struct RenderMemo
{
    std::string key;
    std::vector<double> samples;   // the render made under `key`

    // The slot's samples when its key is `key`, else a new render stored under it. A render that
    // fails or is stopped leaves the slot as it was. `renders` counts the renders made.
    const std::vector<double>& get (const std::string& key, const Cab& cab, std::size_t n, const RenderOptions& options,
                                    int* renders = nullptr);
    void clear();
};

struct Pair
{
    MicSetup a, b;
    double blend = 0.5;
    bool align = true;
    bool invert = false;
    double shiftS = 0.0;   // microphone b's extra delay (s); negative delays a
};

struct Mixed
{
    std::vector<double> a, b, sum;   // a and b weighted, all of the shorter length
};

// Samples of the same length, delayed by `delayS` through a circular shift over at least twice the length.
std::vector<double> delayBy (const std::vector<double>& samples, double delayS);
// The energy between about 500 Hz and 2 kHz of the first n samples (square root, > 0).
double bandLevel (std::size_t n, const std::vector<double>& samples);

class PairRenderer
{
public:
    Mixed mixed (const Sections& table, const State& choice, const Pair& pair, std::size_t n, const RenderOptions& options = {});

    // Empties both slots when `table` is not the one they were filled from.
    void useTable (const Sections* table);

    RenderMemo slotA, slotB;
    // Renders made so far, and how many of them ran on the second thread.
    int renders = 0;
    int parallelRenders = 0;

private:
    const Sections* table = nullptr;
};
} // namespace cabir::synth
