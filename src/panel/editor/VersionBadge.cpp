// The version badge on the face, the shared text measure and the overlay that holds the about
// panel over the editor.

#include "panel/editor/VersionBadge.h"
#include "appkit/Localisation.h"

namespace kestrune::appkit
{
namespace
{
const juce::Colour quietGrey { 0xff8a8a92u };
} // namespace

const char* const VersionBadge::defaultPrivacyShort = "Asks GitHub for the latest release. Nothing is sent to us.";
juce::String VersionBadge::defaultPrivacyLong()
{
    // The translation table's key of the feed form: the one long sentence without a placeholder.
    std::size_t count = 0;
    // The sentence is found by its wording, so rewording the key's opening or giving it a {site}
    // placeholder makes this return an empty text.
    const auto* keys = translationKeys (count);
    for (std::size_t i = 0; i < count; ++i)
        if (juce::String (keys[i]).startsWith ("The request goes to ") && ! juce::String (keys[i]).contains ("{site}"))
            return keys[i];
    return {};
}

float textWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

// ------------------------------------------------------------------------------------- badge

VersionBadge::VersionBadge (UpdateChecker* c, Config cfg, juce::String fmt, juce::Typeface::Ptr face)
    : checker (c), config (std::move (cfg)), format (std::move (fmt)), typeface (std::move (face))
{
}

VersionBadge::~VersionBadge()
{
    // The overlay goes first, while the badge's members are still whole, because its panel was
    // built from this badge.
    releaseOverlay();
    typeface = nullptr;
}

juce::String VersionBadge::versionLabel (const juce::String& version) { return withVersionPrefix (version); }

void VersionBadge::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    const bool newer = newerVersionKnown (checker);
    const auto label = versionLabel (checker != nullptr ? checker->query().currentVersion.trim() : juce::String());
    const float top = 0.56f * area.getHeight();

    const juce::Font big (14.0f, juce::Font::bold);
    g.setFont (big);
    g.setColour (newer ? config.highlightColour : quietGrey);
    g.drawText (label, area.withHeight (top), juce::Justification::centredLeft, false);

    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.setColour (config.accentColour.withAlpha (0.9f));
    g.drawText (format, area.withTrimmedTop (top), juce::Justification::centredLeft, false);

    if (newer)
    {
        g.setColour (config.alertColour);
        // 0.28 is half of the version row's 0.56, which centres the dot on that row. Its centre
        // lies 7 pixels after the label and its radius is 3, leaving a gap of 4.
        const float x = area.getX() + textWidth (big, label) + 7.0f, y = area.getY() + 0.28f * area.getHeight();
        g.fillEllipse (x - 3.0f, y - 3.0f, 6.0f, 6.0f);
    }
}

void VersionBadge::mouseUp (const juce::MouseEvent& e)
{
    // JUCE sends the release to the component that was pressed, so dragging off the badge before
    // letting go opens nothing.
    if (getLocalBounds().contains (e.getPosition()))
        openAbout();
}

std::unique_ptr<VersionBadge::Panel> VersionBadge::makePanel()
{
    return std::make_unique<Panel> (*this, config, format, typeface);
}

void VersionBadge::openAbout()
{
    auto* top = getTopLevelComponent();
    auto panel = makePanel();
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (panel), top->getLocalArea (this, getLocalBounds()),
                                                         top);
    // The call-out becomes a child of the top-level component, not of the badge, so it would not
    // inherit the badge's look.
    box.setLookAndFeel (&getLookAndFeel());
}

void VersionBadge::releaseOverlay() { overlay.reset(); }

void VersionBadge::showAbout (juce::Component* host)
{
    if (host == nullptr)
        host = getTopLevelComponent();
    // A badge that is its own host has nothing around it to cover, so the call-out is used
    // instead.
    if (host == this)
    {
        openAbout();
        return;
    }
    auto panel = makePanel();
    // Stays valid after the move, since the overlay then owns the same panel.
    auto* shown = panel.get();
    auto fresh = std::make_unique<AboutOverlay> (std::move (panel), *host);
    releaseOverlay();
    overlay = std::move (fresh);

    juce::WeakReference<VersionBadge> weak (this);
    auto dismiss = [weak] {
        // A dismissal can come from the overlay's own mouse or key handler, and destroying it
        // there would delete the object whose method is still running. The release therefore waits
        // for a later message, and the weak reference covers a badge that is gone by then.
        juce::MessageManager::callAsync ([weak] {
            if (auto* badge = weak.get())
                badge->releaseOverlay();
        });
    };
    shown->onClose = dismiss;
    overlay->onDismiss = dismiss;
    shown->framed = true;
    shown->closeButton.setVisible (true);
    // The frame and close button are set after construction without a change of size, so the
    // layout has to be run by hand.
    shown->resized();

    overlay->setLookAndFeel (&getLookAndFeel());
    host->addAndMakeVisible (*overlay);
    overlay->toFront (true);
    if (overlay->isShowing())   // focus only reaches a component on the screen
        overlay->grabKeyboardFocus();
}

// ----------------------------------------------------------------------------------- overlay

VersionBadge::AboutOverlay::AboutOverlay (std::unique_ptr<Panel> p, juce::Component& h)
    : panel (std::move (p)), host (&h)
{
    addAndMakeVisible (*panel);
    setWantsKeyboardFocus (true);
    setBounds (host->getLocalBounds());
    host->addComponentListener (this);
}

VersionBadge::AboutOverlay::~AboutOverlay()
{
    // The host is a plain pointer used here, so it must still exist when the overlay is destroyed.
    host->removeComponentListener (this);
    onDismiss = nullptr;
    panel.reset();
}

void VersionBadge::AboutOverlay::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0x38000000u)); }

void VersionBadge::AboutOverlay::mouseDown (const juce::MouseEvent& e)
{
    // Only a click on the dimmed area itself dismisses; one reported for a child component does
    // not.
    if (e.eventComponent == this && onDismiss)
        onDismiss();
}

bool VersionBadge::AboutOverlay::keyPressed (const juce::KeyPress& key)
{
    // Escape counts only without modifier keys. It is consumed even when no handler is set, while
    // other keys are passed on.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && key.getModifiers().withoutMouseButtons() == juce::ModifierKeys())
    {
        if (onDismiss)
            onDismiss();
        return true;
    }
    return false;
}

void VersionBadge::AboutOverlay::resized()
{
    if (panel == nullptr)
        return;
    panel->setTopLeftPosition ((getWidth() - panel->getWidth()) / 2, (getHeight() - panel->getHeight()) / 2);
}

// Recentres the panel when it changes its own size. The move reports back here once more, but the
// position is then unchanged and the loop ends.
void VersionBadge::AboutOverlay::childBoundsChanged (juce::Component*) { resized(); }

void VersionBadge::AboutOverlay::componentMovedOrResized (juce::Component&, bool, bool)
{
    // Local bounds, because the overlay is the host's child: a host that only moves leaves it
    // where it is.
    setBounds (host->getLocalBounds());
}
} // namespace kestrune::appkit
