// The web export of the face: with VELDRA_WEB_EXPORT naming a folder, the editor describes its
// face for a web page (geometry on the design canvas, colours, type, the lineup's channels and
// the images it writes beside the description), then shoots its posters. Message thread.
#include "panel/editor/Console.h"

#include "panel/export/WebpStills.h"
#include "processor/ChannelEngine.h"
#include "processor/SharedConstants.h"

#include <cmath>

namespace veldra::face
{
namespace
{
using Object = juce::DynamicObject;

// Single-precision values are widened to double before they are stored.
juce::var number (float v) { return (double) v; }

juce::var rect (juce::Rectangle<float> r) { return Console::webRect (r); }
juce::var point (juce::Point<float> p) { return Console::webPoint (p); }
juce::String colourText (juce::Colour c) { return Console::webColour (c); }

// Items keep their container order, and an empty container gives an empty array rather than a void
// value, so a reader can loop over the key without testing it first.
template <typename Container, typename Make>
juce::var listOf (const Container& items, Make make)
{
    juce::Array<juce::var> list;
    for (const auto& item : items)
        list.add (make (item));
    return list;
}

juce::var ring (const std::array<float, 3>& r)
{
    // DynamicObject is reference counted: the var built by the return takes hold of the raw
    // pointer, so nothing here deletes it. The other writers in these files that return a fresh
    // object rely on the same rule.
    auto* o = new Object();
    o->setProperty ("inner", number (r[0]));
    o->setProperty ("outer", number (r[1]));
    o->setProperty ("width", number (r[2]));
    return o;
}

// The spring's time to 95 % of its way, stepped at 60 Hz in single precision; 300 steps at most.
float settleSeconds (float k, float d)
{
    float x = 0.0f, v = 0.0f, t = 0.0f;
    const float h = 1.0f / 60.0f;
    // The body runs before the test, so the shortest answer is one step. With k = 3600 and d = 60
    // the first step gives a = 3600, v = 60 and x = 1, and the result is about 0.0167 s. With k =
    // 0 nothing moves and the five-second bound ends the loop.
    do
    {
        const float a = (1.0f - x) * k - d * v;
        // Velocity is advanced first and the position then uses the new velocity. Swapping the two
        // lines changes the integration and therefore the settle times written to the page.
        v = v + a * h;
        x = x + v * h;
        if (std::abs (1.0f - x) < 0.0001f && std::abs (v) < 0.001f)
        {
            v = 0.0f;
            x = 1.0f;
        }
        t = t + h;
    } while (x < 0.95f && t < 5.0f);
    return t;
}

juce::String choiceAt (const juce::StringArray& choices, float value)
{
    const int i = (int) std::lround (value);
    return i >= 0 && i < choices.size() ? choices[i] : juce::String();
}

// The position in this list is the meaning of a stored "delay_div": 5 reads as "1/4" and 0 as
// "1/1". Inserting or reordering entries changes what existing values are described as.
const juce::StringArray delayDivisions { "1/1", "1/2.", "1/2", "1/2T", "1/4.", "1/4", "1/4T",
                                         "1/8.", "1/8", "1/8T", "1/16.", "1/16", "1/16T" };
} // namespace

juce::var Console::webRect (juce::Rectangle<float> r)
{
    auto* o = new Object();
    o->setProperty ("x", number (r.getX()));
    o->setProperty ("y", number (r.getY()));
    o->setProperty ("w", number (r.getWidth()));
    o->setProperty ("h", number (r.getHeight()));
    return o;
}

juce::var Console::webPoint (juce::Point<float> p)
{
    auto* o = new Object();
    o->setProperty ("x", number (p.x));
    o->setProperty ("y", number (p.y));
    return o;
}

// Alpha goes last, as CSS expects, while juce::Colour literals put it first: 0xffd9c8ff becomes
// "#d9c8ffff". Two digits are written per component, so small values keep their leading zero.
juce::String Console::webColour (juce::Colour c)
{
    return juce::String::formatted ("#%02x%02x%02x%02x", c.getRed(), c.getGreen(), c.getBlue(), c.getAlpha());
}

// Writes the image and, on success, remembers its path and opaque bounds in webSprites, which
// describeFace later turns into "spriteBounds". A failed write is reported through webError,
// returns a void value and leaves no bounds entry, so the description can go on without that
// picture.
juce::var Console::addWebSprite (const juce::File& folder, const juce::String& name, const juce::Image& image)
{
    juce::String why;
    const auto path = writeSprite (folder, name, image, &why);
    if (path.isVoid())
    {
        webError ("sprites/" + name + ".webp: could not be written (" + why + ")");
        return {};
    }
    // The box grows around pixels whose alpha is above 128, so faint glow and soft edges stay
    // outside it. Pixels at (3, 2) and (5, 7) alone give x 3, y 2, width 3, height 6, in image
    // pixels rather than canvas units. An image with no such pixel keeps an empty box.
    juce::Rectangle<int> bounds;
    const auto argb = image.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData bits (argb, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < argb.getHeight(); ++y)
        for (int x = 0; x < argb.getWidth(); ++x)
            if (bits.getPixelColour (x, y).getAlpha() > 128)
                bounds = bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : bounds.getUnion ({ x, y, 1, 1 });
    webSprites.push_back ({ path.toString(), bounds.toFloat() });
    return path;
}

// While a run exists, errors must go to its own list, because the run's finishing callback
// replaces webErrors with that list and would discard anything added here meanwhile. Before the
// run starts they gather in webErrors, which is handed to PosterRun::start.
void Console::webError (const juce::String& fileAndWhy)
{
    if (posterRun != nullptr)
        posterRun->errors.add (fileAndWhy);
    else
        webErrors.add (fileAndWhy);
}

// A null, hidden or zero-sized component adds no patch, so callers can pass optional parts without
// testing them. The bounds are relative to the component's parent.
void Console::addPosterPatch (const juce::String& name, const juce::Component* c)
{
    if (c != nullptr && c->isVisible() && c->getWidth() > 0 && c->getHeight() > 0)
        posterPatches.push_back ({ name, c->getBounds().toFloat() });
}

namespace
{
// The lineup part of the description: channels with their stored values, tones, face and
// switches, the cabinets and the delay. A product without the channel engine lists none.
struct LineupWriter
{
    // The writer borrows both and owns neither, so it must not outlive the call that builds it. A
    // null channels pointer stands for a product without the channel engine; write() then skips
    // the channel and cabinet lists.
    Console& console;
    const channels::Channels* channels;

