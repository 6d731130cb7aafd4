// The effect plates' legends as controls: the reverb type and its menu, the delay's tap tempo,
// note division and own tempo, the drive menu and saving the rig's capture as a model file.
#include "panel/editor/Console.h"
#include "appkit/Paths.h"

#include "appkit/FileWrite.h"
#include "capture/Namz.h"
#include "panel/kit/Clock.h"
#include "panel/kit/Desktop.h"
#include "panel/kit/Dialogs.h"
#include "panel/kit/Menus.h"
#include "processor/AmpProcessor.h"
#include "processor/SettingsStore.h"

#include <cmath>
#include <cstring>

namespace veldra::face
{
namespace
{
// The position in this table is the value of delay_div, and the menu uses it plus one as item ID.
// Order and divisionCount have to stay in step with the parameter's choices.
const char* const divisionNames[] = { "1/1", "1/2.", "1/2", "1/2T", "1/4.", "1/4", "1/4T",
                                      "1/8.", "1/8", "1/8T", "1/16.", "1/16", "1/16T" };
constexpr int divisionCount = 13;
const juce::Colour choiceColour { 0xffb9a6ffu };
// Serves both as the longest gap between two taps that still counts and as the length of the timer
// restarted by each tap.
constexpr double tapWindowMs = 2000.0;
constexpr std::size_t tapGapsKept = 4;
constexpr std::size_t captureUnpackCap = 67108864;

// Converts the host's 0 to 1 value into the parameter's own range and rounds it to an index. With
// a range of 0 to 12, 0.5 becomes 6, which is "1/4T". A missing parameter reads as 0, and count
// must be at least 1 for the clamp to hold.
int choiceIndexOf (juce::RangedAudioParameter* p, int count)
{
    if (p == nullptr)
        return 0;
    return juce::jlimit (0, count - 1, (int) std::lround (p->convertFrom0to1 (p->getValue())));
}

// Sets a parameter to a value in its own range as one complete host gesture.
void setAsGesture (juce::ParameterAttachment* binding, float value)
{
    if (binding != nullptr)
        binding->setValueAsCompleteGesture (value);
}
} // namespace

void Console::wireEffectLegends()
{
    tapLegend.onClick = [this] { tapTempo(); };
    // The tag's text is chosen while hovering, so it follows ownTempoShown as last set by
    // refreshDelayLegends. An empty text is passed when the pointer leaves.
    tapLegend.onHover = [this] (bool inside) {
        const auto at = tapLegend.getBounds().toFloat();
        nameTag.showAt (inside ? (ownTempoShown ? "TAP TEMPO" : "HOST TEMPO") : "", { at.getCentreX(), at.getY() - 22.0f });
    };
    divisionLegend.onClick = [this] { showDelayMenu(); };
    reverbLegend.onClick = [this] { showReverbMenu(); };
    // A drag is one host gesture: opened here, fed by setValueAsPartOfGesture and closed in
    // onDragEnd. The leftover of an earlier drag is cleared so that it cannot tip the first step.
    bpmLegend.onDragStart = [this] {
        bpmDragRest = 0.0f;
        if (delayBpmBinding != nullptr)
            delayBpmBinding->beginGesture();
    };
    bpmLegend.onDrag = [this] (float delta) {
        // Three units of drag make one BPM, and the fraction is carried over. Two moves of 2 give
        // 0.67, which changes nothing, then 1.33, which adds 1 BPM and keeps 0.33. The cast
        // truncates toward zero, so both directions behave alike.
        bpmDragRest += delta / 3.0f;
        const int whole = (int) bpmDragRest;
        if (whole == 0 || delayBpmBinding == nullptr)
            return;
        // The whole part is used up even when the clamp below swallows it. Dragging on past 240
        // therefore stores no excess, and turning back takes effect at once.
        bpmDragRest -= (float) whole;
        const float next = juce::jlimit (40.0f, 240.0f, (float) std::lround (paramValue ("delay_bpm")) + (float) whole);
        delayBpmBinding->setValueAsPartOfGesture (next);
    };
    bpmLegend.onDragEnd = [this] {
        if (delayBpmBinding != nullptr)
            delayBpmBinding->endGesture();
    };
    bpmLegend.onDoubleClick = [this] {
        // The tap session ends first, so the reset to 120 does not become part of its edit.
        endTapSession();
        setAsGesture (delayBpmBinding, 120.0f);
    };
    driveKnob.onPopup = [this] (const juce::MouseEvent&) { showDriveMenu(); };
    refreshDelayLegends();
}

void Console::refreshDelayLegends()
{
    // Repaints only on a real change of text, which keeps repeated refreshes cheap.
    auto setTexts = [] (Legend& legend, const juce::String& label, const juce::String& value) {
        if (legend.label == label && legend.value == value)
            return;
        legend.label = label;
        legend.value = value;
        legend.repaint();
    };
    setTexts (tapLegend, "DELAY", {});
    setTexts (divisionLegend, {}, divisionNames[choiceIndexOf (processor.parameters.getParameter ("delay_div"), divisionCount)]);
    // Written as "not greater than zero", so a tempo of zero, below zero or NaN counts as no host
    // tempo. The result is stored because tapTempo and the hover tag decide by it.
    ownTempoShown = standalone || ! (processor.chain.context.hostTempo.load() > 0.0f);
    bpmLegend.setVisible (ownTempoShown && places.platesShown);
    setTexts (bpmLegend, {}, juce::String (std::lround (paramValue ("delay_bpm"))) + " BPM");

    const auto area = places.sliderNames[1];
    // Measured from the legend's current text, so the texts have to be set before this point.
    auto width = [] (const Legend& legend) { return legend.layout().total + 8.0f; };
    const float t = width (tapLegend), d = width (divisionLegend);
    const float b = ownTempoShown ? width (bpmLegend) : 0.0f, gap = ownTempoShown ? 22.0f : 0.0f;
    // Centres the row on the area. With x 100, width 300 and widths of 50, 40 and 70 the row is 50
    // + 6 + 40 + 22 + 70 = 188 wide, so it starts at 250 - 94 = 156 and the BPM legend at 274.
    // Without an own tempo, gap and BPM width are zero and the other two are centred alone.
    const float left = area.getX() + area.getWidth() / 2.0f - ((t + 6.0f) + d + gap + b) / 2.0f;
    auto place = [&area] (Legend& legend, float x, float w) {
        legend.setBounds (juce::Rectangle<float> (x, area.getY(), w, area.getHeight()).toNearestInt());
    };
    place (tapLegend, left, t);
    place (divisionLegend, left + t + 6.0f, d);
    place (bpmLegend, left + t + 6.0f + d + 22.0f, b);
}

// The first tap only opens an edit and notes the time; from the second on each tap sets the tempo.
// All taps of a session share that one edit, though each writes the parameter as its own gesture.
// Does nothing while the host's tempo applies.
void Console::tapTempo()
{
    if (! ownTempoShown)
        return;
    const double now = Clock::current().nowMs();
    if (! tapping)
    {
        processor.workspace.beginEdit ("Tap tempo");
        tapping = true;
        tapGaps.clear();
    }
    else
    {
        const double gap = now - lastTap;
        // A gap longer than the window is not averaged in, but the tap still becomes the start of
        // the next gap.
        if (gap <= tapWindowMs)
        {
            tapGaps.push_back (gap);
            // Only the last four gaps count, so the tempo follows a player who speeds up or slows
            // down.
            if (tapGaps.size() > tapGapsKept)
                tapGaps.erase (tapGaps.begin());
            double sum = 0.0;
            for (double g : tapGaps)
                sum += g;
            // Gaps of 490, 510, 480 and 520 ms average 500 and give 60000 / 500 = 120 BPM. The
            // clamp matters at both ends: 2000 ms would be 30 BPM and becomes 40, 200 ms would be
            // 300 and becomes 240.
            const double bpm = std::round (60000.0 / (sum / (double) tapGaps.size()));
            setAsGesture (delayBpmBinding, (float) juce::jlimit (40.0, 240.0, bpm));
        }
    }
    lastTap = now;
    tapLegend.flashUntil = now + 110.0;
    tapLegend.repaint();
    juce::Component::SafePointer<Legend> legend (&tapLegend);
    // The repaint comes 10 ms after flashUntil, when the flash has run out, and so clears it. The
    // legend may be gone by then, hence the SafePointer.
    Clock::current().callAfter (120, [legend] {
        if (legend != nullptr)
            legend->repaint();
    });
    after.startTimer ((int) tapWindowMs);
}

// Closes the edit opened by the first tap, and the tapping flag keeps the two paired. Without a
// session it does nothing, so the menus can call it unconditionally before they open.
void Console::endTapSession()
{
    if (! tapping)
        return;
    tapping = false;
    after.stopTimer();
    tapGaps.clear();
    processor.workspace.endEdit();
}

void Console::showDelayMenu()
{
    endTapSession();
    juce::PopupMenu menu;
    const int current = choiceIndexOf (processor.parameters.getParameter ("delay_div"), divisionCount);
    for (int i = 0; i < divisionCount; ++i)
    {
        juce::PopupMenu::Item item (divisionNames[i]);
        // IDs start at 1 because a JUCE menu returns 0 when it is dismissed; the callback
        // subtracts the 1 again.
        item.itemID = i + 1;
        item.isTicked = i == current;
        item.colour = choiceColour;
        menu.addItem (std::move (item));
    }
    if (! standalone)
    {
        menu.addSeparator();
        const float tempo = processor.chain.context.hostTempo.load();
        // Information only: the row is disabled and its ID of -1 lies outside the range the
        // callback accepts. The tempo is the one read when the menu was built.
        menu.addItem (-1, tempo > 0.0f ? "HOST  " + juce::String (tempo, 1) + " BPM" : juce::String ("HOST  (no tempo)"),
                      false, false);
    }
    juce::Component::SafePointer<Console> self (this);
    Menus::current().show (std::move (menu), &divisionLegend, [self] (int id) {
        if (self != nullptr && id >= 1 && id <= divisionCount)
            setAsGesture (self->delayDivBinding, (float) (id - 1));
    });
}

void Console::showReverbMenu()
{
    endTapSession();
    juce::PopupMenu menu;
    auto* type = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("reverb_type"));
    const juce::StringArray types = type != nullptr ? type->choices : juce::StringArray();
    // The count is raised to at least 1, since a missing parameter leaves the list empty and the
    // clamp would get an upper limit of -1.
    const int current = choiceIndexOf (type, std::max (1, types.size()));
    for (int i = 0; i < types.size(); ++i)
    {
        juce::PopupMenu::Item item (types[i]);
        item.itemID = i + 1;
        item.isTicked = i == current;
        item.colour = choiceColour;
        menu.addItem (std::move (item));
    }
    auto* place = processor.parameters.getParameter ("reverb_place");
    if (place != nullptr)
    {
        const bool post = place->getValue() > 0.5f;
        menu.addSeparator();
        menu.addSectionHeader ("PLACE");
        // The two place IDs lie far above the type IDs, which run from 1 to the number of types,
        // so one callback can tell them apart.
        menu.addItem (9001, "PRE, before the cabinet", true, ! post);
        menu.addItem (9002, "POST, after the cabinet", true, post);
    }
    juce::Component::SafePointer<Console> self (this);
    Menus::current().show (std::move (menu), &reverbLegend, [self] (int id) {
        if (self == nullptr || id <= 0)
            return;
        // The parameter is looked up again when the answer comes. It takes a normalised 0 or 1
        // within its own gesture, while the type below is set as an index in its own range.
        auto* where = self->processor.parameters.getParameter ("reverb_place");
        if ((id == 9001 || id == 9002) && where != nullptr)
        {
            where->beginChangeGesture();
            where->setValueNotifyingHost (id == 9001 ? 0.0f : 1.0f);
            where->endChangeGesture();
        }
        else if (id < 9001)
            setAsGesture (self->reverbTypeBinding, (float) (id - 1));
    });
}

