#pragma once
// The amplifier stage's tone equaliser ("AMP EQ"): thirteen second-order sections in a fixed row
// — a high-pass cascade and a low-pass cascade (6, 12, 18, 24 or 48 dB per octave), a low shelf,
// three peaking bands and a high shelf. Each section follows an analogue prototype in magnitude:
// poles placed by the matched-z mapping, zeros solved so the digital magnitude equals the
// prototype's at chosen frequencies.
//
// Threads: audio thread only (update, design and process); the prepare step sets sampleRate and
// numChannels and designs with a state reset while no block runs. Design never runs per sample.
#include <cstdint>

namespace veldra::dsp
{
struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;   // a0 divided out
};

// One peaking section at f Hz with quality q and linear gain; a cut (0 < gain < 1) is the exact
// inverse of the boost of the same size.
BiquadCoefficients designMatchedPeak (double f, double fs, double q, double gain) noexcept;

struct PreampEq
{
    static constexpr int slotCount = 13;
    static constexpr int lowShelfSlot = 8, firstBandSlot = 9, highShelfSlot = 12;

    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        float z1 = 0.0f, z2 = 0.0f;
    };

    struct Band
    {
        double db = 0.0, hz = 1000.0, q = 1.0;
    };

    struct Settings
    {
        bool hpOn = false;
        double hpHz = 80.0;
        std::int32_t hpSlope = 12;
        double loDb = 0.0, loHz = 100.0;
        Band band[3] = { { 0.0, 400.0, 1.0 }, { 0.0, 2500.0, 1.0 }, { 0.0, 3000.0, 8.0 } };
        bool band3On = false;
        double hiDb = 0.0, hiHz = 8000.0;
        bool lpOn = false;
        double lpHz = 10000.0;
        std::int32_t lpSlope = 12;
    };

    bool sectionOn[slotCount] = {};
    Section sections[slotCount][2];
    Settings settings;
    double sampleRate = 48000.0;
    std::int32_t numChannels = 2;

    // Designs all thirteen slots at sampleRate and stores the settings; resetState clears the
    // filter state.
    void design (const Settings& newSettings, bool resetState) noexcept;

    // Designs one cut cascade into firstSlot and the three slots after it.
    void designCut (int firstSlot, bool on, bool highPass, int slope, double hz) noexcept;

    // Once per block with the settings read from the host parameters: on the bass chain forces
    // the high-pass, low-pass and band 3 off, bands 2 and 3 to 0 dB and band 1 into 200 … 3000 Hz;
    // then redesigns, keeping the running state, only when something differs (NaN differs).
    // Returns whether it redesigned.
    bool update (Settings read, bool bassChain) noexcept;

    // A slope choice value (0 … 4, rounded to nearest, ties to even, clamped) in dB per octave.
    static std::int32_t slopeFromChoice (double choice) noexcept;

    // Runs the enabled slots in place over min(numChannels, this->numChannels) channels.
    void process (float* const* ch, int channels, int n) noexcept;

    static bool differs (const Settings& a, const Settings& b) noexcept;

private:
    void setSlot (int slot, bool on, const BiquadCoefficients& c) noexcept;
    void designShelf (int slot, bool highShelf, double db, double hz) noexcept;
};
} // namespace veldra::dsp
