// This product's part of the web export: the world of its own controls for a page that rebuilds
// the face, the tone entries of the lineup's channels, the cabin-dial picture, and the poster rig
// that moves the lever from place to place and grabs the view's first frame there. Message
// thread; the one frame is rendered on the GL thread inside the windscreen's firstFrame.
#include "quen/face/QuenEditor.h"

#include "panel/kit/Art.h"
#include "panel/export/WebpStills.h"
#include "processor/ChannelEngine.h"
#include "quen/face/Glyphs.h"

#include <cmath>

namespace veldra::quen
{
namespace
{
using Object = juce::DynamicObject;

// These strings go into the exported data as they stand, so an edit here changes what the page's
// builder reads. They also mirror the code below: place i stands for channel i - 1, which is why
// the poster rig puts channel c at place c + 1.
const char* const leverDoes = "place 0 PARK: the amp's bypass (the plug-in's own bypass parameter), the speed kept; place i (1, 2): "
                              "channel i - 1 (the lineup's SLOW and FAST, a pair over one memory: one sound), its gear i, the amp back in";
const char* const toneTravel = "the playing channel's tone of this name (lineup.channels[c].face.tones, by text): its parameter's 0..1 over "
                               "its min..max; a channel with none: the knob frozen at noon (0.5), alpha 0.4, its ring too, no hand";
const char* const presenceTravel = "the playing channel's tone named Presence (lineup.channels[c].face.tones, by text): its parameter's 0..1 "
                                   "over its min..max; a channel with none: the rover's own quen_presence, 0..1, opening at 0.2, live, "
                                   "its tone null: the world's snow, no sound";
// A threshold of -12 dB gives -12 / -48 = 0.25, a quarter of the way up from the foot.
const char* const compTravel = "travel = threshold / -48 dB: 0 dB at the foot, -48 dB at the head";
const char* const unitTravel = "the value, 0..1, bottom to top";
const char* const percentTravel = "the value / 100, bottom to top";
const char* const grText = "COMP's gain reduction in dB (AmpProcessor::compGrDb)";
const char* const cabinetText = "the cabinet's slider lying across the screen: a notch each of the bass's dozen (lineup.cabinets, cabSteps), "
                                "heard at the notch nearest the cap while it moves, kept where it settles";
const char* const readoutText = "the playing cabinet's name, the dozen's number left out: 8x10 STACK; OFF while the cabinet is out";
const char* const liveNote = "the view's first frame for the place: the Quen world (quen::QuenDrive), on the GPU from its start, at the "
                             "place's gear (PARK parked), under DRIVE, BLEND and PRESENCE as they stand, settled, nothing stepped (t = 0); "
                             "the top poster is the place the app opens at";

juce::var number (float v) { return (double) v; }
// getBounds is relative to the parent, so the rectangle is in canvas coordinates only for a
// component that sits directly on the canvas.
juce::var box (const juce::Component& c) { return face::Console::webRect (c.getBounds().toFloat()); }

// The items are copied into the array, so the temporaries of a braced call need not outlive it,
// and strings, numbers and objects can be mixed because each is a var.
juce::var list (std::initializer_list<juce::var> items) { return juce::Array<juce::var> (items.begin(), (int) items.size()); }

// One tone knob as the export describes it. Glyph, centre and scale serve only to work out the
// label's rectangle; the knob's own box comes from the live component at the same index in
// toneKnobs.
struct ToneKnob
{
    // Used unchanged as the entry's text and in lower case as the knob's id: PRESENCE gives
    // presence.
    const char* name;
    glyphs::Kind glyph;
    juce::Point<float> centre;
    float scale;
};
// The order is a contract. Index 0 must be Presence, since the loops below test for 0 to pick its
// special case, and indices 1 to 3 become tone slots 0 to 2 through k - 1. It must also match
// toneKnobs, which is read with the same index.
const std::array<ToneKnob, 4> toneTable { ToneKnob { "PRESENCE", glyphs::Kind::Presence, { 566, 783 }, 1.2f },
                                          { "BASS", glyphs::Kind::Bass, { 742, 771 }, 1.3f },
                                          { "MIDDLE", glyphs::Kind::Middle, { 830, 771 }, 1.3f },
                                          { "TREBLE", glyphs::Kind::Treble, { 918, 771 }, 1.3f } };
} // namespace

// Makes a soft-edged round hole in place by scaling alpha down; colours outside the circle keep
// their values.
void cutDialHole (juce::Image& image)
{
    const int w = image.getWidth(), h = image.getHeight();
    // The loops start at row 1053 and column 161, so an image too small to have them is left
    // untouched.
    if (h < 1054 || w < 162)
        return;
    const juce::Image::BitmapData bits (image, juce::Image::BitmapData::readWrite);
    // The 154 by 154 box just holds the hole: its leftmost pixel centre, x = 161.5, lies 76.9 from
    // the centre at 238.4, beyond the 76.1 where alpha is back at 1.
    for (int y = 1053; y < std::min (h, 1207); ++y)
        for (int x = 161; x < std::min (w, 315); ++x)
        {
            const float dx = (float) x + 0.5f - 238.4f, dy = (float) y + 0.5f - 1129.8f;
            // Distance is taken from the pixel's centre, hence the 0.5 added to x and y. Up to
            // 75.1 the factor is 0, at 75.6 it is 0.5 and from 76.1 on it is 1, which gives a rim
            // one pixel wide.
            const float a = juce::jlimit (0.0f, 1.0f, std::sqrt (dx * dx + dy * dy) - 75.6f + 0.5f);
            if (a < 1.0f)
                bits.setPixelColour (x, y, bits.getPixelColour (x, y).withMultipliedAlpha (a));
        }
}

// Wraps done for a frame that arrives later. The returned callback keeps its own copies of folder
// and done and holds the editor only weakly, so it may outlive the caller and the editor; with the
// editor gone, done is not called either.
std::function<void (juce::Image)> QuenEditor::frameArrival (QuenEditor& editor, const juce::File& folder,
                                                            std::function<void (juce::Image)> done)
{
    // The frame may arrive after the editor closed: then it is dropped here.
    juce::Component::SafePointer<QuenEditor> self (&editor);
    return [self, folder, done] (juce::Image frame) {
        if (self == nullptr)
            return;
        // Only the first valid frame since webExtras emptied stillImage becomes the still. Frames
        // of later places go straight to done and overwrite neither the image nor the file.
        if (frame.isValid() && ! self->stillImage.isValid())
        {
            // Stored before the write, so stillFor has the picture even when the file fails.
            self->stillImage = frame;
            if (const auto why = face::writeWebp (folder.getChildFile ("still.webp"), frame, 70.0f); why.isNotEmpty())
                self->webError ("still.webp: could not be written (" + why + ")");
        }
        // Runs for an invalid frame too, so the caller gets its answer even when no image came.
        done (frame);
    };
}

// Fills world with the controls' data, adds to root, writes the dial's files and then arms posing.
// root must already hold the lineup, because the tone entries are attached to its channels. The
// callbacks left in lever-posing state capture this, so they are usable only while the editor
// lives.
void QuenEditor::webExtras (const juce::File& folder, juce::DynamicObject& root, juce::DynamicObject& world)
{
    world.setProperty ("windscreen", face::Console::webRect ({ 0, 0, 1672, 941 }));
    const int gears = channelCount();
    world.setProperty ("gears", gears);
    juce::Array<juce::var> channelGears;
    // Gears count from 1 because 0 is PARK: two channels give 1, 2.
    for (int c = 0; c < gears; ++c)
        channelGears.add (c + 1);
    world.setProperty ("channelGears", channelGears);

    // The lever: its detent rows on the canvas and the place labels beside them.
    juce::Array<juce::var> stops, names;
    const char* const placeNames[] = { "PARK", "SLOW", "FAST" };
    // Each detent gets a stop, but only the first three get a name, which keeps i inside
    // placeNames.
    for (size_t i = 0; i < lever.detentYs.size(); ++i)
    {
        // detentYs are measured from the lever's own top, so its y is added to reach the canvas: a
        // lever at 780 with a detent at 40 gives 820.
        const float row = (float) lever.getY() + lever.detentYs[i];
        stops.add (number (row));
        if (i < 3)
        {
            // DynamicObject is reference counted: the var made from the raw pointer by add or
            // setProperty shares ownership, here and for the other objects below.
            auto* n = new Object();
            n->setProperty ("name", placeNames[i]);
            // PARK's label has a fixed height of its own; the other two sit level with their
            // detents.
            n->setProperty ("at", face::Console::webPoint ({ 268.0f, i == 0 ? 819.0f : row }));
            names.add (n);
        }
    }
    auto* leverObject = new Object();
    leverObject->setProperty ("box", box (lever));
    leverObject->setProperty ("slotX", 214);
    leverObject->setProperty ("stops", stops);
    leverObject->setProperty ("names", names);
    // The same 44 by 28 that ChannelLever::paint draws and mouseDown tests, so a new cap size must
    // be entered in all three places.
    leverObject->setProperty ("capWidth", 44);
    leverObject->setProperty ("capHeight", 28);
    leverObject->setProperty ("does", leverDoes);
    world.setProperty ("lever", leverObject);

    juce::Array<juce::var> knobs;
    for (size_t i = 0; i < toneTable.size(); ++i)
    {
        auto* k = new Object();
        k->setProperty ("id", juce::String (toneTable[i].name).toLowerCase());
        k->setProperty ("name", toneTable[i].name);
        k->setProperty ("box", box (*toneKnobs[i]));
        k->setProperty ("sprite", "knob-tone");
        k->setProperty ("travel", i == 0 ? presenceTravel : toneTravel);
        knobs.add (k);
    }
    world.setProperty ("knobs", knobs);

    auto* ringsObject = new Object();
    ringsObject->setProperty ("inset", 3.5);
    ringsObject->setProperty ("width", 2.5);
    ringsObject->setProperty ("driveWidth", 3);
    ringsObject->setProperty ("sockets", list ({ "drive", "presence", "tones" }));
    world.setProperty ("rings", ringsObject);

    const auto ringColour = juce::Colour (0xffd6dad2u).withAlpha (0.55f);
    auto* knobRing = new Object();
    knobRing->setProperty ("from", -135);
    knobRing->setProperty ("sweep", 270);
    knobRing->setProperty ("light", face::Console::webColour (ringColour));
    // The unlit ring is derived from ringColour, 62 % of the way to the dark tone, so it follows a
    // change of that colour.
    knobRing->setProperty ("rest", face::Console::webColour (ringColour.interpolatedWith (juce::Colour (0xff05090bu), 0.62f)));
    knobRing->setProperty ("litAlpha", number (0.7f));
    knobRing->setProperty ("litAlphaHand", number (0.3f));
    knobRing->setProperty ("glowAlpha", number (0.35f));
    knobRing->setProperty ("glowAlphaHand", number (0.4f));
    knobRing->setProperty ("glowRadius", 3);
    knobRing->setProperty ("glowRadiusHand", 4);
    knobRing->setProperty ("rimOfKnob", number (0.46f));
    knobRing->setProperty ("rimAlpha", number (0.8f));
    world.setProperty ("knobRing", knobRing);

    // The lineup's channels get this face's tone entries.
    const auto* engine = channelEngine();
    // Without a lineup, a channels array or an engine the tones are left out and the rest of the
    // export goes on. The loop stops at the shorter of the exported list and the engine's
    // channels.
    if (auto* lineupObject = root.getProperty ("lineup").getDynamicObject(); lineupObject != nullptr && engine != nullptr)
        if (auto* channelList = lineupObject->getProperty ("channels").getArray())
            for (int c = 0; c < channelList->size() && c < engine->channels.channelCount(); ++c)
            {
                auto* channelFace = (*channelList)[c].getProperty ("face", {}).getDynamicObject();
                if (channelFace == nullptr)
                    continue;
                juce::Array<juce::var> tones;
                for (int k = 0; k < 4; ++k)
                {
                    const auto& knob = toneTable[(size_t) k];
                    // Presence is found by name, ignoring case, with -1 when absent. The others go
                    // by slot: BASS at k = 1 asks for slot 0.
                    const int t = k == 0 ? engine->channels.toneNames (c).indexOf ("Presence", true)
                                         : engine->channels.toneIndex (c, k - 1);
                    const bool missing = t < 0;
                    // Only Presence keeps an entry without a tone. A channel with just a bass tone
                    // gets two entries: PRESENCE with a null tone and the quen_presence parameter,
                    // and BASS.
                    if (k > 0 && missing)
                        continue;
                    auto* entry = new Object();
                    entry->setProperty ("box", box (*toneKnobs[(size_t) k]));
                    entry->setProperty ("label", face::Console::webRect (glyphs::bounds (knob.glyph, knob.centre, knob.scale)));
                    entry->setProperty ("icon", juce::var());
                    entry->setProperty ("text", knob.name);
                    entry->setProperty ("tone", missing ? juce::var() : juce::var (t));
                    entry->setProperty ("param", missing ? juce::String ("quen_presence") : engine->channels.knobParamId (c, t));
                    tones.add (entry);
                }
                channelFace->setProperty ("tones", tones);
            }

    struct Column
    {
        const char *id, *name;
        face::ColumnFader* fader;
        const char *param, *travel, *reading;
    };
    // param and travel must agree on the unit: reverb_mix is in percent and takes percentTravel,
    // so 30 stands at 0.3, while the 0..1 parameters take unitTravel.
    const std::array<Column, 5> columns { Column { "comp", "COMP", &compFader, "comp_threshold", compTravel, "tenths of a dB" },
                                          { "blend", "BLEND", &blendFader, "amp_blend_wet", unitTravel, "percent to a tenth" },
                                          { "octave", "OCTAVE", &octaveFader, "octave", unitTravel, "percent to a tenth" },
                                          { "chorus", "CHORUS", &chorusFader, "chorus", unitTravel, "percent to a tenth" },
                                          { "reverb", "REVERB", &reverbFader, "reverb_mix", percentTravel, "percent to a tenth" } };
    juce::Array<juce::var> columnList;
    for (const auto& c : columns)
    {
        auto* o = new Object();
        o->setProperty ("id", c.id);
        o->setProperty ("name", c.name);
        o->setProperty ("box", box (*c.fader));
        o->setProperty ("sprite", "fader-cap");
        o->setProperty ("capLength", 16);
        o->setProperty ("param", c.param);
        o->setProperty ("travel", c.travel);
        o->setProperty ("reading", c.reading);
        columnList.add (o);
    }
    world.setProperty ("columns", columnList);

    auto* squeeze = new Object();
    squeeze->setProperty ("box", box (grColumn));
    squeeze->setProperty ("slot", face::Console::webRect ({ 336.0f, 816.5f, 14.0f, 96.0f }));
    squeeze->setProperty ("across", false);
    // Matches the -24..0 dB to which GrColumn clamps its reading.
    squeeze->setProperty ("rangeDb", 24);
    squeeze->setProperty ("reads", grText);
    world.setProperty ("squeeze", squeeze);

    juce::Array<juce::var> switchList;
    // An initializer list needs one type for both tuples; the literals decay to const char*, so
    // their lengths do not matter.
    for (const auto& [id, sw, low, high, param] : { std::tuple { "lowCut", &lowCutSwitch, "5STR", "4STR", "bass_hpf" },
                                                   std::tuple { "highCut", &highCutSwitch, "FING", "SLAP", "bass_lpf" } })
    {
        auto* o = new Object();
        o->setProperty ("id", id);
        o->setProperty ("box", box (*sw));
        // track is local to the switch, hence the switch's position added to it.
        o->setProperty ("slot", face::Console::webRect (sw->track + sw->getPosition().toFloat()));
        o->setProperty ("words", list ({ low, high }));
        o->setProperty ("param", param);
        // Values pair with words by index: 5STR is 0 and 4STR is 1.
        o->setProperty ("values", list ({ 0, 1 }));
        switchList.add (o);
    }
    world.setProperty ("switches", switchList);

    auto* screen = new Object();
    screen->setProperty ("box", box (cabinetScreen));
    screen->setProperty ("shows", cabinetText);
    world.setProperty ("cabinetScreen", screen);
    auto* reading = new Object();
    reading->setProperty ("id", "cabinet");
    reading->setProperty ("box", box (*cabinetReadout));
    reading->setProperty ("format", readoutText);
    world.setProperty ("readings", list ({ reading }));
    world.setProperty ("readingPx", 21.2265625);

    root.setProperty ("window", face::Console::webRect ({ 0, 0, 1672, 941 }));
    root.setProperty ("stills", list ({ "still.webp" }));

    // The hole is cut through alpha, so the picture must be in a format that has it before
    // cutDialHole runs.
    auto dial = face::renderFaceImage (*picture).convertedToFormat (juce::Image::ARGB);
    cutDialHole (dial);
    juce::StringArray failed;
    face::writeVariants (folder, "cabin-dial", dial, "cabinDial", 80.0f, &failed);
    for (const auto& f : failed)
        webError (f);

    // The poster rig: the lever at the poster place now, the places PARK, SLOW and FAST after.
    const int detents = lever.detents;
    // Detent 0 is PARK and channel c sits at c + 1. With three detents, channel 1 gives min (2, 2)
    // = 2, which is FAST; a channel beyond the last detent stays on the last one.
    int pose = 0;
    if (bypassed)
    {
        posing.posterPlace = 0;
        pose = std::min (1, detents) - 1;
    }
    else
    {
        const int c = playingChannel();
        posing.posterPlace = c + 1;
        pose = c >= -1 ? std::min (detents - 1, c + 1) : 0;
    }
    // Position and target are set together and the velocity cleared, so no glide is left to run
    // and the frame shows the lever at rest. onDetent is not called here: the first pose only
    // mirrors the state the amp is already in.
    auto setLever = [this] (int p) {
        lever.detent = p;
        lever.position = lever.target = (float) p;
        lever.velocity = 0.0f;
        lever.repaint();
        if (lever.onMove)
            lever.onMove (lever.position);
    };
    setLever (pose);

    posing.placeCount = detents;
    // onDetent is the callback a drag fires on reaching a detent, so a place is chosen the same
    // way as by hand; the lever is then put there without a glide.
    posing.goToPlace = [this, setLever, detents] (int i) {
        if (lever.onDetent)
            lever.onDetent (i);
        setLever (juce::jlimit (0, detents - 1, i));
    };
    // The place is ignored: one still serves them all, and it is a null image until the first
    // valid frame arrives.
    posing.stillFor = [this] (int) { return stillImage; };
    stillImage = {};
    // The place number is unused because the frame shows the state as it stands; goToPlace has to
    // come first. Each grab builds a new driver, so it starts from its own beginning and the
    // playing one is not disturbed.
    posing.grabFrame = [this, folder] (int, std::function<void (juce::Image)> done) {
        auto fresh = makeQuenDrive (makeSceneArt (face::shippedFiles ("QuenmarBass", "QUEN_ART_DIR", { "finds" })));
        // The editor's own feed, pointed at the fresh driver for this one call.
        auto* playing = quenDrive;
        // feedKnobs works on quenDrive, so the pointer is swapped for the call and put back at
        // once. This must happen before fresh is moved away below.
        quenDrive = fresh.get();
        feedKnobs();
        quenDrive = playing;
        // 3344 by 1882 is twice the 1672 by 941 window in each direction.
        windscreen->firstFrame (std::move (fresh), 3344, 1882, frameArrival (*this, folder, std::move (done)));
    };
    posing.liveNote = liveNote;
    posing.window = { 0, 0, 1672, 941 };
    posing.hideForShot = { windscreen.get() };
}
} // namespace veldra::quen