void Console::showDriveMenu()
{
    endTapSession();
    juce::PopupMenu menu;
    menu.addSectionHeader ("DRIVE TURNS");
    addChoice (menu, "Smoothly", ! driveSteps, [] (Console& c) { c.setDriveSteps (false); });
    addChoice (menu, "In steps", driveSteps, [] (Console& c) { c.setDriveSteps (true); });
    menu.addSeparator();
    juce::PopupMenu::Item save (driveSteps ? "Save the current sound as .nam..." : "Save the nearest capture as .nam...");
    save.itemID = 3;
    save.colour = choiceColour;
    juce::Component::SafePointer<Console> self (this);
    // This entry carries its own action instead of being told apart by ID in a callback, and
    // guards against a closed Console itself.
    save.action = [self] {
        if (self != nullptr)
            self->saveCapture();
    };
    menu.addItem (std::move (save));
    showAtMouse (std::move (menu));
}

// Turns a knob angle, counted from the start of the sweep, into a clock position, with the middle
// of the sweep at 12 and 30 degrees to the hour. "90" in a sweep of 270 is (90 - 135) / 30 + 12 =
// 10.5 and gives "-10h30"; "135" gives "-12h". Text that is not a plain number gives an empty
// part.
juce::String Console::captureHourText (const juce::String& knobSetting, int sweep)
{
    const auto text = knobSetting.trim();
    if (sweep <= 0 || text.isEmpty() || ! text.containsOnly ("0123456789."))
        return {};
    const double angle = text.getDoubleValue();
    // The remainder lies below 12, so the exact middle comes out as 0 and is lifted to 12 by the
    // next step.
    double h = std::fmod ((angle - sweep / 2.0) / 30.0 + 12.0, 12.0);
    if (h <= 0.0)
        h += 12.0;
    const int m = (int) std::lround (h * 60.0);
    // Rounding can leave m under 60, that is hour 0. Adding 11, wrapping at 12 and adding 1 maps
    // it to 12 and leaves 1 to 12 as they are.
    const int hour = ((m / 60) + 11) % 12 + 1;
    const int minutes = m - 60 * (m / 60);
    juce::String out = "-" + juce::String (hour) + "h";
    if (minutes >= 1)
        out << juce::String (minutes).paddedLeft ('0', 2);
    return out;
}

