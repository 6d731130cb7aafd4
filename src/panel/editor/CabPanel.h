#pragma once
// The cabinet panel: a scrolling board of the impulse files the channels list, the product's
// shipped sets in one column group per folder and the user's own files in "Yours", with six word
// keys below. It follows the channels four times a second (list, split, playing entry and bypass)
// and rebuilds its layout only when the list or its split changed. It knows no file operation:
// every action goes to a callback its owner sets. Message thread only.
#include "panel/kit/WordKey.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

namespace veldra::channels
{
class Channels;
}

namespace veldra::face
{
class CabPanel : public juce::Component, public juce::Timer
{
public:
    CabPanel (channels::Channels& channels, juce::Point<int> maxSize);
    ~CabPanel() override;

    std::function<void (int)> onPick;
    std::function<void()> onAdd, onSave, onRename, onRemove, onOk, onBypass;

    struct Group
    {
        juce::String title;
        int start = 0, count = 0;
    };

    // The board of columns: cells of entries, group titles, the hints of an empty "Yours".
    class Lists : public juce::Component
    {
    public:
        explicit Lists (CabPanel& owner) : panel (owner) {}
        CabPanel& panel;
        int rows = 1;
        std::vector<int> columnWidths;
        int hovered = -1;

        int columns (int group) const;
        int groupX (int group) const;
        // The cell of entry `index` of the list (without the 8-unit gap on its right).
        juce::Rectangle<int> cell (int index) const;
        // The entry whose cell holds the point, -1 for none.
        int hitTest (juce::Point<int> p) const;

        void paint (juce::Graphics&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
    };

    // Brings the panel in step with the channels; cheap when nothing changed.
    void refresh();
    // Scrolls the board so the playing entry's column is in view.
    void showSelected();
    void timerCallback() override { refresh(); }

    channels::Channels& channels;
    const juce::Point<int> maxSize;
    juce::Array<juce::File> names;
    int firstUser = 0;
    int selected = -1;
    std::vector<Group> groups;
    Lists lists { *this };
    juce::Viewport viewport;
    panel::WordKey addKey { "Add" }, bypassKey { "Bypass" }, saveKey { "Save" }, renameKey { "Rename" },
        removeKey { "Remove" }, okKey { "OK" };
    bool bypassed = false;
    int rebuilds = 0;   // layouts made, for the checks

    // Column width for a group whose widest upper-case title measures `w` units.
    static int columnWidthFor (float w);
    // The group title of a shipped entry: its folder below the shipped impulse folder, else
    // "Factory".
    juce::String groupTitle (int index) const;

private:
    bool listChanged() const;
    juce::var seenUser, seenName;   // the state's user cabinet when `selected` was last worked out
    void rebuild();
};
} // namespace veldra::face
