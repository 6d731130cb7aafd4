// The Console's parameter bindings: knobs, plates, faders and keys attached to parameters,
// lever readouts, the tuner reading, the history keys and the resync after a state change.

#include "panel/editor/Console.h"
#include "processor/TunerSettings.h"

#include <cmath>

namespace veldra::face
{
namespace
{
// The processor's default for a parameter in 0..1: a few parameters start elsewhere on the face
// than their layout default.
float defaultFor (juce::RangedAudioParameter& p, const juce::String& id)
{
    if (id == "reverb_mix")
        return p.convertTo0to1 (30.0f);
    if (id == "delay_mix" || id == "stereo_mode")
        return p.convertTo0to1 (0.0f);
    if (id == "reverb_type")
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&p))
            if (const int plate = choice->choices.indexOf ("Plate"); plate >= 0)
                return p.convertTo0to1 (static_cast<float> (plate));
    return p.getDefaultValue();
}

// Parameter to widget: clamped position, stored and repainted only when it moves by 1e-6.
template <typename Widget>
void showPosition (Widget& w, juce::RangedAudioParameter& p, float v)
{
    const float pos = juce::jlimit (0.0f, 1.0f, p.convertTo0to1 (v));
    if (std::abs (pos - w.value) >= 1e-6f)
    {
        w.value = pos;
        w.repaint();
    }
}

template <typename Widget>
std::unique_ptr<juce::ParameterAttachment> bindContinuous (juce::AudioProcessorValueTreeState& state, Widget& w,
                                                           const juce::String& id, std::function<void (float)> before)
{
    auto* p = state.getParameter (id);
    if (p == nullptr)
        return nullptr;
    auto a = std::make_unique<juce::ParameterAttachment> (*p, [&w, p, before] (float v) {
        if (before) before (juce::jlimit (0.0f, 1.0f, p->convertTo0to1 (v)));
        showPosition (w, *p, v);
    });
    auto* raw = a.get();
    w.onDragStart = [raw] { raw->beginGesture(); };
    w.onChange = [raw, p] (float pos) { raw->setValueAsPartOfGesture (p->convertFrom0to1 (pos)); };
    w.onDragEnd = [raw] { raw->endGesture(); };
    w.defaultValue = defaultFor (*p, id);
    a->sendInitialUpdate();
    return a;
}
} // namespace

Console::GestureHold::GestureHold (AmpProcessor& p) : processor (p)
{
    const auto& all = processor.getParameters();
    held.assign ((size_t) all.size(), false);
    for (auto* parameter : all)
        parameter->addListener (this);
}

Console::GestureHold::~GestureHold()
{
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);
    for (bool h : held)
        if (h)
            processor.workspace.holdGesture (false);
}

void Console::GestureHold::parameterGestureChanged (int index, bool starting)
{
    // Gestures are the editor's, on the message thread; anything else is not the player's hand.
    if (index < 0 || (size_t) index >= held.size() || ! juce::MessageManager::existsAndIsCurrentThread())
        return;
    auto&& h = held[(size_t) index];
    if (h == starting)
        return;
    h = starting;
    processor.workspace.holdGesture (starting);
}

std::unique_ptr<juce::ParameterAttachment> Console::attach (ArtKnob& knob, const juce::String& id)
{
    return bindContinuous (processor.parameters, knob, id, [&knob] (float raw) { knob.rawValue = raw; });
}

juce::ParameterAttachment* Console::attach (PlateSlider& plate, const juce::String& id)
{
    auto a = bindContinuous (processor.parameters, plate, id, nullptr);
    if (a == nullptr)
        return nullptr;
    attachments.push_back (std::move (a));
    return attachments.back().get();
}

juce::ParameterAttachment* Console::attach (ColumnFader& fader, const juce::String& id)
{
    auto a = bindContinuous (processor.parameters, fader, id, nullptr);
    if (a == nullptr)
        return nullptr;
    attachments.push_back (std::move (a));
    return attachments.back().get();
}

juce::ParameterAttachment* Console::attachParameter (const juce::String& id, std::function<void (float)> onValue)
{
    auto* p = processor.parameters.getParameter (id);
    if (p == nullptr)
        return nullptr;
    attachments.push_back (std::make_unique<juce::ParameterAttachment> (*p, std::move (onValue)));
    return attachments.back().get();
}

void Console::keyLit (PushButton& key, bool lit)
{
    if (lit == key.on)
        return;
    key.on = lit;
    key.pressTarget = key.pressed ? 1.0f : (lit ? 0.45f : 0.0f);
    key.lightTarget = lit ? 1.0f : 0.0f;
    key.startTimerHz (60);
    if (key.onHover && key.isMouseOver())
        key.onHover (true);
}

juce::ParameterAttachment* Console::bindButton (PushButton& key, const juce::String& id)
{
    auto* p = processor.parameters.getParameter (id);
    if (p == nullptr)
        return nullptr;
    auto a = std::make_unique<juce::ParameterAttachment> (*p, [this, &key] (float v) { keyLit (key, v > 0.5f); });
    auto* raw = a.get();
    key.onToggle = [raw] (bool on) { raw->setValueAsCompleteGesture (on ? 1.0f : 0.0f); };
    a->sendInitialUpdate();
    attachments.push_back (std::move (a));
    return raw;
}

juce::String Console::decibelText (float v)
{
    if (std::abs (v) < 0.05f)
        v = 0.0f;
    return (v > 0.0f ? "+" : "") + juce::String (v, 1) + " dB";
}

