/*
 * Assembles the product's control face over a landscape scene: it places knobs, faders, switches,
 * a cabinet selector and printed signs in 1672 × 941 units and ties them to the processor's
 * parameters. A parameter change reaches a widget through its attachment, and a drag goes back to
 * the host as one gesture. The scene draws on an OpenGL context that comes in two steps, a
 * one-pixel probe first and the editor's own context after it, while a watchdog gives up when
 * neither arrives in time. The GL callbacks run on the render thread and share atomics with the
 * message thread.
 */
#include "quen/face/QuenEditor.h"

#include "panel/kit/Art.h"
#include "panel/kit/Emblem.h"
#include "panel/kit/FaceDrawing.h"
#include "panel/kit/Clock.h"
#include "panel/kit/KnobRing.h"
#include "panel/kit/Menus.h"
#include "appkit/ProductInfo.h"
#include "processor/QuenLineup.h"
#include "processor/SettingsStore.h"
#include "quen/face/BassMenus.h"
#include "panel/editor/FactoryMissing.h"
#include "quen/face/Glyphs.h"
#include "quen/gl/MakeQuenDrive.h"
#include "quen/SceneArt.h"

#include <cmath>

namespace veldra::quen
{
namespace
{
const juce::Colour orange { 0xffff8a3du }, inkColour { 0xffd6dad2u };
const juce::Colour handLight = orange.withAlpha (0.8f);
const juce::Colour ringInk = inkColour.withAlpha (0.55f);
const char* const strHover = "STR:   4 or 5 strings, where the low cut sits   (right click: its frequencies)";
const char* const stylHover = "STYL:   F fingers, S slap, where the high cut sits   (right click: its frequencies)";

face::Ink faceInk()
{
    return { inkColour, inkColour, orange, juce::Colour (0x99000000u), 0.0f, juce::Colours::transparentBlack, 0.0f };
}

// The art bundle: the four pictures, and an empty fifth image for the lamps. The widgets hold
// the small pictures by address; the dashboard is taken through requiredArt().
struct ArtBundle
{
    const std::array<juce::Image, 4>& art = artWhileTheDashboardDecodes();
    juce::Image none;
};
// Built on first use and kept until the process ends, so the image addresses handed to knobs,
// faders and the look stay good for every editor that is opened.
const ArtBundle& artBundle()
{
    static const ArtBundle bundle;
    return bundle;
}

// The scene's glass mask from the dashboard the face has decoded already (its alpha, which
// premultiplying leaves as it is), so the driver need not decode the picture again.
underwater::UnderwaterWorld::Glass dashboardGlass()
{
    const auto& dash = requiredArt()[0];
    if (! dash.isValid() || ! dash.isARGB())
        return {};
    const juce::Image::BitmapData bits (dash, juce::Image::BitmapData::readOnly);
    // The call below passes no row stride, so the rows must lie end to end: a picture 1672 pixels
    // wide needs exactly 6688 bytes a row. Anything else gives an empty glass instead of a skewed
    // mask.
    if (bits.pixelStride != 4 || bits.lineStride != 4 * bits.width)
        return {};
    return underwater::UnderwaterWorld::Glass::of (bits.data, bits.width, bits.height, 4);
}

juce::String artText (const char* name) { return face::loadArtText ("QuenmarBass", name); }

face::Console::Places quenPlaces()
{
    face::Console::Places p;
    // The centre is 401.5 + 97 / 2 = 450 and 801.5 + 97 / 2 = 850, the point the constructor
    // repeats when it puts the ring round this knob; move both together.
    p.drive = { 401.5f, 801.5f, 97, 97 };
    p.toneKnob = { 0, 0, 13, 5 };
    p.toneLabelPx = 16;
    p.keySize = 34;
    p.keyRowExtras.rise = { 0, 120 };
    p.holes = { juce::Point<float> { 1232, 719 }, { 1322, 719 }, { 1399, 719 }, { 1463, 719 }, { 1527, 719 }, { 1591, 719 } };
    p.holeKeySize = 36;
    // Each box is centred on the hole of the same index, for example 1192 + 80 / 2 = 1232 and 701
    // + 36 / 2 = 719. A key that moves needs its entry changed in both lists.
    p.holeBoxes = { juce::Rectangle<float> { 1192, 701, 80, 36 }, { 1282, 701, 80, 36 }, { 1372, 701, 54, 36 },
                    { 1436, 701, 54, 36 },  { 1500, 701, 54, 36 }, { 1564, 701, 54, 36 } };
    p.platesShown = false;
    p.filterKeysShown = false;
    p.sliderNames[2] = { 1232, 792, 244, 38 };
    p.sliderCapAngle = 1.5707963f;
    p.sliderCapLength = 0;
    p.faderCapLength = 16;
    p.faderCapSquash = 0.5f;
    p.inMeter = { 109, 794, 10, 80 };
    p.inFader = { 50, 790, 40, 88 };
    p.outMeter = { 1553, 794, 10, 80 };
    p.outFader = { 1582, 790, 40, 88 };
    p.lampDot = 8;
    p.tuner = { 50, 702, 434, 32 };
    p.lamps = { juce::Rectangle<float> { 136, 761, 14, 14 }, { 1520, 761, 14, 14 }, { 52, 900, 14, 14 }, { 1540, 900, 14, 14 } };
    p.emblemFace = { { 790, 645 }, { 882, 645 }, { 898, 662 }, { 898, 736 }, { 881, 753 }, { 791, 753 }, { 774, 736 }, { 774, 662 } };
    // Centred in the eight-cornered face above: both have their middle at 836, 699.
    p.emblemMark = { 799, 662, 74, 74 };
    p.version = { 1440, 23, 106, 26 };
    // The readings fill the status plate under the tone knobs (712, 878, 236, 34) at the largest
    // text it holds, so they read at the smallest window.
    p.load = { 850, 881, 94, 28 };
    p.memory = { 718, 881, 128, 28 };
    p.preset = { 64, 23, 180, 26 };
    p.limiterDoorText = {};
    p.readingPx = 27.0f;
    p.readingsFit = true;
    p.statusInk = inkColour;
    p.versionInk = juce::Colours::transparentBlack;
    p.presetName = true;
    p.tunerStrip = true;
    p.tunerClickMenu = true;
    return p;
}

face::Console::Look quenLook()
{
    const auto& b = artBundle();
    face::Console::Look l;
    l.driveArt = &b.art[1];
    l.drivePointer = { 0.30f, 0.66f, 0.06f };
    l.toneArt = &b.art[2];
    l.tonePointer = { 0.30f, 0.64f, 0.07f };
    // Slider and fader caps share one picture, the same one the constructor gives the product's
    // own faders.
    l.sliderCapArt = l.faderCapArt = &b.art[3];
    l.lampArt = { &b.none, &b.none, &b.none, &b.none };
    const auto mark = artText ("mark.svg");
    // When the art has no text for the mark, the built-in logo stands in, so the emblem is not
    // left without a drawing.
    l.logoSvg = mark.isNotEmpty() ? mark : face::Emblem::builtInLogo();
    l.midiText = artText ("midi.txt");
    l.handLight = handLight;
    l.words = l.values = inkColour;
    l.state = orange;
    l.edge = juce::Colour (0x99000000u);
    l.leastAlpha = 0;
    l.shade = juce::Colours::transparentBlack;
    l.weight = 0;
    l.emblemInk = inkColour;
    l.emblemStyle = {};
    l.emblemStyle[3] = 15;   // glow radius 1.5 in tenths
    l.emblemStyle[5] = 40;   // halo radius 4.0 in tenths
    return l;
}

std::unique_ptr<Cabin> makeCabin() { return std::make_unique<Cabin>(); }

// Builds the line that tells where the plug-in runs: product name, two spaces, format, then "in"
// and the host. A part that cannot be found is left out or replaced, so there is always some text.
juce::String caption (const AmpProcessor& processor)
{
    const auto* row = kestrune::appkit::productInfo (processor.product->id);
    juce::String text = row != nullptr ? juce::String (std::string (row->productName)) : juce::String (processor.product->id);
    const auto type = processor.wrapperType;
    // An undefined wrapper type is printed as CLAP; the other types use the framework's own
    // description.
    text << "  " << (type == juce::AudioProcessor::wrapperType_Undefined ? juce::String ("CLAP")
                                                                          : juce::String (juce::AudioProcessor::getWrapperTypeDescription (type)));
    // The standalone program is its own host, so naming one would only repeat it.
    if (type == juce::AudioProcessor::wrapperType_Standalone)
        return text;
    const juce::PluginHostType host;
    if (host.type != juce::PluginHostType::UnknownHost)
        return text + " in " + host.getHostDescription();
    // A host the framework does not recognise is named by its program file without the extension.
    const auto app = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileNameWithoutExtension();
    return app.isNotEmpty() ? text + " in " + app : text;
}

} // namespace

// ---------------------------------------------------------------------------------- small parts

void QuenEditor::Spot::mouseUp (const juce::MouseEvent& e)
{
    // Acts on release, and only when the pointer is still inside, so a press can be taken back by
    // dragging off. Popup and control clicks are left alone.
    if (action && ! e.mods.isPopupMenu() && ! e.mods.isCtrlDown() && getLocalBounds().contains (e.getPosition()))
        action();
}

void QuenEditor::GlassClicks::mouseDown (const juce::MouseEvent& e)
{
    // The opposite filter to the signs' one: only popup or control clicks count here, and they act
    // on the press.
    if ((e.mods.isPopupMenu() || e.mods.isCtrlDown()) && action)
        action (e);
}

void QuenEditor::nameOnHover (juce::Component& c, const juce::String& name)
{
    // The listener is owned by hovers and is added to the component as a bare pointer, so it has
    // to be removed before hovers is destroyed; the destructor does that.
    hovers.push_back (std::make_unique<Hover>());
    auto* target = &c;
    hovers.back()->action = [this, target, name] (bool shown) {
        // The position is read when the pointer arrives, not when the name is bound, so a
        // component may be given its bounds after this call. The tag sits centred, 14 units above
        // the top edge.
        const auto b = target->getBounds().toFloat();
        nameTag.showAt (shown ? name : juce::String(), { b.getX() + b.getWidth() * 0.5f, b.getY() - 14.0f });
    };
    c.addMouseListener (hovers.back().get(), true);
    // Entry i here belongs to entry i of hovers. The destructor walks the two lists by one index,
    // so they must grow together.
    hoverTargets.emplace_back (&c);
}

QuenEditor::Spot& QuenEditor::spot (juce::Rectangle<float> area, const juce::String& name, std::function<void()> action)
{
    // Each spot has its own allocation, so the returned reference and the pointer captured below
    // survive the vector growing.
    spots.push_back (std::make_unique<Spot>());
    auto& s = *spots.back();
    s.setName (name);
    s.setTitle (name);
    s.action = std::move (action);
    auto* self = &s;
    s.hover = [this, self, name] (bool shown) {
        const auto b = self->getBounds().toFloat();
        nameTag.showAt (shown ? name : juce::String(), { b.getX() + b.getWidth() * 0.5f, b.getY() - 14.0f });
    };
    // A sign without an action only shows its name, so it keeps the normal cursor.
    if (s.action)
        s.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    face.addAndMakeVisible (s);
    // A newly added child lands on top of its siblings. The tag is raised again after each
    // addition, or later widgets would cover it; false keeps it from taking the keyboard focus.
    nameTag.toFront (false);
    s.setBounds (area.toNearestInt());
    return s;
}

void QuenEditor::bindTravel (face::ColumnFader& fader, const juce::String& id, std::function<float (float)> toTravel,
                             std::function<float (float)> fromTravel)
{
    auto* p = processor.parameters.getParameter (id);
    // An id the processor does not have leaves the fader on the face but tied to nothing.
    if (p == nullptr)
        return;
    auto* f = &fader;
    auto* a = attachParameter (id, [f, toTravel] (float v) {
        // Travel is held to 0..1 whatever the parameter says. With the threshold's scale of -48, a
        // value of -24 dB gives -24 / -48 = 0.5, the middle of the slot.
        const float t = juce::jlimit (0.0f, 1.0f, toTravel (v));
        // The fader's own drag comes back through this callback. Ignoring differences under a
        // millionth keeps that echo, with its rounding, from causing another repaint.
        if (std::abs (t - f->value) >= 0.000001f)
        {
            f->value = t;
            f->repaint();
        }
    });
    // Start, changes and end are sent as one gesture, so a host can take a whole drag as a single
    // edit. A change outside the begin and end pair would break that contract.
    fader.onDragStart = [a] { a->beginGesture(); };
    fader.onChange = [a, fromTravel] (float t) { a->setValueAsPartOfGesture (fromTravel (t)); };
    fader.onDragEnd = [a] { a->endGesture(); };
    // The parameter's default is normalised, so it is turned into a real value first and then into
    // travel.
    fader.defaultValue = toTravel (p->convertFrom0to1 (p->getDefaultValue()));
    a->sendInitialUpdate();
}

void QuenEditor::bindSwitch (marnock::SlideSwitch& sw, const juce::String& id)
{
    auto* s = &sw;
    // The address tells the two switches apart: the low cut is kept as the strings choice, any
    // other switch passed here as the style choice.
    auto* kept = &sw == &lowCutSwitch ? &keptStrings : &keptStyle;
    auto* a = attachParameter (id, [this, s, kept] (float v) {
        // The parameter arrives as a float and is rounded to the nearest position, then clamped:
        // with two positions 0.6 becomes 1 and 3.0 also becomes 1.
        const int i = juce::jlimit (0, s->count - 1, (int) std::lround (v));
        if (i != s->position)
        {
            s->position = i;
            s->repaint();
        }
        // Runs even when the position did not change. Whether anything is stored is decided in
        // keep, which ignores calls made while the face is being built.
        keep (*kept, i);
    });
    if (a == nullptr)
        return;
    // A switch has no drag, so each change opens and closes its own gesture.
    sw.onChange = [a] (int i) { a->setValueAsCompleteGesture ((float) i); };
    a->sendInitialUpdate();
}

void QuenEditor::ringKnob (face::ArtKnob& knob, juce::Point<float> centre, float diameter, float width)
{
    // For the drive knob, 112 / 2 - 3.5 gives a radius of 52.5. With the width of 3 and a margin
    // of 8, half is 63.5.
    const float radius = diameter / 2.0f - 3.5f;
    ownedRings.push_back (std::make_unique<face::KnobRing> (ringInk, &knob, radius, width));
    auto& ring = *ownedRings.back();
    const float half = radius + width + 8.0f;
    // Edges are rounded outwards so that no part of the ring is cut off. Round the drive knob at
    // 450, 850 the box runs from 386, 786 to 514, 914, which is 128 units square.
    const int l = (int) std::floor (centre.x - half), t = (int) std::floor (centre.y - half);
    const int r = (int) std::ceil (centre.x + half), b = (int) std::ceil (centre.y + half);
    ring.setBounds (l, t, r - l, b - t);
    ring.startTimerHz (30);
    rings.push_back (&ring);
    face.addAndMakeVisible (ring);
    nameTag.toFront (false);
}

void QuenEditor::placeSwitch (marnock::SlideSwitch& sw, juce::Rectangle<float> track)
{
    sw.labelWidth = sw.titleWidth = 0.0f;
    // The track starts 6 and 3 units inside the component because the bounds set at the end are
    // the track grown by that much on each side. Change the two together.
    sw.track = { 6.0f, 3.0f, track.getWidth(), track.getHeight() };
    const auto& dash = requiredArt()[0];
    if (dash.isValid())
    {
        // Turns face units into pixels of the dashboard picture, whatever size it was made at: a
        // picture 3344 wide gives k = 2, so a track at x 1328 is cut from pixel 2656. The piece
        // becomes the switch's own background.
        const float k = (float) dash.getWidth() / 1672.0f;
        const auto r = (track * k).toNearestInt().getIntersection (dash.getBounds());
        if (! r.isEmpty())
            sw.plate = dash.getClippedImage (r);
    }
    sw.highlight = handLight;
    face.addAndMakeVisible (sw);
    nameTag.toFront (false);
    sw.setBounds (track.expanded (6.0f, 3.0f).toNearestInt());
}

// ---------------------------------------------------------------------------------- construction

QuenEditor::QuenEditor (AmpProcessor& p)
    : face::Console (p, makeCabin(), quenPlaces(), quenLook()),
      windscreen (std::make_unique<corlen::Windscreen> (makeQuenDrive (
          makeSceneArt (face::shippedFiles ("QuenmarBass", "QUEN_ART_DIR", { "finds" })), dashboardGlass()))),
      blendFader (&artBundle().art[3]), compFader (&artBundle().art[3]), octaveFader (&artBundle().art[3]),
      chorusFader (&artBundle().art[3]), reverbFader (&artBundle().art[3]),
      lever ({ "PARK", "SLOW", "FAST" }, { 21.0f, 55.0f, 89.0f }, 26.0f, 22.0f, 80.0f, 21.2265625f, faceInk()),
      lowCutSwitch (2, faceInk()), highCutSwitch (2, faceInk()),
      cabinetScreen (faceInk(), &artBundle().art[3], 16.0f, 0.5f),
      keptLever (*p.product, "lever"), keptStrings (*p.product, "bass_hpf"), keptStyle (*p.product, "bass_lpf")
{
    glow = std::make_unique<juce::VBlankAttachment> (this, [this] { glowStep(); });
    // Stopped audio no longer updates the meter, so zero is shown instead of the last reduction.
    // The relaxed load is enough for one number that nothing else depends on.
    grColumn.reading = [this, &p] { return audioStopped() ? 0.0f : p.chain.context.meters.compGainReduction.load (std::memory_order_relaxed); };
    grColumn.startTimerHz (30);
    cabinetReadout = std::make_unique<marnock::Readout>();

    // Only created here. Its first update is sent near the end of the constructor, once the
    // widgets are placed and the scene's drive is known.
    if (auto* b = dynamic_cast<juce::RangedAudioParameter*> (processor.getBypassParameter()))
        bypassAttachment = std::make_unique<juce::ParameterAttachment> (*b, [this] (float v) { bypassChanged (v); });
    // Lives until the constructor returns, so the parameter writes made while the face is set up,
    // including those in applyKeptChoices, belong to one history group.
    Workspace::Group group (processor.workspace);

    // The order is the index paintKey works by: 0 is undo, 1 is redo, and 2 to 5 are the registers
    // A to D. Missing keys are skipped below.
    std::array<face::PushButton*, 6> keys { &undoKey, &redoKey, registerKeys[0].get(), registerKeys[1].get(),
                                           registerKeys[2].get(), registerKeys[3].get() };
    for (int k = 0; k < 6; ++k)
        if (keys[(size_t) k] != nullptr)
        {
            keys[(size_t) k]->painter = [this, k] (juce::Graphics& g, juce::Rectangle<float> b, bool lit, float light) {
                paintKey (k, g, b, lit, light);
            };
            nameOnHover (*keys[(size_t) k], k == 0 ? "UNDO" : k == 1 ? "REDO" : "REGISTER " + juce::String::charToString ((juce::juce_wchar) ('A' + k - 2)));
        }

    ringKnob (driveKnob, { 450, 850 }, 112, 3);
    nameOnHover (driveKnob, "DRIVE");

    // Names and centres go by the same index, and index 0 must stay PRESENCE because the hover
    // text below treats it differently.
    const std::array<const char*, 4> toneNames { "PRESENCE", "BASS", "MIDDLE", "TREBLE" };
    const std::array<juce::Point<float>, 4> toneCentres { juce::Point<float> { 566, 846 }, { 742, 832 }, { 830, 832 }, { 918, 832 } };
    for (size_t i = 0; i < 4; ++i)
    {
        toneKnobs[i] = std::make_unique<face::ArtKnob> (&artBundle().art[2], juce::Point<float> { 0.30f, 0.64f }, 0.07f);
        auto& knob = *toneKnobs[i];
        face.addAndMakeVisible (knob);
        nameTag.toFront (false);
        // 31.5 is half of the 63 unit side. Halves go to the even number in the usual rounding
        // mode: 742 - 31.5 = 710.5 becomes 710, and 832 - 31.5 = 800.5 becomes 800.
        knob.setBounds ((int) std::nearbyint (toneCentres[i].x - 31.5f), (int) std::nearbyint (toneCentres[i].y - 31.5f), 63, 63);
        knob.setComponentID ("tone-" + juce::String (toneNames[i]).toLowerCase());
        auto* kp = &knob;
        const juce::String name = toneNames[i];
        // The tone knobs do without nameOnHover because the presence text depends on
        // presenceSilent, which is read each time the pointer arrives.
        knob.onHover = [this, kp, name, i] (bool shown) {
            const auto text = i == 0 && presenceSilent ? juce::String ("PRESENCE:   the snow, no sound in this pack yet") : name;
            nameTag.showAt (shown ? text : juce::String(), { (float) kp->getX() + kp->getWidth() / 2.0f, (float) kp->getY() - 14.0f });
        };
        ringKnob (knob, toneCentres[i], 76, 2.5f);
    }

    struct FaderRow
    {
        face::ColumnFader* fader;
        juce::Rectangle<int> bounds;
        const char* id;
        int ticks;
    };
    const std::array<FaderRow, 5> faders { FaderRow { &blendFader, { 626, 816, 40, 96 }, "blend", 4 },
                                           { &compFader, { 298, 816, 40, 96 }, "comp", 6 },
                                           { &octaveFader, { 1002, 816, 44, 96 }, "octave", 6 },
                                           { &chorusFader, { 1064, 816, 44, 96 }, "chorus", 6 },
                                           { &reverbFader, { 1126, 816, 44, 96 }, "reverb", 6 } };
    for (const auto& row : faders)
    {
        auto& f = *row.fader;
        f.capLength = 16;
        f.capSquash = 0.5f;
        f.pressColour = handLight;
        f.ticks = row.ticks;
        f.markedTick = -1;
        face.addAndMakeVisible (f);
        nameTag.toFront (false);
        f.setBounds (row.bounds);
        f.setComponentID (row.id);
    }
    face.addAndMakeVisible (grColumn);
    nameTag.toFront (false);
    // Stands flush against the right edge of the compressor fader, 298 + 40 = 338, and starts and
    // ends 4 units inside it.
    grColumn.setBounds (338, 820, 10, 88);
    grColumn.setComponentID ("squeeze");

    struct Binding
    {
        face::ColumnFader* fader;
        const char* id;
        float scale;       // travel = value / scale
        const char* name;
        bool decibels;
    };
    // The negative scale turns the threshold round: 0 dB is no travel, -12 dB is 0.25 and -48 dB
    // is full travel. The reverb mix runs to 100, so 35 gives 0.35; the other amounts are travel
    // already.
    const std::array<Binding, 5> bindings { Binding { &compFader, "comp_threshold", -48.0f, "COMPRESSOR", true },
                                            { &blendFader, "amp_blend_wet", 1.0f, "BLEND", false },
                                            { &octaveFader, "octave", 1.0f, "OCTAVE", false },
                                            { &chorusFader, "chorus", 1.0f, "CHORUS", false },
                                            { &reverbFader, "reverb_mix", 100.0f, "REVERB", false } };
    for (const auto& b : bindings)
    {
        // Scale, id and kind are copied for the lambdas, which outlive this table on the
        // constructor's stack.
        const float s = b.scale;
        bindTravel (*b.fader, b.id, [s] (float v) { return v / s; }, [s] (float t) { return t * s; });
        const juce::String id = b.id;
        const bool db = b.decibels;
        // The tag says the value a host shows, to its step: the threshold as the parameter's own
        // text, an amount or mix in tenths of a percent (a 0..1 amount's thousandths).
        sayLeverAs (*b.fader, b.name, [this, id, s, db] {
            // Reads the parameter, not the fader, so the tag shows the value after the parameter's
            // own rounding. A mix of 35 reads 35 / 100 × 100 = 35.0%.
            auto* p = processor.parameters.getParameter (id);
            if (p == nullptr)
                return juce::String();
            if (db)
                return p->getText (p->getValue(), 0) + " dB";
            return juce::String (p->convertFrom0to1 (p->getValue()) / s * 100.0f, 1) + "%";
        });
        nameOnHover (*b.fader, b.name);
    }
    nameOnHover (grColumn, "GAIN REDUCTION");

    face.addAndMakeVisible (lever);
    nameTag.toFront (false);
    lever.setBounds (188, 797, 56, 112);
    lever.highlight = handLight;
    lever.onDetent = [this] (int d) { leverChosen (d); };
    // Grab and release must come in pairs. The destructor sends the missing release itself, since
    // a window can close while the lever is held.
    lever.onGrab = [this] { holdLever (true); };
    lever.onRelease = [this] {
        holdLever (false);
        refreshFace();
    };
    lever.setComponentID ("lever");
    nameOnHover (lever, "SPEED");

    placeSwitch (lowCutSwitch, { 1328, 843.7f, 52, 28 });
    placeSwitch (highCutSwitch, { 1328, 885.3f, 52, 28 });
    for (auto* sw : { &lowCutSwitch, &highCutSwitch })
    {
        const juce::String text = sw == &lowCutSwitch ? strHover : stylHover;
        sw->onHover = [this, sw, text] (bool shown) {
            nameTag.showAt (shown ? text : juce::String(), { (float) sw->getX() + sw->getWidth() / 2.0f, (float) sw->getY() - 14.0f });
        };
    }
    bindSwitch (lowCutSwitch, "bass_hpf");
    bindSwitch (highCutSwitch, "bass_lpf");
    // The menu is built anew on each opening, from the parameters as they are then.
    lowCutSwitch.onPopup = [this] {
        bass::Menu m;
        bass::addHpf (m, processor.parameters);
        bass::show (std::move (m), lowCutSwitch);
    };
    highCutSwitch.onPopup = [this] {
        bass::Menu m;
        bass::addLpf (m, processor.parameters);
        bass::show (std::move (m), highCutSwitch);
    };
    lowCutSwitch.setComponentID ("lowCut");
    highCutSwitch.setComponentID ("highCut");

    cabinetScreen.name = [this] { return cabinetName(); };
    cabinetScreen.count = (int) ::quen::lineup().cabinetSlots.size();
    // Without an engine there is no slot to point at, and -1 says so.
    cabinetScreen.index = [this] {
        auto* engine = channelEngine();
        return engine != nullptr ? engine->channels.cabinetSlot() : -1;
    };
    cabinetScreen.defaultIndex = [this] {
        auto* engine = channelEngine();
        // No engine, or a lineup with no channels, falls back to slot 0. This also keeps the clamp
        // below from working with an upper limit of -1.
        if (engine == nullptr || engine->channels.lineup->channels.empty())
            return 0;
        const auto& all = engine->channels.lineup->channels;
        // The default is the cabinet that belongs to the channel now playing, so it changes with
        // the channel. The index is clamped: with two channels, 5 would read the last one.
        return all[(size_t) juce::jlimit (0, (int) all.size() - 1, engine->channels.currentChannel())].cabinetSlot;
    };
    cabinetScreen.onPreview = [this] (int i) { previewCabinet (i); };
    cabinetScreen.onChoose = [this] (int i) { chooseCabinet (i); };
    cabinetScreen.accent = handLight;
    face.addAndMakeVisible (cabinetScreen);
    nameTag.toFront (false);
    cabinetScreen.setBounds (1244, 792, 220, 38);
    cabinetScreen.setComponentID ("cabinet");
    // The next statement replaces this listener's action through hovers.back(), so no other hover
    // may be added between the two.
    nameOnHover (cabinetScreen, "CABINET");
    // The tag stands above the readout rather than over it, so the cabinet being previewed stays
    // readable while the selector is hovered or dragged.
    hovers.back()->action = [this] (bool shown) {
        const auto r = cabinetReadout->getBounds().toFloat();
        nameTag.showAt (shown ? juce::String ("CABINET") : juce::String(), { r.getCentreX(), r.getY() - 18.0f });
    };
    // A popup click on the selector is the Console's popup in the cabinet legend's area, never a press.
    cabinetScreen.onPopup = [this] { showCabinets(); };
    cabinetReadout->ink = faceInk();
    cabinetReadout->height = 21.2265625f;
    cabinetReadout->colour = inkColour.withAlpha (0.85f);
    face.addAndMakeVisible (*cabinetReadout);
    cabinetReadout->setBounds (1232, 770, 244, 20);
    // Name, index, count and readout are all in place before the refresh that follows, which fills
    // in the first picture of the selector.
    cabinetScreen.readout = cabinetReadout.get();
    cabinetScreen.refresh();

    face.addAndMakeVisible (learnGlass);
    nameTag.toFront (false);
    // The tuner's area grown by 6 units at the sides and 3 above and below: 50 - 6 = 44 and 434 +
    // 12 = 446. Keep the two aligned, as one takes the other's place.
    learnGlass.setBounds (44, 699, 446, 38);
    learnGlass.inset = { 10.0f, 4.0f };
    // The take is drawn where the tuner strip is: the strip steps aside while the glass shows.
    learnGlass.onShown = [this] (bool shown) { tuner.setAlpha (shown ? 0.0f : 1.0f); };
    nameOnHover (tuner, "TUNER");

    for (const auto& s : signTable())
    {
        // Only the slow and fast signs act, as a shortcut for the lever. The others pass an empty
        // function and just show their name.
        std::function<void()> action;
        if (s.kind == glyphs::Kind::Slow)
            action = [this] { moveLever (1); };
        else if (s.kind == glyphs::Kind::Fast)
            action = [this] { moveLever (2); };
        // The area that takes the pointer is the drawn sign grown by 3 units on each side, so it
        // follows the sign table without numbers of its own.
        spot (glyphs::bounds (s.kind, { s.x, s.y }, s.scale).expanded (3.0f), s.name, std::move (action))
            .setComponentID ("sign-" + juce::String (s.name).toLowerCase());
    }
    // Park, gate and limiter are given their places by hand here, apart from the sign table. Lever
    // positions are 0 for park, 1 for slow and 2 for fast.
    spot ({ 256, 806, 24, 24 }, "PARK", [this] { moveLever (0); }).setComponentID ("sign-park");
    spot (gateSign(), "GATE", [this] { showGateMenu(); }).setComponentID ("sign-gate");
    spot ({ 1561, 897, 62, 20 }, "LIMITER", [this] { showOutputMenu(); }).setComponentID ("sign-limiter");

    // Index 0 puts the windscreen at the very back although it is added late, so the face lies
    // over the scene and its controls get the mouse first.
    face.addAndMakeVisible (*windscreen, 0);
    windscreen->setBounds (0, 0, 1672, 941);
    windscreen->addMouseListener (&glassClicks, false);
    glassClicks.action = [this] (const juce::MouseEvent&) {
        juce::PopupMenu menu;
        addWindowSections (menu);
        face::Menus::current().show (std::move (menu), nullptr, {});
    };
    // The scene counts as live only when every condition holds: the windscreen is visible, in
    // world mode, attached, without a GL failure, and its link says live. openGLContextClosing
    // clears that last flag.
    cabin().liveCheck = [this] {
        return windscreen->isVisible() && windscreen->getMode() == 0 && windscreen->link.attached.load()
               && ! windscreen->link.glFailed.load() && windscreen->link.live.load();
    };

    // Borrowed from the windscreen, which keeps ownership. It stays null when the drive is of
    // another kind, so it must be tested before use.
    quenDrive = windscreen->drive != nullptr && isQuenDrive (*windscreen->drive) ? windscreen->drive.get() : nullptr;
    // Either parameter triggers the same refresh and its value is ignored, because feedKnobs takes
    // no argument. The first update gives the scene its starting state.
    for (const char* id : { "preamp_gain", "amp_blend_wet" })
        if (auto* a = attachParameter (id, [this] (float) { feedKnobs(); }))
            a->sendInitialUpdate();
    if (bypassAttachment != nullptr)
        bypassAttachment->sendInitialUpdate();
    built = true;
    refreshFace();
    applyKeptChoices();

    windscreen->where = caption (processor);
    windscreen->useSharedContext (glContext);
    // Called on the GL render thread: each reads single words the audio thread publishes.
    windscreen->frames.heard = [this] { return heard(); };
    windscreen->frames.playing = [this] { return playing(); };
    windscreen->frames.tempo = [this] { return tempo(); };
    // Version and renderer have to be set before the context is attached; the framework does not
    // accept them on an attached one.
    glContext.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    glContext.setRenderer (this);
    // The framework paints the face through this context, over what renderOpenGL has drawn. While
    // it is detached, painting goes the ordinary way.
    glContext.setComponentPaintingEnabled (true);
    glContext.setContinuousRepainting (false);
    // Attached only while the windscreen draws through it: the 1993 view and a taken still paint
    // the face without GL, so a repaint composites only what changed.
    glProbe.spot.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (glProbe.spot);
    glProbe.spot.setBounds (0, 0, 1, 1);
    glProbe.context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    glProbe.context.setRenderer (&glProbe);
    // The probe draws no components. It only has to show that a context can be created.
    glProbe.context.setComponentPaintingEnabled (false);
    glProbe.context.setContinuousRepainting (false);
    // The arrival is posted to the message thread and may be handled after the editor has gone.
    // The safe pointer then reads null and nothing happens.
    juce::Component::SafePointer<QuenEditor> self (this);
    glProbe.onCame = [self] {
        juce::MessageManager::callAsync ([self] {
            if (self != nullptr)
                self->probeArrived();
        });
    };
    // In place before setMode below, so that a wish for the context raised by the stored mode
    // already finds attachGl.
    windscreen->onSharedGl = [this] (bool wanted) { attachGl (wanted); };

    auto& settings = kestrune::appkit::SettingsStore::forProduct (*processor.product);
    windscreen->setFpsCap (landscapeFps (settings.getValue ("landscape_fps", 60)));
    windscreen->setMode (landscapeMode (settings.getValue ("landscape", "world").toString()));
    layoutProduct();
    watchGl();
}

// The inverse of leverName. The match is exact, and any other text, an empty setting included,
// gives -1, which callers treat as no choice.
int QuenEditor::leverFromText (const juce::String& text)
{
    for (int i = 0; i < 3; ++i)
        if (text == leverName (i))
            return i;
    return -1;
}

const char* QuenEditor::leverName (int position)
{
    static const char* const names[] { "park", "slow", "fast" };
    // Clamped, so a position outside the table still gives a name: -1 reads as park and 7 as fast.
    return names[juce::jlimit (0, 2, position)];
}

void QuenEditor::applyKeptChoices()
{
    // In a host nothing is restored and keepingChoices is not turned on here; the last session's
    // choices only come back in the standalone program.
    if (! standalone)
        return;
    // Inside the construction's history group: what the last session left is no step to undo.
    for (auto [kept, id] : { std::pair { &keptStrings, "bass_hpf" }, std::pair { &keptStyle, "bass_lpf" } })
        if (auto* p = processor.parameters.getParameter (id); p != nullptr && kept->stored().isInt())
            p->setValueNotifyingHost (p->convertTo0to1 ((float) juce::jlimit (0, 1, (int) kept->stored())));
    const int position = leverFromText (keptLever.stored().toString());
    // The right side is where the lever stands now: 0 when bypassed, otherwise the channel plus
    // one, so channel 0 is slow and channel 1 is fast. A lever already in place is left alone.
    if (position >= 0 && position != (bypassed ? 0 : playingChannel() + 1))
        leverChosen (position);
    // Only from here on a change is the player's: the face's first refresh shows the restored
    // state, which must not be kept over another instance's choice.
    keepingChoices = true;
}

void QuenEditor::keep (face::KeptSetting& setting, const juce::var& value)
{
    // Callbacks also fire for the first updates and for restored values. Until the flag is set
    // these would otherwise be stored as if the player had chosen them.
    if (keepingChoices)
        setting.changed (value);
}

void QuenEditor::watchGl()
{
    // A member timer: it goes with the editor; the checks end once the context came or was given up.
    glWatch.call = [this] {
        // The watchdog is asked first because it also does the giving up. Both answers are final,
        // so the timer is not needed after either.
        if (glWatchdog() || glArrived.load())
            glWatch.stopTimer();
    };
    glWatch.startTimer (glCheckMs);
}

namespace
{
// A context came to an editor of this process once: later editors (a host opens and closes them
// at will) attach their own at once.
std::atomic<bool> glCameInProcess { false };
} // namespace

// Brings the two contexts in line with what the windscreen wants, and may be called again at any
// time. In the first editor, wanting GL attaches the probe; when it arrives, the next call
// attaches the editor's own context and lets the probe go. The face is thus painted without GL
// until a context is known to come. Later, turning GL off and on moves only the own context, since
// probeCame stays set.
void QuenEditor::attachGl (bool wanted)
{
    // An earlier editor's success spares this one the probe.
    if (! probeCame && glCameInProcess.load())
        probeCame = true;
    // The targets, not isAttached: a context attached to a component not yet on screen has no
    // native context yet but must still be let go.
    const bool own = glContext.getTargetComponent() != nullptr, probing = glProbing();
    // The test on own keeps a second call from attaching again. The probe branch also checks
    // glAbandoned, so a wait that was given up is not started over.
    if (wanted && probeCame && ! own)
        glContext.attachTo (*this);
    else if (wanted && ! probeCame && ! probing && ! glAbandoned)
        glProbe.context.attachTo (glProbe.spot);
    if (! wanted && own)
        glContext.detach();
    // The probe goes when GL is no longer wanted or when it has done its work. The own context is
    // attached before that.
    if ((! wanted || probeCame) && probing)
        glProbe.context.detach();
}

void QuenEditor::probeArrived()
{
    // A message that was posted earlier can be handled twice or after the watchdog gave up;
    // neither may attach anything.
    if (probeCame || glAbandoned)
        return;
    probeCame = true;
    glCameInProcess = true;
    shownSinceMs = -1.0;   // the own context's wait starts when it attaches
    // The view may have changed while the message was on its way, so the wish is asked for now and
    // not assumed.
    attachGl (windscreen->isSharedGlWanted());
}

// Returns true once GL has been given up, and keeps returning it. A context that arrived ends the
// wait with false.
bool QuenEditor::glWatchdog()
{
    if (glAbandoned || glArrived.load())
        return glAbandoned;
    // A context only comes to an editor on screen, and only while the windscreen wants it (the
    // 1993 view and a taken still let it go): the wait counts from when both hold. Whether the
    // context is wanted is asked first: isShowing asks the X server, which holds input events
    // back when done outside the framework's event dispatch (panel/windscreen/ViewCheck.h).
    const double now = face::Clock::current().nowMs();
    const bool waiting = probeCame ? glContext.getTargetComponent() != nullptr : glProbing();
    if (! waiting || ! isShowing())
    {
        // Only unbroken waiting counts. An editor that is hidden or lets its context go starts
        // from zero when it is shown again.
        shownSinceMs = -1.0;
        return false;
    }
    // The first check that finds the editor waiting starts the count. If that is at 5000 ms, the
    // wait ends at the first check from 5000 + glWaitMs on.
    if (shownSinceMs < 0.0)
        shownSinceMs = now;
    if (now - shownSinceMs < glWaitMs)
        return false;
    // Set before the contexts are let go, so an arrival still in the message queue is turned away
    // by probeArrived.
    glAbandoned = true;
    glProbe.context.detach();
    glContext.detach();
    windscreen->contextNeverCame ("no OpenGL context came within " + std::to_string (glWaitMs / 1000)
                                  + " s; the face is painted without GL");
    repaint();
    return true;
}

QuenEditor::~QuenEditor()
{
    holdLever (false);   // a window closed mid-drag never sends the release
    windscreen->removeMouseListener (&glassClicks);
    // Detaching ends the render callbacks. Both contexts must go while the windscreen and the
    // other members those callbacks use still exist.
    glProbe.context.detach();
    glContext.detach();
    // Stops the display callbacks, which call glowStep on this editor, before the rest is taken
    // apart.
    glow.reset();
    // The listeners are about to be destroyed with hovers. A component that is already gone reads
    // as null and needs no removal.
    for (size_t i = 0; i < hovers.size(); ++i)
        if (auto* c = hoverTargets[i].getComponent())
            c->removeMouseListener (hovers[i].get());
}

void QuenEditor::paintKey (int k, juce::Graphics& g, juce::Rectangle<float> b, bool lit, float)
{
    const auto ink = inkColour;
    if (k < 2)
    {
        // Undo and redo follow the current history on each paint. With nothing to step to, the
        // sign fades to 0.35 and the plate does not look pressed, even while the key is held.
        const auto& h = processor.workspace.currentHistory();
        const bool available = k == 0 ? ! h.undo.empty() : ! h.redo.empty();
        drawPlate (g, lit && available, juce::Colours::transparentBlack, b);
        const float a = available ? 1.0f : 0.35f;
        // A pressed key moves its sign one unit to the right, and only when the key would do
        // something.
        const juce::Point<float> c { b.getCentreX() + (lit && available ? 1.0f : 0.0f), b.getCentreY() - 1.0f };
        paintLayer (g, [k, c, a] (juce::Graphics& lg, juce::Colour col, bool) {
            // The fade multiplies whatever colour the layer passes in, so shadow, halo and sign
            // grow weaker together.
            glyphs::draw (lg, k == 0 ? glyphs::Kind::Undo : glyphs::Kind::Redo, col.withMultipliedAlpha (a), c, 1.0f);
        }, b, legendGlow);
        // Held on the key itself: the key's own mouse state, not a position from another frame.
        const auto& key = k == 0 ? undoKey : redoKey;
        if (available && key.isMouseButtonDown())
        {
            g.setColour (handLight);
            g.drawRoundedRectangle (b.reduced (2.0f), 5.0f, 1.0f);
        }
        return;
    }
    // Only the indices 2 to 5 get here, so the register is k - 2 and the letter 'A' + k - 2: k = 4
    // is register 2, letter C.
    const auto& key = *registerKeys[(size_t) k - 2];
    drawPlate (g, lit, key.on ? orange : juce::Colours::transparentBlack, b);
    const juce::String letter = juce::String::charToString ((juce::juce_wchar) ('A' + k - 2));
    // The letter of the chosen register is orange, except while it is pressed. The shadow pass
    // below keeps its own colour, or the letter would cast an orange shadow.
    const bool orangeText = key.on && ! lit;
    // The baseline lies 6.5 units under the middle and one more when pressed: in a key 36 high it
    // is 24.5, or 25.5 while held.
    const float baseline = b.getCentreY() + 6.5f + (lit ? 1.0f : 0.0f);
    paintLayer (g, [letter, orangeText, b, baseline] (juce::Graphics& lg, juce::Colour col, bool shadow) {
        drawLabel (lg, letter, orangeText && ! shadow ? orange : col, Align::centre, false, b.getCentreX(), baseline, 17.0f);
    }, b, legendGlow);
    (void) ink;
}

// ---------------------------------------------------------------------------------- GL thread

void QuenEditor::newOpenGLContextCreated()
{
    // The windscreen hands the scene this context's loader before it builds it (a missing
    // required entry point then fails the build by name).
    glArrived = true;
    // Written on the render thread and read on the message thread, which is why both flags are
    // atomic. This one lets later editors skip the probe.
    glCameInProcess = true;
    windscreen->newOpenGLContextCreated();
}

void QuenEditor::renderOpenGL()
{
    glRenders.fetch_add (1, std::memory_order_relaxed);
    // From the editor's units to physical pixels: at a scale of 1.5, an edge at 100 lands on pixel
    // 150. Everything handed to drawFrame is in pixels.
    const double r = glContext.getRenderingScale();
    juce::OpenGLHelpers::clear (juce::Colours::black);
    // The four numbers are separate atomics, since this thread must not ask components for their
    // bounds. Each is scaled and rounded by itself.
    const juce::Rectangle<int> area ((int) std::lround (glRect[0].load() * r), (int) std::lround (glRect[1].load() * r),
                                     (int) std::lround (glRect[2].load() * r), (int) std::lround (glRect[3].load() * r));
    windscreen->drawFrame (area, (int) std::lround (getWidth() * r), (int) std::lround (getHeight() * r));
}

void QuenEditor::openGLContextClosing()
{
    // The live flag is cleared first, so the face stops counting on the scene before its GL
    // objects are released. The context is still current here, which the release needs.
    windscreen->link.live.exchange (false);
    windscreen->drive->releaseGl();
}

// ---------------------------------------------------------------------------------- factory

juce::AudioProcessorEditor* createEditor (AmpProcessor& processor)
{
    // The dashboard picture decides: without its file the player gets a plain page of 720 × 420
    // instead of a face with no background. The caller takes ownership of the editor returned.
    if (face::artFile ("QuenmarBass", "dashboard.webp", "QUEN_ART_DIR").existsAsFile())
        return new QuenEditor (processor);
    auto* page = new ui::FactoryMissingEditor (processor, *processor.product);
    page->setSize (720, 420);
    return page;
}
} // namespace veldra::quen

namespace veldra::quen
{
const Product& productWithFace()
{
    // Made once, on the first call, as a copy of the plain product with only its editor factory
    // replaced, so the returned reference stays good and product() itself is unchanged.
    static const Product withFace = [] {
        auto p = product();
        p.createEditor = &createEditor;
        return p;
    }();
    return withFace;
}
} // namespace veldra::quen
