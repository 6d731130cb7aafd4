#pragma once
// The poster run of the web export: a main poster of the face with the product's view at its
// poster place, then one poster per place (the view given 2.5 s to settle, a live frame given
// 10 s before the shipped still stands in), and at the end the face description completed with
// the poster names and written as "places.json", then "done.txt" for whatever waits on the
// folder. Every timer and callback holds a weak reference: once the owner drops the run,
// nothing more is written. A file that could not be written is named in the document's
// "errors" and its names there are null. Message thread.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace veldra::face
{
// The poster rig a product fills for the export.
struct Posing
{
    int placeCount = 0;
    int posterPlace = 0;
    std::function<void (int)> goToPlace;
    std::function<juce::Image (int)> stillFor;
    std::function<void (int, std::function<void (juce::Image)>)> grabFrame;
    juce::String liveNote;
    juce::Rectangle<float> window;   // design units; empty: no main poster, no poster keys
    std::vector<juce::Component*> hideForShot;
    std::function<void (bool)> holeMode;
};

// Runs the message loop until `done` holds or `seconds` have passed; whether it held. For tools
// and tests that wait on an export from outside the message loop.
bool runMessagesUntil (const std::function<bool()>& done, double seconds);

class PosterRun : public std::enable_shared_from_this<PosterRun>
{
public:
    struct Seams
    {
        std::function<juce::Image()> photograph;                   // the face at 3344 x 1882
        std::function<void (int ms, std::function<void()>)> after; // a one-shot timer
    };

    // Runs the whole sequence into `folder`, completing `document` (an object holding null
    // poster keys when the window is set). `earlierErrors` are the files the caller could not
    // write before the run; `ended` is told at the end (it may be before start returns). The
    // caller keeps the returned run alive.
    static std::shared_ptr<PosterRun> start (const juce::File& folder, Posing posing, juce::var document, Seams seams,
                                             juce::StringArray earlierErrors = {},
                                             std::function<void (const PosterRun&, bool complete)> ended = {});

    // Called once the run wrote "done.txt" (or failed to): whether every file was written.
    std::function<void (bool complete)> finished;
    std::function<void (const PosterRun&, bool complete)> ended;   // as `finished`, with the run

    juce::var document;
    std::map<juce::String, bool> taken;       // poster name: a live frame went into it
    juce::StringArray errors;                 // "<file>: <why>"
    std::map<juce::String, juce::StringArray> failedSets; // poster set name: its unwritten files, with why

    static juce::String stillText() { return "still: the still the app ships, as its STILL mode shows it"; }

private:
    PosterRun (const juce::File& f, Posing p, juce::var d, Seams s) : document (std::move (d)), folder (f), posing (std::move (p)), seams (std::move (s)) {}

    void shoot (int place, const juce::String& name, std::function<void()> done);
    void writeSet (int place, const juce::String& name, const juce::Image& frame);
    void poseNext (int place);
    void complete();
    juce::var entry (const juce::String& name, bool live) const;
    juce::var setNames (const juce::String& base) const;
    void writeText (const juce::String& file, const juce::String& text);
    void writeImages (const juce::String& base, const juce::Image& image);

    juce::File folder;
    Posing posing;
    Seams seams;
};
} // namespace veldra::face
