// The about and update panel: its parts built from the product's configuration and the checker's
// query, the release line, the update check, the stamp copy, hover and clicks, and the badge's
// question whether a newer version is known (both read the checker's settings).

#include "panel/editor/VersionBadge.h"
#include "panel/kit/Menus.h"
#include "appkit/Localisation.h"
#include "appkit/UpdateAddresses.h"
#include "appkit/versions/Version.h"
#include "panel/kit/Desktop.h"
#include "panel/kit/FaceDrawing.h"
#include "panel/kit/WidgetInput.h"

#include <cmath>
#include <cstring>

namespace kestrune::appkit
{
namespace
{
const juce::Colour textGrey { 0xff9a9aa4u };
const juce::Colour dimGrey { 0xff6f6f79u };

juce::String tr (const char* english) { return translate (english); }

juce::String filled (const char* english, const char* name, const juce::String& value)
{
    const Placeholder pair { name, std::strlen (name), value };
    return formatPlaceholders (translate (english), &pair, 1);
}

juce::String feedWeb() { return "https://" + feedWebHost(); }

juce::PropertiesFile* settingsOf (const UpdateChecker* checker)
{
    if (checker == nullptr || ! checker->query().settings)
        return nullptr;
    return checker->query().settings();
}

void styleLabel (juce::Label& label, const juce::Font& font, juce::Colour colour,
                 juce::Justification justification = juce::Justification::centredLeft)
{
    label.setFont (font);
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (justification);
    label.setBorderSize ({});
}

void styleLink (VersionBadge::Panel::Link& link, const juce::String& text, const juce::URL& url, const juce::Font& font,
                juce::Colour colour)
{
    link.setButtonText (text);
    link.point (url);
    link.setFont (font, false, juce::Justification::centredLeft);
    link.setColour (juce::HyperlinkButton::textColourId, colour);
}

juce::String siteText (const UpdateChecker::Query& query, const juce::String& configured, const juce::String& defaultText,
                       const char* makerForm, const juce::String& host)
{
    if (configured != defaultText)
        return configured;
    if (query.productId.isNotEmpty())
        return filled (makerForm, "site", host);
    return translate (defaultText.toRawUTF8());
}
} // namespace

bool VersionBadge::newerVersionKnown (const UpdateChecker* c)
{
    auto* settings = settingsOf (c);
    if (settings == nullptr)
        return false;
    const auto seen = settings->getValue (c->query().lastSeenKey);
    return seen.isNotEmpty()
           && compareVersions (c->query().currentVersion.toStdString(), seen.toStdString());
}

void VersionBadge::Panel::TitleHit::mouseEnter (const juce::MouseEvent&)
{
    if (auto* p = getParentComponent())
        p->repaint();
}

void VersionBadge::Panel::TitleHit::mouseExit (const juce::MouseEvent&)
{
    if (auto* p = getParentComponent())
        p->repaint();
}

void VersionBadge::Panel::TitleHit::mouseUp (const juce::MouseEvent& e)
{
    if (getLocalBounds().contains (e.getPosition()) && ! address.isEmpty())
    {
        if (open)
            open (address);
        else
            veldra::face::Browser::current().open (address);
    }
}

juce::Font VersionBadge::Panel::panelFont (float height) const
{
    return typeface != nullptr ? juce::Font (typeface).withHeight (height) : veldra::face::faceFont (height);
}

juce::Font VersionBadge::Panel::monoFont()
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), 13.0f, juce::Font::plain);
}

int VersionBadge::Panel::siteWidth() const
{
    return static_cast<int> (textWidth (monoFont(), siteLink.getButtonText()) + 10.0f);
}