// Drops everything from the first dot: "Lead.x.nam" with the hour "-10h30" and a product "P"
// becomes "P-NamA2-Lead-10h30.nam".
juce::String Console::captureFileName (const char* productId, const juce::String& captureFile, const juce::String& hour)
{
    const auto stem = juce::File::createLegalFileName (captureFile).upToFirstOccurrenceOf (".", false, false);
    return juce::String (productId) + "-NamA2-" + stem + hour + ".nam";
}

void Console::saveCapture()
{
    const auto capture = processor.nearestCapture();
    if (! capture)
        return;
    std::vector<std::uint8_t> bytes;
    try
    {
        const auto raw = capture->pack->read (capture->file);
        bytes.resize (raw.size());
        std::memcpy (bytes.data(), raw.data(), raw.size());
        // A packed capture is unpacked before saving, with a cap on the size it may grow to; other
        // data is saved byte for byte.
        if (namz::isNamz (bytes.data(), bytes.size()))
            bytes = namz::unpack (bytes.data(), bytes.size(), captureUnpackCap);
    }
    catch (const std::exception&)
    {
        return;   // an unreadable or corrupt capture saves nothing
    }
    if (bytes.empty())
        return;

    // The rig publishes no knob sweep in degrees, so the name carries no hour part.
    saveCaptureAs (std::move (bytes), captureFileName (processor.product->id, juce::String::fromUTF8 (capture->file.c_str()), {}));
}

