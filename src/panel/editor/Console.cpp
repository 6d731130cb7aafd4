/*
 * Builds and runs the amplifier's editor: controls are laid out on a fixed-size canvas, `face`,
 * which is scaled as a whole to fit the window. The constructor fills `build()`'s inputs, and
 * `build()` creates, places and binds the controls in an order that later steps rely on. Changes
 * then arrive by three routes: parameter attachments, hooks left in the workspace and the channel
 * engine, and timers that poll meters, load, memory and screen room. The rest governs window size
 * and full screen, which apply the same aspect ratio and limits. The destructor unhooks everything
 * that captured the editor.
 */
#include "panel/editor/Console.h"

#include "appkit/Localisation.h"
#include "appkit/versions/Version.h"
#include "panel/editor/BadgeConfig.h"
#include "panel/kit/Clock.h"
#include "panel/kit/Desktop.h"
#include "panel/kit/FaceDrawing.h"
#include "panel/windscreen/GpuLog.h"
#include "panel/editor/LoadOverlay.h"
#include "panel/kit/Menus.h"
#include "processor/ChannelPresets.h"
#include "appkit/ProductInfo.h"
#include "processor/SettingsStore.h"

#include <algorithm>
#include <cmath>

namespace veldra::face
{
namespace
{
constexpr float legendPx = 21.2265625f;
// Width over height, about 1.777. The resize constrainer and both size helpers use this one value,
// so a computed size already agrees with the ratio the window is held to.
constexpr double aspect = 1672.0 / 941.0;

juce::Rectangle<int> whole (juce::Rectangle<float> r)
{
    auto even = [] (float v) { return static_cast<int> (std::nearbyint (v)); };   // halves to even
    return { even (r.getX()), even (r.getY()), even (r.getWidth()), even (r.getHeight()) };
}

// The colour's own alpha is discarded, not compared: the result has `least`, but no lower than
// 0.85. A `least` of 0.5 gives 0.85 and 0.9 gives 0.9, even for a colour that came in opaque.
juce::Colour withLeastAlpha (juce::Colour c, float least) { return c.withAlpha (std::max (least, 0.85f)); }

// Swaps the straight apostrophe for the curly one, U+2019, written as its three UTF-8 bytes so the
// result does not depend on the source file's encoding. Letters keep their case.
juce::String upperApostrophes (juce::String s) { return s.replace ("'", juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x99"))); }
} // namespace

// Meters and lamps get functions to poll instead of values, so they read the audio side's atomics
// when asked. While audio is stopped the meters read -90 dB and the gate and limiter lamps 0,
// because the last stored levels would otherwise stay on show. The clip lamps read with `exchange
// (0)`, which clears the flag as it is taken: each clip is reported to one reader only, so a
// second reader of the same flag would take clips away from the lamp.
Console::Console (AmpProcessor& p, std::unique_ptr<Picture> pic, const Places& pl, const Look& lk)
    : juce::AudioProcessorEditor (p),
      processor (p),
      places (pl),
      look (lk),
      standalone (p.wrapperType == juce::AudioProcessor::wrapperType_Standalone),
      picture (std::move (pic)),
      driveKnob (lk.driveArt, { lk.drivePointer[0], lk.drivePointer[1] }, lk.drivePointer[2]),
      reverbLegend (legendPx), cabLegend (legendPx), tapLegend (legendPx), divisionLegend (legendPx), bpmLegend (legendPx),
      inFader (lk.faderCapArt), outFader (lk.faderCapArt),
      inMeter ([this, &p] { return audioStopped() ? -90.0f : p.chain.context.meters.inputLevelDb.load (std::memory_order_relaxed); }),
      outMeter ([this, &p] { return audioStopped() ? -90.0f : p.chain.context.meters.outputLevelDb.load (std::memory_order_relaxed); }),
      inClipLamp (lk.lampArt[0], [&p] { return p.chain.context.meters.inputClip.exchange (0) != 0 ? 1.0f : 0.0f; }, 1000, 500),
      outClipLamp (lk.lampArt[1], [&p] { return p.chain.context.meters.outputClip.exchange (0) != 0 ? 1.0f : 0.0f; }, 1000, 500),
      gateLamp (lk.lampArt[2], [this, &p] {
          // Turns a level in dB into lamp strength, where 0 dB is dark and -20 dB gives 1, the
          // value the clip lamps use for on. A level of -10 dB gives 0.5.
          return audioStopped() ? 0.0f : p.chain.context.meters.gateLevelDb.load (std::memory_order_relaxed) / -20.0f;
      }, 150, 350),
      limiterLamp (lk.lampArt[3], [this, &p] {
          // Same scheme as the gate lamp with a shorter range: 1.5 dB of reduction, stored as
          // -1.5, gives 0.5, and -3 dB gives 1.
          return audioStopped() ? 0.0f : p.chain.context.meters.limiterGainReductionDb.load (std::memory_order_relaxed) / -3.0f;
      }, 300, 400),
      gateDoor (legendPx), limiterDoor (legendPx),
      tuner ([this] { return tunerReading(); }),
      gateLearner (p.parameters, p.chain.context.gateLearner),
      learnGlass (gateLearner),
      emblem ([&pl] {
          // This lambda is called on the spot, so its reference to `pl` is used only during
          // construction. With no points the path stays empty, and it is closed only if it was
          // started.
          juce::Path outline;
          for (std::size_t i = 0; i < pl.emblemFace.size(); ++i)
              i == 0 ? outline.startNewSubPath (pl.emblemFace[i]) : outline.lineTo (pl.emblemFace[i]);
          if (! pl.emblemFace.empty())
              outline.closeSubPath();
          return outline;
      }(), pl.emblemMark),
      versionCell (legendPx), loadCell (pl.readingPx), memoryCell (pl.readingPx), presetCell (legendPx),
      keptSize (*p.product, "window_size")
{
    nameTag.setInterceptsMouseClicks (false, false);
    tuner.setInterceptsMouseClicks (false, false);
    installGpuLog();

    // Nothing the face writes while it is built becomes an undo step, even when building fails.
    {
        Workspace::Group group (processor.workspace);
        build();
    }

    // The images every export writes as sprites.
    for (const auto& [name, art] : { std::pair { "knob-drive", look.driveArt }, std::pair { "knob-tone", look.toneArt },
                                     std::pair { "slider-cap", look.sliderCapArt }, std::pair { "fader-cap", look.faderCapArt } })
        if (art != nullptr && art->isValid())
            webSpriteSources.emplace_back (name, *art);
    // The number in the name is the index in `lampArt`: 0 input clip, 1 output clip, 2 gate, 3
    // limiter. A missing or invalid image is passed over without renumbering the others.
    for (int i = 0; i < 4; ++i)
        if (look.lampArt[(size_t) i] != nullptr && look.lampArt[(size_t) i]->isValid())
            webSpriteSources.emplace_back ("lamp-" + juce::String (i), *look.lampArt[(size_t) i]);

    // The web export runs once the product editor is complete: from a message posted now, and
    // only while this editor still exists. A relative folder is taken from the working folder.
    const auto exportTo = juce::SystemStats::getEnvironmentVariable ("VELDRA_WEB_EXPORT", {});
    if (exportTo.isNotEmpty())
    {
        juce::Component::SafePointer<Console> self (this);
        juce::MessageManager::callAsync ([self, exportTo] {
            if (self != nullptr)
                self->exportForWeb (juce::File::getCurrentWorkingDirectory().getChildFile (exportTo));
        });
    }
}

// Runs once, from the constructor. Order matters in several places: shared legend styling comes
// before the colours set for single cells, bounds come before transforms that need a centre, and
// the window size comes last, when everything that `resized()` lays out exists.
void Console::build()
{
    // Read before `syncDriveSmoothing()` and before the drive knob gets its `snap` function, which
    // looks at this flag each time it is called.
    driveSteps = static_cast<bool> (kestrune::appkit::SettingsStore::forProduct (*processor.product).getValue ("drive_steps", false));
    syncDriveSmoothing();

    // Children of `face` are placed in canvas units and never move when the window is resized;
    // `resized()` changes only the transform of `face`.
    face.setBounds (0, 0, canvasWidth, canvasHeight);
    addAndMakeVisible (face);
    const auto* info = kestrune::appkit::productInfo (processor.product->id);
    // A product id without an entry still gets a title: its id goes through the same `spacedCaps`
    // as a proper product name.
    if (info != nullptr)
    {
        picture->makerName = juce::String (std::string (info->makerName)).toUpperCase();
        picture->productName = spacedCaps (juce::String (std::string (info->productName)));
    }
    else
    {
        picture->makerName = "TAMBLEWICK";
        picture->productName = spacedCaps (processor.product->id);
    }
    face.addAndMakeVisible (*picture);
    picture->setBounds (face.getLocalBounds());
    // The picture only paints: clicks on its open areas fall through to the face (the Console's
    // hot spots and menus) or, through clear glass, to a view behind it.
    picture->setInterceptsMouseClicks (false, false);

    face.addAndMakeVisible (driveKnob);
    driveKnob.setBounds (whole (places.drive));

    // Added with `addChildComponent`, so the six knobs and their hover spots start hidden and take
    // no mouse until something makes them visible.
    for (int i = 0; i < 6; ++i)
    {
        toneKnobs[(size_t) i] = std::make_unique<ArtKnob> (look.toneArt, juce::Point<float> { look.tonePointer[0], look.tonePointer[1] },
                                                           look.tonePointer[2]);
        toneSpots[(size_t) i] = std::make_unique<HoverSpot>();
        face.addChildComponent (*toneKnobs[(size_t) i]);
        face.addChildComponent (*toneSpots[(size_t) i]);
        // The knob's name above it while the mouse is over the knob or its name; the channel's
        // per-channel layout places no tone knob yet, so none has a name.
        auto hover = [this] (bool) { nameTag.showAt ({}, {}); };
        toneKnobs[(size_t) i]->onHover = hover;
        toneSpots[(size_t) i]->onHover = hover;
    }

    // All eight keys start hidden. Only the first two, the high and low pass filters, are shown
    // here, and only when the layout asks for them; the same flag decides further down whether
    // they are bound to parameters.
    for (int i = 0; i < 8; ++i)
    {
        auto& key = switchKeys[(size_t) i] = std::make_unique<PushButton> (i == 0 ? "HIGHPASS" : i == 1 ? "LOWPASS" : "");
        face.addChildComponent (*key);
        if (i < 2 && places.filterKeysShown)
        {
            // Width and height each fall back to `keySize` on their own, so a layout may give just
            // one of them. With `keySize` 40, `keyWidth` 60 and no height, the key is 60 by 40.
            const float w = places.keyWidth > 0.0f ? places.keyWidth : places.keySize;
            const float h = places.keyHeight > 0.0f ? places.keyHeight : places.keySize;
            key->setVisible (true);
            key->setBounds (whole (juce::Rectangle<float> (w, h).withCentre (places.keys[(size_t) i])));
            keyNames.names[(size_t) i] = i == 0 ? "HPF" : "LPF";
        }
        key->onHover = [this, i] (bool entered) { keyHover (i, entered); };
    }

    undoKey.toggles = redoKey.toggles = false;
    face.addAndMakeVisible (undoKey);
    face.addAndMakeVisible (redoKey);
    // The six holes are shared by position: 0 is undo, 1 is redo and 2 to 5 are the registers A to
    // D. Reordering the holes in the layout would put the keys on each other's places.
    placeKey (undoKey, 0);
    placeKey (redoKey, 1);
    // The tap session is ended before the history moves. Redo and the register keys keep the same
    // order.
    undoKey.onClick = [this] { endTapSession(); undo(); };
    redoKey.onClick = [this] { endTapSession(); redo(); };
    for (int i = 0; i < 4; ++i)
    {
        auto& key = registerKeys[(size_t) i] = std::make_unique<PushButton> (juce::String::charToString ((juce::juce_wchar) ('A' + i)));
        key->toggles = false;
        face.addAndMakeVisible (*key);
        placeKey (*key, 2 + i);
        key->onClick = [this, i] { endTapSession(); recallRegister (i); };
        key->onPopup = [this, i] (const juce::MouseEvent&) { showRegisterMenu (i); };
    }

    // The workspace lives in the processor, which outlives this editor, while the function
    // captures `this`; the destructor has to clear it. The same goes for the engine's
    // `changeHook`. `refreshHistory()` is then called once by hand, since nothing has changed yet
    // to trigger it.
    processor.workspace.onChange = [this] { refreshHistory(); };
    refreshHistory();
    // The engine reports every channel change it makes on its own (the channel parameter moved
    // by the host, an undo, a restored state): the face follows it.
    if (auto* engine = channelEngine())
        engine->changeHook = [this] {
            if (driveOutOfStep())
            {
                // The group is open while the smoothing is brought back in step, as it is around
                // `build()`, so what is written as a consequence of the channel change adds no
                // undo step. It closes before the face is refreshed.
                Workspace::Group group (processor.workspace);
                syncDriveSmoothing();
            }
            refreshFace();
        };

    const auto accent = juce::Colour (0xff9778ffu);
    // Slider 0 is bound to the reverb mix and slider 1 to the delay mix further down; slider 2
    // gets no parameter here, only a popup that opens the cabinets.
    for (int i = 0; i < 3; ++i)
    {
        const auto from = i == 1 ? accent : accent.darker (0.3f);
        plates[(size_t) i] = std::make_unique<PlateSlider> (look.sliderCapArt, from, accent, i == 2 ? 2 : 0);
        auto& plate = *plates[(size_t) i];
        plate.capAngle = places.sliderCapAngle;
        plate.capLength = places.sliderCapLength;
        plate.pressColour = look.handLight;
        face.addChildComponent (plate);
        plate.setVisible (places.platesShown);
        plate.setBounds (whole (places.sliders[(size_t) i]));
    }

    // Gives every text cell the same base style. Anything that differs for one cell, such as the
    // doors' weight or the status cells' ink, must be set after this loop or it is overwritten.
    for (auto* legend : { &reverbLegend, &cabLegend, &tapLegend, &divisionLegend, &bpmLegend, &gateDoor, &limiterDoor,
                          &versionCell, &loadCell, &memoryCell, &presetCell })
    {
        legend->words = look.words;
        legend->values = look.values;
        legend->edge = look.edge;
        legend->shade = look.shade;
        legend->weight = look.weight;
    }
    gateDoor.weight = limiterDoor.weight = 1.6f * look.weight;
    tapLegend.words = look.state;

    face.addChildComponent (reverbLegend);
    reverbLegend.setVisible (places.platesShown);
    reverbLegend.setBounds (whole (places.sliderNames[0]));
    reverbLegend.label = "REVERB";
    // The value arrives as a float index into the choices. It is rounded and clamped before use,
    // so 2.0 picks the third entry and an index past the end picks the last one.
    reverbTypeBinding = attachParameter ("reverb_type", [this] (float v) {
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("reverb_type")))
        {
            reverbLegend.value = choice->choices[juce::jlimit (0, choice->choices.size() - 1, (int) std::lround (v))].toUpperCase();
            reverbLegend.repaint();
        }
    });
    // Attaching alone does not deliver the current value, so the legend would stay without a type
    // until the parameter next moved.
    if (reverbTypeBinding != nullptr)
        reverbTypeBinding->sendInitialUpdate();