VersionBadge::Panel::Panel (VersionBadge& b, Config cfg, juce::String format, juce::Typeface::Ptr face)
    : badge (&b), config (std::move (cfg)), typeface (std::move (face))
{
    const auto& query = b.checker != nullptr ? b.checker->query() : UpdateChecker::Query {};
    const auto site = b.checker != nullptr ? b.checker->siteHost() : juce::String();

    // The releases page the links lead to, the support row, and how links open.
    if (query.productId.isNotEmpty())
        releasesPageUrl = query.releasePage.isNotEmpty() ? query.releasePage : query.site;
    else
        releasesPageUrl = feedWeb() + "/" + query.feedRepo + (query.tagPrefix.isEmpty() ? "/releases/latest" : "/releases");
    showSupport = config.supportPage.isNotEmpty();
    launch = [] (const juce::URL& url) { return veldra::face::Browser::current().open (url); };
    titleHit.open = [this] (const juce::URL& url) { return launch (url); };

    // The title's cursor and the width of one monospaced digit.
    titleHit.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    const auto mono = monoFont();
    digitWidth = std::max (1.0f, textWidth (mono, "0"));

    // The stamp rows as texts, then parsed.
    struct Texts
    {
        juce::String name, stamp, repo, commitOverride, stateOverride;
    };
    std::vector<Texts> texts;
    texts.push_back ({ config.productName, query.currentVersion, query.productId.isEmpty() ? query.feedRepo : juce::String(), {}, {} });
    if (config.secondRowStamp.isNotEmpty())
        texts.push_back ({ config.secondRowName.trimEnd(), config.secondRowStamp, config.secondRowRepo, {}, {} });
    for (const auto& lib : config.libraries)
        texts.push_back ({ lib.name, lib.stamp, lib.repository, lib.commitOverride, lib.stateOverride });

    std::vector<BuildStamp> stamps;
    for (size_t i = 0; i < texts.size(); ++i)
    {
        if (i == 0)
        {
            stamps.push_back (productBuildStamp (query.currentVersion, config.buildCommit, config.buildDirty,
                                                 config.buildTime, releaseBuild));
            continue;
        }
        auto s = parseBuildStamp (texts[i].stamp);
        if (texts[i].commitOverride.isNotEmpty())
            s.commit = texts[i].commitOverride;
        if (texts[i].stateOverride.isNotEmpty())
            s.state = texts[i].stateOverride;
        stamps.push_back (s);
    }

    // Character widths of the plain-text stamp.
    int nameChars = 0, versionChars = 0, stateChars = 0, commitChars = 0;
    bool anyState = false, anyCommit = false;
    for (size_t i = 0; i < texts.size(); ++i)
    {
        nameChars = std::max (nameChars, texts[i].name.length());
        versionChars = std::max (versionChars, stamps[i].version.length());
        stateChars = std::max (stateChars, stamps[i].state.length());
        commitChars = std::max (commitChars, stamps[i].commit.length());
        anyState = anyState || stamps[i].state.isNotEmpty();
        anyCommit = anyCommit || stamps[i].commit.isNotEmpty();
    }
    const std::array<int, 4> chars { nameChars + 2, versionChars + 2, anyState ? stateChars + 2 : 0,
                                     anyCommit ? commitChars + 2 : 0 };

    // The rows' widgets and plain-text lines.
    juce::StringArray lines;
    for (size_t i = 0; i < texts.size(); ++i)
    {
        auto* row = rows.add (new BuildRow());
        const auto& s = stamps[i];
        const juce::String cells[5] { texts[i].name, s.version, s.state, s.commit, s.built };
        const juce::Colour inks[5] { i == 0 ? config.inkColour : textGrey, textGrey, dimGrey, dimGrey, dimGrey };
        for (int c = 0; c < 5; ++c)
        {
            auto& label = row->labels[(size_t) c];
            styleLabel (label, mono, inks[c]);
            label.setText (cells[c], juce::dontSendNotification);
            label.setInterceptsMouseClicks (false, false);
        }
        const auto& repo = texts[i].repo;
        row->hasVersionLink = repo.isNotEmpty() && s.version.isNotEmpty();
        row->hasCommitLink = repo.isNotEmpty() && s.commit.isNotEmpty();
        addChildComponent (row->labels[0]);
        row->labels[0].setVisible (true);
        if (row->hasVersionLink)
        {
            styleLink (row->versionLink, s.version, juce::URL (feedWeb() + "/" + repo + "/releases/tag/" + s.version), mono,
                       config.highlightColour);
            addAndMakeVisible (row->versionLink);
        }
        else
            addAndMakeVisible (row->labels[1]);
        addAndMakeVisible (row->labels[2]);
        if (row->hasCommitLink)
        {
            const auto bare = s.commit.startsWithChar ('g') ? s.commit.substring (1) : s.commit;
            styleLink (row->commitLink, s.commit, juce::URL (feedWeb() + "/" + repo + "/commit/" + bare), mono,
                       dimGrey.brighter (0.35f));
            addAndMakeVisible (row->commitLink);
        }
        else
            addAndMakeVisible (row->labels[3]);
        addAndMakeVisible (row->labels[4]);

        juce::String line;
        for (int c = 0; c < 4; ++c)
            line << cells[c].paddedRight (' ', chars[(size_t) c]);
        line << cells[4];
        lines.add (line.trimEnd());
    }

    // Table geometry.
    int x = 0;
    for (int c = 0; c < 5; ++c)
    {
        float w = 0;
        for (size_t i = 0; i < texts.size(); ++i)
            w = std::max (w, textWidth (mono, rows[(int) i]->labels[(size_t) c].getText()));
        const int width = w > 0 ? static_cast<int> (std::ceil (w)) + 10 : 0;
        columnX[(size_t) c] = x;
        columnWidth[(size_t) c] = width;
        x += w > 0 ? width + 14 : 0;
    }
    tableWidth = std::max (x - 14, 0);

    // Terms, site, format; the plain-text stamp.
    styleLabel (termsLine, mono, textGrey);
    termsLine.setText (config.terms, juce::dontSendNotification);
    termsLine.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (termsLine);
    juce::String siteShown;
    if (config.productPage.isNotEmpty())
    {
        siteShown = config.productPage.upToFirstOccurrenceOf ("?", false, false);
        if (siteShown.endsWithChar ('/'))
            siteShown = siteShown.dropLastCharacters (1);
        styleLink (siteLink, siteShown, juce::URL (config.productPage), mono, config.highlightColour);
        addAndMakeVisible (siteLink);
    }
    juce::String formatText = format + juce::String::fromUTF8 (" \xc2\xb7 ") + config.platform + " " + config.architecture;
    if (config.builtBy.isNotEmpty())
        formatText << juce::String::fromUTF8 (" \xc2\xb7 ") << config.builtBy;
    styleLabel (formatLine, mono, textGrey);
    formatLine.setText (formatText, juce::dontSendNotification);
    formatLine.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (formatLine);
    lines.add (config.terms);
    lines.add (formatText);
    if (siteShown.isNotEmpty())
        lines.add (siteShown);
    stampText = lines.joinIntoString ("\n");

    // The maker's identity.
    if (config.useBrandMark)
    {
        brandMark = std::make_unique<chrome::BrandMark>();
        brandMark->line1 = juce::String (std::string (config.brandLine1));
        brandMark->line2 = juce::String (std::string (config.brandLine2));
        brandMark->pageAddress = juce::String (std::string (config.brandPage));
        brandMark->measure();
        auto painter = config.emblemPainter;
        brandMark->markPainter = [painter] (juce::Graphics& g, juce::Rectangle<float> area, bool) {
            const auto c = area.getCentre();
            if (painter)
                painter (g, c.x, c.y, area.getWidth());
            else
                chrome::drawEmblem (g, c.x, c.y, area.getWidth());
        };
        brandMark->lineColour1 = config.brandColour1;
        brandMark->lineColour2 = config.brandColour2;
        brandMark->hoverColour1 = config.brandColour1;
        brandMark->hoverColour2 = config.brandHoverColour.value_or (juce::Colour (0xffff8a3du));
        brandMark->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        brandMark->openPage = [this] (const juce::URL& url) { launch (url); };
        addAndMakeVisible (*brandMark);
    }
    else
    {
        styleLink (makerLink, config.makerLine,
                   juce::URL (config.makerPage.isNotEmpty() ? config.makerPage : config.productPage), juce::Font (19.0f),
                   config.highlightColour);
        addAndMakeVisible (makerLink);
        titleHit.address = juce::URL (config.productPage);
        addAndMakeVisible (titleHit);
    }

    // The update check: its button, the daily switch, the status line and the download link.
    checkButton.setButtonText (tr ("Check for updates"));
    checkButton.onClick = [this] { runCheck(); };
    addAndMakeVisible (checkButton);
    autoCheck.setButtonText (tr ("Automatically, once a day"));
    if (auto* settings = settingsOf (b.checker))
        autoCheck.setToggleState (settings->getBoolValue (query.autoCheckKey, true), juce::dontSendNotification);
    autoCheck.setColour (juce::ToggleButton::textColourId, textGrey);
    autoCheck.setColour (juce::ToggleButton::tickColourId, config.highlightColour);
    autoCheck.setColour (juce::ToggleButton::tickDisabledColourId, textGrey.withAlpha (0.5f));
    autoCheck.onClick = [this] {
        if (badge == nullptr)
            return;
        if (auto* settings = settingsOf (badge->checker))
        {
            settings->setValue (badge->checker->query().autoCheckKey, autoCheck.getToggleState());
            badge->checker->saveSettings();
        }
    };
    addAndMakeVisible (autoCheck);
    styleLabel (status, juce::Font (13.0f), textGrey);
    addAndMakeVisible (status);
    styleLink (releaseLink, tr ("Download"), {}, juce::Font (13.0f, juce::Font::bold), config.alertColour);
    addChildComponent (releaseLink);

    // The support row.
    if (showSupport)
    {
        if (config.askText.isNotEmpty())
        {
            styleLabel (supportQuestion, juce::Font (18.0f), textGrey);
            supportQuestion.setText (config.askText == "Like the app?" ? tr ("Like the app?") : config.askText,
                                     juce::dontSendNotification);
            addAndMakeVisible (supportQuestion);
        }
        const auto slugName = config.useBrandMark ? juce::String (std::string (config.brandSlug)) : config.productName;
        supportUrl = supportAddress (slugName, config.supportPage, format);
        styleLink (supportLink, config.supportText, supportUrl, juce::Font (18.0f, juce::Font::bold), config.alertColour);
        addAndMakeVisible (supportLink);
        supportHit.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        supportHit.onClick = [this] { veldra::face::Browser::current().open (supportUrl); };
        addAndMakeVisible (supportHit);
    }

    // The close button and the notice.
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    closeButton.setTooltip (tr ("Close"));
    closeButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addChildComponent (closeButton);
    if (config.notice.isNotEmpty())
    {
        styleLabel (notesLabel, juce::Font (13.0f), dimGrey, juce::Justification::topLeft);
        notesLabel.setText (config.notice, juce::dontSendNotification);
        addAndMakeVisible (notesLabel);
    }

    // What the check sends.
    styleLabel (privacy, juce::Font (13.0f), juce::Colour (0xff60606au));
    privacy.setText (siteText (query, config.privacyShort, defaultPrivacyShort, "Asks {site} for the latest release.", site),
                     juce::dontSendNotification);
    const auto longText = siteText (query, config.privacyLong, defaultPrivacyLong(),
                                    "The request goes to {site}, the maker's site, which sees your IP address and this "
                                    "product's name and version. Nothing else is sent, and the versions are compared "
                                    "here on your machine.",
                                    site);
    privacy.setTooltip (longText);
    autoCheck.setTooltip (longText);
    addAndMakeVisible (privacy);

    // A release an earlier check saw.
    if (newerVersionKnown (b.checker))
        showRelease (settingsOf (b.checker)->getValue (query.lastSeenKey), juce::URL (releasesPageUrl));

    // The panel's timer (the support pulse and the copied notice) and its size, the notice's wrapped
    // height included.
    startTimerHz (24);
    // Wide enough for the table, and for the terms and the site side by side with a gap (up to
    // a panel that still fits the smallest editor; past it the terms are squeezed).
    int termsRow = 0;
    if (siteLink.isVisible())
        termsRow = static_cast<int> (std::ceil (textWidth (mono, config.terms))) + termsGap + siteWidth() - 20;
    const int inner = std::max ({ tableWidth, 512, std::min (termsRow, 720) });
    if (config.notice.isNotEmpty())
    {
        juce::AttributedString paragraph;
        paragraph.append (config.notice, juce::Font (13.0f));
        juce::TextLayout layout;
        layout.createLayout (paragraph, static_cast<float> (inner + 20));
        notesHeight = static_cast<int> (std::ceil (layout.getHeight() + juce::Font (13.0f).getHeight())) + 18;
    }
    setSize (inner + 48, 18 * rows.size() + 274 + (showSupport ? 72 : 0) + notesHeight);

    // Links open through `launch`, so a host may replace the browser.
    for (auto* link : { &makerLink, &releaseLink, &siteLink })
        link->open = [this] (const juce::URL& url) { launch (url); };
    for (auto* row : rows)
        for (auto* link : { &row->versionLink, &row->commitLink })
            link->open = [this] (const juce::URL& url) { launch (url); };
    supportLink.open = [] (const juce::URL& url) { veldra::face::Browser::current().open (url); };

    // Hints for everything that opens an address.
    juce::Component* listened[] = { &makerLink, &releaseLink, &supportLink, &siteLink };
    for (auto* c : listened)
        c->addMouseListener (this, false);
    for (auto* row : rows)
        for (auto* link : { &row->versionLink, &row->commitLink })
            link->addMouseListener (this, false);
    for (auto* link : { &makerLink, &releaseLink, &supportLink, &siteLink })
        link->setTooltip ({});
    if (brandMark != nullptr)
        brandMark->addMouseListener (this, false);
    else
        titleHit.addMouseListener (this, false);
    if (showSupport)
        supportHit.addMouseListener (this, false);
}

