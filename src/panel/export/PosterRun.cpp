/*
 * Takes pictures of the face one place after another, writes each as sets of WebP files and then
 * records their names in the document. The steps are chained by callbacks: poseNext moves the view
 * and waits, shoot obtains a frame or falls back, writeSet saves the pictures, and shoot's
 * callback starts the next place until complete closes the run. writeSet notes in `taken` whether
 * a live frame was used, and writeImages files failures in `errors` and `failedSets`. complete may
 * only run after the last set, because it turns those three into the names it publishes.
 */
#include "panel/export/PosterRun.h"
#include "appkit/FileWrite.h"

#include "panel/export/WebpStills.h"

namespace veldra::face
{
namespace
{
juce::DynamicObject* objectOf (const juce::var& v) { return v.getDynamicObject(); }

// The poster at the face photograph's size (3344 x 1882, twice the design canvas): the picture in
// the window, the face over it.
juce::Image composed (const juce::Image& face, const juce::Image& inWindow, juce::Rectangle<float> window)
{
    juce::Image out (juce::Image::ARGB, juce::jmax (1, face.getWidth()), juce::jmax (1, face.getHeight()), true);
    // The window is given in units of a 1672 wide canvas, so a 3344 wide face gives scale 2 and a
    // window starting at x = 100 lands at pixel 200.
    const float scale = (float) face.getWidth() / 1672.0f;
    juce::Graphics g (out);
    // Black stays visible where the face is transparent and no picture lies behind it, as when
    // `inWindow` is invalid.
    g.fillAll (juce::Colours::black);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    if (inWindow.isValid())
        g.drawImage (inWindow, window * scale);
    g.drawImageAt (face, 0, 0);
    return out;
}
} // namespace

bool runMessagesUntil (const std::function<bool()>& done, double seconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    // The condition is tested before the deadline, so one that already holds succeeds without
    // dispatching anything, and one met during the last 10 ms slice still counts.
    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

std::shared_ptr<PosterRun> PosterRun::start (const juce::File& folder, Posing posing, juce::var document, Seams seams,
                                             juce::StringArray earlierErrors, std::function<void (const PosterRun&, bool complete)> ended)
{
    // The constructor is private, which rules out make_shared. The shared_ptr must own the run
    // before shoot or poseNext is called, since weak_from_this would otherwise give an empty
    // reference and the chain would stop.
    std::shared_ptr<PosterRun> run (new PosterRun (folder, std::move (posing), std::move (document), std::move (seams)));
    run->errors = std::move (earlierErrors);
    // Both members are set before the first step because a run with no places and no grabber can
    // finish inside start. `finished` can only be set on the returned run, so such a run reports
    // through `ended` alone.
    run->ended = std::move (ended);
    if (! run->posing.window.isEmpty())
    {
        std::weak_ptr<PosterRun> weak = run;
        run->shoot (run->posing.posterPlace, "poster", [weak] {
            if (auto self = weak.lock())
                self->poseNext (0);
        });
    }
    else
        run->poseNext (0);
    return run;
}

// Writes one place's pictures and calls `done` once. Without a grabber this happens before shoot
// returns, with the still in the window.
void PosterRun::shoot (int place, const juce::String& name, std::function<void()> done)
{
    std::weak_ptr<PosterRun> weak = weak_from_this();
    if (! posing.grabFrame)
    {
        writeSet (place, name, {});
        done();
        return;
    }
    // Shared by the copies of `write` held by the grabber and the timer. If a frame comes after 3
    // s, the timer at 10 s finds it true and does nothing; separate flags would write the set
    // twice and run the rest of the sequence twice.
    auto answered = std::make_shared<bool> (false);
    // Whichever comes first writes the poster: the frame, or the still after 10 s.
    auto write = [weak, answered, place, name, done] (const juce::Image& frame) {
        if (*answered)
            return;
        *answered = true;
        if (auto self = weak.lock())
        {
            self->writeSet (place, name, frame);
            done();
        }
    };
    posing.grabFrame (place, [write] (juce::Image frame) { write (frame); });
    seams.after (10000, [write] { write ({}); });
}

// Failures go to `errors` for the report and to `failedSets` under the set's name, where setNames
// looks them up. An invalid image would write nothing and report nothing, so writeSet passes
// images of at least 1 x 1.
void PosterRun::writeImages (const juce::String& base, const juce::Image& image)
{
    juce::StringArray failed;
    writeVariants (folder, base, image, "poster", 70.0f, &failed);
    errors.addArray (failed);
    if (! failed.isEmpty())
        failedSets[base] = failed;
}

void PosterRun::writeSet (int place, const juce::String& name, const juce::Image& frame)
{
    const auto still = posing.stillFor ? posing.stillFor (place) : juce::Image();
    // The pointers are walked again for each shot, so the components must outlive the run. Each
    // may be listed only once: a second entry would record it as already hidden, and the restore
    // would end on that.
    std::vector<std::pair<juce::Component*, bool>> hidden;
    for (auto* c : posing.hideForShot)
        if (c != nullptr)
        {
            hidden.emplace_back (c, c->isVisible());
            c->setVisible (false);
        }
    const auto face = seams.photograph();
    auto hole = face.createCopy();
    // The second photograph is taken while the components are still hidden, and hole mode is
    // switched off before they return. Without the hook, the hole set is a copy of the plain face.
    if (posing.holeMode)
    {
        posing.holeMode (true);
        hole = seams.photograph();
        posing.holeMode (false);
    }
    for (auto& [c, was] : hidden)
        c->setVisible (was);

    // Without a frame no files are written under the bare name, and entry then points to the
    // "-still" set, which is written either way.
    if (frame.isValid())
        writeImages (name, composed (face, frame, posing.window));
    writeImages (name + "-still", composed (face, still, posing.window));
    // Starts transparent and gets no black fill, unlike composed, so the see-through parts of the
    // face survive in the file.
    juce::Image holeImage (juce::Image::ARGB, juce::jmax (1, hole.getWidth()), juce::jmax (1, hole.getHeight()), true);
    {
        juce::Graphics g (holeImage);
        g.drawImageAt (hole, 0, 0);
    }
    writeImages (name + "-hole", holeImage);
    taken[name] = frame.isValid();
}

void PosterRun::poseNext (int place)
{
    if (place < posing.placeCount)
    {
        posing.goToPlace (place);
        std::weak_ptr<PosterRun> weak = weak_from_this();
        seams.after (2500, [weak, place] {
            if (auto self = weak.lock())
                self->shoot (place, "poster-" + juce::String (place), [weak, place] {
                    if (auto s = weak.lock())
                        s->poseNext (place + 1);
                });
        });
        return;
    }
    complete();
}

// A set's names, or null when one of its files could not be written.
juce::var PosterRun::setNames (const juce::String& base) const
{
    if (failedSets.count (base) != 0)
        return {};
    return variantsOf (base, "poster");
}

// With `live` false, entry ("poster-1", false) puts "poster-1-still.webp" under "poster"; the
// "still" and "hole" keys are filled the same way in both cases.
juce::var PosterRun::entry (const juce::String& name, bool live) const
{
    auto* e = new juce::DynamicObject();
    const auto shown = setNames (live ? name : name + "-still");
    for (const char* key : { "poster", "poster1x", "posterHalf" })
        e->setProperty (key, shown.isVoid() ? juce::var() : shown[key]);
    e->setProperty ("still", setNames (name + "-still"));
    e->setProperty ("hole", setNames (name + "-hole"));
    return e;
}

void PosterRun::complete()
{
    if (auto* root = objectOf (document))
    {
        const int live = (int) std::count_if (taken.begin(), taken.end(), [] (const auto& t) { return t.second; });
        if (const auto main = taken.find ("poster"); main != taken.end())
        {
            const auto e = entry ("poster", main->second);
            for (const char* key : { "poster", "poster1x", "posterHalf" })
                root->setProperty (key, e[key]);
            root->setProperty ("posterStill", e["still"]);
            root->setProperty ("posterHole", e["hole"]);
            const juce::String liveText = "live: " + posing.liveNote;
            // With a main poster and three places `taken` has four entries: four live frames give
            // the live text, none gives the still text, and two give both. The cut at ": " drops
            // the leading "still" so the text reads well in brackets.
            root->setProperty ("posterWindow", live == 0 ? stillText()
                                               : live == (int) taken.size() ? liveText
                                                  : liveText + "; where a place's frame could not be had, the still ("
                                                        + stillText().fromFirstOccurrenceOf (": ", false, false) + ")");
        }
        juce::Array<juce::var> posters;
        for (int k = 0; k < posing.placeCount; ++k)
        {
            const auto name = "poster-" + juce::String (k);
            const auto t = taken.find (name);
            posters.add (entry (name, t != taken.end() && t->second));
        }
        root->setProperty ("posters", posters);
        // A still the product names but never got (no frame arrived) is not named.
        if (auto* stills = root->getProperty ("stills").getArray())
            stills->removeIf ([this] (const juce::var& name) { return ! folder.getChildFile (name.toString()).existsAsFile(); });
        if (! errors.isEmpty())
            root->setProperty ("errors", errors);
        // Existing CRLF pairs are first reduced to LF, so the second replacement cannot produce a
        // doubled carriage return.
        const auto text = juce::JSON::toString (document, false, 15).replace ("\r\n", "\n").replace ("\n", "\r\n");
        writeText ("places.json", text);
    }
    // Written even after errors or when the document is no object: it marks the end of the run,
    // not its success.
    writeText ("done.txt", "done");
    // The callers hold a shared_ptr during this call, so a callback may drop the owner's
    // reference. The flag is also false when only `earlierErrors` had entries.
    if (finished)
        finished (errors.isEmpty());
    if (ended)
        ended (*this, errors.isEmpty());
}

// Through a temporary file and a rename, so a reader never sees half a file.
void PosterRun::writeText (const juce::String& file, const juce::String& text)
{
    if (const auto why = kestrune::appkit::writeText (folder.getChildFile (file), text); why.isNotEmpty())
        errors.add (file + ": could not be written (" + why + ")");
}
} // namespace veldra::face