    for (auto* legend : { &tapLegend, &divisionLegend, &bpmLegend })
    {
        face.addChildComponent (*legend);
        legend->setVisible (places.platesShown);
    }
    bpmLegend.setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    after.call = [this] { endTapSession(); };
    delayDivBinding = attachParameter ("delay_div", [this] (float) { refreshDelayLegends(); });
    delayBpmBinding = attachParameter ("delay_bpm", [this] (float) { refreshDelayLegends(); });
    wireEffectLegends();
    // Clicks pass through the cabinet legend to whatever lies beneath it.
    cabLegend.setInterceptsMouseClicks (false, false);
    face.addChildComponent (cabLegend);
    cabLegend.setVisible (places.platesShown);
    cabLegend.setBounds (whole (places.sliderNames[2]));
    plates[2]->onPopup = [this] (const juce::MouseEvent&) { showCabinets(); };
    cabinetsChanged();

    for (auto* c : std::initializer_list<juce::Component*> { &inFader, &outFader, &inMeter, &outMeter, &tuner })
        face.addAndMakeVisible (*c);
    tuner.setBounds (whole (places.tuner));
    tuner.tunerStrip = places.tunerStrip;
    tuner.pivot = places.tunerPivot;
    tuner.reach = places.tunerReach;
    tuner.sweep = places.tunerSweep;
    tuner.window = places.tunerWindow;
    tuner.repaint();
    for (auto* f : { &inFader, &outFader })
    {
        f->capLength = places.faderCapLength;
        f->capSquash = places.faderCapSquash;
        f->pressColour = look.handLight;
    }
    inFader.setBounds (whole (places.inFader));
    outFader.setBounds (whole (places.outFader));
    for (auto* m : { &inMeter, &outMeter })
    {
        m->dots = places.meterDots;
        m->dotSize = places.meterDotSize;
        m->repaint();
    }
    inMeter.setBounds (whole (places.inMeter));
    outMeter.setBounds (whole (places.outMeter));

