#pragma once
// The version badge of the editor's face: the running version over the plug-in format, lit with a
// dot when an earlier check saw a newer release (it never touches the network itself). It opens
// the about and update panel in a call-out box or as an overlay over the editor; the panel tells
// which build runs, asks for the latest release on request, keeps the daily-check switch and
// offers the support link. Message thread only; check results arrive through the checker's
// delivery on the message thread.
#include "appkit/BuildStamp.h"
#include "appkit/UpdateChecker.h"
#include "panel/editor/BrandMark.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrune::appkit
{
class VersionBadge : public juce::Component, public juce::SettableTooltipClient
{
public:
    struct Library
    {
        juce::String name, stamp, repository, commitOverride, stateOverride;
    };

    using CentredPainter = std::function<void (juce::Graphics&, float centreX, float centreY, float size)>;

    struct Config
    {
        juce::String productName, makerLine, productPage, makerPage;
        juce::String buildCommit;          // hexadecimal, without "g"
        juce::uint64 buildTime = 0;        // YYYYMMDDhhmmss, UTC
        bool buildDirty = false;
        juce::String platform, architecture, builtBy, terms;
        std::vector<Library> libraries;
        juce::String secondRowName, secondRowStamp, secondRowRepo;
        CentredPainter emblemPainter, productMarkPainter;
        std::string_view brandLine1, brandLine2, brandPage, brandSlug;
        bool useBrandMark = false;
        juce::Colour brandColour1 { juce::Colours::white }, brandColour2 { juce::Colours::white };
        std::optional<juce::Colour> brandHoverColour;
        juce::Colour accentColour { 0xff9778ffu }, highlightColour { 0xffb9a6ffu }, alertColour { 0xffff8a3du },
            inkColour { 0xffece9f6u }, backgroundColour { 0xff111119u };
        juce::String privacyShort = defaultPrivacyShort, privacyLong = defaultPrivacyLong();
        juce::String notice;
        juce::String askText, supportText, supportPage;
    };

    static const char* const defaultPrivacyShort;
    // The long sentence names the release feed's host, fixed when the product is built.
    static juce::String defaultPrivacyLong();

    class Panel;

    class AboutOverlay : public juce::Component, public juce::ComponentListener
    {
    public:
        AboutOverlay (std::unique_ptr<Panel> panel, juce::Component& host);
        ~AboutOverlay() override;
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        bool keyPressed (const juce::KeyPress&) override;
        void resized() override;
        void childBoundsChanged (juce::Component*) override;
        void componentMovedOrResized (juce::Component&, bool, bool) override;

        std::unique_ptr<Panel> panel;
        juce::Component* host;
        std::function<void()> onDismiss;
    };

    VersionBadge (UpdateChecker* checker, Config config, juce::String format, juce::Typeface::Ptr typeface);
    ~VersionBadge() override;

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

    void openAbout();
    void showAbout (juce::Component* host);
    std::unique_ptr<Panel> makePanel();
    // Destroys the current overlay, if any.
    void releaseOverlay();

    // The shown version: "1.4.2" and "V1.4.2" -> "v1.4.2"; other texts as they are.
    static juce::String versionLabel (const juce::String& version);
    // True only when the stored last-seen version is strictly newer than the running one.
    static bool newerVersionKnown (const UpdateChecker* checker);

    UpdateChecker* checker;
    Config config;
    juce::String format;
    juce::Typeface::Ptr typeface;
    std::unique_ptr<AboutOverlay> overlay;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (VersionBadge)
};

class VersionBadge::Panel : public juce::Component, public juce::Timer
{
public:
    // An invisible clickable area over the painted product title.
    struct TitleHit : juce::Component, juce::SettableTooltipClient
    {
        juce::URL address;
        std::function<bool (const juce::URL&)> open;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
    };
    // A button that paints nothing: the panel paints what lies under it.
    struct BareButton : juce::Button
    {
        BareButton() : juce::Button ({}) {}
        void paintButton (juce::Graphics&, bool, bool) override {}
    };

    // A hyperlink whose click goes to the panel's opener (the framework's own link opens the
    // browser directly). It keeps its address itself: the framework's URL copy-assignment copies
    // an empty post-data block through a null pointer.
    struct Link : juce::HyperlinkButton
    {
        juce::URL address;
        std::function<void (const juce::URL&)> open;
        void point (const juce::URL& to) { address = juce::URL (to); }
        void clicked() override
        {
            if (open && ! address.isEmpty())
                open (address);
        }
    };

    struct BuildRow
    {
        std::array<juce::Label, 5> labels;   // name, version, state, commit, built
        Link versionLink, commitLink;
        bool hasVersionLink = false, hasCommitLink = false;
    };

    Panel (VersionBadge& badge, Config config, juce::String format, juce::Typeface::Ptr typeface);
    ~Panel() override;

    void runCheck();
    void showRelease (const juce::String& version, const juce::URL& address);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void timerCallback() override;

    juce::Font panelFont (float height) const;
    static juce::Font monoFont();
    // The site link's width: its text and a little room. The terms end termsGap before it.
    int siteWidth() const;
    static constexpr int termsGap = 14;
    void copyStamp();

    juce::Component::SafePointer<VersionBadge> badge;
    Config config;
    juce::String releasesPageUrl;
    juce::String latestSeen;
    juce::URL latestSeenUrl;
    juce::Typeface::Ptr typeface;
    float digitWidth = 8.0f;
    juce::String stampText;
    int notesHeight = 0;
    bool copied = false;
    int copiedTicks = 0;
    float pulsePhase = 0.0f;
    float titleHeight = 34.0f;
    juce::OwnedArray<BuildRow> rows;
    std::array<int, 5> columnX {}, columnWidth {};
    int tableWidth = 0;
    TitleHit titleHit;
    std::unique_ptr<chrome::BrandMark> brandMark;
    juce::Label status, privacy, termsLine, formatLine, supportQuestion, notesLabel;
    Link makerLink, releaseLink, supportLink, siteLink;
    BareButton supportHit, closeButton;
    std::function<void()> onClose;
    bool framed = false;
    bool releaseBuild = true;
    juce::URL supportUrl;
    juce::String hint;
    juce::Component* hovered = nullptr;
    juce::ToggleButton autoCheck;
    juce::TextButton checkButton;
    bool showSupport = false;
    std::function<bool (const juce::URL&)> launch;

    // Where the layout put things.
    juce::Rectangle<int> headerArea, emblemBox, productMarkBox, closeArea, hintArea, tableArea, supportRow, supportBox;
    int titleX = 0, tableTop = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (Panel)
};

// Width of the text's glyphs laid out on one line, spaces included.
float textWidth (const juce::Font& font, const juce::String& text);
} // namespace kestrune::appkit
