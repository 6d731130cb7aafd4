// quenmar rig check PATH: reads a rig folder, its rig.json or a rig archive and prints the
// manifest exactly as the device library reads it, as JSON; a text that is not a rig gives
// "quenmar: not a rig: <reason>" and exit status 2.
// quenmar rig play RIG IN.wav OUT.wav [--set name=value]...: plays a rig (folder, archive or
// loose capture) at the given knob settings through the amplifier stage alone.
// quenmar rig fit RIG: measures every capture of a rig and prints its fitted clean path.
#include "Command.h"
#include "InputFile.h"
#include "Wav.h"

#include "rigs/CapturedBlock.h"

#include "rigs/DeviceLibrary.h"
#include "rigs/FileAccess.h"
#include "rigs/RigManifest.h"
#include "rigs/ZipArchive.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <deque>
#include <iostream>
#include <limits>
#include <sstream>

namespace
{
using namespace veldra::device;
using nlohmann::json;
using nlohmann::ordered_json;
namespace fs = std::filesystem;

// Unset values are written as null, so a reader can tell a missing lag or polarity from a measured
// 0.
template <typename T>
ordered_json optional (const std::optional<T>& v) { return v ? ordered_json (*v) : ordered_json(); }

ordered_json filterJson (const FilterSpec& f) { return { { "hz", f.hz }, { "dbPerOct", f.dbPerOct }, { "placement", f.placement } }; }
ordered_json gridJson (const AnalysisGrid& g) { return { { "fLo", g.fLo }, { "fHi", g.fHi }, { "points", g.points } }; }
ordered_json trustedJson (const TrustedRange& t)
{
    return { { "loHz", t.loHz }, { "hiHz", t.hiHz }, { "loIndex", t.loIndex }, { "hiIndex", t.hiIndex }, { "spanDb", t.spanDb }, { "levels", t.levels } };
}
// Takes a reference to an array of exactly two, so a range of another length does not compile.
ordered_json pairJson (const double (&p)[2]) { return ordered_json::array ({ p[0], p[1] }); }

// Writes both descriptions a section can hold: the positions, each with its own curve and bands,
// and the section-wide bands, whose frequency and q are given as pairs. Empty lists print as [].
ordered_json sectionJson (const ToneSection& s)
{
    ordered_json positions = ordered_json::array(), bands = ordered_json::array();
    for (auto& p : s.positions)
    {
        ordered_json pb = ordered_json::array();
        for (auto& b : p.bands)
            pb.push_back ({ { "type", b.type }, { "hz", b.hz }, { "q", b.q }, { "gainDb", b.gainDb }, { "pivot", b.pivot } });
        positions.push_back ({ { "value", p.value }, { "label", p.label }, { "norm", p.norm }, { "levelDb", p.levelDb },
                               { "curveDb", p.curveDb }, { "bands", pb }, { "hz", p.hz }, { "q", p.q } });
    }
    for (auto& b : s.bands)
        bands.push_back ({ { "type", b.type }, { "hz", b.hz }, { "q", b.q }, { "rangeDb", pairJson (b.rangeDb) }, { "pivot", b.pivot },
                           { "hzAt", pairJson (b.hzAt) }, { "qAt", pairJson (b.qAt) }, { "hzBy", b.hzBy } });
    return { { "name", s.name }, { "sweep", s.sweep }, { "placement", s.placement }, { "reference", s.reference },
             { "operatingPoint", s.operatingPoint }, { "defaultValue", s.defaultValue }, { "grid", gridJson (s.grid) },
             { "trusted", trustedJson (s.trusted) }, { "positions", positions }, { "bands", bands } };
}

ordered_json blendJson (const BlendSection& b)
{
    ordered_json positions = ordered_json::array();
    for (auto& p : b.positions)
        positions.push_back ({ { "value", p.value }, { "label", p.label }, { "norm", p.norm }, { "dryDb", p.dryDb }, { "wetDb", p.wetDb } });
    return { { "name", b.name }, { "sweep", b.sweep }, { "reference", b.reference }, { "dryEnd", b.dryEnd }, { "law", b.law },
             { "gainsMeasured", b.gainsMeasured }, { "polarity", b.polarity }, { "defaultValue", b.defaultValue },
             { "operatingPoint", b.operatingPoint }, { "grid", gridJson (b.grid) }, { "trusted", trustedJson (b.trusted) },
             { "dryCurveDb", b.dryCurveDb }, { "dryLevelDb", b.dryLevelDb }, { "positions", positions } };
}

// Writes the fields common to all stages first, then those that belong to the stage's kind. check
// calls it once per stage, in chain order.
ordered_json stageJson (const ChainStage& s)
{
    ordered_json j { { "kind", s.kind }, { "kindText", s.kindText }, { "slot", s.slot } };
    j["gear"] = { { "make", s.make }, { "model", s.model }, { "type", s.type }, { "year", s.year }, { "serialNumber", s.serialNumber },
                  { "designedIn", s.designedIn }, { "madeIn", s.madeIn }, { "url", s.gearUrl } };
    j["toneType"] = s.toneType;
    j["voicing"] = s.voicing;
    j["circuit"] = s.circuit;
    j["inputDb"] = s.inputDb;
    j["outputDb"] = s.outputDb;
    j["highPass"] = filterJson (s.highPass);
    j["lowPass"] = filterJson (s.lowPass);
    // A kind not named here keeps only the common fields written above, so a new kind with data of
    // its own needs a case to show it.
    switch (s.kind)
    {
        case ChainStage::capture:
        {
            ordered_json controls = ordered_json::array(), files = ordered_json::array(), sections = ordered_json::array(),
                         blends = ordered_json::array();
            for (auto& c : s.captures.controls)
                controls.push_back ({ { "name", c.name }, { "role", c.role }, { "values", c.values }, { "labels", c.labels }, { "sweep", c.sweep } });
            for (auto& f : s.captures.files)
            {
                // Stays null when the file has no clean match; the key is still written.
                ordered_json match;
                if (f.cleanMatch)
                    match = { { "lagSamples", f.cleanMatch->lagSamples }, { "polarity", f.cleanMatch->polarity }, { "allpassHz", f.cleanMatch->allpassHz } };
                files.push_back ({ { "file", f.file }, { "settings", f.settings }, { "inputDb", f.inputDb }, { "lagSamples", optional (f.lagSamples) },
                                   { "inputLagSamples", optional (f.inputLagSamples) }, { "polarity", optional (f.polarity) },
                                   { "epochs", optional (f.epochs) }, { "esr", optional (f.esr) }, { "cleanMatch", match }, { "outputDb", f.outputDb } });
            }
            for (auto& t : s.sections)
                sections.push_back (sectionJson (t));
            for (auto& b : s.blends)
                blends.push_back (blendJson (b));
            j["captures"] = { { "title", s.captures.title }, { "rigId", s.captures.rigId }, { "slot", s.captures.slot },
                              { "controls", controls }, { "files", files } };
            j["sections"] = sections;
            j["blends"] = blends;
            break;
        }
        case ChainStage::impulse:
            j["irFiles"] = s.irFiles;
            break;
        case ChainStage::equaliser:
            j["eqModel"] = s.eqModel;
            j["eqDefaults"] = s.eqDefaults;
            j["hiddenControls"] = s.hiddenControls;
            j["toneOnly"] = s.toneOnly;
            j["showCurve"] = s.showCurve;
            break;
        default:
            break;
    }
    return j;
}

// The reader only says whether a text is a rig; for the user, find the first rule it breaks.
std::string whyNotARig (const std::string& text)
{
    // The third argument turns exceptions off, so bad text gives a discarded value that can be
    // tested here.
    auto root = json::parse (text, nullptr, false);
    if (root.is_discarded())
    {
        // Parsed a second time with exceptions on, because only the exception carries the position
        // and cause of the error.
        try
        {
            const json strict = json::parse (text);
        }
        catch (const json::exception& e)
        {
            std::string detail = e.what();
            if (auto at = detail.find ("] "); at != std::string::npos)
                detail = detail.substr (at + 2);
            return "rig.json is not valid JSON: " + detail;
        }
        return "rig.json is not valid JSON";
    }
    if (! root.is_object())
        return "rig.json is not a JSON object";
    // contains comes first because operator[] on a non-const object would add a missing key. The
    // same order protects the lookups below.
    if (! root.contains ("format") || root["format"] != "veldrarig")
        return "\"format\" is not \"veldrarig\"";
    // The key may be absent. When present, 1 to 5 pass, while 0, 6, 2.5 and the string "3" are
    // refused.
    if (root.contains ("schema") && ! (root["schema"].is_number_integer() && root["schema"] >= 1 && root["schema"] <= 5))
        return "\"schema\" is not a whole number from 1 to 5";
    if (! root.contains ("chain") || ! root["chain"].is_array())
        return "no \"chain\" array";
    // Reached by elimination: check calls this only after the reader has refused the text, and
    // none of the rules above explains the refusal.
    return "a tone section or blend breaks its structure rules";
}

// Gets the manifest text from a folder, a bare rig.json or an archive. Each way fills bytes and
// leaves it empty when the read fails, so one test at the end covers them all.
std::string readRigText (const std::filesystem::path& path)
{
    std::error_code ec;
    DeviceLibrary::Pack pack;
    std::vector<std::byte> bytes;
    // With an error code the query does not throw; a path that cannot be examined counts as no
    // directory and goes on to the exists test.
    if (fs::is_directory (path, ec))
    {
        if (! fs::is_regular_file (path / "rig.json", ec))
            throw quen::cli::InputError ("not a rig: no rig.json in " + path.string());
        pack.file = path;
        bytes = pack.read ("rig.json", maxManifestBytes);
    }
    else if (! fs::exists (path, ec))
        throw quen::cli::InputError ("no such file or folder: " + path.string());
    else
    {
        // A device, a FIFO or a socket is refused as every input of the tool is, not read.
        quen::cli::checkInputFile (path.string(), std::numeric_limits<std::uint64_t>::max(), "rig");
        // Decided by the exact file name: a manifest under another name is treated as an archive
        // and refused if it does not open as one.
        if (path.filename() == "rig.json")
            bytes = readFileBounded (path, maxManifestBytes).value_or (std::vector<std::byte> {});
        else
        {
            // Opened only to tell a non-archive from an archive without a manifest, which would
            // otherwise give the same message. The pack then does the actual read.
            if (! ZipArchive::open (path))
                throw quen::cli::InputError ("not a rig: " + path.string() + " is neither a rig folder, a rig.json nor a zip archive");
            pack.file = path;
            pack.zipped = true;
            bytes = pack.read ("rig.json", maxManifestBytes);
        }
    }

    if (bytes.empty())
        throw quen::cli::InputError ("not a rig: rig.json is missing, empty, larger than 1 MiB or unreadable");
    // Built with an explicit length, so a zero byte in the file does not end the text early and
    // reaches the parser.
    return { reinterpret_cast<const char*> (bytes.data()), bytes.size() };
}
int check (quen::cli::Args& args)
{
    const fs::path path = args.next ("PATH");
    args.finish();

    const auto text = readRigText (path);
    RigManifest manifest;
    bool isRig = false;
    // The verdict comes back through isRig; the reason is worked out from the text afterwards by
    // whyNotARig.
    readManifest (manifest, text, isRig);
    if (! isRig)
        throw quen::cli::InputError ("not a rig: " + whyNotARig (text));
    // A text can pass as a rig and still have an empty chain, so this is refused separately.
    if (manifest.chain.empty())
        throw quen::cli::InputError ("not a rig: the chain has no stages");

    ordered_json chain = ordered_json::array();
    for (auto& stage : manifest.chain)
        chain.push_back (stageJson (stage));
    ordered_json out { { "rigId", manifest.rigId }, { "name", manifest.name }, { "modeledBy", manifest.modeledBy },
                       { "familyId", manifest.familyId }, { "picture", manifest.picture }, { "url", manifest.url }, { "chain", chain } };
    // By default dump throws on a string that is not valid UTF-8. With replace, the bad bytes
    // print as the replacement character and the rest of the manifest is still shown. The false
    // keeps non-ASCII letters as they are.
    std::cout << out.dump (2, ' ', false, json::error_handler_t::replace) << "\n";
    return 0;
}


// The library entry of one rig folder, rig archive or loose capture, read as the device scan
// reads it.
DeviceLibrary::Pack packAt (const fs::path& path)
{
    std::error_code ec;
    if (! fs::exists (path, ec))
        throw quen::cli::InputError ("no such file or folder: " + path.string());
    // A rig archive or a loose capture is an input no output of the command may replace.
    if (fs::is_regular_file (path, ec))
        quen::cli::checkInputFile (path.string(), std::numeric_limits<std::uint64_t>::max(), "rig or capture");
    // Made absolute so that a bare name, or ".", still has a parent folder to scan and a name to
    // look for.
    const fs::path absolute = fs::absolute (path, ec).lexically_normal();
    // A trailing separator leaves no file name. For example "/r/amp/." normalises to "/r/amp/",
    // whose parent path is "/r/amp"; the scan below then gets the folder "/r" and the name "amp".
    const fs::path named = absolute.has_filename() ? absolute : absolute.parent_path();
    std::vector<DeviceLibrary::Pack> found;
    DeviceLibrary::scanFolder (found, GearKind::Any, named.parent_path(), {}, { named.filename().string() });
    if (found.empty())
        throw quen::cli::InputError ("not a rig or capture: " + path.string());
    // Returned by value, as the list it came from ends with this function.
    return found.front();
}

// Picks the first capture stage that lists files, or throws. The result refers into the pack, so
// the pack must outlive it; do not call this with a temporary.
const ChainStage& captureStage (const DeviceLibrary::Pack& pack)
{
    for (const auto& s : pack.manifest.chain)
        if (s.kind == ChainStage::capture && ! s.captures.files.empty())
            return s;
    throw quen::cli::InputError ("the rig has no capture stage with files");
}

// Jobs and posted calls run on this thread, in order, whenever the player is ticked.
class InlinePool final : public veldra::core::JobPool
{
public:
    // Only queues the job. Nothing runs until drain, so a job never starts in the middle of the
    // code that asked for it.
    void addJob (std::function<void()> job) override { queue.push_back (std::move (job)); }
    void postToMessageThread (std::function<void()> call) override { queue.push_back (std::move (call)); }
    // Runs until the queue is empty, including work added by the calls it runs, so a job and the
    // result it posts are both done in one drain.
    void drain()
    {
        while (! queue.empty())
        {
            // Taken off the queue before it runs, so a call that adds work or drains again does
            // not meet itself at the front.
            auto f = std::move (queue.front());
            queue.pop_front();
            f();
        }
    }

private:
    // Jobs and posted calls share one queue, which keeps them in the order they were made. It has
    // no lock, so it must stay on one thread.
    std::deque<std::function<void()>> queue;
};

void applySetting (veldra::core::CapturedBlock& block, const std::string& setting)
{
    // Splits at the first '=', so "a=b=c" gives the name "a" and the value "b=c". An empty name
    // such as "=5" is refused.
    const auto eq = setting.find ('=');
    if (eq == std::string::npos || eq == 0)
        throw quen::cli::UsageError ("--set takes name=value, not '" + setting + "'");
    const std::string name = setting.substr (0, eq), value = setting.substr (eq + 1);
    char* end = nullptr;
    const double number = std::strtod (value.c_str(), &end);
    // The whole value must be a finite number: "5.5" counts, "5k" stops at the k, and "nan" or
    // "inf" fails isfinite. The empty test is needed because strtod on "" also ends at the
    // terminator.
    const bool numeric = ! value.empty() && end != nullptr && *end == '\0' && std::isfinite (number);
    // A number is tried as a section's value first. If no section takes it, the text itself is
    // tried as a position, so a numeric label such as "7" still works.
    if ((numeric && block.rig.setSection (name, number)) || block.rig.setPosition (name, value))
        return;
    throw quen::cli::UsageError ("the rig has no control or section '" + name + "' taking '" + value + "'");
}

int play (quen::cli::Args& args)
{
    // Options are taken out before the positional words, so --set may stand anywhere among them.
    const auto settings = args.options ("--set");
    const fs::path rigPath = args.next ("RIG");
    const std::string inPath = args.next ("IN.wav"), outPath = args.next ("OUT.wav");
    args.finish();

    const auto pack = packAt (rigPath);
    // Called only for its exception: a rig without captures is refused before the audio is read.
    captureStage (pack);
    quen::cli::Audio audio = quen::cli::readAudio (inPath);
    const int channels = audio.numChannels();
    if (channels < 1 || channels > 2)
        throw quen::cli::InputError ("the amplifier stage plays mono or stereo, not " + std::to_string (channels) + " channels");

    // Used for the preparation, the buffers and the loops, so no process call gets more samples
    // than the stage was prepared for.
    constexpr int block = 512;
    InlinePool pool;
    // Declared after the pool it refers to, and so destroyed before it.
    veldra::core::CapturedBlock amp (pool);
    amp.packs.push_back (pack);
    amp.prepareToPlay (audio.sampleRate, block, channels);
    amp.select (0);
    if (! amp.rig.loaded)
        throw quen::cli::InputError ("the rig could not be set up: " + rigPath.string());
    // Settings go to the rig that select has set up, so they follow the loaded test. A wrong name
    // stops the command before anything is rendered or written.
    for (const auto& s : settings)
        applySetting (amp, s);

    // Let both slots load and warm up on silence before the input starts.
    std::vector<std::vector<float>> buf ((size_t) channels, std::vector<float> (block, 0.0f));
    // These pointers hold as long as no buffer is resized; the code below only overwrites the
    // contents.
    std::vector<float*> ptrs;
    for (auto& c : buf)
        ptrs.push_back (c.data());
    // Settled: every wanted capture is loaded and warm or has failed, and the crossfade has come
    // to rest (it moves at most a quarter per sub-block, so an unchanged position is its
    // target). A side counts as ready only from the block after the one its warm-up ends in, so
    // the position is compared across a block that began with every side warm: a capture with
    // a long warm-up (LSTM, WaveNet) would otherwise end it in the block before the input, with
    // the crossfade still standing where the other side alone had put it.
    const auto failed = [&] (std::uint64_t model) { return amp.rig.failedModels.count (model) != 0; };
    double lastPosition = -1.0;
    bool warmBefore = false;
    // Each call updates lastPosition and warmBefore, so it must run exactly once per block. On the
    // first warm call resting is still false; if the position was 0.3 then and is 0.3 on the next
    // call, the crossfade is at rest.
    const auto settled = [&] {
        const auto& xf = amp.player.crossfadeState();
        const bool resting = warmBefore && xf.position == lastPosition;
        lastPosition = xf.position;
        bool warm = ! amp.rig.loadInFlight;
        // Model 0 marks an empty slot, and a failed model will never arrive, so neither holds the
        // wait up. Otherwise the slot must hold the wanted model and have finished its warm-up
        // count.
        for (int s = 0; s < 2; ++s)
            if (amp.rig.slotModel[s] != 0 && ! failed (amp.rig.slotModel[s])
                && (xf.loadedKey[s] != amp.rig.slotModel[s] || xf.warmCount[s] < xf.warmLength[s]))
                warm = false;
        warmBefore = warm;
        const bool anyPlays = (amp.rig.slotModel[0] != 0 && ! failed (amp.rig.slotModel[0]))
                              || (amp.rig.slotModel[1] != 0 && ! failed (amp.rig.slotModel[1]));
        // The level must also have risen to full, unless neither slot can play. Without that
        // exception a rig whose captures all failed would wait for a level that nothing raises.
        return warm && resting && (xf.level >= 1.0 || ! anyPlays);
    };
    // Cleared on each call because process writes its output into the same buffers, and the last
    // output would otherwise be fed back in.
    const auto silence = [&] (int n) {
        for (auto& c : buf)
            std::fill (c.begin(), c.end(), 0.0f);
        amp.player.process (ptrs.data(), channels, n);
    };
    // The limit bounds the wait: 20000 blocks of 512 are 10,240,000 samples, about 213 seconds of
    // silence at 48 kHz. Draining after the tick lets queued loads finish before the next test.
    for (int i = 0; i < 20000 && ! settled(); ++i)
    {
        silence (block);
        amp.tick();
        pool.drain();
    }
    // The captures arrived one after the other, so their resamplers stand at phases that follow
    // the loading; restarted together, each plays the input as it plays it alone, and the blend
    // is the weighted mix of the two.
    for (int left = amp.player.restartResamplingCaptures(); left > 0; left -= block)
        silence (std::min (left, block));
    // Model numbers count from 1, so model 1 is models[0], and 0 or a number past the end gives
    // "(none)".
    const auto fileOfModel = [&] (std::uint64_t model) {
        return model >= 1 && model <= amp.rig.models.size() ? amp.rig.models[(size_t) model - 1].file : std::string ("(none)");
    };
    // Nothing to play is no rendering: the command fails with the reason before writing.
    if (const auto failure = amp.rig.loadFailure(); ! failure.empty())
        throw quen::cli::InputError ("'" + rigPath.string() + "': no capture could be loaded (" + failure + ")");
    // At this point a failure is only a warning, and it goes to the error stream to keep it apart
    // from the result line on standard output.
    for (auto model : amp.rig.failedModels)
    {
        const auto why = amp.rig.failureOf.find (model);
        std::cerr << "quenmar: capture '" << fileOfModel (model) << "' could not be loaded"
                  << (why != amp.rig.failureOf.end() ? " (" + why->second + ")" : std::string()) << "; the other slot plays in its place\n";
    }

    const int total = audio.numSamples();
    // Works in place, block by block: 1300 samples go through as 512, 512 and 276. Each block
    // returns to the offset it came from, so the output keeps the input's length and latency is
    // reported, not removed.
    for (int at = 0; at < total; at += block)
    {
        const int n = std::min (block, total - at);
        for (int c = 0; c < channels; ++c)
            std::copy_n (audio.channels[(size_t) c].data() + at, n, buf[(size_t) c].data());
        amp.player.process (ptrs.data(), channels, n);
        for (int c = 0; c < channels; ++c)
            std::copy_n (buf[(size_t) c].data(), n, audio.channels[(size_t) c].data() + at);
        // Ticked and drained during play as well, so work the block asks for is done on this
        // thread before the next one.
        amp.tick();
        pool.drain();
    }
    quen::cli::writeAudio (outPath, audio);
    // Each slot names the capture the knobs ask for; what plays is what the crossfade holds.
    const auto fileOf = [&] (int s) {
        const std::uint64_t model = amp.rig.slotModel[s];
        return fileOfModel (model) + (failed (model) ? " (not loaded)" : "");
    };
    const auto& xf = amp.player.crossfadeState();
    std::ostringstream plays;
    for (int s = 0; s < 2; ++s)
    {
        // Position 0 is slot A alone and 1 is slot B alone. At level 1 and position 0.25 the
        // weights are 0.75 and 0.25, and a silent or empty side is left out of the report.
        const double weight = xf.level * (s == 0 ? 1.0 - xf.position : xf.position);
        if (weight <= 0.0 || xf.loadedKey[s] == 0)
            continue;
        plays << (plays.tellp() > 0 ? " + " : "") << fileOfModel (xf.loadedKey[s]);
        // A capture at full weight prints its name alone; a blend prints as "a 0.75 + b 0.25".
        if (weight < 1.0)
            plays << " " << weight;
    }
    std::cout << "played " << total << " samples at " << audio.sampleRate << " Hz through " << pack.displayName() << ": slot A "
              << fileOf (0) << ", slot B " << fileOf (1) << ", mix " << amp.rig.slotMixOut << ", playing "
              << (plays.tellp() > 0 ? plays.str() : std::string ("nothing")) << ", latency " << amp.player.latencySamples() << " samples\n";
    return 0;
}

// Why a capture of the pack cannot be loaded as the player loads it ("" when it can).
std::string loadFailure (const DeviceLibrary::Pack& pack, const std::string& file)
{
    // Prepares the model for real and keeps only whether that worked, together with the reason.
    const auto bytes = pack.read (file);
    if (bytes.empty())
        return "it is missing, empty or cannot be read";
    std::string why;
    if (kestrune::nam::NamStage::prepareModel (bytes.data(), bytes.size(), 48000.0, 512, 0.0f, 1, kestrune::nam::NamStage::Warm::Quick, &why))
        return {};
    // A failure must never return "", since fit takes an empty text to mean the capture loads.
    return why.empty() ? std::string ("it could not be loaded") : why;
}

// Prints one result per distinct capture file and raises load failures only after the whole list,
// so one bad file does not hide the others.
int fit (quen::cli::Args& args)
{
    const fs::path rigPath = args.next ("RIG");
    args.finish();
    const auto pack = packAt (rigPath);
    const ChainStage& stage = captureStage (pack);
    veldra::core::CapturedBlock::FitAsk ask { std::make_shared<const DeviceLibrary::Pack> (pack), stage.captures, stage.inputDb,
                                              kestrune::rigplayer::buildAlignmentSpec (stage.captures) };
    // The matches the manifest already gives, copied so they can be shown beside the new
    // measurements.
    const auto manifest = ask.spec.cleanMatchTable;
    const auto fits = veldra::core::CapturedBlock::fitOne (ask);
    const auto describe = [] (const kestrune::rigplayer::CleanMatch& m) {
        std::ostringstream o;
        o.precision (17);   // every digit, so the figures can be copied into a manifest as they are
        o << "lag " << m.lagSamples << " samples";
        if (m.sampleRate > 0.0)
            o << " at " << m.sampleRate << " Hz";
        o << ", polarity " << (m.invert ? "inverted" : "normal") << ", all-pass ";
        // Frequencies fill from the front and zero or less means unused: {800, 0} prints "800 Hz",
        // and a first entry of 0 prints "none" without looking at the second.
        if (m.allpassHz[0] <= 0.0)
            o << "none";
        else
        {
            o << m.allpassHz[0] << " Hz";
            if (m.allpassHz[1] > 0.0)
                o << ", " << m.allpassHz[1] << " Hz";
        }
        return o.str();
    };
    std::vector<std::string> seen;
    std::string firstFailure;
    int failures = 0;
    for (const auto& f : stage.captures.files)
    {
        // A file may be listed under several settings, but it is reported once. The size of seen
        // is then the number of distinct files, which the final message uses as its total.
        if (f.file.empty() || std::find (seen.begin(), seen.end(), f.file) != seen.end())
            continue;
        seen.push_back (f.file);
        std::cout << f.file << ": ";
        // The load is tried only for files without a fit, to tell a capture that cannot be read
        // from one that loads but gave no match.
        if (const auto it = fits.find (f.file); it != fits.end())
            std::cout << describe (it->second) << "\n";
        else if (const auto why = loadFailure (pack, f.file); ! why.empty())
        {
            std::cout << "cannot be loaded (" << why << ")\n";
            // The old count is compared, so only the first failure is kept for the error while all
            // are counted.
            if (failures++ == 0)
                firstFailure = "'" + f.file + "': " + why;
        }
        else
            std::cout << "no fit (silent or already best at its starting alignment)\n";
        // Independent of the result above, so a file can show both a measured fit and the
        // manifest's own values.
        if (const auto it = manifest.find (f.file); it != manifest.end())
            std::cout << "  manifest gives: " << describe (it->second) << " (used in play)\n";
    }
    if (failures > 0)
        throw quen::cli::InputError ("'" + rigPath.string() + "': " + std::to_string (failures) + " of " + std::to_string (seen.size())
                                     + " captures could not be loaded, the first " + firstFailure);
    return 0;
}

// Takes the action word only; the remaining words stay in args for the chosen function, which
// checks them itself.
int run (quen::cli::Args& args)
{
    const auto action = args.next ("action (check, play or fit)");
    if (action == "check")
        return check (args);
    if (action == "play")
        return play (args);
    if (action == "fit")
        return fit (args);
    throw quen::cli::UsageError ("unknown rig action '" + action + "' (expected: check, play or fit)");
}

const quen::cli::Registration reg { "rig", "rig check PATH | rig play RIG IN.wav OUT.wav [--set name=value]... | rig fit RIG", run };
} // namespace
