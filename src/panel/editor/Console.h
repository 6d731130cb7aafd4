#pragma once
// The editor base every product of the family derives from: one per open editor of one
// processor. It builds the common face on a 1672 × 941 design canvas (drive and tone knobs,
// switch, history and register keys, effect plates and legends, trim faders, meters, lamps,
// doors, tuner strip, gate learner and its overlay, emblem, status strip), binds every control
// to its host parameter, scales the canvas into the window and routes clicks, keys and time.
// A product hands in its picture, a layout record and a look record, then adds its own
// controls on top. Message thread only; the meters read single-word atomics the audio thread
// stores.
#include "panel/kit/ArtKnob.h"
#include "panel/kit/ColumnFader.h"
#include "panel/kit/Emblem.h"
#include "panel/editor/CabinetFiles.h"
#include "panel/editor/FaceState.h"
#include "panel/editor/KeptSetting.h"
#include "panel/kit/Ink.h"
#include "panel/kit/Lamp.h"
#include "panel/editor/LearnGlass.h"
#include "panel/kit/Legend.h"
#include "panel/kit/Picture.h"
#include "panel/kit/PlateSlider.h"
#include "panel/export/PosterRun.h"
#include "panel/kit/PushButton.h"
#include "panel/kit/SegmentMeter.h"
#include "panel/kit/TunerFace.h"
#include "panel/editor/VersionBadge.h"
#include "processor/AmpProcessor.h"
#include "processor/ChannelEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

#include <array>
#include <map>
#include <memory>
#include <vector>

namespace veldra::channels
{
class Channels;
class Presets;
}

namespace veldra::face
{
class Console : public juce::AudioProcessorEditor, public juce::FileDragAndDropTarget, public juce::Timer
{
public:
    static constexpr int canvasWidth = 1672, canvasHeight = 941;

    // Where every common control lies, in design units of the canvas.
    struct Places
    {
        juce::Rectangle<float> drive;
        RowRecord toneRow;
        std::array<float, 4> toneKnob {};
        float toneLabelPx = 16.0f;
        std::array<juce::Point<float>, 2> keys {};
        float keySize = 0.0f, keyWidth = 0.0f, keyHeight = 0.0f;
        RowRecord keyRow;
        struct KeyRowExtras
        {
            std::array<float, 4> offsets {};
            std::array<float, 2> rise {};
            std::array<bool, 2> centred {};
        } keyRowExtras;
        std::vector<juce::StringArray> knobNames;
        juce::String keyWord;
        std::array<juce::Point<float>, 6> holes {};
        float holeKeySize = 0.0f;
        std::array<juce::Rectangle<float>, 6> holeBoxes {};
        bool platesShown = true;
        bool filterKeysShown = true;
        std::array<juce::Rectangle<float>, 3> sliders {}, sliderNames {};
        float sliderCapAngle = juce::MathConstants<float>::halfPi, sliderCapLength = 0.0f;
        float faderCapLength = 0.0f, faderCapSquash = 1.0f;
        juce::Rectangle<float> inMeter, inFader, outMeter, outFader;
        int meterDots = 0;
        float meterDotSize = 0.0f;
        float lampDot = 0.0f;
        juce::Rectangle<float> tuner;
        std::array<juce::Rectangle<float>, 4> lamps {};
        std::vector<juce::Point<float>> emblemFace;
        juce::Rectangle<float> emblemMark;
        juce::Rectangle<float> version, load, memory, preset;
        juce::Rectangle<float> gateDoor, limiterDoor;
        float gateDoorAngle = 0.0f, limiterDoorAngle = 0.0f;
        bool doorFit = false;
        juce::String limiterDoorText { "LIMIT" };
        float readingPx = 21.2265625f;
        bool readingsFit = false;
        juce::Colour statusInk, versionInk;
        bool presetName = false;
        bool tunerStrip = true;
        juce::Point<float> tunerPivot;
        float tunerReach = 0.0f, tunerSweep = 0.0f;
        juce::Rectangle<float> tunerWindow;
        bool tunerClickMenu = false;
    };

