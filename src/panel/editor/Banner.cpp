/*
 * Keeps a note on top of an editor for as long as a text source returns something, and places it
 * by searching for free space between the controls. A timer runs place(), which fetches the text,
 * lets layout() gather clickable components as obstacles for spotIn(), and then shows or hides the
 * banner. Resizes and child changes of the editor trigger the same layout in between. The banner
 * frees itself from the editor's deletion callback, so its creator keeps no pointer to it.
 */
#include "panel/editor/Banner.h"

#include "processor/AmpProcessor.h"

#include <vector>

namespace veldra::ui
{
MissingFileBanner::MissingFileBanner (juce::Component& e, std::function<juce::String()> source)
    : editor (&e), textSource (std::move (source))
{
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setAlwaysOnTop (true);
    setVisible (false);
    editor->addChildComponent (this);
    editor->addComponentListener (this);
    place();
    startTimer (250);
}

MissingFileBanner::~MissingFileBanner()
{
    stopTimer();
    if (editor != nullptr)
        editor->removeComponentListener (this);
}

void MissingFileBanner::place()
{
    const juce::String now = textSource ? textSource() : juce::String();
    const bool changed = now != text;
    text = now;
    if (text.isNotEmpty() && editor != nullptr)
    {
        // Runs on each tick even if the text is unchanged, because controls may have moved or
        // appeared deeper in the tree without a callback reaching the banner. It also comes before
        // setVisible(), so the banner first appears in its final place.
        layout();
        if (changed)
            repaint();
        if (editor->getChildren().getLast() != this)
            toFront (false);
    }
    setVisible (text.isNotEmpty());
}

void MissingFileBanner::componentMovedOrResized (juce::Component&, bool, bool resized)
{
    if (resized && isVisible())
        layout();
}

void MissingFileBanner::componentChildrenChanged (juce::Component&)
{
    if (! isVisible() || editor == nullptr)
        return;
    // toFront() changes the child order and so calls back into this method. The test ends that
    // recursion, as the banner is last by then.
    if (editor->getChildren().getLast() != this)
        toFront (false);
    layout();
}

void MissingFileBanner::componentBeingDeleted (juce::Component& c)
{
    // Unregistering first keeps the removal below from calling back into
    // componentChildrenChanged(), and the null editor tells the destructor not to touch it.
    // Nothing may use a member after the delete.
    c.removeComponentListener (this);
    editor = nullptr;
    // The editor is mid-destruction; the banner is still its child, so leave it first.
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
    delete this;
}

void MissingFileBanner::collectObstacles (juce::Component& parent, juce::Component& top, long long limit,
                                          juce::Array<juce::Rectangle<int>>& out) const
{
    for (auto* child : parent.getChildren())
    {
        if (child == this || ! child->isVisible() || child->getWidth() <= 0 || child->getHeight() <= 0)
            continue;
        bool onSelf = false, onChildren = false;
        child->getInterceptsMouseClicks (onSelf, onChildren);
        // The editor and the components that contain it are never obstacles themselves; only what
        // lies inside them is examined.
        if (child == editor || child->isParentOf (editor))
        {
            collectObstacles (*child, top, limit, out);
            continue;
        }
        const auto inTop = top.getLocalArea (child->getParentComponent(), child->getBounds());
        // A component that takes clicks is an obstacle up to a twelfth of the top-level area; a
        // larger one counts as a background and only its children are searched. In a 1200 x 600
        // window the limit is 60000, so a 200 x 300 control blocks and a 300 x 300 panel is
        // searched. A component that lets clicks through for itself and its children is skipped
        // altogether.
        if (onSelf && (long long) inTop.getWidth() * inTop.getHeight() <= limit)
            out.add (editor->getLocalArea (&top, inTop));
        else if (child->getNumChildComponents() > 0 && (onSelf || onChildren))
            collectObstacles (*child, top, limit, out);
    }
}

void MissingFileBanner::layout()
{
    if (editor == nullptr)
        return;
    auto* top = editor->getTopLevelComponent();
    const long long limit = std::max (1LL, (long long) top->getWidth() * top->getHeight() / 12);
    juce::Array<juce::Rectangle<int>> obstacles;
    if (top == editor)
        collectObstacles (*editor, *top, limit, obstacles);
    else
        collectObstacles (*top, *top, limit, obstacles);

    auto spot = spotIn (editor->getLocalBounds().reduced (6), obstacles);
    if (spot.getWidth() == 0 || spot.getHeight() == 0)
    {
        const int w = std::max (0, editor->getWidth() - 12);
        // With no free spot the banner takes a 64 px strip 6 px above the bottom edge, over
        // whatever is there; an editor lower than 77 px is filled except for its margins.
        if (editor->getHeight() >= 77)
            spot = { 6, editor->getHeight() - 70, w, 64 };
        else
            spot = { 6, 6, w, std::max (0, editor->getHeight() - 12) };
    }
    setBounds (spot);
}

juce::Rectangle<int> MissingFileBanner::spotIn (juce::Rectangle<int> area, juce::Array<juce::Rectangle<int>> given)
{
    juce::Array<juce::Rectangle<int>> obstacles;
    for (auto o : given)
    {
        // Each obstacle grows by 2 px to leave a small gap, and is dropped if it does not reach
        // into the area.
        const auto clipped = o.expanded (2).getIntersection (area);
        if (clipped.getWidth() > 0 && clipped.getHeight() > 0)
            obstacles.add (clipped);
    }
    auto capped = [] (juce::Rectangle<int> free) {
        const int w = std::min (free.getWidth(), 420), h = std::min (free.getHeight(), 150);
        return juce::Rectangle<int> (free.getX() + (free.getWidth() - w) / 2, free.getY() + (free.getHeight() - h) / 2, w, h);
    };
    if (obstacles.isEmpty())
        return area.getWidth() >= 40 && area.getHeight() >= 24 ? capped (area) : juce::Rectangle<int>();

    // Candidate edges; a repeated value would only repeat earlier candidates (which a later
    // equal score never replaces), so each value is kept once, at its first place.
    juce::Array<int> lefts { area.getX() }, rights { area.getRight() }, tops { area.getY() };
    // A largest free rectangle touches an obstacle or the area's border on each side, so these
    // edges suffice as candidates. The bottom is not listed, since it follows from the nearest
    // obstacle below the top.
    for (auto o : obstacles)
    {
        lefts.addIfNotAlreadyThere (o.getRight());
        rights.addIfNotAlreadyThere (o.getX());
        tops.addIfNotAlreadyThere (o.getBottom());
    }
    juce::Rectangle<int> best;
    bool found = false, bestLarge = false;
    long long bestScore = -1;
    std::vector<juce::Rectangle<int>> column;
    column.reserve ((size_t) obstacles.size());
    for (int l : lefts)
        for (int r : rights)
        {
            if (r - l < 40)
                continue;
            column.clear();
            for (auto o : obstacles)
                if (o.getX() < r && l < o.getRight())
                    column.push_back (o);
            for (int t : tops)
            {
                int b = area.getBottom();
                bool voided = false;
                for (const auto& o : column)
                {
                    if (t < o.getY())
                        b = std::min (b, o.getY());
                    else if (t < o.getBottom())
                    {
                        voided = true;
                        break;
                    }
                }
                if (voided || b - t < 24)
                    continue;
                const int w = r - l, h = b - t;
                const bool large = w >= 150 && h >= 64;
                const long long score = (long long) std::min (w, 420) * std::min (h, 150);
                // A spot of at least 150 x 64 beats any smaller one, and within a class the area
                // that the capped banner could use decides. A 1000 x 60 gap scores 420 * 60 =
                // 25200 but still loses to a 150 x 64 one with 9600. Ties keep the earlier
                // candidate, which stops the banner from jumping between equal spots.
                if (! found || (large && ! bestLarge) || (large == bestLarge && score > bestScore))
                {
                    found = true;
                    bestLarge = large;
                    bestScore = score;
                    best = { l, t, w, h };
                }
            }
        }
    return found ? capped (best) : juce::Rectangle<int>();
}

void MissingFileBanner::paint (juce::Graphics& g)
{
    const juce::Rectangle<float> r { 0.5f, 0.5f, std::max (0.0f, (float) getWidth() - 1.0f),
                                     std::max (0.0f, (float) getHeight() - 1.0f) };
    g.setColour (juce::Colour (0xff15151fu).withAlpha (0.94f));
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (juce::Colour (0xffe06a6au));
    g.drawRoundedRectangle (r, 6.0f, 2.0f);
    g.setColour (juce::Colour (0xffece9f6u));
    g.setFont (juce::Font (14.0f));
    const auto box = getLocalBounds().reduced (10, 6);
    // Allows one line per 16 px of inner height and at least one: 150 px gives 138 / 16 = 8 lines.
    // The scale of 1.0 forbids squeezing the text horizontally.
    g.drawFittedText (text, box, juce::Justification::centred, std::max (1, (getHeight() - 12) / 16), 1.0f);
}

void attachMissingFileBanner (juce::AudioProcessorEditor& editor, AmpProcessor& processor)
{
    // The editor's deletion frees this object. The lambda holds a reference, so the processor must
    // outlive the editor.
    new MissingFileBanner (editor, [&processor] { return processor.missingFileText(); });
}
} // namespace veldra::ui