    // A channel's stored value: its snapshot's, else the channel's starting value.
    float stored (int channel, const juce::String& id) const
    {
        // write() asks for channel 0's delay values even when there is no lineup. This zero makes
        // the delay block come out as division "1/1" at 0 bpm instead of following a null pointer.
        if (channels == nullptr)
            return 0.0f;
        // A missing product node gives an invalid ValueTree with no children, so the loop is
        // skipped and the channel's default is used. A child without "i" reads as -1, and one
        // lacking the wanted property is passed over, so a partial snapshot still falls back value
        // by value.
        const auto parent = console.processor.parameters.state.getChildWithName (juce::String (channels->lineup->productKey));
        for (auto child : parent)
            if (child.hasType ("channel") && (int) child.getProperty ("i", -1) == channels->recordIndex (channel)
                && child.hasProperty (juce::Identifier (id)))
                return (float) (double) child.getProperty (juce::Identifier (id));
        return channels->channelDefault (channel, id);
    }

    // The caller supplies the value, which need not be the live parameter's current one, since
    // other channels' stored values are written too. The range comes from the processor, and "min"
    // and "max" are left out when it does not know the id.
    juce::var parameter (const juce::String& id, float value) const
    {
        auto* o = new Object();
        o->setProperty ("param", id);
        o->setProperty ("value", number (value));
        if (auto* p = console.processor.parameters.getParameter (id))
        {
            o->setProperty ("min", number (p->getNormalisableRange().start));
            o->setProperty ("max", number (p->getNormalisableRange().end));
        }
        return o;
    }

    // The lineup's defaults decide, with 0.5 as the line between off and on; a key they do not
    // mention counts as present. It dereferences channels, so callers must have checked the
    // pointer first, as write() does.
    bool present (const char* id) const
    {
        for (const auto& [key, value] : channels->lineup->defaults)
            if (key == id)
                return value > 0.5f;
        return true;
    }