    // The art and inks of the common controls.
    struct Look
    {
        const juce::Image* driveArt = nullptr;
        std::array<float, 3> drivePointer { 0.30f, 0.66f, 0.06f };
        const juce::Image* toneArt = nullptr;
        std::array<float, 3> tonePointer { 0.30f, 0.64f, 0.07f };
        const juce::Image* sliderCapArt = nullptr;
        const juce::Image* faderCapArt = nullptr;
        std::array<const juce::Image*, 4> lampArt {};
        juce::String logoSvg, midiText;
        juce::Colour handLight { 0xffff8a3du };
        juce::Colour words { 0xffc9b8f5u }, values { 0xffece9f6u }, state { 0xffff8a3du };
        juce::Colour edge, shade;
        float leastAlpha = 0.0f;
        float weight = 0.0f;
        juce::Colour emblemInk;
        std::array<std::uint8_t, 32> emblemStyle {};
    };

    // A periodic timer that calls one function.
    struct Pulse : juce::Timer
    {
        std::function<void()> call;
        void timerCallback() override { if (call) call(); }
    };
    // A one-shot timer: stops itself, then calls its function.
    struct After : juce::Timer
    {
        std::function<void()> call;
        void timerCallback() override
        {
            stopTimer();
            if (call) call();
        }
    };
    // An invisible hover area: tells enter and exit, paints nothing.
    struct HoverSpot : juce::Component
    {
        std::function<void (bool)> onHover;
        HoverSpot() { setRepaintsOnMouseActivity (false); }
        void mouseEnter (const juce::MouseEvent&) override { if (onHover) onHover (true); }
        void mouseExit (const juce::MouseEvent&) override { if (onHover) onHover (false); }
    };

    Console (AmpProcessor& processor, std::unique_ptr<Picture> picture, const Places& places, const Look& look);
    ~Console() override;

    // ---- bindings
    std::unique_ptr<juce::ParameterAttachment> attach (ArtKnob& knob, const juce::String& id);
    juce::ParameterAttachment* attach (PlateSlider& plate, const juce::String& id);
    juce::ParameterAttachment* attach (ColumnFader& fader, const juce::String& id);
    juce::ParameterAttachment* attachParameter (const juce::String& id, std::function<void (float)> onValue);
    juce::ParameterAttachment* bindButton (PushButton& key, const juce::String& id);
    void sayLever (ColumnFader& fader, const juce::String& label, std::function<float()> value);
    void sayLeverAs (ColumnFader& fader, const juce::String& label, std::function<juce::String()> text);
    void refreshTuner();
    void refreshHistory();

    // ---- channels
    // The processor's channel engine and its channel set; null when the product runs another
    // engine (or none), which leaves the face on one channel.
    channels::Engine* channelEngine() const;
    int playingChannel() const;
    int channelCount() const;
    // The parameter id of tone control `index` of a channel (in the device's knob order), empty
    // when the channel has no such control.
    static juce::String toneParamId (const channels::Channels& channels, int channel, int index);

    // ---- face state
    void refreshFace();
    void applyFaceState();
    void bindToneKnobs();
    void refreshCabLegend();

    // ---- history and registers
    void undo();
    void redo();
    void recallRegister (int r);
    void copyRegister (int from, int to);
    void showRegisterMenu (int r);

    // ---- menus and sheets
    // One choice item: the next id, the light accent, and an action that runs only while the
    // Console exists.
    void addChoice (juce::PopupMenu& menu, const juce::String& text, bool ticked, std::function<void (Console&)> action,
                    bool enabled = true);
    // The input-routing lines; false (nothing added) with one input channel.
    bool addInputLines (juce::PopupMenu& menu, bool withHeader);
    void showSheet (std::unique_ptr<juce::Component> content);
    // The text in the name tag centred on `at` for 1500 ms; a newer text keeps its full time.
    void sayForAMoment (juce::Point<float> at, const juce::String& text);
    void showSettingsMenu();
    void showInputMenu();
    void showOutputMenu();
    void showTunerMenu();
    void showGateMenu();
    void toggleGate();
    void setDriveSteps (bool steps);
    void syncDriveSmoothing();
    void endTapSession();

