/*
 * Turns a model file, its JSON or a filled record into a network with its levels set. A path is
 * read into JSON whose weight arrays are packed as binary floats; populate checks that JSON and
 * fills a dspData; build finds the parser by architecture name, and create_dsp makes the network
 * from the parsed config. Three pieces of state outlive a call: the parser registry, the
 * mutex-guarded list of version checkers and a per-thread count of nested builds. Parsers must be
 * registered before a load needs them, and a parser may itself re-enter get_dsp for a nested
 * model.
 */
#include "nam/GetDsp.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <iostream>
#include <mutex>
#include <regex>
#include <stdexcept>

#include "nam/JsonRead.h"
#include "nam/Container.h"
#include "nam/ConvNet.h"
#include "nam/Linear.h"
#include "nam/Lstm.h"
#include "nam/WaveNet.h"

namespace nam
{
using json = nlohmann::json;

// ----- registry --------------------------------------------------------------------------------
ConfigParserRegistry& ConfigParserRegistry::instance()
{
    // Created on first use, so a ConfigParserHelper in any file can register during static
    // initialisation whatever order the files are initialised in.
    static ConfigParserRegistry registry;
    return registry;
}

// Takes no lock, and neither does parse, so registration has to be over before loads run on other
// threads.
void ConfigParserRegistry::registerParser (const std::string& name, ConfigParserFunction parser)
{
    // A duplicate name is refused, not replaced. Thrown from a namespace-scope helper, the
    // exception escapes static initialisation and ends the program at startup.
    if (mParsers.count (name) != 0)
        throw std::runtime_error ("Config parser already registered for: " + name);
    mParsers.emplace (name, std::move (parser));
}

// The name is matched exactly, case included: "LSTM" finds a parser, "lstm" does not. sampleRate
// is passed on as it is, so a parser sees -1 when the file gave no rate.
std::unique_ptr<ModelConfig> ConfigParserRegistry::parse (const std::string& name, const json& config, double sampleRate) const
{
    const auto it = mParsers.find (name);
    if (it == mParsers.end())
        throw std::runtime_error ("No config parser registered for architecture: " + name);
    return it->second (config, sampleRate);
}

ConfigParserHelper::ConfigParserHelper (const std::string& name, ConfigParserFunction parser)
{
    ConfigParserRegistry::instance().registerParser (name, std::move (parser));
}

namespace
{
// The built-in architectures register here, in the file every load goes through, so a static
// link can never drop an architecture's registration.
const ConfigParserHelper kWaveNet ("WaveNet", wavenet::create_config);
// These names are the strings a file's "architecture" member must hold. They exist once this
// file's statics are initialised; a load run from another file's static initialiser may come too
// early to find them.
const ConfigParserHelper kLinear ("Linear", linear::create_config);
const ConfigParserHelper kLstm ("LSTM", lstm::create_config);
const ConfigParserHelper kConvNet ("ConvNet", convnet::create_config);
const ConfigParserHelper kContainer ("SlimmableContainer", container::create_config);
} // namespace

// ----- version policy --------------------------------------------------------------------------
namespace
{
// The list starts with the core policy, and nothing here removes an entry. The mutex covers both
// the walk in is_version_supported and the append in register_version_support_checker.
struct CheckerList
{
    std::mutex mutex;
    std::vector<std::shared_ptr<const IVersionSupportChecker>> checkers { std::make_shared<CoreVersionSupportChecker>() };
};

CheckerList& checkerList()
{
    static CheckerList list;
    return list;
}

// Reads one component and names the whole version string in its errors, keeping the exception type
// std::stoi threw. An empty component, as the missing patch of "0.5", ends as invalid_argument.
int parseComponent (const std::string& part, const std::string& whole)
{
    int value = 0;
    try
    {
        value = std::stoi (part);
    }
    catch (const std::out_of_range&)
    {
        throw std::out_of_range ("Version string out of range: " + whole);
    }
    catch (const std::invalid_argument&)
    {
        throw std::invalid_argument ("Invalid version string: " + whole);
    }
    // std::stoi accepts a sign, so "0.-5.0" gets this far with -5 and is refused here.
    if (value < 0)
        throw std::invalid_argument ("Negative version component: " + whole);
    return value;
}
} // namespace

// Splits at the first two dots. std::stoi stops at the first character that is not a digit, so
// this function is laxer than the pattern in GetSupportLevel: "0.5.1rc" gives patch 1 here but
// never passes there.
Version ParseVersion (const std::string& s)
{
    const auto firstDot = s.find ('.');
    const auto secondDot = firstDot == std::string::npos ? std::string::npos : s.find ('.', firstDot + 1);
    // The patch ends at a newline, if one follows the second dot. For "0.5.2\nx" the dots are at 1
    // and 3 and the newline at 5, so the patch is the 5 - 3 - 1 = 1 character from 4, "2".
    const auto lineEnd = s.find ('\n', secondDot == std::string::npos ? s.size() : secondDot + 1);
    const std::string major = s.substr (0, firstDot);
    const std::string minor = firstDot == std::string::npos ? std::string() : s.substr (firstDot + 1, secondDot == std::string::npos ? std::string::npos : secondDot - firstDot - 1);
    const std::string patch = secondDot == std::string::npos ? std::string() : s.substr (secondDot + 1, lineEnd == std::string::npos ? std::string::npos : lineEnd - secondDot - 1);
    Version v;
    v.major = parseComponent (major, s);
    v.minor = parseComponent (minor, s);
    v.patch = parseComponent (patch, s);
    return v;
}

VersionSupportLevel CoreVersionSupportChecker::GetSupportLevel (const std::string& version) const
{
    // Static because building a regex costs far more than matching one; its initialisation is
    // thread-safe by the language.
    static const std::regex threeNumbers (R"(^\d+\.\d+\.\d+$)", std::regex::ECMAScript);
    if (! std::regex_match (version, threeNumbers))
        return VersionSupportLevel::Unsupported;
    // Three digit runs pass the pattern even when one is too large for int: ParseVersion's
    // out-of-range error then reaches the loader's caller with the version in its text.
    const Version v = ParseVersion (version);
    const Version hi = ParseVersion ("0.7.0");
    const Version lo = ParseVersion ("0.5.0");
    if (v.major < lo.major)
        return VersionSupportLevel::Unsupported;
    // With equal majors the minor decides, and the patch counts only when the minors are equal
    // too: 0.4.9 is refused, 0.5.0 goes on.
    if (v.major == lo.major && (v.minor < lo.minor || (v.minor == lo.minor && v.patch < lo.patch)))
        return VersionSupportLevel::Unsupported;
    if (v.major > hi.major)
        return VersionSupportLevel::Unsupported;
    // Both bounds have major 0, so the tests above leave only major 0 here and comparing the minor
    // alone is enough: 0.8.0 is refused. If the bounds ever get different majors, this test has to
    // compare the major as well.
    if (v.minor > hi.minor)
        return VersionSupportLevel::Unsupported;
    // 0.7.3 is partial, while 0.6.9 has a lower minor and falls through to full support.
    if (v.major == hi.major && v.minor == hi.minor && v.patch > hi.patch)
        return VersionSupportLevel::PartiallySupported;
    return VersionSupportLevel::FullySupported;
}

VersionSupportLevel is_version_supported (std::string version)
{
    auto& list = checkerList();
    // Held while the checkers run. The mutex is not recursive, so a checker must not call
    // is_version_supported, verify_config_version or register_version_support_checker.
    std::lock_guard<std::mutex> lock (list.mutex);
    // The highest answer wins, which relies on the enum's values rising with support. A registered
    // checker can therefore widen what is accepted but never veto a version another one supports.
    auto best = VersionSupportLevel::Unsupported;
    for (const auto& checker : list.checkers)
        best = std::max (best, checker->GetSupportLevel (version));
    return best;
}

void verify_config_version (std::string version)
{
    switch (is_version_supported (version))
    {
        case VersionSupportLevel::Unsupported:
            throw std::runtime_error ("Model config is an unsupported version " + version + ".");
        case VersionSupportLevel::PartiallySupported:
            std::cerr << "Model config is a partially-supported version " << version << ". Continuing with partial support." << std::endl;
            return;
        case VersionSupportLevel::FullySupported:
            return;
    }
}

void register_version_support_checker (std::shared_ptr<const IVersionSupportChecker> checker)
{
    // Refused at registration because is_version_supported dereferences each entry without a test.
    if (! checker)
        throw std::invalid_argument ("version support checker cannot be null");
    auto& list = checkerList();
    std::lock_guard<std::mutex> lock (list.mutex);
    list.checkers.push_back (std::move (checker));
}

// ----- reading ---------------------------------------------------------------------------------
namespace
{
// JSON nested deeper than this is not a model file; refusing it keeps the recursive copies and
// walks below from exhausting the stack.
constexpr int kMaxJsonDepth = 128;

// Nesting of model loads on this thread (a condition network or container submodel loads
// through get_dsp while its parent is being built).
thread_local int tModelNesting = 0;

// Counts one build on this thread for as long as it lives. The count is per thread, so loads
// running side by side don't use up each other's levels.
struct NestingScope
{
    NestingScope()
    {
        // Tested before the increment: a constructor that throws has no destructor run, so the
        // count stays balanced. With the limit at 8, eight builds can be open at once and the
        // ninth throws.
        if (tModelNesting >= kMaxModelNesting)
            throw std::runtime_error ("Model nesting is deeper than " + std::to_string (kMaxModelNesting) + " levels");
        ++tModelNesting;
    }
    ~NestingScope() { --tModelNesting; }
    NestingScope (const NestingScope&) = delete;
    NestingScope& operator= (const NestingScope&) = delete;
};

json_read::Fields modelFields (const json& j) { return json_read::Fields (j, "Model file: "); }

// Copying a JSON value recurses once per nesting level, so the depth is measured (iteratively)
// before anything is copied.
void checkJsonDepth (const json& root)
{
    // Holds pointers, since copying a node would cause the very recursion being checked for. The
    // root counts as depth 1.
    std::vector<std::pair<const json*, int>> stack { { &root, 1 } };
    while (! stack.empty())
    {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        if (depth > kMaxJsonDepth)
            throw std::runtime_error ("Model file is nested deeper than " + std::to_string (kMaxJsonDepth) + " levels");
        // Only arrays and objects are pushed, so a plain array of a million weights adds no
        // entries. 128 nested arrays pass; the 129th is popped with depth 129 and throws.
        if (node->is_structured())
            for (const auto& child : *node)
                if (child.is_structured())
                    stack.emplace_back (&child, depth + 1);
    }
}
} // namespace

namespace
{
// The binary forms of a "weights" member that read_model_text gives (a JSON text never parses to
// a binary value): the floats themselves, in this machine's byte order, or, for an array holding
// a number beyond the float range, that number's place and value, so the load refuses it in its
// turn with the words the array of numbers would get.
constexpr std::uint64_t kFloatWeights = 1;
constexpr std::uint64_t kWeightBeyondFloat = 2;

// Shared by the binary and the array form of the weights, so both fail with the same words. The
// stream writes 1e39 as "1e+39", where std::to_string would spell out forty digits.
std::runtime_error beyondFloat (std::size_t index, double value)
{
    std::ostringstream text;
    text << "Model file: weight " << index << " (" << value << ") is beyond the range of a float";
    return std::runtime_error (text.str());
}

json weightsBinary (model_text::Tensor& tensor)
{
    if (tensor.firstBeyondFloat != model_text::Tensor::notBeyond)
    {
        // Widened to a fixed 64-bit type so the layout doesn't depend on size_t. The index comes
        // first and the value follows; floatsOf reads them back in that order and by those sizes.
        const std::uint64_t index = tensor.firstBeyondFloat;
        std::vector<std::uint8_t> bytes (sizeof index + sizeof tensor.beyondValue);
        std::memcpy (bytes.data(), &index, sizeof index);
        std::memcpy (bytes.data() + sizeof index, &tensor.beyondValue, sizeof tensor.beyondValue);
        return json::binary (std::move (bytes), kWeightBeyondFloat);
    }
    std::vector<std::uint8_t> bytes (tensor.values.size() * sizeof (float));
    // An empty vector's data() may be null, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (! bytes.empty())
        std::memcpy (bytes.data(), tensor.values.data(), bytes.size());
    tensor.values = {};
    return json::binary (std::move (bytes), kFloatWeights);
}

std::vector<float> floatsOf (const json::binary_t& weights)
{
    // A binary value without a subtype becomes kind 0, which matches neither form and is refused
    // below.
    const std::uint64_t kind = weights.has_subtype() ? weights.subtype() : 0;
    if (kind == kWeightBeyondFloat && weights.size() == sizeof (std::uint64_t) + sizeof (double))
    {
        std::uint64_t index = 0;
        double value = 0.0;
        std::memcpy (&index, weights.data(), sizeof index);
        std::memcpy (&value, weights.data() + sizeof index, sizeof value);
        throw beyondFloat (static_cast<std::size_t> (index), value);
    }
    // The size must be a whole number of floats: 12 bytes give 3 weights, 10 bytes are refused.
    if (kind != kFloatWeights || weights.size() % sizeof (float) != 0)
        throw std::runtime_error ("Model file: member 'weights' must be an array, not binary");
    std::vector<float> out (weights.size() / sizeof (float));
    // Copied rather than read through a float pointer, because the byte buffer holds no float
    // objects.
    if (! out.empty())
        std::memcpy (out.data(), weights.data(), weights.size());
    return out;
}
} // namespace

std::vector<float> GetWeights (const json& j)
{
    if (! j.is_object() || ! j.contains ("weights"))
        throw std::runtime_error ("Corrupted model file is missing weights.");
    const json& w = j.at ("weights");
    // JSON from read_model_text normally holds the binary form; JSON a caller parsed or built
    // otherwise holds an array, read below.
    if (w.is_binary())
        return floatsOf (w.get_binary());
    if (! w.is_array())
        throw std::runtime_error (std::string ("Model file: member 'weights' must be an array, not ") + w.type_name());
    std::vector<float> weights;
    weights.reserve (w.size());
    for (const auto& value : w)
    {
        if (! value.is_number())
            throw std::runtime_error (std::string ("Model file: member 'weights' must hold only numbers, not ") + value.type_name());
        // A weight no float holds would run as an infinity and make every output sample NaN: the
        // file is refused here, whoever loads it.
        const double d = value.get<double>();
        // Must come before the cast, since converting a double outside the float range is
        // undefined. One float is pushed per element, so weights.size() is the index of the
        // current one: 1e39 in third place is reported as weight 2.
        if (! std::isfinite (d) || std::fabs (d) > static_cast<double> (std::numeric_limits<float>::max()))
            throw beyondFloat (weights.size(), d);
        weights.push_back (static_cast<float> (d));
    }
    return weights;
}

// Works in three steps: scan the text for errors and the value bound, read it into JSON with a
// placeholder for each weight array, then swap each placeholder for its floats.
json read_model_text (const char* text, std::size_t size, model_text::Trailing trailing)
{
    const auto scanned = model_text::scan (text, size, trailing);
    // Built up front because both the scan and the read can report the bound, and both use the
    // same message.
    const std::string bound = "Model file: more than " + std::to_string (model_text::maxOtherValues) + " values besides its weights";
    if (scanned.overValueBound)
        throw std::runtime_error (bound);
    if (! scanned.readable)
        throw std::runtime_error (scanned.error.empty() ? std::string ("Model file: not JSON") : scanned.error);
    json model;
    std::vector<model_text::Tensor> tensors;
    switch (model_text::read (text, size, scanned, model, tensors, model_text::Select::modelWeights, trailing))
    {
        case model_text::Outcome::read: break;
        case model_text::Outcome::overValueBound: throw std::runtime_error (bound);
        case model_text::Outcome::failed: throw std::bad_alloc();   // the scanned text reads again: only memory fails
    }
    // Each placeholder becomes its tensor's binary value, one tensor at a time, so the floats are
    // held twice only for the tensor being moved. The walk keeps its own stack: the text's
    // nesting has not been bounded yet.
    std::vector<json*> pending { &model };
    while (! pending.empty())
    {
        json* node = pending.back();
        pending.pop_back();
        if (node->is_binary())
        {
            // A placeholder's subtype is an index into tensors; after the swap, the subtype is the
            // kind floatsOf expects. A placeholder with subtype 2 thus means the third tensor, not
            // kWeightBeyondFloat. Each node is popped before it is swapped, so the new value is
            // never taken for a placeholder.
            const auto index = static_cast<std::size_t> (node->get_binary().subtype());
            *node = weightsBinary (tensors.at (index));
        }
        else if (node->is_structured())
            for (auto& child : *node)
                pending.push_back (&child);
    }
    return model;
}

double get_sample_rate_from_nam_file (const json& j)
{
    const auto f = modelFields (j);
    return f.has ("sample_rate") ? f.as<double> (j.at ("sample_rate"), "sample_rate") : -1.0;
}

namespace
{
// Reads the record from the model; from `owned` (the same model) its members are moved, not
// copied, and its weights are let go as soon as they are floats.
void populate (const json& j, dspData& data, json* owned)
{
    const auto f = modelFields (j);
    if (! j.is_object())
        throw std::runtime_error (std::string ("Model file: expected a JSON object, not ") + j.type_name());
    // Has to precede the copies of "config" and "metadata" further down, which recurse once per
    // level.
    checkJsonDepth (j);
    const std::string version = f.req<std::string> ("version");
    // Checked before the config, weights and architecture are read, so an unsupported file is
    // refused for its version and not for a member its format may lack.
    verify_config_version (version);
    (void) f.at ("config");
    // Kept in a local until the end, so a refused weight leaves the caller's record untouched.
    std::vector<float> weights = GetWeights (j);
    // From here on the record is being written: a throw further down can leave it partly updated.
    data.version = version;
    data.architecture = f.req<std::string> ("architecture");
    data.expected_sample_rate = get_sample_rate_from_nam_file (j);
    // owned and j are the same object, so every read through j has to be done before this point;
    // the moves leave nulls behind.
    if (owned != nullptr)
    {
        owned->erase ("weights");
        data.config = std::move (owned->at ("config"));
        data.metadata = owned->contains ("metadata") ? std::move (owned->at ("metadata")) : json();
    }
    else
    {
        data.config = j.at ("config");
        // Absent metadata becomes a null value, which build takes as "no levels given".
        data.metadata = j.contains ("metadata") ? j.at ("metadata") : json();
    }
    data.weights = std::move (weights);
}

// The network of the record, built with a copy of its weights when it keeps them, else with the
// weights themselves (the record's then left empty).
std::unique_ptr<DSP> build (dspData& data, bool keepWeights, DspLoadOptions options)
{
    // Lives until build returns, so a nested load made while parsing or creating the network
    // counts on top of this one.
    NestingScope nesting;
    // Without the option no guard is made, and a nested load keeps whatever default its parent's
    // guard has set on this thread.
    std::optional<ScopedPrewarmOnResetDefault> prewarmDefault;
    if (options.prewarm_on_reset.has_value())
        prewarmDefault.emplace (*options.prewarm_on_reset);

    // Needed here too: a record passed straight to get_dsp has not been through populate.
    verify_config_version (data.version);
    ModelMetadata metadata;
    metadata.version = data.version;
    metadata.sample_rate = data.expected_sample_rate;
    if (! data.metadata.is_null())
    {
        const json_read::Fields m (data.metadata, "Model file metadata: ");
        if (! data.metadata.is_object())
            throw std::runtime_error (std::string ("Model file: member 'metadata' must be an object, not ") + data.metadata.type_name());
        // A null level counts as absent, so a file with "loudness": null loads and leaves the
        // network without one.
        if (m.hasNonNull ("loudness"))
            metadata.loudness = m.req<double> ("loudness");
        if (m.hasNonNull ("input_level_dbu"))
            metadata.input_level = m.req<double> ("input_level_dbu");
        if (m.hasNonNull ("output_level_dbu"))
            metadata.output_level = m.req<double> ("output_level_dbu");
    }
    auto config = ConfigParserRegistry::instance().parse (data.architecture, data.config, data.expected_sample_rate);
    // An unknown architecture throws in the parse above, with the record's weights still in place.
    // Once they are moved here they are gone even if the build fails, so the record must be
    // refilled before it is used again.
    auto network = create_dsp (std::move (config), keepWeights ? std::vector<float> (data.weights) : std::move (data.weights), metadata);
    if (! keepWeights)
        data.weights.clear();
    // The network took the option as its flag when it was constructed. Putting back the earlier
    // default limits the option to the build: with default true and option false, the network is
    // built with false and returned with true, so later resets prewarm.
    if (prewarmDefault)
        network->SetPrewarmOnReset (prewarmDefault->previous());
    return network;
}
} // namespace

void populate_dsp_data (const json& j, dspData& data) { populate (j, data, nullptr); }

namespace
{
json readModelFile (const std::filesystem::path& path)
{
    if (! std::filesystem::exists (path))
        throw std::runtime_error ("Config file doesn't exist!\n");
    // Binary mode keeps the bytes as they are on disk, with no newline translation on Windows.
    std::ifstream stream (path, std::ios::binary);
    if (! stream)
        throw std::runtime_error ("Cannot open model file " + path.string());
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text ((std::istreambuf_iterator<char> (stream)), std::istreambuf_iterator<char>());
    // One JSON value is read; text after it is not examined.
    return read_model_text (text.data(), text.size(), model_text::Trailing::ignored);
}
} // namespace

// readModelFile returns a temporary, which selects the json&& overload: config and metadata are
// moved and the weights reach the network uncopied.
std::unique_ptr<DSP> get_dsp (const std::filesystem::path& path, DspLoadOptions options) { return get_dsp (readModelFile (path), options); }

std::unique_ptr<DSP> get_dsp (const std::filesystem::path& path, dspData& data, DspLoadOptions options)
{
    return get_dsp (readModelFile (path), data, options);
}

std::unique_ptr<DSP> get_dsp (const json& model, DspLoadOptions options)
{
    dspData data;
    populate_dsp_data (model, data);
    return get_dsp (data, options);
}

// Builds with a copy of the weights, so the caller's record still holds them afterwards.
std::unique_ptr<DSP> get_dsp (const json& model, dspData& data, DspLoadOptions options)
{
    populate_dsp_data (model, data);
    return build (data, true, options);
}

std::unique_ptr<DSP> get_dsp (json&& model, DspLoadOptions options)
{
    // Takes the JSON over at once: the caller's value is left null even when the load throws, and
    // what remains of it is freed when this returns.
    json owned = std::move (model);
    dspData data;
    populate (owned, data, &owned);
    return build (data, false, options);
}

std::unique_ptr<DSP> get_dsp (json&& model, dspData& data, DspLoadOptions options)
{
    json owned = std::move (model);
    populate (owned, data, &owned);
    return build (data, true, options);
}

std::unique_ptr<DSP> get_dsp (dspData& data, DspLoadOptions options)
{
    return build (data, false, options);
}

std::unique_ptr<ModelConfig> parse_model_config_json (const std::string& architecture, const json& config, double sampleRate)
{
    return ConfigParserRegistry::instance().parse (architecture, config, sampleRate);
}

// The config is destroyed once the network is built, so a network must not keep references into
// it.
std::unique_ptr<DSP> create_dsp (std::unique_ptr<ModelConfig> config, std::vector<float> weights, const ModelMetadata& metadata)
{
    if (! config)
        throw std::runtime_error ("create_dsp: no model config");
    auto network = config->create (std::move (weights), metadata.sample_rate);
    if (! network)
        throw std::runtime_error ("create_dsp: the architecture built no network");
    apply_metadata (*network, metadata);
    return network;
}

void apply_metadata (DSP& network, const ModelMetadata& metadata)
{
    // Tests presence, not value: a loudness of 0.0 is still applied, and an absent one leaves the
    // network as it was created.
    if (metadata.loudness)
        network.SetLoudness (*metadata.loudness);
    if (metadata.input_level)
        network.SetInputLevel (*metadata.input_level);
    if (metadata.output_level)
        network.SetOutputLevel (*metadata.output_level);
}
} // namespace nam
