// The dashboard's callbacks: channel and bypass, the gear lever, cabinet preview and choice, the
// cabinet name, and what the scene hears, whether it plays and at what tempo.

#include "quen/face/QuenEditor.h"

#include "processor/CabinetText.h"
#include "quen/face/BassMenus.h"

#include <cmath>

namespace veldra::quen
{
namespace
{
// Two cabinet choices alike in every field a cabinet file holds.
bool sameCabinet (const cabir::State& a, const cabir::State& b)
{
    return a.box == b.box && a.back == b.back && a.speaker == b.speaker && a.wall == b.wall && a.cone == b.cone && a.room == b.room
           && a.horn == b.horn && a.hornDb == b.hornDb && a.micA == b.micA && a.micB == b.micB && a.blend == b.blend
           && a.align == b.align && a.invert == b.invert && a.shift == b.shift && a.eq == b.eq;
}
} // namespace

juce::String withoutSlotNumber (const juce::String& name)
{
    // Only a run of digits before the first ": " is cut, so "12: Foo" becomes "Foo" while "Mark 2:
    // Foo" stays whole. A name that starts with the colon, or has none, comes back unchanged.
    const int colon = name.indexOf (": ");
    if (colon <= 0)
        return name;
    const auto prefix = name.substring (0, colon);
    return prefix.containsOnly ("0123456789") ? name.substring (colon + 2) : name;
}

worlds::Ear::Heard heardFrom (float peak, float ratio, float inputPeakDb)
{
    // Without a new block the peak is derived from the input meter: -20 dB gives 10^(-1) = 0.1,
    // and -90 dB or less gives exactly 0.
    if (peak < 0.0f)
        peak = inputPeakDb > -90.0f ? std::pow (10.0f, inputPeakDb * 0.05f) : 0.0f;
    if (ratio < 0.0f)
        ratio = 1.0f;
    return { peak, ratio };
}

void QuenEditor::selectChannelNow (int channel)
{
    endTapSession();
    if (auto* engine = channelEngine())
        engine->selectChannel (channel);
    refreshFace();
}

void QuenEditor::setBypass (bool on)
{
    if (bypassAttachment != nullptr)
        bypassAttachment->setValueAsCompleteGesture (on ? 1.0f : 0.0f);
}

void QuenEditor::leverChosen (int p)
{
    // Position 0 parks and leaves the channel alone; position p selects channel p - 1, so position
    // 1 is channel 0.
    if (p == 0)
    {
        setBypass (true);
        return;
    }
    // Bypass is released before the channel is selected, because channelChanged() sends the lever
    // to position 0 for as long as `bypassed` is true.
    if (bypassed)
        setBypass (false);
    selectChannelNow (p - 1);
}

void QuenEditor::holdLever (bool held)
{
    // Repeated calls with the same state are dropped, so holdGesture() hears strictly alternating
    // starts and ends.
    if (held == leverHeld)
        return;
    leverHeld = held;
    processor.workspace.holdGesture (held);
}

void QuenEditor::moveLever (int m)
{
    // Out-of-range requests land on the nearest end: with 5 detents, 7 becomes 4. Target and
    // position are set together, so the lever is at its new place at once. onDetent runs last,
    // after the lever's state is complete, and only for a real change; asking for the current
    // detent selects nothing again.
    m = juce::jlimit (0, lever.detents - 1, m);
    const bool changed = m != lever.detent;
    lever.detent = m;
    lever.target = lever.position = (float) m;
    lever.startTimerHz (60);
    lever.repaint();
    if (changed && lever.onDetent)
        lever.onDetent (m);
}

void QuenEditor::bypassChanged (float v)
{
    bypassed = v > 0.5f;
    windscreen->link.parked.exchange (bypassed);
    // Parked is detent 0, otherwise the playing channel plus one. A lever being dragged is left
    // where the hand has it. onDetent is not called here, so following the parameter does not
    // trigger another choice.
    const int t = bypassed ? 0 : playingChannel() + 1;
    if (! lever.dragging && (int) lever.position != t)
    {
        const int c = juce::jlimit (0, lever.detents - 1, t);
        lever.detent = c;
        lever.target = lever.position = (float) c;
        lever.startTimerHz (60);
    }
    lever.repaint();
    keep (keptLever, leverName (t));
}

void QuenEditor::previewCabinet (int i)
{
    pendingCabinet = i;
    auto* engine = channelEngine();
    if (engine == nullptr)
        return;
    // A slot whose text does not parse is not sent to the synth, yet it stays pending, so its name
    // is shown and the release can still choose it.
    const auto read = cabir::stateFromString (engine->channels.slotText (i));
    if (read.ok)
        processor.requestCabSynth (read.state, true);
}

void QuenEditor::chooseCabinet (int i)
{
    // A release without a preview changes nothing. Choosing a slot also switches the cabinet on,
    // so a choice made while it was off becomes audible.
    if (pendingCabinet >= 0)
        if (auto* engine = channelEngine())
        {
            engine->channels.selectCabinetSlot (i);
            engine->channels.setCabOn (true);
        }
    // Cleared on every release, so cabinetName() goes back to naming what plays.
    pendingCabinet = -1;
}

juce::String QuenEditor::slotName (int n) const
{
    auto* engine = channelEngine();
    if (engine == nullptr)
        return {};
    const auto title = engine->channels.slotTitle (n);
    return title.isNotEmpty() ? title : cabir::cabinetLabel (cabir::stateFromString (engine->channels.slotText (n)));
}

juce::String QuenEditor::cabinetName() const
{
    auto* engine = channelEngine();
    juce::String text;
    // The preview comes before the OFF test, so dragging shows slot names even while the cabinet
    // is off.
    if (pendingCabinet >= 0)
        text = slotName (pendingCabinet);
    else if (engine == nullptr || ! engine->channels.cabOn())
        text = "OFF";
    else
    {
        // The selected slot's title while the cabinet plays that slot's choice; the cabinet's
        // own label once it was edited away from it.
        auto& set = engine->channels;
        const int slot = set.cabinetSlot();
        const auto current = cabir::stateFromString (set.cabText());
        const auto chosen = cabir::stateFromString (set.slotText (slot));
        // The parsed states are compared rather than the texts, so two texts that spell the same
        // choice differently still count as the same slot.
        text = sameCabinet (current.state, chosen.state) ? slotName (slot) : cabir::cabinetLabel ({ current.state, true });
    }
    return withoutSlotNumber (text);
}

worlds::Ear::Heard QuenEditor::heard()
{
    auto& context = processor.chain.context;
    // Each exchange takes the reading and leaves -1 behind, so a value is reported once and a
    // frame without a newer one falls back in heardFrom(). With the audio stopped, -90 dB is
    // passed, which heardFrom() turns into a peak of 0 instead of a stale meter value.
    return heardFrom (context.listening.peak.exchange (-1.0f), context.listening.ratio.exchange (-1.0f),
                      audioStopped() ? -90.0f : context.meters.inputLevelDb.load (std::memory_order_relaxed));
}

bool QuenEditor::playing() const { return processor.litByInstrument != nullptr && processor.litByInstrument->load(); }

double QuenEditor::tempo() const
{
    const float bpm = processor.chain.context.hostTempo.load (std::memory_order_relaxed);
    return bpm > 0.0f ? (double) bpm : 0.0;
}
} // namespace veldra::quen