    // ---- presets
    // The preset cell's menu: the presets with the current one ticked, then Save, Save as…,
    // Rename…, Delete and Init. Nothing opens for a product without channel presets.
    void showPresetMenu();
    juce::PopupMenu presetMenu (const juce::StringArray& names, const juce::String& current, bool exists) const;
    void presetChosen (int id, const juce::StringArray& names, const juce::String& current, bool exists);
    // Save as…: a new name is written at once, another preset's name after the player agrees.
    void savePresetAs (const juce::String& name, const juce::String& current);
    // Writes the preset; a refused or failed write shows "Not saved" with the file's path.
    void writePreset (const juce::String& name, bool replace = false);
    void deletePreset (const juce::String& current);
    // The preset cell: the changed dot, and the current preset's name ("No preset" when none).
    void refreshPresetCell();
    // Over the processor's channel engine; null when the product has none.
    std::unique_ptr<channels::Presets> presets;
    // Raised by every change of the processor's state tree: the changed dot is worked out again
    // only then, since working it out renders the whole sound as text.
    struct StateWatch : juce::ValueTree::Listener
    {
        juce::ValueTree* tree = nullptr;
        bool raised = true;
        void watch (juce::ValueTree& t) { (tree = &t)->addListener (this); }
        ~StateWatch() override { if (tree != nullptr) tree->removeListener (this); }
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { raised = true; }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { raised = true; }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { raised = true; }
        void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { raised = true; }
        void valueTreeRedirected (juce::ValueTree&) override { raised = true; }
    } stateWatch;

    // ---- effect legends, tap tempo and capture saving
    void refreshDelayLegends();
    void tapTempo();
    void showDelayMenu();
    void showReverbMenu();
    void showDriveMenu();
    // Saves the rig's nearest capture as a plain model file through a save dialog; nothing
    // happens when no rig is loaded or the capture cannot be read.
    void saveCapture();
    // The save dialog and the write (through a temporary file and a rename) for model bytes. The
    // dialog opens in the folder chosen last, else in the Devices folder; a saved file is
    // followed by a word on when the device list shows it.
    void saveCaptureAs (std::vector<std::uint8_t> bytes, const juce::String& fileName);
    // That word for a file saved as `saved`, with `devices` the folder the device list scans.
    static juce::String captureSavedText (const juce::File& saved, const juce::File& devices);
    // "-<hour>h<minutes>" for a knob angle on a sweep in degrees; empty without an hour.
    static juce::String captureHourText (const juce::String& knobSetting, int sweepDegrees);
    // <product>-NamA2-<stem of the capture file><hour>.nam
    static juce::String captureFileName (const char* productId, const juce::String& captureFile, const juce::String& hour);
    // The folder a file chooser opens in: the folder stored under `key` when it exists, else
    // `preferred`, the user's documents, the home folder or the working folder, whichever exists
    // first.
    static juce::File chooserFolder (const Product& product, const char* key, const juce::File& preferred = {});
    // Stores the chosen file's folder under `key`, only when that folder exists.
    static void rememberFolder (const Product& product, const char* key, const juce::File& chosen);
    // ---- cabinets
    // The engine's channel set; null for a product whose engine is of another kind or absent.
    channels::Channels* channelSet() const;
    // A lineup of drawn cabinet slots rather than impulse files: drops are refused and the
    // plate steps the slots.
    bool fixedCabinets() const;
    // The channels' list of impulse files (shipped ones first, the user's from
    // firstUserCabinet on) and the entry that plays (-1: none).
    juce::Array<juce::File> userCabinets() const;
    int firstUserCabinet() const;
    int playingCabinet() const;
    // List entry `index` when it is one of the user's own files, else a default File.
    juce::File ownCabinet (int index) const;
    void setCabinetOn (bool on);
    void rescanCabinets();
    // Loads list entry `index` unless it plays already; switches the cabinet on.
    void loadCabinet (int index);
    // The drawn-cabinet menu for fixed cabinets, else the cabinet panel in a sheet.
    void showCabinets();
    void showDrawnCabs();
    void showCabs();
    // Drops and chooser additions go to the user folder on the import's worker thread; when its
    // result is back the first new file loads and the cabinet switches on.
    void chooseCabsToAdd();
    void addCabinets (const juce::StringArray& paths);
    void cabinetsAdded (const juce::Array<juce::File>& before, const CabinetAddition& result);
    // An addition is running or its result has not been handed back yet.
    bool addingCabinets() const { return cabinetImport != nullptr && cabinetImport->busy(); }
    // Save a copy of the playing file, rename or remove (to the Trash) a user file.
    void saveCab();
    void renameCab (int index);
    void removeCab (int index);
    void trashCabinet (const juce::File& file);
    std::unique_ptr<CabinetImport> cabinetImport;
    // After the list changed: the cabinet plate's steps follow the slots or files and its steps
    // select them; a list of fewer than two files leaves it disabled and drawn faint.
    void cabinetsChanged();
    // Moves the cabinet plate to the playing slot or file without calling its step callback.
    void followCabinetPlate();
    bool ownTempoShown = true;
    float bpmDragRest = 0.0f;
    bool tapping = false;
    std::vector<double> tapGaps;
    double lastTap = 0.0;