// Takes the first folder that exists: the remembered one, the preferred one, Documents, home, then
// the working directory. The stored text is tested for an absolute path first, because juce::File
// expects one. A remembered folder deleted since is passed over.
juce::File Console::chooserFolder (const Product& product, const char* key, const juce::File& preferred)
{
    const juce::String stored = kestrune::appkit::SettingsStore::forProduct (product).getValue (key, {}).toString();
    if (juce::File::isAbsolutePath (stored) && juce::File (stored).isDirectory())
        return juce::File (stored);
    if (preferred.isDirectory())
        return preferred;
    for (auto where : { juce::File::userDocumentsDirectory, juce::File::userHomeDirectory })
        if (const auto f = juce::File::getSpecialLocation (where); f.isDirectory())
            return f;
    return juce::File::getCurrentWorkingDirectory();
}

// Stores the folder of the chosen file, not the file. The savers call it before writing, so the
// choice is remembered even if the write fails.
void Console::rememberFolder (const Product& product, const char* key, const juce::File& chosen)
{
    if (const auto folder = chosen.getParentDirectory(); folder.isDirectory())
        kestrune::appkit::SettingsStore::forProduct (product).set (key, folder.getFullPathName());
}

juce::String Console::captureSavedText (const juce::File& saved, const juce::File& devices)
{
    // isAChildOf also accepts files in subfolders of the Devices folder.
    if (saved.isAChildOf (devices))
        return saved.getFileName() + "\n\nThe device list is read when an instance starts: it lists this capture "
               "once the plug-in is opened again (restart the Standalone).";
    return saved.getFileName() + "\n\nOnly captures in " + devices.getFullPathName()
           + " are listed: move it there, then open the plug-in again (restart the Standalone).";
}

void Console::saveCaptureAs (std::vector<std::uint8_t> bytes, const juce::String& fileName)
{
    // A capture plays only from the Devices folder: the dialog starts there unless the player
    // chose another folder before.
    const auto devices = paths::deviceFolder (processor.product->id);
    Dialogs::Chooser chooser { "Save the capture", chooserFolder (*processor.product, "capture_folder", devices).getChildFile (fileName),
                               "*.nam", false, true };
    const Product* product = processor.product;
    // The bytes move into the callback, which refers to no Console and so can finish the save
    // after the editor has closed. The product must outlive the dialog.
    Dialogs::current().choose (chooser, [bytes = std::move (bytes), product, devices] (juce::File file) {
        if (file == juce::File())
            return;
        rememberFolder (*product, "capture_folder", file);
        // On the message thread: a FIFO nobody reads is refused at once, not waited for.
        if (const auto why = kestrune::appkit::writeFile (file, bytes.data(), bytes.size(), kestrune::appkit::ReaderWait::none);
            why.isNotEmpty())
            Dialogs::current().message ("Not saved", file.getFullPathName() + " cannot be written (" + why + ")", {});
        else
            Dialogs::current().message ("Saved", captureSavedText (file, devices), {});
    });
}
} // namespace veldra::face