    // The list below has the same order as `places.lamps`: input clip, output clip, gate, limiter.
    // The index also picks the colour, red for the two clip lamps and the accent for the other
    // two, so a lamp inserted in front would shift both place and colour.
    int lampIndex = 0;
    for (auto* lamp : { &inClipLamp, &outClipLamp, &gateLamp, &limiterLamp })
    {
        face.addAndMakeVisible (*lamp);
        lamp->setBounds (whole (places.lamps[(size_t) lampIndex]));
        lamp->dotSize = places.lampDot;
        lamp->colour = lampIndex < 2 ? juce::Colour (0xffff4646u) : accent;
        ++lampIndex;
    }

    if (auto a = attach (driveKnob, "preamp_gain"))
        attachments.push_back (std::move (a));
    // The rig's captured knob positions in degrees are not published by the rig block yet, so
    // stepped turning has no positions to move to and leaves the value as it is.
    driveKnob.snap = [this] (float v) { return driveSteps ? steppedValue (v, 0.0f, {}) : v; };
    // Hidden sliders are left unbound, so they follow no parameter and cannot write one.
    if (places.platesShown)
    {
        attach (*plates[0], "reverb_mix");
        attach (*plates[1], "delay_mix");
    }
    attach (outFader, "out_trim");
    attach (inFader, "in_trim");
    inFader.onPopup = [this] (const juce::MouseEvent&) { showInputMenu(); };
    outFader.onPopup = [this] (const juce::MouseEvent&) { showOutputMenu(); };