VersionBadge::Panel::~Panel()
{
    stopTimer();
    for (auto* c : getChildren())
        c->removeMouseListener (this);
}

void VersionBadge::Panel::showRelease (const juce::String& version, const juce::URL& address)
{
    status.setVisible (false);
    releaseLink.setButtonText (filled (releaseBuild ? "Update available: v{version}, download"
                                                    : "Latest release: v{version}, download",
                                       "version", version));
    latestSeen = version;
    latestSeenUrl = juce::URL (address);
    releaseLink.point (address);
    releaseLink.setTooltip ({});
    releaseLink.setVisible (true);
    resized();
}

void VersionBadge::Panel::runCheck()
{
    if (badge == nullptr || badge->checker == nullptr)
    {
        checkButton.setEnabled (false);
        return;
    }
    checkButton.setEnabled (false);
    status.setColour (juce::Label::textColourId, textGrey);
    status.setText (tr ("Checking for updates"), juce::dontSendNotification);
    releaseLink.setVisible (false);
    status.setVisible (true);
    resized();

    juce::Component::SafePointer<Panel> self (this);
    // The checker starts the thread only when none runs and no result waits; otherwise it only
    // replaces the handler, and a thread that cannot start answers at once with an empty result.
    badge->checker->check ([self] (UpdateChecker::Result result) {
        auto* panel = self.getComponent();
        if (panel == nullptr)
            return;
        panel->checkButton.setEnabled (true);
        if (panel->badge != nullptr)
            panel->badge->repaint();
        if (result.ok && result.newer)
        {
            panel->showRelease (result.latest, juce::URL (result.url.isNotEmpty() ? result.url : panel->releasesPageUrl));
            return;
        }
        if (result.ok)
        {
            panel->latestSeen.clear();
            panel->status.setText (tr ("Up to date"), juce::dontSendNotification);
            panel->status.setColour (juce::Label::textColourId, juce::Colour (0xff7be29au));
        }
        else if (panel->latestSeen.isNotEmpty())
        {
            panel->showRelease (panel->latestSeen, panel->latestSeenUrl);
            return;
        }
        else
        {
            panel->status.setText (tr ("Could not check (offline?)"), juce::dontSendNotification);
            panel->status.setColour (juce::Label::textColourId, juce::Colour (0xffb0b0b8u));
        }
        panel->status.setVisible (true);
        panel->resized();
    });
}

