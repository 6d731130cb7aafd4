/*
 * Draws the load figures the audio chain publishes, one row for each stage the product shows, and
 * turns the same rows into a text report. A timer drives the repaints; the figures themselves stay
 * in the processor's context, and this component keeps only the countdown for the COPIED label.
 * shownSlots decides the rows for the height, the painting and the report alike, so the three stay
 * in step. paint hands out vertical space from the top down, while the buttons hang from the
 * bottom edge at the coordinates mouseDown tests.
 */
#include "panel/editor/LoadOverlay.h"

#include "panel/kit/Desktop.h"
#include "panel/kit/FaceDrawing.h"
#include "processor/AmpProcessor.h"
#include "appkit/ProductInfo.h"

#include <cmath>
#include <cstdio>

namespace veldra
{
namespace
{
// The parameter that tells whether a slot's stage is on; null for TOTAL and OUT.
constexpr const char* slotSwitch[numLoadSlots] = { nullptr,     "tuner_on",  "gate_on",   "comp_on",
                                                   "octave_on", "filter_on", "drive_on",  "preamp_on",
                                                   "preamp_on", "chorus_on", "phaser_on", "delay_on",
                                                   "reverb_on", "cab_on",    "limiter_on", nullptr };
const juce::Colour orange { 0xffff8a3du };
const juce::Colour accent { 0xff9778ffu };
constexpr int historyHz = 15;
// At 15 ticks a second, COPIED stays lit for about 1.6 s.
constexpr int copiedTicksShown = 24;
} // namespace

LoadBreakdown::LoadBreakdown (AmpProcessor& p) : processor (p)
{
    // The fixed 164 in heightFor covers the header down to y 28, the graph's 64, a gap of 6, the
    // overrun line's 26, the bottom 32 for the buttons and 8 to spare. Ten rows give 384. A new
    // block in paint needs its height added there.
    setSize (360, heightFor ((int) shownSlots (*p.product).size()));
    startTimerHz (historyHz);
}

LoadBreakdown::~LoadBreakdown() { stopTimer(); }

std::vector<int> LoadBreakdown::shownSlots (const Product& product)
{
    std::vector<int> slots;
    for (int s = 0; s < numLoadSlots; ++s)
    {
        bool shown = true;
        // A bass product shows every slot but drive and phaser, whatever its has-flags say. For
        // the others envelope and chorus are left out and four stages depend on the flags; slots
        // not named here are shown.
        if (product.isBass())
            shown = s != slotDrive && s != slotPhaser;
        else if (s == slotEnvelope || s == slotChorus)
            shown = false;
        else if (s == slotComp)
            shown = product.hasComp;
        else if (s == slotOctave)
            shown = product.hasOctave;
        else if (s == slotDrive)
            shown = product.hasDrive;
        else if (s == slotPhaser)
            shown = product.hasPhaser;
        if (shown || s == slotTotal)
            slots.push_back (s);
    }
    return slots;
}

LoadFigures& LoadBreakdown::figures() const { return processor.chain.context.load; }

bool LoadBreakdown::twoChannels() const { return processor.chain.context.chainChannels.load() >= 2; }

juce::String LoadBreakdown::rowLabel (int slot) const
{
    juce::String label;
    if (labelSource)
        label = labelSource (slot, 0);
    if (label.isEmpty())
        label = loadSlotLabels[(size_t) slot][0];
    // The suffix is also added to a name that came from labelSource, and it follows the chain's
    // channel count at the moment of the call.
    if (twoChannels() && (slot == slotChorus || slot == slotCab || slot == slotLimit))
        label << " x2";
    return label;
}

float LoadBreakdown::switchValue (int slot) const
{
    // A row without a switch counts as on; a switch whose parameter the processor does not have
    // counts as off and is painted dim.
    if (slotSwitch[slot] == nullptr)
        return 1.0f;
    auto* value = processor.parameters.getRawParameterValue (slotSwitch[slot]);
    return value != nullptr ? value->load() : 0.0f;
}

juce::String LoadBreakdown::report() const
{
    const auto& product = *processor.product;
    const auto* row = kestrune::appkit::productInfo (product.id);
    const juce::String name = row != nullptr ? juce::String (std::string (row->productName)) : juce::String (product.id);
    static const char* const modes[] = { "Mono", "Stereo", "Stereo Space" };
    int mode = 0;
    // Rounding and clamping keep the index within the three names; without the parameter the
    // report says Mono.
    if (auto* value = processor.parameters.getRawParameterValue ("stereo_mode"))
        mode = juce::jlimit (0, 2, (int) std::lround (value->load()));

    std::string out = name.toStdString() + " DSP report  |  ";
    char line[128];
    std::snprintf (line, sizeof line, "%.1f kHz  |  block %d  |  ", processor.hostRate() / 1000.0,
                   processor.fromHost.preparedBlock.load());
    out += line;
    out += juce::String (modes[mode]).toUpperCase().toStdString() + "\n";
    std::snprintf (line, sizeof line, "%-8s %8s %8s\n", "STAGE", "MEAN", "WORST");
    out += line;
    auto& f = figures();
    for (int s : shownSlots (product))
    {
        // snprintf cuts a line at the buffer's size instead of writing past it. The width of 8 is
        // a minimum counted in bytes, so a longer label pushes its figures to the right. The
        // temporary label lives until the call ends, which keeps its raw pointer valid.
        std::snprintf (line, sizeof line, "%-8s %7.1f%% %7.0f%%\n", rowLabel (s).toRawUTF8(),
                       (double) f.mean[(size_t) s].load(), (double) f.worst[(size_t) s].load());
        out += line;
    }
    out += "OVERRUNS " + std::to_string (f.overruns.load()) + "\n";
    return juce::String::fromUTF8 (out.c_str());
}

void LoadBreakdown::timerCallback()
{
    if (copiedTicks > 0)
        --copiedTicks;
    repaint();
}

void LoadBreakdown::mouseDown (const juce::MouseEvent& e)
{
    const int h = getHeight();
    const int x = e.x, y = e.y;
    // The strip and the two x ranges repeat the boxes of the button lambda in paint: 78 x 24, at x
    // 12 and 98, from 32 above the bottom. At height 384 that is y 352 to 375. Change both places
    // together.
    if (y < h - 32 || y >= h - 8)
        return;
    if (x >= 12 && x < 90)
    {
        figures().resetPeaks();
        repaint();
    }
    else if (x >= 98 && x < 176)
    {
        face::Clipboard::current().copy (report());
        copiedTicks = copiedTicksShown;
        repaint();
    }
}

void LoadBreakdown::paint (juce::Graphics& g)
{
    using face::drawTracked;
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto font = face::faceFont (13.0f);
    auto& f = figures();

    juce::Rectangle<float> header { 12.0f, 4.0f, w - 24.0f, std::min (h - 8.0f, 24.0f) };
    g.setColour (titleColour);
    drawTracked (g, "DSP LOAD", font, juce::Justification::centredLeft, header, 0.1f);
    g.setColour (normalColour);
    drawTracked (g, "MEAN / WORST", font, juce::Justification::centredRight, header, 0.08f);

    float y = header.getBottom();
    // Gives at most what is left: with h = 100 and y = 92 a request for 22 yields 8, and the next
    // one yields 0. On a component that is too low, the later blocks shrink to nothing instead of
    // running past the bottom.
    auto take = [&] (float want) {
        const float got = std::max (0.0f, std::min (h - y, want));
        const float top = y;
        y += got;
        return std::pair { top, got };
    };

    const auto [graphTop, graphHeight] = take (64.0f);
    const juce::Rectangle<float> graph { 12.0f, graphTop, w - 24.0f, graphHeight };
    g.setColour (juce::Colour (0xff050509u));
    g.fillRoundedRectangle (graph, 3.0f);
    g.setColour (accent.withAlpha (0.24f));
    // The graph's full height stands for 250 %, so this line at 0.4 marks 100 %, where the columns
    // turn orange.
    g.fillRect (graph.getX(), graph.getBottom() - graph.getHeight() * 0.4f, graph.getWidth(), 1.0f);
    const float columnWidth = std::max (1.0f, graph.getWidth() / (float) loadHistoryLength);
    const int newest = f.historyIndex.load();
    for (int i = 0; i < loadHistoryLength; ++i)
    {
        // The history is a ring. Starting one past the newest entry draws the oldest at the left
        // and the newest at the right: with a length of 10 and newest 3 the order is 4 to 9, then
        // 0 to 3. The second modulo keeps the index in range for a negative start too.
        const int entry = ((newest + 1 + i) % loadHistoryLength + loadHistoryLength) % loadHistoryLength;
        const float value = f.history[(size_t) entry].load();
        // Written as a negation so that a NaN is skipped as well.
        if (! (value > 0.01f))
            continue;
        const float column = std::min (1.0f, value / 250.0f) * graph.getHeight();
        g.setColour (value > 100.0f ? orange : accent.withAlpha (0.75f));
        g.fillRect (graph.getX() + columnWidth * (float) i, graph.getBottom() - column, columnWidth, column);
    }

    take (6.0f);
    for (int s : shownSlots (*processor.product))
    {
        const auto [top, rowHeight] = take (22.0f);
        const juce::Colour labelColour = s == slotTotal ? titleColour
                                         : slotSwitch[s] == nullptr ? normalColour
                                         : switchValue (s) > 0.5f   ? normalColour
                                                                    : dimColour;
        const float labelWidth = std::min (w - 24.0f, 96.0f);
        g.setColour (labelColour);
        drawTracked (g, rowLabel (s), font, juce::Justification::centredLeft, { 12.0f, top, labelWidth, rowHeight }, 0.08f);

        // The columns are cut from the right edge inwards. At 360 wide the label has 12 to 108,
        // worst 290 to 348, mean 238 to 290, and the bar gets 114 to 232. When space runs out, the
        // bar goes first, then the mean column.
        float right = w - 12.0f;
        const float rest = std::max (0.0f, right - (12.0f + labelWidth));
        const float worstWidth = std::min (rest, 58.0f);
        right -= worstWidth;
        const float worst = f.worst[(size_t) s].load();
        g.setColour (worst > 100.0f ? orange : dimColour);
        drawTracked (g, juce::String (std::lround (worst)) + "%", font, juce::Justification::centredRight,
                     { right, top, worstWidth, rowHeight }, 0.06f);

        const float meanWidth = std::min (std::max (0.0f, right - (12.0f + labelWidth)), 52.0f);
        right -= meanWidth;
        const float mean = f.mean[(size_t) s].load();
        // The mean turns orange above 50 %, the worst value only above 100 %.
        g.setColour (mean > 50.0f ? orange : labelColour);
        drawTracked (g, juce::String (mean, 1) + "%", font, juce::Justification::centredRight,
                     { right, top, meanWidth, rowHeight }, 0.06f);

        const float barLeft = 12.0f + labelWidth + 6.0f, barRight = right - 6.0f;
        // A full row of 22 leaves a bar 8 high; a row cut to 14 or less has none.
        if (barRight > barLeft && rowHeight > 14.0f)
        {
            const juce::Rectangle<float> bar { barLeft, top + 7.0f, barRight - barLeft, rowHeight - 14.0f };
            g.setColour (accent.withAlpha (0.12f));
            g.fillRoundedRectangle (bar, 2.0f);
            g.setColour (s == slotTotal ? accent : orange.withAlpha (0.8f));
            // The fill stops at 100 %; with a bar 118 wide, a mean of 25 % fills 29.5.
            g.fillRoundedRectangle (bar.withWidth (bar.getWidth() * juce::jlimit (0.0f, 1.0f, mean / 100.0f)), 2.0f);
        }
    }

    const auto [lineTop, lineHeight] = take (26.0f);
    const int overruns = f.overruns.load();
    juce::String text = "OVERRUNS  " + juce::String (overruns);
    if (overruns > 0)
        text << "  = AUDIBLE DROPS";
    g.setColour (overruns > 0 ? orange : normalColour);
    drawTracked (g, text, font, juce::Justification::centredLeft, { 12.0f, lineTop, w - 24.0f, lineHeight }, 0.08f);

    auto button = [&] (float x, const juce::String& word, bool lit) {
        const juce::Rectangle<float> box { x, h - 32.0f, 78.0f, 24.0f };
        g.setColour (juce::Colour (0xff111119u));
        g.fillRoundedRectangle (box, 12.0f);
        g.setColour (lit ? orange : accent.withAlpha (0.24f));
        g.drawRoundedRectangle (box.reduced (0.5f), 12.0f, 1.0f);
        g.setColour (lit ? orange : normalColour);
        drawTracked (g, word, font, juce::Justification::centred, box, 0.1f);
    };
    button (12.0f, "RESET", false);
    button (98.0f, copiedTicks > 0 ? "COPIED" : "COPY", copiedTicks > 0);
}
} // namespace veldra