    attachParameter ("cab_on", [this] (float) { refreshCabLegend(); });
    attachParameter ("tuner_on", [this] (float) { refreshTuner(); });
    attachParameter ("tuner_mute", [this] (float) { refreshTuner(); });
    // Called once directly so that the tuner matches its two parameters from the start, whether or
    // not the attachments have reported a value.
    refreshTuner();
    sayLever (inFader, "INPUT", [this] { return paramValue ("in_trim"); });
    sayLever (outFader, "OUTPUT", [this] { return paramValue ("out_trim"); });

    bindToneKnobs();
    if (places.filterKeysShown)
    {
        bindButton (*switchKeys[0], "cab_hpf_on");
        bindButton (*switchKeys[1], "cab_lpf_on");
    }
    // Keys 0 and 1 are bound straight to parameters above; keys 2 to 7 go through `keyToggled`,
    // which gets the key's index along with its state.
    for (int i = 2; i < 8; ++i)
        switchKeys[(size_t) i]->onToggle = [this, i] (bool on) { keyToggled (i, on); };
    // Makes the names `preamp_sel1` and `preamp_sel2`; a change of either reapplies the state of
    // the whole face.
    for (int section = 1; section <= 2; ++section)
        attachParameter ("preamp_sel" + juce::String (section), [this] (float) { applyFaceState(); });
    refreshFace();

