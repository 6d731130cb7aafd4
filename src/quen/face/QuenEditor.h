#pragma once
// This product's editor: the dashboard face on the editor base. Adds the five column faders, the
// gain-reduction column, four tone knobs with their rings, the channel lever (PARK stands for the
// host bypass), the bass string and technique switches, the cabinet screen, clickable signs over
// the printed legend, and the windscreen behind the glass drawn through the editor's own GL
// context. Message thread except the three GL callbacks.
#include "panel/editor/Console.h"
#include "panel/kit/KnobRing.h"
#include "quen/face/Cabin.h"
#include "quen/face/Widgets.h"
#include "panel/windscreen/Windscreen.h"
#include "quen/gl/MakeQuenDrive.h"
#include "worlds/Ear.h"

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace veldra::quen
{
// The canvas rectangle letterboxed into an editor of w × h pixels.
juce::Rectangle<int> canvasRect (int w, int h);
// The stored frame rate (30 below 60, else 60) and landscape mode ("world" 0, "1993" 1, "still" 2).
int landscapeFps (const juce::var& stored);
int landscapeMode (const juce::String& stored);
// A cabinet name without a leading "<digits>: " prefix.
juce::String withoutSlotNumber (const juce::String& name);
// The legend light quantised to 64 steps, clamped to 0..1; 0 without a drive or off the GL world.
float glowTarget (bool hasDrive, int mode, float light);
// The scene's hearing: a negative peak or ratio means no new block (input peak, ratio 1).
worlds::Ear::Heard heardFrom (float peak, float ratio, float inputPeakDb);

class QuenEditor : public face::Console, public juce::OpenGLRenderer
{
public:
    explicit QuenEditor (AmpProcessor& processor);
    ~QuenEditor() override;

    struct Spot : juce::Component
    {
        std::function<void()> action;
        std::function<void (bool)> hover;
        ~Spot() override = default;
        void mouseEnter (const juce::MouseEvent&) override { if (hover) hover (true); }
        void mouseExit (const juce::MouseEvent&) override { if (hover) hover (false); }
        void mouseUp (const juce::MouseEvent&) override;
    };
    struct Hover : juce::MouseListener
    {
        std::function<void (bool)> action;
        ~Hover() override = default;
        void mouseEnter (const juce::MouseEvent&) override { if (action) action (true); }
        void mouseExit (const juce::MouseEvent&) override { if (action) action (false); }
    };
    struct GlassClicks : juce::MouseListener
    {
        std::function<void (const juce::MouseEvent&)> action;
        ~GlassClicks() override = default;
        void mouseDown (const juce::MouseEvent&) override;
    };

    // ---- hooks of the editor base
    void channelChanged (int channel) override;
    bool handleProductKey (const juce::KeyPress&) override;
    void addWindowSections (juce::PopupMenu& menu) override;
    void layoutProduct() override;
    void faceRefreshed() override;
    // The GATE sign printed on the dashboard (this face has no gate door of its own).
    juce::Rectangle<float> gatePlate() const override { return gateSign(); }
    static juce::Rectangle<float> gateSign() { return { 73, 897, 62, 20 }; }
    // The web export's part of this product: the world of its own controls, the lineup's tone
    // entries, the cabin-dial picture and the poster rig that moves the lever and grabs frames.
    void webExtras (const juce::File& folder, juce::DynamicObject& root, juce::DynamicObject& world) override;
    // The export's arrival step for a grabbed frame: the first valid frame becomes the still
    // ("still.webp"), then `done` gets the frame; nothing once the editor is gone.
    static std::function<void (juce::Image)> frameArrival (QuenEditor& editor, const juce::File& folder,
                                                          std::function<void (juce::Image)> done);

    void bindTones (int channel);
    void feedKnobs();
    // One display refresh of the legend light; true when it changed the glow.
    bool glowStep();
    bool applyGlow (float target);

    // ---- the GL watchdog and the first paint (message thread)
    // The editor's own context takes the face's painting over the moment it attaches, and the
    // face stays black until that context draws; so the editor first attaches a probe, a light
    // context of its own on a 1 x 1 spot, paints the face without GL meanwhile, and hands the
    // painting to its own context once the probe's has come (at once once a context came to an
    // editor of this process). Every glCheckMs it looks whether
    // the context it waits for (the probe's, then its own) has come; once that has been on
    // screen for glWaitMs without one (no usable GL, as on an X server without direct
    // rendering), it lets it go for good, and the windscreen takes its fallback and logs why.
    // Time is the face clock's. True when this check gave up.
    static constexpr int glCheckMs = 500, glWaitMs = 5000;
    bool glWatchdog();
    bool glGivenUp() const noexcept { return glAbandoned; }
    bool glCame() const noexcept { return glArrived.load(); }
    // The probe's context came, so the editor's own may take over the painting.
    bool glProven() const noexcept { return probeCame; }
    bool glProbing() const noexcept { return glProbe.context.getTargetComponent() != nullptr; }

    // ---- GL thread
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    // ---- callbacks
    void leverChosen (int p);
    void setBypass (bool on);
    void moveLever (int m);
    void bypassChanged (float v);
    void selectChannelNow (int channel);
    // A lever drag is the player's one gesture however many detents it rests on: held, the
    // history never judges the state still, and the step settles after the release.
    void holdLever (bool held);
    // The cabinet screen: a drag previews slot i (heard at once, not kept); the release chooses
    // it only after a preview. The name is the previewed or playing slot's, without its number.
    void previewCabinet (int i);
    void chooseCabinet (int i);
    juce::String slotName (int n) const;
    juce::String cabinetName() const;
    // The windscreen's feeds (GL render thread): what the input did since the last frame,
    // whether the scene listens, and the host tempo (0 without one).
    worlds::Ear::Heard heard();
    bool playing() const;
    double tempo() const;
    Cabin& cabin() const { return static_cast<Cabin&> (*picture); }

    void nameOnHover (juce::Component& c, const juce::String& name);
    Spot& spot (juce::Rectangle<float> area, const juce::String& name, std::function<void()> action);
    void bindTravel (face::ColumnFader& fader, const juce::String& id, std::function<float (float)> toTravel,
                     std::function<float (float)> fromTravel);
    void bindSwitch (marnock::SlideSwitch& sw, const juce::String& id);
    void ringKnob (face::ArtKnob& knob, juce::Point<float> centre, float diameter, float width);
    void placeSwitch (marnock::SlideSwitch& sw, juce::Rectangle<float> track);
    void paintKey (int k, juce::Graphics& g, juce::Rectangle<float> bounds, bool lit, float light);

    std::unique_ptr<corlen::Windscreen> windscreen;
    corlen::Drive* quenDrive = nullptr; // the windscreen's driver when it is this product's
    juce::OpenGLContext glContext;
    std::array<std::atomic<int>, 4> glRect {};
    std::atomic<int> glRenders { 0 };   // renders of the editor's context so far (GL thread; read by the benchmark)
    juce::RangedAudioParameter* presenceParameter = nullptr;
    GlassClicks glassClicks;
    float legendGlow = 0.0f;
    int glowRepaints = 0;
    std::unique_ptr<juce::VBlankAttachment> glow;
    std::vector<std::unique_ptr<Spot>> spots;
    std::vector<std::unique_ptr<Hover>> hovers;
    face::ColumnFader blendFader, compFader, octaveFader, chorusFader, reverbFader;
    marnock::GrColumn grColumn;
    std::vector<face::KnobRing*> rings;
    std::array<std::unique_ptr<face::ArtKnob>, 4> toneKnobs;
    std::array<std::unique_ptr<juce::ParameterAttachment>, 4> toneAttachments;
    std::array<juce::String, 4> toneIds;
    bool presenceSilent = false;
    marnock::ChannelLever lever;
    bool leverHeld = false;
    marnock::SlideSwitch lowCutSwitch, highCutSwitch;
    marnock::CabinetScreen cabinetScreen;
    std::unique_ptr<marnock::Readout> cabinetReadout;
    std::unique_ptr<juce::ParameterAttachment> bypassAttachment;
    bool bypassed = false;
    int pendingCabinet = -1;
    juce::Image stillImage;

    // In the Standalone, the lever ("lever": "park", "slow", "fast") and the two switches
    // ("bass_hpf", "bass_lpf": their positions) as the player last left them in any instance:
    // applied when the editor is built, written whenever they change here afterwards. A plug-in
    // leaves them to the host's project.
    face::KeptSetting keptLever, keptStrings, keptStyle;
    static int leverFromText (const juce::String& text);   // -1 when it names no position
    static const char* leverName (int position);

private:
    // False until the constructor has made every part: the history and the channel engine may
    // report a change while it runs (a state whose value never equals itself, such as NaN), and
    // the hooks that follow such a change touch the tone knobs, the lever and the windscreen.
    bool built = false;
    void applyKeptChoices();
    void keep (face::KeptSetting& setting, const juce::var& value);
    bool keepingChoices = false;   // in the Standalone, once the kept choices are applied
    void watchGl();
    // Attaches what the windscreen's wish needs (the probe until it came, then the own context)
    // or lets both go.
    void attachGl (bool wanted);
    void probeArrived();
    struct GlProbe final : juce::OpenGLRenderer
    {
        juce::Component spot;
        juce::OpenGLContext context;
        std::function<void()> onCame;   // called on the probe's GL thread
        void newOpenGLContextCreated() override { if (onCame) onCame(); }
        void renderOpenGL() override {}
        void openGLContextClosing() override {}
    } glProbe;
    bool probeCame = false;
    Pulse glWatch;
    std::atomic<bool> glArrived { false };   // written by the GL thread, read by the watchdog
    double shownSinceMs = -1.0;
    bool glAbandoned = false;
    std::vector<std::unique_ptr<face::KnobRing>> ownedRings;
    std::vector<juce::Component::SafePointer<juce::Component>> hoverTargets;
};

// The cabin-dial picture of the web export: a round hole of radius 75.6 pixels around
// (238.4, 1129.8) of the face still at scale 2, soft over one pixel.
void cutDialHole (juce::Image& argb);

// The product's editor factory: the face when its dashboard art is found, else the message page.
juce::AudioProcessorEditor* createEditor (AmpProcessor& processor);
} // namespace veldra::quen

namespace veldra::quen
{
// The product definition with this editor factory installed (the plug-in and the face shot use it).
const Product& productWithFace();
} // namespace veldra::quen