    // ---- window
    void setFullScreen (bool on);
    bool isFullScreen() const noexcept { return fullScreen; }
    bool newerVersionKnown() const;

    // ---- Component, drop target and timer
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    // A Tab reaching the editor: true (kept, the keys stay with the face) unless the focus moves
    // between parts of a panel inside the editor.
    bool keepsTab (bool backwards);
    void resized() override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;

    // ---- the product's hooks
    virtual void channelChanged (int) {}
    virtual bool handleProductKey (const juce::KeyPress&) { return false; }
    virtual void selectChannel (int channel);
    virtual void productSwitch (bool) {}
    virtual void addWindowSections (juce::PopupMenu& menu);
    virtual bool faceClicked (juce::Point<int>) { return false; }
    virtual bool faceRightClicked (juce::Point<int>) { return false; }
    virtual void layoutProduct() {}
    virtual void webExtras (const juce::File&, juce::DynamicObject&, juce::DynamicObject&) {}
    // Where the face shows the gate (the G key's "GATE ON"/"GATE OFF" appears above it): the
    // gate door, for a product that draws its own gate plate instead, that plate.
    virtual juce::Rectangle<float> gatePlate() const { return gateDoor.getBounds().toFloat(); }
    void timerCallback() override;
    virtual void faceRefreshed() {}

    // The editor's size kept as "window_size" ("1280x720"): the stored one within the size limits
    // and on the canvas's aspect, by its width; 1024 x 576 when none is stored or it is unreadable.
    static juce::Point<int> keptWindowSize (const juce::var& stored);
    static juce::String windowSizeText (int w, int h) { return juce::String (w) + "x" + juce::String (h); }
    // The largest size on the canvas's aspect within the size limits that fits `room` (the
    // window's room on its screen); the largest limit when the room is unknown (empty).
    static juce::Point<int> largestSizeIn (juce::Point<int> room);
    // In the Standalone, out of full screen: the window's size limit follows the screen it is on,
    // so a window dragged to the screen's width never grows past its bottom edge (where its
    // resize corner could no longer be reached), and a window kept from a larger screen opens
    // shrunk to this one.
    void fitToScreen();