    face.addAndMakeVisible (emblem);
    // The outline is in canvas coordinates, so its own bounds place the component. The 6 extra
    // units on each side leave room around the shape, and the integer container rounds outwards so
    // no edge is cut off.
    emblem.setBounds (emblem.outline.getBounds().expanded (6.0f).getSmallestIntegerContainer());
    emblem.lamp = look.emblemInk;
    emblem.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    emblem.onClick = [this] {
        Browser::current().open (juce::URL (juce::String (productWebLink (processor.product->id, standalone))));
    };

    // Zero alpha in the layout means that no ink was chosen. The status ink then comes from the
    // look's word colour, and the version ink below falls back to this status ink in the same way.
    const auto statusInk = places.statusInk.getAlpha() != 0 ? places.statusInk : withLeastAlpha (look.words, look.leastAlpha);
    versionCell.capitals = false;
    versionCell.values = places.versionInk.getAlpha() != 0 ? places.versionInk : statusInk;
    versionCell.value = "v" + juce::String (processor.product->version);
    face.addAndMakeVisible (versionCell);
    versionCell.setBounds (whole (places.version));
    buildBadge();

    loadCell.words = statusInk;
    loadCell.leftAligned = true;
    loadCell.squeeze = places.readingsFit;
    face.addAndMakeVisible (loadCell);
    loadCell.setBounds (whole (places.load));
    loadCell.onClick = [this] {
        endTapSession();
        showSheet (std::make_unique<LoadBreakdown> (processor));
    };
    memoryCell.words = memoryCell.values = statusInk;
    memoryCell.leftAligned = true;
    memoryCell.squeeze = places.readingsFit;
    memoryCell.setInterceptsMouseClicks (false, false);
    // Starts hidden. `timerCallback()` shows it once a memory reading above zero is available,
    // which happens only in the standalone program.
    face.addChildComponent (memoryCell);
    memoryCell.setBounds (whole (places.memory));

    presetCell.words = presetCell.values = statusInk;
    // With a preset name on show, "PRESET" is the label and the value is left for the name;
    // without one, "PRESET" itself is the value and there is no label.
    presetCell.squeeze = places.presetName && places.readingsFit;
    presetCell.label = places.presetName ? "PRESET" : "";
    presetCell.value = places.presetName ? juce::String() : juce::String ("PRESET");
    face.addAndMakeVisible (presetCell);
    presetCell.setBounds (whole (places.preset));
    makePresets();
    presetCell.onClick = [this] { showPresetMenu(); };

    for (auto* door : { &gateDoor, &limiterDoor })
    {
        door->values = withLeastAlpha (look.words, look.leastAlpha);
        door->squeeze = places.doorFit;
        face.addAndMakeVisible (*door);
    }
    gateDoor.value = "GATE";
    gateDoor.onClick = [this] { showGateMenu(); };
    // Opens the same menu as the output fader's popup.
    limiterDoor.onClick = [this] { showOutputMenu(); };
    gateDoor.setBounds (whole (places.gateDoor));
    limiterDoor.value = places.limiterDoorText;
    limiterDoor.setBounds (whole (places.limiterDoor));
    // Turns each door about its own centre, so it stays where the layout put it. The centre is
    // taken from the bounds, which is why this comes after both `setBounds` calls.
    for (auto [door, angle] : { std::pair { &gateDoor, places.gateDoorAngle }, std::pair { &limiterDoor, places.limiterDoorAngle } })
        if (angle != 0.0f)
            door->setTransform (juce::AffineTransform::rotation (angle, door->getBounds().toFloat().getCentreX(),
                                                                 door->getBounds().toFloat().getCentreY()));

    // Visible but empty until a take starts (it lets clicks through while hidden); the product places it.
    face.addAndMakeVisible (learnGlass);

    // Called directly so the status cells are filled before the first tick, which comes 250 ms
    // later.
    timerCallback();
    startTimerHz (4);
    pulse.call = [this] { pollMidi(); };
    // One poll every 10 ms, on a timer of its own so that the slower status work does not hold
    // back MIDI.
    pulse.startTimerHz (100);

    // `false` limits this to events on `face` itself; clicks on knobs, keys and other children are
    // not reported here as well.
    face.addMouseListener (this, false);
    setWantsKeyboardFocus (true);
    // A member timer: it goes with the Console, so a closed editor is never touched.
    // Never from a prompt or question opened meanwhile: its field or button keeps the keys.
    focusLater.call = [this] {
        if (isShowing() && ! isCurrentlyBlockedByAnotherModalComponent())
            grabKeyboardFocus();
    };
    focusLater.startTimer (300);