    juce::var face (int channel) const
    {
        auto* o = new Object();
        // The common tone knobs hold no places of their own on this base yet (the product lays
        // out its own and fills "tones" in its extras).
        o->setProperty ("tones", juce::Array<juce::var>());
        o->setProperty ("toneScale", 1.0);
        juce::Array<juce::var> keys;
        // The section list passed is empty, so names from the product's lists come back blank and
        // are written as "dark", while reserved keys come back neither blank nor tied to a section
        // and are written as "own".
        for (const auto& slot : computeFaceState (console.places.knobNames, channel, {}, console.keyNames))
        {
            // Slots 0 and 1 take no part in the assignment, and a slot without a key component has
            // no bounds to describe. Both are skipped, so "keys" can be shorter than the computed
            // state.
            if (slot.slot < 2 || slot.slot >= (int) console.switchKeys.size() || console.switchKeys[(size_t) slot.slot] == nullptr)
                continue;
            // The box is read from the live component, so the editor must already be laid out when
            // the export runs.
            const auto box = console.switchKeys[(size_t) slot.slot]->getBounds().toFloat();
            auto* k = new Object();
            k->setProperty ("box", rect (box));
            k->setProperty ("label", rect (box));
            k->setProperty ("text", slot.prefix.isNotEmpty() ? slot.prefix + " " + slot.label : slot.label);
            if (slot.control >= 0)
            {
                k->setProperty ("control", slot.name);
                k->setProperty ("param", "preamp_sel" + juce::String (slot.control + 1));
                k->setProperty ("lit", slot.litChoice);
                if (slot.offChoice >= 0)
                    k->setProperty ("off", slot.offChoice);
            }
            else if (slot.blank)
            {
                k->setProperty ("dark", true);
                k->setProperty ("says", slot.label + "  " + console.places.keyWord);
            }
            else
                k->setProperty ("own", true);
            keys.add (k);
        }
        o->setProperty ("keys", keys);
        o->setProperty ("keyScale", 1.0);
        o->setProperty ("frame", juce::var());
        return o;
    }

    // Expects a valid index into the lineup's channels and a non-null channels pointer. Values
    // come through stored(), so a channel that is not playing is described from its own snapshot
    // or defaults.
    juce::var channel (int i, bool reverbPresent, bool delayPresent) const
    {
        const auto& record = channels->lineup->channels[(size_t) i];
        auto* o = new Object();
        o->setProperty ("name", juce::String (record.name));
        o->setProperty ("pack", juce::String (record.deviceKey));
        auto* held = new Object();
        if (record.sectionName && record.sectionLabel)
            held->setProperty (juce::String (*record.sectionName), juce::String (*record.sectionLabel));
        o->setProperty ("held", held);
        // Flipping the lowest bit joins neighbours: 0 with 1, 2 with 3. Unpaired lineups store a
        // void value, so the key is still there.
        o->setProperty ("pair", channels->lineup->pairedChannels ? juce::var (i ^ 1) : juce::var());
        o->setProperty ("hot", false);
        o->setProperty ("reverb", choiceAt (shared::reverbTypeChoices, stored (i, "reverb_type")));
        // An effect the lineup marks as absent is written with a mix of 0 whatever the snapshot
        // holds, so a leftover stored mix cannot make the page show it as active. The reverb type
        // is still written.
        o->setProperty ("reverbMix", number (reverbPresent ? stored (i, "reverb_mix") : 0.0f));
        o->setProperty ("delayMix", number (delayPresent ? stored (i, "delay_mix") : 0.0f));
        o->setProperty ("drive", parameter ("preamp_gain", stored (i, "preamp_gain")));
        juce::Array<juce::var> tones;
        const auto names = channels->toneNames (i);
        for (int t = 0; t < names.size(); ++t)
        {
            const auto id = channels->knobParamId (i, t);
            auto tone = parameter (id, stored (i, id));
            // The var and its DynamicObject share one object, so adding the name here changes the
            // tone that is put in the list on the next line.
            tone.getDynamicObject()->setProperty ("name", names[t]);
            tones.add (tone);
        }
        o->setProperty ("tones", tones);
        o->setProperty ("face", face (i));
        // The devices of this lineup offer no switch sections of their own.
        o->setProperty ("switches", juce::Array<juce::var>());
        return o;
    }