    // The canvas's scale and centring margins for an editor of w × h pixels.
    struct Geometry
    {
        float scale;
        int dx, dy;
    };
    static Geometry geometryFor (int w, int h);
    // "QuenmarBass" → "QUENMAR BASS": a space before every capital that follows a small letter.
    static juce::String spacedCaps (const juce::String& text);
    // "999 MB", "1.5 GB": the memory cell's value for a footprint in MB.
    static juce::String memoryText (double mb);
    // The CPU cell's value ink for a load in percent.
    static juce::Colour loadInk (float percent, const Places& places, const Look& look);
    // The drive knob's stepped turning: v moved to the captured position (degrees of a sweep)
    // nearest to it; unchanged without a sweep or positions.
    static float steppedValue (float v, float sweepDegrees, const std::vector<float>& positionsDegrees);
    // A tone controller's 0..127 as a knob position: 64 is the middle, 127 the end.
    static float controllerPosition (int value);
    // The 100 Hz poll of the host's program change and controllers 20 to 26.
    void pollMidi();
    // Hover text and click of switch key i.
    void keyHover (int i, bool entered);
    void keyToggled (int i, bool on);

    // The trim readout's text: one decimal, a "+" above 0, within ±0.05 shown as 0.0.
    static juce::String decibelText (float v);

    // Whether the audio has stopped: no block has come through the processor for audioStopMs, or
    // for three of the host's prepared blocks where those are longer (a host that suspends the
    // plug-in, a device that went away). The chain's figures are then
    // its last block's, held for good: the readouts show what silence shows instead (no level,
    // no reduction, no load, no note) until blocks come again. Judged on the status tick; read
    // on any thread (the windscreen's ear asks on the render thread).
    bool audioStopped() const { return audioIdle.load (std::memory_order_relaxed); }
    static constexpr double audioStopMs = 1000.0;

    AmpProcessor& processor;
    const Places places;
    const Look look;
    // True in the standalone application (taken from the wrapper type at construction).
    bool standalone;

    juce::Component face;
    std::unique_ptr<Picture> picture;
    NameTag nameTag;

    ArtKnob driveKnob;
    std::array<std::unique_ptr<ArtKnob>, 6> toneKnobs;
    std::array<std::unique_ptr<HoverSpot>, 6> toneSpots;
    std::array<std::unique_ptr<PushButton>, 8> switchKeys;
    PushButton undoKey { "UNDO" }, redoKey { "REDO" };
    std::array<std::unique_ptr<PushButton>, 4> registerKeys;
    std::array<std::unique_ptr<PlateSlider>, 3> plates;
    Legend reverbLegend, cabLegend, tapLegend, divisionLegend, bpmLegend;
    juce::ParameterAttachment* reverbTypeBinding = nullptr;
    juce::ParameterAttachment* delayDivBinding = nullptr;
    juce::ParameterAttachment* delayBpmBinding = nullptr;
    After after;
    Pulse pulse;
    ColumnFader inFader, outFader;
    bool driveSteps = false;
    SegmentMeter inMeter, outMeter;
    Lamp inClipLamp, outClipLamp, gateLamp, limiterLamp;
    Legend gateDoor, limiterDoor;
    TunerFace tuner;
    GateLearner gateLearner;
    LearnGlass learnGlass;
    Emblem emblem;
    Legend versionCell;
    Legend loadCell;
    std::unique_ptr<juce::Component> sheet;   // the sheet or overlay shown over the whole editor
    Legend memoryCell;
    int statusTicks = 0;
    Legend presetCell;
    int sayGeneration = 0;

    // Holds the history's settling while the player holds a control: every parameter gesture
    // begun on the message thread counts once in the workspace's held gestures until it ends or
    // the editor goes (a window closed mid-drag never sends the release).
    struct GestureHold : juce::AudioProcessorParameter::Listener
    {
        GestureHold (AmpProcessor& processor);
        ~GestureHold() override;
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int index, bool starting) override;

        AmpProcessor& processor;
        std::vector<bool> held;   // by parameter index; sized once
    };
    GestureHold gestureHold { processor };

    std::vector<std::unique_ptr<juce::ParameterAttachment>> attachments;
    std::array<std::unique_ptr<juce::ParameterAttachment>, 6> toneBindings;
    std::array<juce::String, 6> toneIds;
    SwitchKeys keyNames;
    std::vector<FaceSlotState> faceSlots;

