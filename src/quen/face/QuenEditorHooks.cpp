// The dashboard's hooks into the Console: the channel change, its keys and window menu sections
// (landscape mode and frame rate), the letterboxed layout, the tone bindings per channel, the
// knob feed to the scene and the legend glow.

#include "quen/face/QuenEditor.h"

#include "processor/ParameterLayout.h"
#include "processor/SettingsStore.h"
#include "quen/face/BassMenus.h"

#include <cmath>

namespace veldra::quen
{
namespace
{
// The index in these two arrays is the mode number that landscapeMode() returns and setMode()
// receives, so both must keep the same order. The keys are what the settings store holds; renaming
// one makes a stored choice fall back to mode 0.
const std::array<const char*, 3> landscapeKeys { "world", "1993", "still" };
const std::array<const char*, 3> landscapeNames { "The view", "1993", "Still" };

void writeSetting (const Product& product, const char* key, const juce::var& value)
{
    kestrune::appkit::SettingsStore::forProduct (product).update ([key, value] (juce::DynamicObject& o) { o.setProperty (key, value); });
}
} // namespace

juce::Rectangle<int> canvasRect (int w, int h)
{
    // The canvas is 1672 x 941 and fits the width unless its height would then overrun by more
    // than a pixel. At 1672 x 900, 941 exceeds 901, so the scale is 900 / 941: the result is 1599
    // x 900, starting at x = 36. At 1672 x 940 the scale stays 1, and the max() keeps the origin
    // from going negative.
    const float s = 941.0f * (float) w / 1672.0f > (float) h + 1.0f ? (float) h / 941.0f : (float) w / 1672.0f;
    const int ox = (int) std::round (std::max (0.0f, ((float) w - 1672.0f * s) / 2.0f));
    const int oy = (int) std::round (std::max (0.0f, ((float) h - 941.0f * s) / 2.0f));
    return { (int) std::nearbyint ((float) ox), (int) std::nearbyint ((float) oy), (int) std::nearbyint (1672.0f * s),
             (int) std::nearbyint (941.0f * s) };
}

int landscapeFps (const juce::var& stored)
{
    // Nothing stored means 60. Text that is not a number converts to 0 and so gives 30; 59 gives
    // 30 and 144 gives 60.
    const double v = stored.isVoid() ? 60.0 : (double) stored;
    return v < 60.0 ? 30 : 60;
}

int landscapeMode (const juce::String& stored)
{
    for (int i = 0; i < 3; ++i)
        if (stored == landscapeKeys[(size_t) i])
            return i;
    return 0;
}

float glowTarget (bool hasDrive, int mode, float light)
{
    if (! hasDrive || mode != 0 || ! std::isfinite (light))
        return 0.0f;
    // Rounding to steps keeps tiny flickers from repainting the face: 0.503 becomes 32 / 64 = 0.5,
    // which applyGlow() then finds equal to the glow already shown.
    return juce::jlimit (0.0f, 1.0f, std::nearbyint (64.0f * light) / 64.0f);
}

void QuenEditor::channelChanged (int channel)
{
    if (! built)
        return;
    const int t = bypassed ? 0 : channel + 1;
    if (! lever.dragging && lever.detent != t)
    {
        const int c = juce::jlimit (0, lever.detents - 1, t);
        lever.detent = c;
        lever.target = lever.position = (float) c;
        lever.startTimerHz (60);
    }
    lever.repaint();
    cabinetScreen.refresh();
    // No channel counts as gear 1, and the gear never exceeds what the drive has: channel 4 on a
    // drive of 4 gears gives 4, not 5.
    windscreen->link.gear.exchange (channel < 0 ? 1 : std::min (channel + 1, windscreen->drive->gearCount()));
    bindTones (channel);
    keep (keptLever, leverName (t));
}

bool QuenEditor::handleProductKey (const juce::KeyPress& key)
{
    // The digit is the detent itself, since detent 0 is PARK: "1" moves to detent 1, channel 0.
    // "0" and digits beyond the channel count are reported as unhandled.
    const int code = key.getKeyCode();
    if (code < '1' || code > '0' + channelCount())
        return false;
    // During a drag the key is swallowed, so the lever is not pulled out from under the mouse.
    if (lever.dragging)
        return true;
    moveLever (std::min (code - '0', lever.detents - 1));
    return true;
}

void QuenEditor::addWindowSections (juce::PopupMenu& menu)
{
    Console::addWindowSections (menu);
    menu.addSectionHeader ("LANDSCAPE");
    // The choices capture the index by value and get the editor as an argument, because they run
    // after this loop has ended. The last argument is false only for mode 0 once GL has failed;
    // the other two modes stay on offer.
    for (int i = 0; i < 3; ++i)
        addChoice (menu, landscapeNames[(size_t) i], windscreen->getMode() == i, [i] (face::Console& c) {
            auto& e = static_cast<QuenEditor&> (c);
            writeSetting (*e.processor.product, "landscape", landscapeKeys[(size_t) i]);
            e.windscreen->setMode (i);
        }, i != 0 || ! windscreen->link.glFailed.load());
    for (int fps : { 60, 30 })
        addChoice (menu, juce::String (fps) + " frames a second", windscreen->getFpsCap() == fps, [fps] (face::Console& c) {
            auto& e = static_cast<QuenEditor&> (c);
            writeSetting (*e.processor.product, "landscape_fps", fps);
            e.windscreen->setFpsCap (fps);
        }, windscreen->getMode() != 2);
    const bool lit = processor.litByInstrument != nullptr && processor.litByInstrument->load();
    addChoice (menu, "Lit by the bass", lit, [] (face::Console& c) {
        auto& e = static_cast<QuenEditor&> (c);
        if (e.processor.litByInstrument == nullptr)
            return;
        // The flag is read again here instead of reusing `lit`, which holds the state from when
        // the menu was built.
        const bool now = ! e.processor.litByInstrument->load();
        e.processor.litByInstrument->store (now);
        writeSetting (*e.processor.product, "view_lit_by_guitar", now);
    });
}

void QuenEditor::layoutProduct()
{
    const auto r = canvasRect (getWidth(), getHeight());
    // The rectangle is stored before the repaint is requested, so the frame it triggers finds the
    // new layout.
    glRect[0].exchange (r.getX());
    glRect[1].exchange (r.getY());
    glRect[2].exchange (r.getWidth());
    glRect[3].exchange (r.getHeight());
    glContext.triggerRepaint();
}

void QuenEditor::faceRefreshed()
{
    if (built)
        bindTones (playingChannel());
}

void QuenEditor::bindTones (int channel)
{
    // PRESENCE takes the channel's control named "Presence", else the product's own presence;
    // BASS, MIDDLE and TREBLE take the channel's controls of those kinds, else stay unbound.
    auto* engine = channelEngine();
    const auto names = engine != nullptr ? engine->channels.toneNames (channel) : juce::StringArray();
    for (size_t i = 0; i < 4; ++i)
    {
        juce::String id;
        if (engine != nullptr)
        {
            // Knob 0 looks its control up by name, ignoring case; knobs 1 to 3 ask for tone kinds
            // 0 to 2.
            const int index = i == 0 ? names.indexOf ("Presence", true) : engine->channels.toneIndex (channel, (int) i - 1);
            id = toneParamId (engine->channels, channel, index);
        }
        if (i == 0)
        {
            presenceSilent = id.isEmpty();
            if (id.isEmpty())
                id = "quen_presence";
        }
        auto& knob = *toneKnobs[i];
        auto* p = id.isNotEmpty() ? processor.parameters.getParameter (id) : nullptr;
        if (p != nullptr)
        {
            // An unchanged id keeps its attachment, so the frequent calls from faceRefreshed() do
            // not tear down one that a drag is using.
            if (id != toneIds[i])
            {
                auto* kp = &knob;
                // Runs for each parameter change, whether from the knob, the host or the history.
                // The knob repaints only when its normalised value really moved, and PRESENCE also
                // passes the change on to the scene.
                toneAttachments[i] = std::make_unique<juce::ParameterAttachment> (*p, [this, kp, p, i] (float v) {
                    const float t = juce::jlimit (0.0f, 1.0f, p->convertTo0to1 (v));
                    kp->rawValue = t;
                    if (std::abs (t - kp->value) >= 0.000001f)
                    {
                        kp->value = t;
                        kp->repaint();
                    }
                    if (i == 0 && quenDrive != nullptr)
                        feedKnobs();
                });
                // The drag handlers hold a raw pointer to this attachment, so they must be
                // replaced whenever it is.
                auto* a = toneAttachments[i].get();
                knob.onDragStart = [a] { a->beginGesture(); };
                knob.onChange = [a, p] (float t) { a->setValueAsPartOfGesture (p->convertFrom0to1 (t)); };
                knob.onDragEnd = [a] { a->endGesture(); };
                knob.defaultValue = factoryDefault (*p, processor.defaultDeviceIndex);
                toneIds[i] = id;
                // Puts the current value on the knob at once; without it the knob would show the
                // previous channel's setting until the next change.
                a->sendInitialUpdate();
            }
        }
        else
        {
            // The handlers go before the attachment they point to. The id is emptied too, so that
            // binding the same control later builds a new attachment. The knob rests at its
            // centre, 0.5.
            knob.onDragStart = knob.onDragEnd = nullptr;
            knob.onChange = nullptr;
            toneAttachments[i].reset();
            toneIds[i] = {};
            knob.rawValue = 0.5f;
            if (std::abs (knob.value - 0.5f) >= 0.000001f)
            {
                knob.value = 0.5f;
                knob.repaint();
            }
        }
        if (i == 0)
        {
            // The initial update above ran while this pointer still named the previous parameter,
            // so the scene is fed again after it is set.
            presenceParameter = p;
            if (quenDrive != nullptr)
                feedKnobs();
        }
        knob.setEnabled (p != nullptr);
        knob.setInterceptsMouseClicks (p != nullptr, p != nullptr);
        knob.setAlpha (p != nullptr ? 1.0f : 0.4f);
        // Ring 0 belongs to none of the tone knobs; tone knob i has ring i + 1.
        if (i + 1 < rings.size())
            rings[i + 1]->setAlpha (p != nullptr ? 1.0f : 0.4f);
    }
}

void QuenEditor::feedKnobs()
{
    if (quenDrive == nullptr)
        return;
    // The scene gets normalised values from 0 to 1, not the parameters' own units. A parameter
    // that is not found leaves its scene knob at the last value, whereas a missing presence gives
    // 0.2.
    for (const auto& [i, id] : { std::pair { 0, "preamp_gain" }, std::pair { 1, "amp_blend_wet" } })
        if (auto* p = processor.parameters.getParameter (id))
            quenDrive->knob[(size_t) i].exchange (juce::jlimit (0.0, 1.0, (double) p->getValue()));
    quenDrive->knob[2].exchange (presenceParameter != nullptr ? juce::jlimit (0.0, 1.0, (double) presenceParameter->getValue()) : 0.2);
}

bool QuenEditor::glowStep()
{
    return applyGlow (glowTarget (quenDrive != nullptr, windscreen->getMode(), quenDrive != nullptr ? quenDrive->glow.load() : 0.0f));
}

bool QuenEditor::applyGlow (float target)
{
    // A non-finite target becomes 0 before the comparison, since NaN equals nothing and would
    // force a repaint on every call.
    target = juce::jlimit (0.0f, 1.0f, std::isfinite (target) ? target : 0.0f);
    if (juce::approximatelyEqual (target, legendGlow))
        return false;
    legendGlow = target;
    cabin().glow = target;
    cabin().repaint();
    ++glowRepaints;
    for (auto* k : { &undoKey, &redoKey })
        k->repaint();
    for (auto& k : registerKeys)
        if (k != nullptr)
            k->repaint();
    return true;
}
} // namespace veldra::quen