void Console::sayLever (ColumnFader& fader, const juce::String& label, std::function<float()> value)
{
    sayLeverAs (fader, label, [value] { return decibelText (value()); });
}

void Console::sayLeverAs (ColumnFader& fader, const juce::String& label, std::function<juce::String()> text)
{
    auto show = [this, &fader, label, text] {
        const auto b = fader.getBounds().toFloat();
        nameTag.showAt (label + "  " + text(), { b.getX() + b.getWidth() * 0.5f, b.getY() - 24.0f });
    };
    fader.onDragStart = [before = fader.onDragStart, show] {
        if (before) before();
        show();
    };
    fader.onChange = [before = fader.onChange, show] (float p) {
        if (before) before (p);
        show();
    };
    fader.onDragEnd = [this, before = fader.onDragEnd] {
        if (before) before();
        nameTag.showAt ({}, {});
    };
}

void Console::refreshTuner()
{
    auto* onParam = processor.parameters.getParameter ("tuner_on");
    auto* muteParam = processor.parameters.getParameter ("tuner_mute");
    const bool on = onParam != nullptr && onParam->convertFrom0to1 (onParam->getValue()) > 0.5f;
    const bool muted = on && muteParam != nullptr && muteParam->convertFrom0to1 (muteParam->getValue()) > 0.5f;
    if (on != tuner.tunerOn || muted != tuner.tunerMuted)
    {
        tuner.tunerOn = on;
        tuner.tunerMuted = muted;
        tuner.repaint();
    }
}

void Console::refreshHistory()
{
    auto& ws = processor.workspace;
    const auto& record = ws.histories[(size_t) (ws.perSlot == 1 ? ws.active : 0)];
    const bool canUndo = ! record.undo.empty(), canRedo = ! record.redo.empty();
    if (canUndo != picture->undoAvailable || canRedo != picture->redoAvailable || ws.active != picture->activeRegister)
    {
        picture->undoAvailable = canUndo;
        picture->redoAvailable = canRedo;
        picture->activeRegister = ws.active;
        picture->repaint (picture->contentBounds());
    }
    for (int i = 0; i < 4; ++i)
        if (registerKeys[(size_t) i] != nullptr)
            keyLit (*registerKeys[(size_t) i], ws.active == i);

    if (picture->getParentComponent() != nullptr)
        refreshFace();

    if (resyncNeeded() && ! resyncPending)
    {
        resyncPending = true;
        ++resyncPosts;
        juce::Component::SafePointer<Console> self (this);
        juce::MessageManager::callAsync ([self] {
            if (self == nullptr)
                return;
            self->resyncPending = false;
            if (self->resyncNeeded())
                self->resync();
        });
    }
}

bool Console::resyncNeeded() const
{
    // The playing channel lost its state child (an undo to before it existed) or plays another
    // user cabinet than its state names; or the drive mode is out of step with the setting.
    if (auto* engine = channelEngine())
    {
        auto& set = engine->channels;
        if (! processor.parameters.state.getChildWithName (juce::String (set.lineup->productKey)).isValid() || set.userIrChanged())
            return true;
    }
    return driveOutOfStep();
}

bool Console::driveOutOfStep() const
{
    // Stepped turning ("drive_steps") wants the drive smoothing off, and the other way round.
    auto* smooth = processor.parameters.getParameter ("preamp_smooth");
    return smooth != nullptr && (smooth->getValue() > 0.5f) == driveSteps;
}

void Console::syncDriveSmoothing()
{
    if (driveOutOfStep())
        processor.parameters.getParameter ("preamp_smooth")->setValueNotifyingHost (driveSteps ? 0.0f : 1.0f);
}

void Console::resync()
{
    Workspace::Group group (processor.workspace);
    if (auto* engine = channelEngine())
    {
        auto& set = engine->channels;
        if (! processor.parameters.state.getChildWithName (juce::String (set.lineup->productKey)).isValid())
            engine->applyDefaults (set.adoptChannelState());
        set.restoreChannel();
    }
    syncDriveSmoothing();
    refreshFace();
}

float Console::paramValue (const juce::String& id) const
{
    auto* p = processor.parameters.getParameter (id);
    return p == nullptr ? 0.0f : p->convertFrom0to1 (p->getValue());
}

TunerFace::Reading Console::tunerReading() const
{
    TunerFace::Reading r;
    const auto& pitch = processor.tuner.pitch;
    r.referenceHz = pitch.referenceHz;
    // The strobe display the tuner menu chose: the strobe tracker runs only then, and its note
    // (kept while the reading stays near it) names the strip's note. A harmonic it does not read
    // now shows no stripes and stands still, so a quiet strip does not repaint.
    r.strobeOn = tunerDisplay (*processor.product) == 1;
    // Once the audio has stopped, the tuner's last reading is of a note no block plays any more.
    if (audioStopped())
        return r;
    r.frequencyHz = pitch.frequencyHz;
    r.cents = pitch.cents;
    if (r.strobeOn && processor.tuner.strobe != nullptr)
    {
        const auto& strobe = *processor.tuner.strobe;
        r.heldNote = strobe.running && strobe.noteValid ? strobe.note : -1;
        for (std::size_t i = 0; i < r.bands.size(); ++i)
            if (const auto& h = strobe.harmonic[i]; strobe.running && h.active && h.valid)
                r.bands[i] = { h.displayPhase, h.drift, h.amplitude };
    }
    return r;
}
} // namespace veldra::face