    // Deferred channel re-sync after a history change: at most one pending; posts counts them.
    bool resyncPending = false;
    int resyncPosts = 0;

    // The version badge: hidden (the version cell stands for it on the face); a click on the
    // version cell opens its about panel over the whole editor.
    std::unique_ptr<kestrune::appkit::VersionBadge> badge;

    // ---- web export (a developer switch: VELDRA_WEB_EXPORT names a folder)
    struct WebSprite
    {
        juce::String path;               // "sprites/<name>.webp", relative to the export folder
        juce::Rectangle<float> bounds;   // the sprite's pixels with alpha above 128
    };
    struct PosterPatch
    {
        juce::String name;
        juce::Rectangle<float> rect;     // design units
    };
    // Runs one export into `folder`: the face description, its stills and sprites, then the
    // posters; "places.json" and "done.txt" are written when the poster run completes.
    void exportForWeb (const juce::File& folder);
    // Writes sprites/<name>.webp; its path, or a void var when nothing was written.
    juce::var addWebSprite (const juce::File& folder, const juce::String& name, const juce::Image& image);
    void addPosterPatch (const juce::String& name, const juce::Component* component);
    // The face description's root object (everything up to "world"), built without writing
    // "places.json"; the caller's `webExtras` part is included.
    juce::var describeFace (const juce::File& folder);
    // The description's value forms: {"x","y","w","h"}, {"x","y"} (single precision widened)
    // and "#rrggbbaa".
    static juce::var webRect (juce::Rectangle<float> r);
    static juce::var webPoint (juce::Point<float> p);
    static juce::String webColour (juce::Colour c);

    std::vector<std::pair<juce::String, juce::Image>> webSpriteSources;
    std::vector<WebSprite> webSprites;
    std::vector<PosterPatch> posterPatches;
    std::map<juce::String, bool> postersTaken;   // filled from the poster run when it completes
    juce::var webFace;
    Posing posing;
    juce::StringArray webErrors;                 // "<file>: <why>" for every file not written
    std::shared_ptr<PosterRun> posterRun;
    // Names a file the export could not write, in the run's errors once the posters started.
    void webError (const juce::String& fileAndWhy);
    // The poster run's one-shot timer; a test may make the waits shorter.
    std::function<void (int ms, std::function<void()>)> webAfter;
    // Told once the run wrote "done.txt" (or failed to): whether every file was written.
    std::function<void (bool complete)> webExportFinished;

private:
    void build();
    void wireEffectLegends();
    void makePresets();
    // The name prompt; `then` gets the trimmed text on OK, and the face refreshes after it.
    void askPresetName (const juce::String& title, const juce::String& initial,
                        std::function<void (Console&, const juce::String&)> then);
    void buildBadge();
    void placeKey (PushButton& key, int hole);
    void keyLit (PushButton& key, bool lit);
    bool resyncNeeded() const;
    bool driveOutOfStep() const;
    void resync();
    float paramValue (const juce::String& id) const;   // in its own units; 0 when missing
    TunerFace::Reading tunerReading() const;
    bool switchOn (const char* id) const;
    void writeParameter (const char* id, float plainValue);
    void toggleParameter (const char* id);
    void showAtMouse (juce::PopupMenu menu);
    void addGateItems (juce::PopupMenu& menu);
    juce::String inputLabel() const;
    void tick();

    // The status tick's watch of the processor's block count (audioStopped): the count and time
    // are the message thread's; the verdict is written there and read on any thread.
    void watchAudio();
    std::uint32_t blocksSeen = 0;
    double blocksSeenMs = -1.0;
    std::atomic<bool> audioIdle { false };

    bool fullScreen = false;
    After focusLater;
    // The size the player gives the window, kept once it has rested for half a second (never
    // the full screen's, nor the size the editor was built with).
    KeptSetting keptSize;
    After sizeLater;
    bool keepingSize = false;
};
} // namespace veldra::face