    juce::var write() const
    {
        auto* o = new Object();
        juce::Array<juce::var> list, cabinets;
        juce::String cabinet;
        if (channels != nullptr)
        {
            const auto& lineup = *channels->lineup;
            const bool reverbPresent = present ("reverb_present"), delayPresent = present ("delay_present");
            for (int i = 0; i < (int) lineup.channels.size(); ++i)
                list.add (channel (i, reverbPresent, delayPresent));
            // Starts from the lineup's default cabinet. With fixed cabinets the default channel's
            // slot may replace it below, but only when the slot index is in range and its id is
            // not empty.
            cabinet = juce::String (lineup.defaultCabinet);
            if (lineup.fixedCabinets)
            {
                for (int n = 0; n < (int) lineup.cabinetSlots.size(); ++n)
                {
                    auto* c = new Object();
                    c->setProperty ("file", juce::String (lineup.cabinetSlots[(size_t) n].cabinetId));
                    c->setProperty ("name", channels->slotTitle (n));
                    c->setProperty ("folder", juce::String());
                    cabinets.add (c);
                }
                // A negative default channel is taken as channel 0, so the lookup does not receive
                // a negative index.
                const auto* r = channels->record (std::max (0, lineup.defaultChannel));
                if (r != nullptr && r->cabinetSlot >= 0 && r->cabinetSlot < (int) lineup.cabinetSlots.size()
                    && ! lineup.cabinetSlots[(size_t) r->cabinetSlot].cabinetId.empty())
                    cabinet = juce::String (lineup.cabinetSlots[(size_t) r->cabinetSlot].cabinetId);
            }
            else
                for (const auto& file : console.userCabinets())
                {
                    auto* c = new Object();
                    const auto stem = file.getFileNameWithoutExtension();
                    // Leading digits and the space after them are dropped from "file" but kept in
                    // "name": a stem of "03 Room" gives "Room" and "03 Room".
                    c->setProperty ("file", stem.trimCharactersAtStart ("0123456789").trimStart());
                    c->setProperty ("name", stem);
                    const auto irs = file.getParentDirectory();
                    // A file lying directly in "IRs" gets an empty folder; one in a subfolder gets
                    // that subfolder's name, without the rest of the path.
                    c->setProperty ("folder", irs.getFileName() == "IRs" ? juce::String() : irs.getFileName());
                    cabinets.add (c);
                }
        }
        o->setProperty ("channels", list);
        o->setProperty ("cabinet", cabinet);
        o->setProperty ("cabinets", cabinets);
        // At least two steps are reported, even with no cabinet or one. Five cabinets give five.
        o->setProperty ("cabSteps", std::max (2, cabinets.size()));
        auto* delay = new Object();
        delay->setProperty ("division", choiceAt (delayDivisions, stored (0, "delay_div")));
        delay->setProperty ("bpm", number (stored (0, "delay_bpm")));
        o->setProperty ("delay", delay);
        return o;
    }
};
} // namespace

juce::var Console::describeFace (const juce::File& folder)
{
    const auto& pl = places;
    auto* root = new Object();
    // The var takes ownership at once, which keeps the raw root pointer valid for the rest of the
    // method.
    juce::var document (root);
    root->setProperty ("format", "veldra-web-face");
    root->setProperty ("schema", 4);
    root->setProperty ("stage", rect ({ 0, 0, 1672, 941 }));

    juce::StringArray failed;
    auto cabin = writeVariants (folder, "cabin", renderFaceImage (*picture), "cabin", 80.0f, &failed);
    for (const auto& f : failed)
        webError (f);
    // The three sizes stand or fall together: one failed variant makes all of them void, so the
    // page is not given a mixed set. The reasons have already gone to webError.
    for (const char* key : { "cabin", "cabin1x", "cabinHalf" })
        root->setProperty (key, failed.isEmpty() && ! cabin.isVoid() ? cabin[key] : juce::var());
    root->setProperty ("cabinScale", 2.0);

    // The returned paths are not needed here: a success is kept in webSprites and a failure in the
    // error list.
    for (const auto& [name, image] : webSpriteSources)
        addWebSprite (folder, name, image);

    root->setProperty ("drive", rect (pl.drive));
    root->setProperty ("keys", listOf (pl.keys, point));
    root->setProperty ("keySize", number (pl.keySize));
    root->setProperty ("holes", listOf (pl.holes, point));
    root->setProperty ("holeKeySize", number (pl.holeKeySize));
    root->setProperty ("sliders", listOf (pl.sliders, rect));
    root->setProperty ("sliderNames", listOf (pl.sliderNames, rect));
    root->setProperty ("sliderCapAngle", number (pl.sliderCapAngle));
    root->setProperty ("sliderCapLength", number (pl.sliderCapLength));
    root->setProperty ("faderCapLength", number (pl.faderCapLength));
    root->setProperty ("faderCapSquash", number (pl.faderCapSquash));
    root->setProperty ("inMeter", rect (pl.inMeter));
    root->setProperty ("inFader", rect (pl.inFader));
    root->setProperty ("outMeter", rect (pl.outMeter));
    root->setProperty ("outFader", rect (pl.outFader));
    root->setProperty ("tuner", rect (pl.tuner));
    root->setProperty ("lamps", listOf (pl.lamps, rect));
    root->setProperty ("emblemFace", listOf (pl.emblemFace, point));
    root->setProperty ("emblemMark", rect (pl.emblemMark));

    // Stays void when the emblem has no lit image, and the key is written either way. "meterDots"
    // below follows the same pattern, whereas "tunerDial" is left out altogether when its reach is
    // not positive.
    juce::var lit;
    if (const auto image = emblem.litImage (2.0f); image.isValid())
    {
        auto* o = new Object();
        o->setProperty ("sprite", addWebSprite (folder, "emblem-lit", image));
        o->setProperty ("box", rect (emblem.litBox()));
        o->setProperty ("lamp", colourText (emblem.lamp));
        o->setProperty ("lights", "mark");
        o->setProperty ("stiffness", number (emblem.stiffness));
        o->setProperty ("damping", number (emblem.damping));
        // One spring moves the light both ways, so a single settle time serves as rise and fall.
        const float settle = settleSeconds (emblem.stiffness, emblem.damping);
        o->setProperty ("riseSeconds", number (settle));
        o->setProperty ("fallSeconds", number (settle));
        o->setProperty ("how", "laid over the badge at the light's share, a spring with no overshoot toward 1 under the hand and 0 off it; "
                               "the tamble's floor lit through, its walls kept, a bloom past its edges");
        lit = o;
    }
    root->setProperty ("emblemLit", lit);

    root->setProperty ("version", rect (pl.version));
    root->setProperty ("load", rect (pl.load));
    root->setProperty ("memory", rect (pl.memory));
    root->setProperty ("preset", rect (pl.preset));
    root->setProperty ("gateDoor", rect (pl.gateDoor));
    root->setProperty ("limiterDoor", rect (pl.limiterDoor));
    root->setProperty ("gateDoorAngle", number (pl.gateDoorAngle));
    root->setProperty ("limiterDoorAngle", number (pl.limiterDoorAngle));
    juce::var dots;
    if (pl.meterDots > 0)
    {
        auto* o = new Object();
        o->setProperty ("count", pl.meterDots);
        o->setProperty ("size", number (pl.meterDotSize));
        dots = o;
    }
    root->setProperty ("meterDots", dots);
    root->setProperty ("lampDot", number (pl.lampDot));
    root->setProperty ("readingPx", number (pl.readingPx));
    root->setProperty ("readingsFit", pl.readingsFit);
    root->setProperty ("tunerStrip", pl.tunerStrip);
    if (pl.tunerReach > 0.0f)
    {
        auto* o = new Object();
        o->setProperty ("pivot", point (pl.tunerPivot));
        o->setProperty ("reach", number (pl.tunerReach));
        o->setProperty ("sweep", number (pl.tunerSweep));
        o->setProperty ("window", rect (pl.tunerWindow));
        root->setProperty ("tunerDial", o);
    }

    const auto* engine = channelEngine();
    // A null engine is passed on as null channels, so "lineup" is written in both cases.
    root->setProperty ("lineup", LineupWriter { *this, engine != nullptr ? &engine->channels : nullptr }.write());

    auto* boost = new Object();
    boost->setProperty ("param", "out_boost");
    boost->setProperty ("levels", juce::Array<juce::var> { -3, 0, 3, 6, 9 });
    auto* boostParameter = processor.parameters.getParameter ("out_boost");
    // JUCE gives a parameter's default in the normalised 0..1 range, so it is converted back to
    // the parameter's own units. Without the parameter the default written is 3.
    boost->setProperty ("default", boostParameter != nullptr ? number (boostParameter->convertFrom0to1 (boostParameter->getDefaultValue()))
                                                              : juce::var (3.0));
    root->setProperty ("boostLevel", boost);

    auto* lk = new Object();
    lk->setProperty ("drivePointer", ring (look.drivePointer));
    lk->setProperty ("tonePointer", ring (look.tonePointer));
    lk->setProperty ("pointerColour", colourText (juce::Colour (0xffd9c8ffu)));
    lk->setProperty ("pointerGlow", colourText (juce::Colour (0xff9778ffu)));
    lk->setProperty ("handLight", colourText (look.handLight));
    auto* ink = new Object();
    ink->setProperty ("words", colourText (look.words));
    ink->setProperty ("values", colourText (look.values));
    ink->setProperty ("state", colourText (look.state));
    ink->setProperty ("edge", colourText (look.edge));
    ink->setProperty ("shade", colourText (look.shade));
    ink->setProperty ("weight", number (look.weight));
    ink->setProperty ("leastAlpha", number (look.leastAlpha));
    ink->setProperty ("edgeDrop", 1.0);
    lk->setProperty ("ink", ink);
    lk->setProperty ("labelLilac", colourText (juce::Colour (0xffc9b8f5u)));
    auto* px = new Object();
    px->setProperty ("px11", 17.9609375);
    px->setProperty ("px13", 21.2265625);
    px->setProperty ("px15", 24.4921875);
    px->setProperty ("px16", number (26.125002f));
    lk->setProperty ("labelPx", px);
    lk->setProperty ("keyTracking", number (0.04f));
    auto* tunerLook = new Object();
    const juce::Colour lilac (0xffb9a6ffu);
    // The share is turned into a byte with rounding: 0.35 gives 89, so the idle colour is written
    // as "#b9a6ff59"; 0.8 gives 204 and 0.6 gives 153.
    auto alpha = [lilac] (float a) { return lilac.withAlpha ((juce::uint8) juce::roundToInt (a * 255.0f)); };
    tunerLook->setProperty ("off", colourText (juce::Colour (0xff9778ffu)));
    tunerLook->setProperty ("on", colourText (juce::Colour (0xffff8a3du)));
    tunerLook->setProperty ("note", colourText (juce::Colour (0xffece9f6u)));
    tunerLook->setProperty ("inTune", colourText (juce::Colour (0xff5fc97au)));
    tunerLook->setProperty ("idle", colourText (alpha (0.35f)));
    tunerLook->setProperty ("quiet", colourText (alpha (0.8f)));
    tunerLook->setProperty ("numbers", colourText (alpha (0.6f)));
    tunerLook->setProperty ("tick", colourText (juce::Colour (0xff9778ffu)));
    tunerLook->setProperty ("centreTick", colourText (juce::Colour (0xffff8a3du)));
    tunerLook->setProperty ("majorTickAlpha", number (0.9f));
    tunerLook->setProperty ("minorTickAlpha", number (0.4f));
    tunerLook->setProperty ("needleWarmsToOrangeByCents", 25);
    lk->setProperty ("tuner", tunerLook);
    root->setProperty ("look", lk);

    // The product's part: its own root keys, the world, and the poster rig.
    posing = {};
    // Patches are gathered anew for each description; without this a second export would repeat
    // those of the first.
    posterPatches.clear();
    // Begins with the picture's content area and grows to take in the visible undo, redo and
    // register keys. An area at x 100, y 20, 300 by 60 joined with a key at x 420, y 30, 40 by 40
    // becomes 360 by 60 from the same corner. An empty start is replaced by the first key's box,
    // not joined with it.
    auto history = picture->contentBounds().toFloat();
    for (auto* key : { &undoKey, &redoKey, registerKeys[0].get(), registerKeys[1].get(), registerKeys[2].get(), registerKeys[3].get() })
        if (key != nullptr && key->isVisible() && key->getWidth() > 0 && key->getHeight() > 0)
            history = history.isEmpty() ? key->getBounds().toFloat() : history.getUnion (key->getBounds().toFloat());
    posterPatches.push_back ({ "history", history });
    addPosterPatch ("tuner", &tuner);
    addPosterPatch ("gate", &gateDoor);
    addPosterPatch ("limiter", &limiterDoor);
    addPosterPatch ("version", badge.get());
    addPosterPatch ("preset", &presetCell);
    addPosterPatch ("load", &loadCell);
    addPosterPatch ("memory", &memoryCell);
    juce::var world (new Object());
    // The order matters: this runs after posing and posterPatches are reset, and before the posing
    // window, the patches and the sprite list are read. Whatever it puts in them therefore reaches
    // the document. Root keys set above can be replaced here; those set below overwrite its own.
    webExtras (folder, *root, *world.getDynamicObject());
    root->setProperty ("world", world);
    // With a posing window the poster keys exist from the start, still void at this point; without
    // one they are not added here.
    if (! posing.window.isEmpty())
        for (const char* key : { "poster", "poster1x", "posterHalf", "posterStill", "posterHole", "posterWindow" })
            root->setProperty (key, juce::var());
    root->setProperty ("posters", juce::Array<juce::var>());
    root->setProperty ("posterPatches", listOf (posterPatches, [] (const PosterPatch& p) {
                           auto v = rect (p.rect);
                           v.getDynamicObject()->setProperty ("name", p.name);
                           return v;
                       }));
    // Written last so that sprites added by webExtras are included. The path is the key, so if one
    // path was written twice the later bounds win.
    auto* bounds = new Object();
    for (const auto& s : webSprites)
        bounds->setProperty (s.path, rect (s.bounds));
    root->setProperty ("spriteBounds", bounds);
    return document;
}

// Old results are cleared first, then the face is described, and only then does the poster run
// start, because it needs the finished description, the posing and the errors gathered so far. The
// method returns without waiting; webExportFinished reports the end.
void Console::exportForWeb (const juce::File& folder)
{
    folder.createDirectory();
    webSprites.clear();
    postersTaken.clear();
    webErrors.clear();
    // Dropping the former run before describeFace matters: while one exists, webError would send
    // the new description's errors to the old run's list.
    posterRun.reset();
    webFace = describeFace (folder);

    PosterRun::Seams seams;
    // Takes the whole face at twice its size in pixels. The plain this is usable because the
    // editor owns the run that holds this callback.
    seams.photograph = [this] { return face.createComponentSnapshot (face.getLocalBounds(), true, 2.0f); };
    // A webAfter that has been set takes the place of the JUCE timer, so the waits of the run can
    // be driven from outside.
    seams.after = webAfter ? webAfter : [] (int ms, std::function<void()> call) { juce::Timer::callAfterDelay (ms, std::move (call)); };
    // The run's callbacks hold a weak reference to the run, which this editor owns: once the
    // editor is gone, nothing more is written.
    juce::Component::SafePointer<Console> self (this);
    // The callback reads from the run it is given, not from posterRun, which is assigned only
    // after start returns.
    posterRun = PosterRun::start (folder, posing, webFace, std::move (seams), webErrors, [self] (const PosterRun& run, bool complete) {
        if (self == nullptr)
            return;
        // Results are copied before webExportFinished is called, so a listener finds the posters
        // and errors already in place.
        self->postersTaken = run.taken;
        self->webErrors = run.errors;
        if (self->webExportFinished)
            self->webExportFinished (complete);
    });
}
} // namespace veldra::face