void VersionBadge::Panel::copyStamp()
{
    veldra::face::Clipboard::current().copy (stampText);
    copied = true;
    copiedTicks = 27;
    repaint();
}

void VersionBadge::Panel::mouseEnter (const juce::MouseEvent& e)
{
    auto* child = e.eventComponent;
    if (child == this)
        return;
    hovered = child;
    juce::String text;
    if (auto* link = dynamic_cast<Link*> (child))
        text = link->address.toString (true);
    else if (child == &titleHit)
        text = titleHit.address.toString (true);
    else if (brandMark != nullptr && child == brandMark.get())
        text = brandMark->pageAddress;
    else if (child == &supportHit)
        text = supportUrl.toString (true);
    if (text != hint)
    {
        hint = text;
        repaint (hintArea);
    }
}

void VersionBadge::Panel::mouseExit (const juce::MouseEvent& e)
{
    if (e.eventComponent != hovered || hovered == nullptr)
        return;
    hint.clear();
    hovered = nullptr;
    repaint (hintArea);
}

void VersionBadge::Panel::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent != this || ! tableArea.contains (e.getPosition()))
        return;
    if (! veldra::face::input::isPopupClick (e.mods))
    {
        copyStamp();
        return;
    }
    juce::PopupMenu menu;
    juce::Component::SafePointer<Panel> self (this);
    menu.addItem (1, tr ("Copy build stamp"));
    veldra::face::Menus::current().show (std::move (menu), nullptr, [self] (int id) {
        if (id == 1 && self != nullptr)
            self->copyStamp();
    });
}

void VersionBadge::Panel::timerCallback()
{
    if (copiedTicks > 0 && --copiedTicks == 0)
    {
        copied = false;
        repaint();
    }
    pulsePhase += 0.14f;
    if (pulsePhase > juce::MathConstants<float>::twoPi)
        pulsePhase -= juce::MathConstants<float>::twoPi;
    if (supportLink.isVisible())
    {
        const float p = 0.5f + 0.5f * std::sin (pulsePhase);
        supportLink.setColour (juce::HyperlinkButton::textColourId,
                               config.alertColour.withMultipliedSaturation (0.86f + 0.14f * p));
        repaint (supportBox);
    }
}
} // namespace kestrune::appkit
