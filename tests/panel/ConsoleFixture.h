#pragma once
// A Console over the real processor with a plain test picture and a small layout, for the
// console tests and their pictures.
#include "ImpulseFile.h"
#include "panel/editor/Console.h"
#include "processor/ChannelEngine.h"
#include "processor/QuenLineup.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace quen::test
{
// A plain test picture: dark panel, a grid every 100 units and its own name. It is no product art.
struct TestPicture : veldra::face::Picture
{
    void paintStatic (juce::Graphics& g, float) const override
    {
        g.fillAll (juce::Colour (0xff24222au));
        g.setColour (juce::Colour (0xff3a3744u));
        for (int x = 0; x <= canvasWidth; x += 100)
            g.drawVerticalLine (x, 0.0f, (float) canvasHeight);
        for (int y = 0; y <= canvasHeight; y += 100)
            g.drawHorizontalLine (y, 0.0f, (float) canvasWidth);
        g.setColour (juce::Colour (0xff6a6478u));
        g.setFont (28.0f);
        g.drawText ("PLAIN TEST PICTURE", 40, 20, 600, 40, juce::Justification::left);
        g.drawText (makerName + "  " + productName, 40, 60, 800, 40, juce::Justification::left);
    }
};

inline veldra::face::Console::Places testPlaces()
{
    veldra::face::Console::Places p;
    p.drive = { 736, 380, 200, 200 };
    p.keys = { juce::Point<float> { 300, 640 }, juce::Point<float> { 380, 640 } };
    p.keySize = 56;
    p.holeKeySize = 52;
    for (int i = 0; i < 6; ++i)
        p.holes[(size_t) i] = { 1030.0f + 70.0f * (float) i, 640.0f };
    p.sliders = { juce::Rectangle<float> { 240, 720, 300, 44 }, { 686, 720, 300, 44 }, { 1132, 720, 300, 44 } };
    p.sliderNames = { juce::Rectangle<float> { 240, 770, 300, 30 }, { 686, 770, 300, 30 }, { 1132, 770, 300, 30 } };
    p.inMeter = { 90, 300, 24, 300 };
    p.inFader = { 130, 300, 60, 300 };
    p.outMeter = { 1558, 300, 24, 300 };
    p.outFader = { 1482, 300, 60, 300 };
    p.meterDots = 16;
    p.meterDotSize = 10;
    p.lampDot = 8;
    p.lamps = { juce::Rectangle<float> { 90, 260, 24, 24 }, { 1558, 260, 24, 24 }, { 300, 560, 24, 24 }, { 1348, 560, 24, 24 } };
    p.tuner = { 536, 150, 600, 60 };
    p.emblemFace = { { 790, 60 }, { 882, 60 }, { 900, 110 }, { 772, 110 } };
    p.emblemMark = { 800, 66, 72, 38 };
    p.version = { 40, 880, 140, 30 };
    p.load = { 200, 880, 140, 30 };
    p.memory = { 360, 880, 160, 30 };
    p.preset = { 1400, 880, 220, 30 };
    p.gateDoor = { 270, 520, 84, 30 };
    p.limiterDoor = { 1318, 520, 84, 30 };
    return p;
}

// The host side of one parameter: counts gesture begins and ends and value changes.
struct HostRecorder : juce::AudioProcessorListener
{
    int begins = 0, ends = 0, values = 0;
    int index = -1;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float) override { values += i == index; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { begins += i == index; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { ends += i == index; }
};

// Lets pending asynchronous calls run.
inline void pump (int ms = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}
// This product with a channel lineup that plays impulse files instead of fixed cabinets: the
// family's file side of the cabinet management runs over it.
inline const veldra::channels::Lineup& filesLineup()
{
    static const auto lineup = [] {
        auto l = ::quen::lineup();
        l.fixedCabinets = false;
        return l;
    }();
    return lineup;
}

inline const veldra::Product& filesProduct()
{
    static const auto product = [] {
        auto p = veldra::quen::product();
        p.makeEngine = [] (veldra::AmpProcessor& processor) -> std::unique_ptr<veldra::ProductEngine> {
            return std::make_unique<veldra::channels::Engine> (processor, filesLineup());
        };
        return p;
    }();
    return product;
}
} // namespace quen::test
