#include "panel/editor/CabPanel.h"

#include "channels/impulses/IrFileList.h"
#include "panel/kit/FaceDrawing.h"
#include "panel/kit/Palette.h"
#include "processor/AmpProcessor.h"
#include "processor/ChannelEngine.h"

#include <algorithm>
#include <cmath>

namespace veldra::face
{
namespace
{
constexpr int top = 34, rowHeight = 28, groupGap = 24, gap = 8;
constexpr int keyWidth = 92, keyHeight = 28, scrollBarThickness = 8;
const juce::Colour wordInk { 0xffc9b8f5u };
const juce::Colour idleMarker { 0xff3a2a22u };
} // namespace

// ------------------------------------------------------------------------------------- board

int CabPanel::Lists::columns (int g) const
{
    const auto& group = panel.groups[(size_t) g];
    return std::max (1, (group.count + rows - 1) / rows);
}

int CabPanel::Lists::groupX (int g) const
{
    int x = 0;
    for (int h = 0; h < g; ++h)
        x += columns (h) * columnWidths[(size_t) h] + groupGap;
    return x;
}

juce::Rectangle<int> CabPanel::Lists::cell (int index) const
{
    for (int g = 0; g < (int) panel.groups.size(); ++g)
    {
        const auto& group = panel.groups[(size_t) g];
        if (index < group.start || index >= group.start + group.count)
            continue;
        const int k = index - group.start, w = columnWidths[(size_t) g];
        return { groupX (g) + w * (k / rows), top + rowHeight * (k % rows), w - gap, rowHeight };
    }
    return {};
}

int CabPanel::Lists::hitTest (juce::Point<int> p) const
{
    for (int g = 0, x = 0; g < (int) panel.groups.size(); ++g)
    {
        const auto& group = panel.groups[(size_t) g];
        const int w = columnWidths[(size_t) g], span = columns (g) * w;
        if (p.x >= x && p.x < x + span && p.y >= top)
        {
            const int column = (p.x - x) / w, row = (p.y - top) / rowHeight, k = column * rows + row;
            if (row < rows && k < group.count && cell (group.start + k).contains (p))
                return group.start + k;
            return -1;
        }
        x += span + groupGap;
    }
    return -1;
}

void CabPanel::Lists::mouseMove (const juce::MouseEvent& e)
{
    const int h = hitTest (e.getPosition());
    if (h == hovered)
        return;
    hovered = h;
    setMouseCursor (h >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void CabPanel::Lists::mouseExit (const juce::MouseEvent&)
{
    if (hovered < 0)
        return;
    hovered = -1;
    repaint();
}

void CabPanel::Lists::mouseDown (const juce::MouseEvent& e)
{
    const int h = hitTest (e.getPosition());
    if (h >= 0 && panel.onPick)
    {
        panel.onPick (h);
        panel.refresh();
    }
}

void CabPanel::Lists::paint (juce::Graphics& g)
{
    const auto& groups = panel.groups;
    if (groups.empty())
        return;
    for (int i = 0; i < (int) groups.size(); ++i)
        panel::drawKeyText (g, groups[(size_t) i].title, { groupX (i) + 8, 4, columnWidths[(size_t) i] - 16, 26 },
                            wordInk.withAlpha (0.45f), juce::Justification::centredLeft, 13.0f);

    const int last = (int) groups.size() - 1, lastX = groupX (last), lastW = columnWidths[(size_t) last];
    g.setColour (palette::accent.withAlpha (0.28f));
    g.fillRect (juce::Rectangle<float> ((float) lastX - 12.0f, 2.0f, 1.0f, (float) getHeight() - 4.0f));

    if (groups[(size_t) last].count == 0)
    {
        const auto hint = wordInk.withAlpha (0.85f);
        panel::drawKeyText (g, "Drop IR files here", { lastX + 8, 34, lastW - 16, 28 }, hint, juce::Justification::centredLeft, 13.0f);
        panel::drawKeyText (g, "or press Add", { lastX + 8, 62, lastW - 16, 28 }, hint, juce::Justification::centredLeft, 13.0f);
    }

    for (int gi = 0; gi < (int) groups.size(); ++gi)
    {
        const int w = columnWidths[(size_t) gi];
        for (int i = groups[(size_t) gi].start; i < groups[(size_t) gi].start + groups[(size_t) gi].count; ++i)
        {
            const auto c = cell (i);
            if (! g.clipRegionIntersects (c))
                continue;
            const bool chosen = i == panel.selected;
            if (i == hovered)
            {
                g.setColour (palette::accent.withAlpha (0.14f));
                g.fillRoundedRectangle (c.toFloat(), 5.0f);
            }
            g.setColour (chosen ? palette::orange : idleMarker);
            g.fillRoundedRectangle ((float) c.getX() + 10.0f, (float) c.getY() + 11.0f, 12.0f, 6.0f, 2.0f);
            panel::drawKeyText (g, channels::irTitle (panel.names.getReference (i)), { c.getX() + 32, c.getY(), std::max (0, w - 46), 28 },
                                chosen ? palette::text : wordInk.withAlpha (0.85f), juce::Justification::centredLeft, 15.0f);
        }
    }
}

// ------------------------------------------------------------------------------------- panel

CabPanel::CabPanel (channels::Channels& c, juce::Point<int> size) : channels (c), maxSize (size)
{
    viewport.setViewedComponent (&lists, false);
    viewport.setScrollBarsShown (false, true);
    viewport.setScrollBarThickness (scrollBarThickness);
    viewport.getHorizontalScrollBar().setColour (juce::ScrollBar::thumbColourId, palette::accent.withAlpha (0.6f));
    addAndMakeVisible (viewport);
    for (auto* key : { &addKey, &bypassKey, &saveKey, &renameKey, &removeKey, &okKey })
        addAndMakeVisible (*key);
    addKey.onClick = [this] { if (onAdd) onAdd(); };
    saveKey.onClick = [this] { if (onSave) onSave(); };
    renameKey.onClick = [this] { if (onRename) onRename(); };
    removeKey.onClick = [this] { if (onRemove) onRemove(); };
    okKey.onClick = [this] { if (onOk) onOk(); };
    bypassKey.onClick = [this] {
        if (onBypass)
            onBypass();
        refresh();
    };
}

CabPanel::~CabPanel()
{
    stopTimer();
    viewport.setViewedComponent (nullptr, false);
}

bool CabPanel::listChanged() const
{
    const auto& list = channels.irFiles;
    if (list.size() != names.size() || channels.factoryCount != firstUser || lists.getHeight() == 0)
        return true;
    for (int i = 0; i < list.size(); ++i)
    {
        // The copy shares the list's path texts, so an unchanged entry is the same text.
        const auto& a = list.getReference (i).getFullPathName();
        const auto& b = names.getReference (i).getFullPathName();
        if (a.getCharPointer().getAddress() != b.getCharPointer().getAddress() && a != b)
            return true;
    }
    return false;
}

void CabPanel::refresh()
{
    const bool changed = listChanged();
    const bool off = ! channels.cabOn();
    if (off != bypassed || changed)
    {
        bypassed = off;
        if (bypassKey.lit != off)
        {
            bypassKey.lit = off;
            bypassKey.repaint();
        }
        lists.setAlpha (off ? 0.4f : 1.0f);
    }
    // The playing entry follows from the list and the state's user cabinet alone: while neither
    // moved, the last answer stands.
    const auto& state = channels.processor->parameters.state;
    const auto user = state.getProperty ("cab_ir_user"), name = state.getProperty ("cab_ir_name");
    if (! changed && user == seenUser && name == seenName)
        return;
    seenUser = user;
    seenName = name;
    const int playing = channels.userIrIndex();
    if (! changed && selected == playing)
        return;
    if (changed)
    {
        names = channels.irFiles;
        firstUser = std::clamp (channels.factoryCount, 0, names.size());
    }
    selected = playing;
    saveKey.setEnabled (selected >= 0);
    renameKey.setEnabled (selected >= firstUser);
    removeKey.setEnabled (selected >= firstUser);
    if (changed)
        rebuild();
    lists.repaint();
}

juce::String CabPanel::groupTitle (int index) const
{
    const auto path = channels.factoryIrPath (index);
    const auto folder = path.upToLastOccurrenceOf ("/", false, false);
    return path.containsChar ('/') && folder.isNotEmpty() ? folder : juce::String ("Factory");
}

int CabPanel::columnWidthFor (float w)
{
    const int width = (int) std::ceil (w);
    return width < 128 ? 176 : width < 272 ? width + 48 : 320;
}

void CabPanel::rebuild()
{
    ++rebuilds;
    groups.clear();
    for (int i = 0; i < firstUser; ++i)
    {
        const auto title = groupTitle (i);
        if (! groups.empty() && groups.back().title == title)
            ++groups.back().count;
        else
            groups.push_back ({ title, i, 1 });
    }
    if (groups.empty())
        groups.push_back ({ "Factory", 0, 0 });
    groups.push_back ({ "Yours", firstUser, names.size() - firstUser });

    lists.rows = std::max (6, (maxSize.y - 108) / rowHeight);
    lists.hovered = -1;

    const auto font = faceFont (15.0f).withExtraKerningFactor (0.08f);
    lists.columnWidths.clear();
    int largest = 0;
    for (const auto& group : groups)
    {
        float widest = 0.0f;
        for (int i = group.start; i < group.start + group.count; ++i)
            widest = std::max (widest, textWidth (font, channels::irTitle (names.getReference (i)).toUpperCase()).x);
        lists.columnWidths.push_back (columnWidthFor (widest));
        largest = std::max (largest, group.count);
    }

    const int last = (int) groups.size() - 1;
    const int boardWidth = lists.groupX (last) + lists.columns (last) * lists.columnWidths[(size_t) last];
    const int boardHeight = rowHeight * std::min (std::max (2, largest), lists.rows) + top;
    lists.setSize (boardWidth, boardHeight);

    const int e = maxSize.x < 653 ? 620 : maxSize.x - 32;
    const int width = std::max (620, std::min (e, boardWidth));
    viewport.setBounds (16, 10, width, boardHeight + (e < boardWidth ? scrollBarThickness + 4 : 0));
    const int b = viewport.getBottom(), y = b + 14;
    addKey.setBounds (16, y, keyWidth, keyHeight);
    bypassKey.setBounds (addKey.getRight() + 10, y, keyWidth, keyHeight);
    okKey.setBounds (width - 76, y, keyWidth, keyHeight);
    removeKey.setBounds (okKey.getX() - 120, y, keyWidth, keyHeight);
    renameKey.setBounds (removeKey.getX() - 102, y, keyWidth, keyHeight);
    saveKey.setBounds (renameKey.getX() - 102, y, keyWidth, keyHeight);
    setSize (width + 32, b + 52);
    lists.repaint();
}

void CabPanel::showSelected()
{
    if (selected < 0 || selected >= names.size())
        return;
    for (int g = 0; g < (int) groups.size(); ++g)
    {
        const auto& group = groups[(size_t) g];
        if (selected < group.start || selected >= group.start + group.count)
            continue;
        const int k = selected - group.start;
        const int x = lists.columnWidths[(size_t) g] * (k / lists.rows + 1) + lists.groupX (g) - viewport.getWidth();
        viewport.setViewPosition (std::max (0, x), 0);
        return;
    }
}
} // namespace veldra::face