    // Added last so that it lies in front of the other children of `face`.
    face.addChildComponent (nameTag);
    setResizable (true, true);
    getConstrainer()->setFixedAspectRatio (aspect);
    setResizeLimits (960, 540, 2048, 1153);
    // The ratio and limits are in place before the kept size is applied, and `keepingSize` is set
    // only at the end. The `resized()` call caused by `setSize` therefore does not start the timer
    // that stores a size.
    const auto size = keptWindowSize (keptSize.stored());
    setSize (size.x, size.y);
    sizeLater.call = [this] {
        if (! fullScreen)
            keptSize.changed (windowSizeText (getWidth(), getHeight()));
    };
    keepingSize = true;
}

// Only the width of a stored "width x height" text is trusted to shape the window; the height is
// worked out again from the ratio. "1400x10" gives 1400 by 788, and "5000x10" is clamped to 2048
// by 1153. Text without an "x", or with a width that is not positive, gives the default 1024 by
// 576.
juce::Point<int> Console::keptWindowSize (const juce::var& stored)
{
    const auto text = stored.toString();
    const int w = text.upToFirstOccurrenceOf ("x", false, false).getIntValue();
    if (! text.containsChar ('x') || w <= 0)
        return { 1024, 576 };
    const int width = juce::jlimit (960, 2048, w);
    return { width, juce::jlimit (540, 1153, (int) std::lround (width / aspect)) };
}

// Largest size with the right ratio that fits the room. For 1440 by 800 the height decides: 800
// times the ratio is 1421.5, floored to 1421, and the height comes out as 800. A room with an
// empty side counts as unknown and gives the full 2048 by 1153. The minimum wins over the room, so
// 800 by 600 still gives 960 by 540.
juce::Point<int> Console::largestSizeIn (juce::Point<int> room)
{
    int width = 2048;
    if (room.x > 0 && room.y > 0)
        width = std::min ({ width, room.x, (int) std::floor (room.y * aspect) });
    width = std::max (960, width);
    return { width, juce::jlimit (540, 1153, (int) std::lround (width / aspect)) };
}

void Console::fitToScreen()
{
    if (! standalone || fullScreen)
        return;
    const auto most = largestSizeIn (WindowControl::current().roomOnScreen (*this));
    auto* c = getConstrainer();
    // This runs on every tick of the status timer, so limits that already match are left alone
    // instead of being set four times a second.
    if (c->getMaximumWidth() == most.x && c->getMaximumHeight() == most.y)
        return;
    setResizeLimits (960, 540, most.x, most.y);
}

// A box with a positive width and height is used as it is; otherwise the key becomes a square of
// `holeKeySize` centred on the hole. `hole` indexes both arrays, so it has to be valid in each.
void Console::placeKey (PushButton& key, int hole)
{
    const auto box = places.holeBoxes[(size_t) hole];
    if (box.getWidth() > 0.0f && box.getHeight() > 0.0f)
        key.setBounds (whole (box));
    else
        key.setBounds (whole (juce::Rectangle<float> (places.holeKeySize, places.holeKeySize).withCentre (places.holes[(size_t) hole])));
}

Console::~Console()
{
    // A size the player gave the window just before closing it is kept all the same.
    if (sizeLater.isTimerRunning())
    {
        // The pending store is run by hand, because the timer will not fire again. It comes before
        // full screen is left: `sizeLater.call` stores nothing while `fullScreen` is set, so a
        // full screen size is not kept.
        sizeLater.stopTimer();
        sizeLater.call();
    }
    // Both hooks are held outside the editor and capture `this`. They are cleared before the
    // teardown below, so a change made there, for example while the tap session ends, cannot call
    // back into a half-closed editor.
    processor.workspace.onChange = nullptr;
    if (auto* engine = channelEngine())
        engine->changeHook = nullptr;
    stopTimer();
    pulse.stopTimer();
    after.stopTimer();
    focusLater.stopTimer();
    sizeLater.stopTimer();
    endTapSession();
    setFullScreen (false);
    face.removeMouseListener (this);
    // Attachments and bindings refer to controls that are members too. Dropping them here, while
    // every control still exists, makes the result independent of the order in which the members
    // are declared.
    attachments.clear();
    for (auto& b : toneBindings)
        b.reset();
}

// ---------------------------------------------------------------------------------- menus

void Console::addWindowSections (juce::PopupMenu& menu)
{
    if (! standalone)
        return;
    menu.addSectionHeader ("WINDOW");
    // The menu's action can run after the editor has closed, so it holds a safe pointer and does
    // nothing once the Console is gone.
    juce::Component::SafePointer<Console> self (this);
    menu.addItem ("Full screen", true, fullScreen, [self] {
        if (self != nullptr)
            self->setFullScreen (! self->fullScreen);
    });
}

// ---------------------------------------------------------------------------------- window

void Console::setFullScreen (bool on)
{
    // Does nothing inside a host, nor when the state already matches, so the destructor can call
    // it without asking first.
    if (! standalone || on == fullScreen)
        return;
    // Set before the window is touched: the steps below can resize the editor, and `resized()`
    // checks this flag to keep full screen sizes from being stored.
    fullScreen = on;
    auto& window = WindowControl::current();
    if (on)
    {
        window.showOptionsButton (*this, false);
        // The fixed ratio and the size limit are lifted before kiosk mode is entered; otherwise
        // the constrainer would hold the editor to its normal shape on a screen of another ratio.
        getConstrainer()->setFixedAspectRatio (0.0);
        setResizeLimits (960, 540, 1073741823, 1073741823);
        window.setKiosk (*this, true);
    }
    else
    {
        getConstrainer()->setFixedAspectRatio (aspect);
        // The limits are worked out afresh, since the room may differ from what it was on
        // entering. After kiosk mode ends, the current bounds are passed through the constrainer
        // so the window complies at once.
        const auto most = largestSizeIn (window.roomOnScreen (*this));
        setResizeLimits (960, 540, most.x, most.y);
        window.setKiosk (*this, false);
        window.showOptionsButton (*this, true);
        setBoundsConstrained (getBounds());
    }
}

// The editor has no window while it is being built, so fitting to the screen and setting the title
// happen here, when it is put into one. It can run more than once; both steps can be repeated.
void Console::parentHierarchyChanged()
{
    if (! standalone)
        return;
    fitToScreen();
    if (const auto* info = kestrune::appkit::productInfo (processor.product->id))
        WindowControl::current().setTitle (*this, upperApostrophes (juce::String (std::string (info->makerName)) + " "
                                                                     + juce::String (std::string (info->productName))));
}

void Console::buildBadge()
{
    auto* checker = processor.updateChecker.get();
    const auto format = formatName (processor);
    badge = std::make_unique<kestrune::appkit::VersionBadge> (checker, badgeConfig (processor, standalone), format,
                                                              faceTypeface());
    // Added hidden: the badge is not shown in its own right, and the version cell takes the click
    // and asks it to show the about view.
    addChildComponent (*badge);
    // The number after each name is its length in characters: 7 for "product" and "version", 6 for
    // "format". A renamed placeholder needs its number changed too, along with the text below.
    const kestrune::appkit::Placeholder pairs[] {
        { "product", 7, badge->config.productName },
        { "version", 7, kestrune::appkit::VersionBadge::versionLabel (juce::String (processor.product->version)) },
        { "format", 6, format },
    };
    badge->setTooltip (kestrune::appkit::formatPlaceholders (
        kestrune::appkit::translate ("{product} {version} ({format}). Click for updates"), pairs, std::size (pairs)));
    versionCell.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    versionCell.onClick = [this] { badge->showAbout (this); };

    // The daily check, when its switch is on and a day has passed, starts as the editor opens.
    // A processor outside any host (tools and tests make them) asks nothing.
    if (checker != nullptr && processor.wrapperType != juce::AudioProcessor::wrapperType_Undefined)
    {
        // The answer may come after the editor has closed, so the callback holds a safe pointer to
        // the cell.
        juce::Component::SafePointer<Legend> cell (&versionCell);
        checker->checkAutomatically ([cell] (kestrune::appkit::UpdateChecker::Result) {
            if (cell != nullptr)
                cell->repaint();
        });
    }
}

// Works from the version last stored, and starts no check of its own, so the status timer can call
// it on each tick. Without a store or a stored version the answer is no.
bool Console::newerVersionKnown() const
{
    if (processor.updateStore == nullptr)
        return false;
    const auto seen = processor.updateStore->file().getValue (prefs::UpdateStore::lastSeenLatestKey);
    return seen.isNotEmpty() && kestrune::appkit::compareVersions (processor.product->version, seen.toStdString());
}

// ---------------------------------------------------------------------------------- geometry

Console::Geometry Console::geometryFor (int w, int h)
{
    // Scales by width first and changes to height only if the canvas would then be more than one
    // pixel too tall. That pixel absorbs the rounding of window heights: at 1024 by 576 the exact
    // height is about 576.3, and the scale still comes from the width. Space left over is halved
    // into margins, which never go below zero.
    float s = (float) w / canvasWidth;
    if ((float) h + 1.0f < canvasHeight * s)
        s = (float) h / canvasHeight;
    auto margin = [] (float m) { return m > 0.0f ? (int) std::round (m) : 0; };
    return { s, margin (((float) w - canvasWidth * s) / 2.0f), margin (((float) h - canvasHeight * s) / 2.0f) };
}

void Console::resized()
{
    const auto g = geometryFor (getWidth(), getHeight());
    face.setTransform (juce::AffineTransform::scale (g.scale).translated ((float) g.dx, (float) g.dy));
    layoutProduct();
    // The sheet is sized in window coordinates over the whole editor, margins included, and not in
    // the scaled canvas units of `face`.
    if (sheet != nullptr)
        sheet->setBounds (getLocalBounds());
    // Each call restarts the wait, so dragging the window edge stores one size, half a second
    // after the last movement.
    if (keepingSize && ! fullScreen)
        sizeLater.startTimer (500);
}

void Console::paint (juce::Graphics& gr)
{
    const int w = getWidth(), h = getHeight();
    const auto g = geometryFor (w, h);
    // Nothing is painted unless the window exceeds the scaled canvas by more than a pixel in some
    // direction, so a window of the normal shape costs nothing here.
    if (! ((float) w > canvasWidth * g.scale + 1.0f || (float) h > canvasHeight * g.scale + 1.0f))
        return;
    // The area left out of the black fill is the canvas drawn in by one pixel on each side. The
    // fill so reaches slightly under the face, and rounding the scaled edges cannot leave an
    // unpainted line between the two.
    const int iw = std::max (0, (int) std::lround (canvasWidth * g.scale - 2.0f));
    const int ih = std::max (0, (int) std::lround (canvasHeight * g.scale - 2.0f));
    gr.saveState();
    gr.excludeClipRegion ({ g.dx + 1, g.dy + 1, iw, ih });
    gr.fillAll (juce::Colours::black);
    gr.restoreState();
}

// A space goes only between a lower case letter and the capital after it, and the whole is then
// put in capitals. "AmberDrive" becomes "AMBER DRIVE", while "Amp2Go" becomes "AMP2GO" because a
// digit is not lower case. Runs of capitals stay together.
juce::String Console::spacedCaps (const juce::String& text)
{
    juce::String out;
    for (int i = 0; i < text.length(); ++i)
    {
        const auto c = text[i];
        if (i > 0 && juce::CharacterFunctions::isUpperCase (c) && juce::CharacterFunctions::isLowerCase (text[i - 1]))
            out << ' ';
        out << juce::String::charToString (c);
    }
    return out.toUpperCase();
}

// ---------------------------------------------------------------------------------- status strip

juce::String Console::memoryText (double mb)
{
    // The change of unit comes at 1000, but the division is by 1024: 999 reads "999 MB", 1000
    // reads "1.0 GB" and 1536 reads "1.5 GB". This keeps the text to three digits up to the
    // switch, apart from values that round up to 1000.
    if (mb < 1000.0)
        return juce::String (juce::roundToInt (mb)) + " MB";
    return juce::String (mb / 1024.0, 1) + " GB";
}

// The bounds are exclusive: exactly 50 still has the calm ink and exactly 80 the middle one. With
// its own status ink a layout gets a middle colour halfway to the warning colour; otherwise the
// look's value colour is used.
juce::Colour Console::loadInk (float percent, const Places& places, const Look& look)
{
    const bool ownInk = places.statusInk.getAlpha() != 0;
    if (percent > 80.0f)
        return look.state;
    if (percent > 50.0f)
        return ownInk ? places.statusInk.interpolatedWith (look.state, 0.5f) : look.values;
    return ownInk ? places.statusInk : withLeastAlpha (look.words, look.leastAlpha);
}

void Console::watchAudio()
{
    const auto blocks = processor.fromAudio.blocks.load (std::memory_order_relaxed);
    const double now = Clock::current().nowMs();
    // A negative time means that nothing has been seen yet, so the first call starts the wait
    // instead of measuring from an unset moment. After that only a changed block count moves the
    // time forward.
    if (blocksSeenMs < 0.0 || blocks != blocksSeen)
    {
        blocksSeen = blocks;
        blocksSeenMs = now;
    }
    // A host's blocks come a block's length apart: blocks longer than a third of the wait would
    // read as stopped between them, so the wait grows to three of them.
    const double rate = processor.hostRate();
    const int block = processor.fromHost.preparedBlock.load (std::memory_order_relaxed);
    // Length of one block in milliseconds, or 0 while rate or size is unknown, which leaves
    // `audioStopMs` alone to decide. Blocks of 8192 at 48000 Hz last about 171 ms, so the wait is
    // then at least 512 ms.
    const double blockMs = rate > 0.0 && block > 0 ? 1000.0 * (double) block / rate : 0.0;
    audioIdle.store (now - blocksSeenMs >= std::max (audioStopMs, 3.0 * blockMs), std::memory_order_relaxed);
}

// Runs four times a second. Each cell is compared with what it already shows and repainted only on
// a difference, so an idle editor causes hardly any drawing.
void Console::timerCallback()
{
    fitToScreen();   // the window may have been moved to another screen
    const bool newer = newerVersionKnown();
    if (newer != versionCell.dot)
    {
        versionCell.dot = newer;
        versionCell.repaint();
    }
    refreshPresetCell();

    // The knob is compared with the value it last drew, not with its parameter: `snap` depends on
    // `driveSteps`, so the drawn position can change while the value stays the same.
    const float drawn = driveKnob.snap ? juce::jlimit (0.0f, 1.0f, driveKnob.snap (driveKnob.value)) : driveKnob.value;
    if (std::abs (drawn - driveKnob.drawnValue) > 1e-6f)
        driveKnob.repaint();

    watchAudio();
    const float load = audioStopped() ? 0.0f : processor.chain.context.load.cpuLoad.load (std::memory_order_relaxed);
    const auto ink = loadInk (load, places, look);
    if (ink != loadCell.values)
    {
        loadCell.values = ink;
        loadCell.repaint();
    }
    const auto loadText = juce::String (juce::roundToInt (load)) + "%";
    if (loadCell.label != "CPU" || loadCell.value != loadText)
    {
        loadCell.label = "CPU";
        loadCell.value = loadText;
        loadCell.repaint();
    }

    // One tick in four, so memory is read once a second, starting with the direct call from
    // `build()`. A negative reading is raised to 0, and 0 hides the cell, which is also the
    // outcome inside a host, where the memory would be the host's and not the plugin's.
    if (statusTicks++ % 4 == 0)
    {
        const double mb = standalone ? (double) std::max (0LL, MemoryProbe::current().residentBytes()) / 1048576.0 : 0.0;
        memoryCell.setVisible (mb > 0.0);
        const auto text = memoryText (mb);
        if (mb > 0.0 && (memoryCell.label != "MEM" || memoryCell.value != text))
        {
            memoryCell.label = "MEM";
            memoryCell.value = text;
            memoryCell.repaint();
        }
    }
}
} // namespace veldra::face
