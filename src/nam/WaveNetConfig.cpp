// Reading the "WaveNet" config of a model file into validated layer-array parameters.
#include <sstream>
#include <stdexcept>

#include "nam/GetDsp.h"
#include "nam/JsonRead.h"
#include "nam/SlimmableWavenet.h"
#include "nam/WaveNet.h"

namespace nam::wavenet
{
using json = nlohmann::json;
using activations::ActivationConfig;
using activations::ActivationType;

namespace
{
// The result starts with ": " because it is passed to fail() in parseLayerArray, which puts "Layer
// array <index>" in front. With what = "activation", count = 3 and n = 4, the full message reads
// "Layer array 0: activation array size (3) must match dilations size (4)".
std::string sizeMismatch (const char* what, size_t count, size_t n)
{
    return std::string (": ") + what + " array size (" + std::to_string (count) + ") must match dilations size (" + std::to_string (n) + ")";
}

// Streams the value instead of using std::to_string, so a rate prints as "48000" and not
// "48000.000000". The default stream precision is six significant digits, so two rates that differ
// only beyond that look the same in the message.
std::string formatDouble (double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

void requirePositive (int value, const char* name)
{
    if (value < 1)
        throw std::invalid_argument (std::string ("LayerArrayParams: ") + name + " must be >= 1 (got " + std::to_string (value) + ")");
}
} // namespace

// The vectors are moved into the members first and checked afterwards, so the body must read the
// members: the underscore parameters have been moved from by then. Parsed configs and directly
// built networks both pass through these checks.
LayerArrayParams::LayerArrayParams (int input_size_, int condition_size_, int head_size_, int head_kernel_size_, int channels_,
                                    int bottleneck_, std::vector<int> kernel_sizes_, std::vector<int> dilations_,
                                    std::vector<ActivationConfig> activation_configs_, std::vector<GatingMode> gating_modes_,
                                    bool head_bias_, int groups_input_, int groups_input_mixin_, Layer1x1Params layer1x1_,
                                    Head1x1Params head1x1_, std::vector<ActivationConfig> secondary_activation_configs_,
                                    FiLMParams conv_pre_film_, FiLMParams conv_post_film_, FiLMParams input_mixin_pre_film_,
                                    FiLMParams input_mixin_post_film_, FiLMParams activation_pre_film_, FiLMParams activation_post_film_,
                                    FiLMParams layer1x1_post_film_, FiLMParams head1x1_post_film_)
    : input_size (input_size_), condition_size (condition_size_), head_size (head_size_), head_kernel_size (head_kernel_size_),
      channels (channels_), bottleneck (bottleneck_), kernel_sizes (std::move (kernel_sizes_)), dilations (std::move (dilations_)),
      activation_configs (std::move (activation_configs_)), gating_modes (std::move (gating_modes_)), head_bias (head_bias_),
      groups_input (groups_input_), groups_input_mixin (groups_input_mixin_), layer1x1 (layer1x1_), head1x1 (head1x1_),
      secondary_activation_configs (std::move (secondary_activation_configs_)), conv_pre_film (conv_pre_film_),
      conv_post_film (conv_post_film_), input_mixin_pre_film (input_mixin_pre_film_), input_mixin_post_film (input_mixin_post_film_),
      activation_pre_film (activation_pre_film_), activation_post_film (activation_post_film_), layer1x1_post_film (layer1x1_post_film_),
      head1x1_post_film (head1x1_post_film_)
{
    if (head_kernel_size < 1)
        throw std::invalid_argument ("LayerArrayParams: head_kernel_size must be >= 1");
    // Together with the size checks below, this guarantees at least one layer: every per-layer
    // list must be as long as dilations, and kernel_sizes is one of them.
    if (kernel_sizes.empty())
        throw std::invalid_argument ("LayerArrayParams: kernel_sizes must not be empty");
    // The parenthesis is left open here and closed inside check. Four dilations with three gating
    // modes give "LayerArrayParams: dilations size (4) must match gating_modes size (3)".
    const std::string prefix = "LayerArrayParams: dilations size (" + std::to_string (dilations.size());
    auto check = [&] (size_t other, const char* name) {
        if (dilations.size() != other)
            throw std::invalid_argument (prefix + ") must match " + name + " size (" + std::to_string (other) + ")");
    };
    check (kernel_sizes.size(), "kernel_sizes");
    check (activation_configs.size(), "activation_configs");
    check (gating_modes.size(), "gating_modes");
    // An entry is needed even for a layer without gating, so callers must fill those places with
    // some activation.
    check (secondary_activation_configs.size(), "secondary_activation_configs");
    // Sizes a model file could make zero or negative; every later allocation relies on them.
    requirePositive (input_size, "input_size");
    requirePositive (condition_size, "condition_size");
    requirePositive (head_size, "head_size");
    requirePositive (channels, "channels");
    requirePositive (bottleneck, "bottleneck");
    requirePositive (groups_input, "groups_input");
    requirePositive (groups_input_mixin, "groups_input_mixin");
    // The groups of both 1×1s are checked even when the 1×1 is inactive, unlike the FiLM groups
    // below, so an unused 1×1 still needs groups >= 1.
    requirePositive (layer1x1.groups, "layer1x1.groups");
    requirePositive (head1x1.groups, "head1x1.groups");
    // Head1x1Params defaults to out_channels = 0, which is valid as long as the head 1×1 is off.
    // Without this condition a default-constructed one would be rejected.
    if (head1x1.active)
        requirePositive (head1x1.out_channels, "head1x1.out_channels");
    // A FiLM that is switched off may carry any groups value. A new FiLM member has to be added to
    // this list to be checked.
    for (const FiLMParams* film : { &conv_pre_film, &conv_post_film, &input_mixin_pre_film, &input_mixin_post_film, &activation_pre_film,
                                    &activation_post_film, &layer1x1_post_film, &head1x1_post_film })
        if (film->active)
            requirePositive (film->groups, "FiLM groups");
    for (int k : kernel_sizes)
        requirePositive (k, "kernel_sizes entries");
    for (int d : dilations)
        requirePositive (d, "dilations entries");
}

// The match is exact and case-sensitive: "Gated" or an empty string throws. The numeric values of
// the enum are not accepted as text either.
GatingMode parseGatingMode (const std::string& s)
{
    if (s == "none")
        return GatingMode::NONE;
    if (s == "gated")
        return GatingMode::GATED;
    if (s == "blended")
        return GatingMode::BLENDED;
    throw std::runtime_error ("Invalid gating_mode: " + s);
}

FiLMParams parseFilmParams (const json& o, const char* key)
{
    // A missing key or a literal false means no FiLM. json (false) makes this a comparison of JSON
    // values, so null and 0 do not count as false; they reach the object check below and throw.
    if (! o.is_object() || ! o.contains (key) || o.at (key) == json (false))
        return {};
    const json& f = o.at (key);
    if (! f.is_object())
        throw std::runtime_error (std::string ("FiLM '") + key + "' must be false or an object");
    const json_read::Fields fields (f, std::string ("FiLM '") + key + "': ");
    FiLMParams p;
    // The defaults for a present object differ from those of FiLMParams itself: an empty object {}
    // gives an active FiLM with shift and one group, while a missing key gives an inactive one
    // without shift.
    p.active = fields.opt<bool> ("active", true);
    p.shift = fields.opt<bool> ("shift", true);
    p.groups = fields.opt<int> ("groups", 1);
    return p;
}

namespace
{
// Expands one entry of "layers" into per-layer lists. Settings given once are repeated for each
// dilation, and settings given as arrays must have one entry per dilation. The index serves only
// to name the entry in error messages.
LayerArrayParams parseLayerArray (const json& o, size_t index)
{
    const std::string where = "Layer array " + std::to_string (index);
    // Returns the exception rather than throwing it, so each call site has a visible throw and
    // control plainly ends there.
    auto fail = [&] (const std::string& suffix) { return std::runtime_error (where + suffix); };
    if (! o.is_object())
        throw fail (": must be a JSON object");
    const json_read::Fields f (o, where + ": ");

    const int groups_input = f.opt<int> ("groups_input", 1);
    const int groups_input_mixin = f.opt<int> ("groups_input_mixin", 1);
    const int channels = f.req<int> ("channels");
    // Without a bottleneck the layers work at full width, so channels has to be read first.
    const int bottleneck = f.opt<int> ("bottleneck", channels);
    Layer1x1Params layer1x1 { true, 1 };
    // Without this object the 1×1 stays active with one group. Once the object is present, both of
    // its members are required.
    if (f.has ("layer1x1"))
    {
        const json_read::Fields l (f.at ("layer1x1"), where + ": layer1x1: ");
        layer1x1.active = l.req<bool> ("active");
        layer1x1.groups = l.req<int> ("groups");
    }
    const int input_size = f.req<int> ("input_size");
    const int condition_size = f.req<int> ("condition_size");

    int head_size = 0, head_kernel_size = 1;
    bool head_bias = false;
    // A null head is treated like a missing one and selects the flat keys. In that form
    // head_kernel_size keeps its value of 1, and head_bias is required.
    if (! f.hasNonNull ("head"))
    {
        if (! f.has ("head_size"))
            throw fail (": expected 'head' object with out_channels, kernel_size, and bias, or legacy 'head_size' and 'head_bias'");
        head_size = f.req<int> ("head_size");
        head_bias = f.req<bool> ("head_bias");
    }
    else
    {
        if (! f.at ("head").is_object())
            throw fail (": 'head' must be a JSON object");
        const json_read::Fields h (f.at ("head"), where + ": head: ");
        head_size = h.req<int> ("out_channels");
        head_kernel_size = h.req<int> ("kernel_size");
        head_bias = h.req<bool> ("bias");
        // The LayerArrayParams constructor checks this too, but its message cannot say which layer
        // array is at fault.
        if (head_kernel_size < 1)
            throw fail (": head.kernel_size must be >= 1");
    }

    // The layer count is needed well before the dilations are read. A missing or non-array value
    // counts as 0 here instead of failing; the read further down deals with it. An empty array
    // also gives 0 and ends in the constructor's check for empty kernel_sizes.
    const size_t n = f.has ("dilations") && f.at ("dilations").is_array() ? f.at ("dilations").size() : 0;

    std::vector<int> kernel_sizes;
    const bool hasK = f.has ("kernel_size"), hasKs = f.has ("kernel_sizes");
    // Giving both keys is an error even if their values agree, so neither has to take precedence.
    if (hasK && hasKs)
        throw fail (": only one of kernel_size (int) or kernel_sizes (array) may be provided");
    if (! hasK && ! hasKs)
        throw fail (": either kernel_size (int) or kernel_sizes (array) must be provided");
    // One size serves every layer: kernel_size 3 with dilations [1, 2, 4] becomes {3, 3, 3}.
    if (hasK)
        kernel_sizes.assign (n, f.req<int> ("kernel_size"));
    else
    {
        const json& ks = f.at ("kernel_sizes");
        if (! ks.is_array())
            throw fail (": kernel_sizes must be an array");
        for (const auto& k : ks)
            kernel_sizes.push_back (f.as<int> (k, "kernel_sizes"));
        if (kernel_sizes.size() != n)
            throw fail (": kernel_sizes array size (" + std::to_string (kernel_sizes.size()) + ") must match dilations size (" + std::to_string (n) + ")");
    }

    std::vector<ActivationConfig> activation_configs;
    const json& act = f.at ("activation");
    // An array gives one activation per layer. Anything else is parsed once and copied n times, so
    // an activation object is never mistaken for a list.
    if (act.is_array())
    {
        for (const auto& a : act)
            activation_configs.push_back (ActivationConfig::from_json (a));
        if (activation_configs.size() != n)
            throw fail (sizeMismatch ("activation", activation_configs.size(), n));
    }
    else
        activation_configs.assign (n, ActivationConfig::from_json (act));

    // Fills the secondary slot of layers without gating, keeping that list as long as dilations,
    // which the LayerArrayParams constructor demands.
    const ActivationConfig placeholder = ActivationConfig::simple (ActivationType::Tanh);
    const ActivationConfig sigmoid = ActivationConfig::simple (ActivationType::Sigmoid);
    std::vector<GatingMode> gating_modes;
    std::vector<ActivationConfig> secondary;
    const bool hasSecondary = f.has ("secondary_activation");
    // Without gating_mode the boolean "gated" decides for the whole array, and absent means not
    // gated. The secondary activation is then always the sigmoid; a secondary_activation key is
    // not read on this path.
    if (! f.has ("gating_mode"))
    {
        const bool gated = f.has ("gated") && f.req<bool> ("gated");
        gating_modes.assign (n, gated ? GatingMode::GATED : GatingMode::NONE);
        secondary.assign (n, gated ? sigmoid : placeholder);
    }
    else if (f.at ("gating_mode").is_array())
    {
        const json& modes = f.at ("gating_mode");
        const json* secondaryJson = hasSecondary ? &f.at ("secondary_activation") : nullptr;
        for (const auto& m : modes)
        {
            const GatingMode mode = parseGatingMode (f.as<std::string> (m, "gating_mode"));
            // Pushed before the secondary activation is chosen, so gating_modes.size() - 1 below
            // is the index of the current layer.
            gating_modes.push_back (mode);
            if (mode == GatingMode::NONE)
                secondary.push_back (placeholder);
            else if (secondaryJson == nullptr)
                secondary.push_back (sigmoid);
            else if (secondaryJson->is_array())
            {
                // Guards the index below, since operator[] on a const JSON array does not check
                // its bounds. Entries are matched by layer position, not by counting gated layers:
                // with modes ["none", "gated"], layer 1 reads entry 1 and entry 0 is skipped but
                // must exist.
                if (secondaryJson->size() < gating_modes.size())
                    throw fail (": secondary_activation array size must be at least " + std::to_string (gating_modes.size()));
                secondary.push_back (ActivationConfig::from_json ((*secondaryJson)[gating_modes.size() - 1]));
            }
            else
                secondary.push_back (ActivationConfig::from_json (*secondaryJson));
        }
        if (gating_modes.size() != n)
            throw fail (sizeMismatch ("gating_mode", gating_modes.size(), n));
        // The loop looks at the array only for gated layers, so a wrong length can get through it.
        // Modes ["gated", "none"] with a single secondary entry pass the loop and fail here with 1
        // against 2. Surplus entries are caught the same way.
        if (secondaryJson != nullptr && secondaryJson->is_array() && secondaryJson->size() != n)
            throw fail (sizeMismatch ("secondary_activation", secondaryJson->size(), n));
    }
    else
    {
        const GatingMode mode = parseGatingMode (f.req<std::string> ("gating_mode"));
        gating_modes.assign (n, mode);
        // With mode "none" a secondary_activation is ignored without being parsed.
        if (mode == GatingMode::NONE)
            secondary.assign (n, placeholder);
        else
            secondary.assign (n, hasSecondary ? ActivationConfig::from_json (f.at ("secondary_activation")) : sigmoid);
    }

    // Inactive unless configured. out_channels starts at channels, but that value does not act as
    // a default inside a present object, where all three members are required.
    Head1x1Params head1x1 { false, channels, 1 };
    if (f.has ("head1x1"))
    {
        const json_read::Fields h (f.at ("head1x1"), where + ": head1x1: ");
        head1x1.active = h.req<bool> ("active");
        head1x1.out_channels = h.req<int> ("out_channels");
        head1x1.groups = h.req<int> ("groups");
    }

    const FiLMParams conv_pre = parseFilmParams (o, "conv_pre_film");
    const FiLMParams conv_post = parseFilmParams (o, "conv_post_film");
    const FiLMParams mixin_pre = parseFilmParams (o, "input_mixin_pre_film");
    const FiLMParams mixin_post = parseFilmParams (o, "input_mixin_post_film");
    const FiLMParams act_pre = parseFilmParams (o, "activation_pre_film");
    const FiLMParams act_post = parseFilmParams (o, "activation_post_film");
    const FiLMParams l1x1_post = parseFilmParams (o, "layer1x1_post_film");
    const FiLMParams h1x1_post = parseFilmParams (o, "head1x1_post_film");
    // This FiLM modulates the output of the layer 1×1, so there is nothing for it to act on when
    // that 1×1 is off.
    if (l1x1_post.active && ! layer1x1.active)
        throw fail (": layer1x1_post_film cannot be active when layer1x1.active is false");

    std::vector<int> dilations;
    const json& d = f.at ("dilations");
    if (! d.is_array())
        throw fail (": member 'dilations' must be an array");
    for (const auto& v : d)
        dilations.push_back (f.as<int> (v, "dilations"));

    // The arguments are positional, and the eight FiLMs share one type, so swapping two of them
    // would still compile. The constructor reports bad sizes as std::invalid_argument, which is
    // not a std::runtime_error; a caller that catches only the latter misses them.
    return LayerArrayParams (input_size, condition_size, head_size, head_kernel_size, channels, bottleneck, std::move (kernel_sizes),
                             std::move (dilations), std::move (activation_configs), std::move (gating_modes), head_bias, groups_input,
                             groups_input_mixin, layer1x1, head1x1, std::move (secondary), conv_pre, conv_post, mixin_pre, mixin_post,
                             act_pre, act_post, l1x1_post, h1x1_post);
}
} // namespace

WaveNetConfig parse_config_json (const json& c, double expected_sample_rate)
{
    WaveNetConfig config;
    const json_read::Fields f (c, "WaveNet config: ");
    if (! c.is_object())
        throw std::runtime_error ("WaveNet config: expected a JSON object");

    if (f.hasNonNull ("condition_dsp"))
    {
        // The condition network is a complete model description of its own, loaded through the
        // general loader. The config owns it until create() hands it on.
        config.condition_dsp = get_dsp (c.at ("condition_dsp"));
        const double rate = config.condition_dsp->GetExpectedSampleRate();
        // The comparison is exact, with no tolerance for nearly equal rates. Written as a negated
        // equality, it is also true when either rate is NaN.
        if (! (rate == expected_sample_rate))
            throw std::runtime_error ("Condition DSP expected sample rate (" + formatDouble (rate) + ") doesn't match WaveNet expected sample rate ("
                                      + formatDouble (expected_sample_rate) + ")!\n");
    }

    const json& layers = f.at ("layers");
    if (! layers.is_array())
        throw std::runtime_error ("WaveNet config: member 'layers' must be an array");
    for (size_t i = 0; i < layers.size(); ++i)
        config.layer_array_params.push_back (parseLayerArray (layers[i], i));

    // A missing or null head leaves with_head false and head_params empty; with_head true always
    // comes with filled head_params once parsing succeeds.
    config.with_head = f.hasNonNull ("head");
    config.head_scale = f.req<float> ("head_scale");
    config.in_channels = f.opt<int> ("in_channels", 1);

    // Has to come before the head is parsed, because back() on an empty vector is undefined.
    if (config.layer_array_params.empty())
        throw std::runtime_error ("WaveNet config requires at least one layer array");

    if (config.with_head)
    {
        const json_read::Fields h (c.at ("head"), "WaveNet config: head: ");
        if (! c.at ("head").is_object())
            throw std::runtime_error ("WaveNet config: head must be a JSON object");
        const int last = config.layer_array_params.back().head_size;
        // The head's input width always comes from the last layer array. in_channels is optional
        // and only cross-checked: with a last head_size of 8, leaving it out or giving 8 works,
        // and 4 throws.
        if (h.hasNonNull ("in_channels"))
        {
            const int in = h.req<int> ("in_channels");
            if (in != last)
                throw std::runtime_error ("WaveNet config: head.in_channels (" + std::to_string (in) + ") must equal last layer's head_size ("
                                          + std::to_string (last) + ")");
        }
        HeadParams hp;
        hp.in_channels = last;
        hp.channels = h.req<int> ("channels");
        hp.out_channels = h.req<int> ("out_channels");
        const json& ks = h.at ("kernel_sizes");
        if (! ks.is_array())
            throw std::runtime_error ("WaveNet config: head: member 'kernel_sizes' must be an array");
        for (const auto& k : ks)
            hp.kernel_sizes.push_back (h.as<int> (k, "kernel_sizes"));
        hp.activation_config = ActivationConfig::from_json (h.at ("activation"));
        if (hp.kernel_sizes.empty())
            throw std::runtime_error ("WaveNet config: head.kernel_sizes must be non-empty");
        config.head_params = std::move (hp);
    }
    return config;
}

// Looks through the layers for a slimmable method before parsing anything else. The first
// non-empty method decides for the whole model, and later layers are not looked at.
std::unique_ptr<ModelConfig> create_config (const json& c, double expected_sample_rate)
{
    if (c.is_object() && c.contains ("layers") && c.at ("layers").is_array())
    {
        for (const auto& element : c.at ("layers"))
        {
            // Malformed elements are passed over here without an error, so that parseLayerArray
            // can report them with their index.
            if (! element.is_object() || ! element.contains ("slimmable") || ! element.at ("slimmable").is_object())
                continue;
            const json_read::Fields s (element.at ("slimmable"), "WaveNet config: slimmable: ");
            const std::string method = s.opt<std::string> ("method", "");
            // A slimmable object without a method, or with an empty one, does not make the model
            // slimmable.
            if (method.empty())
                continue;
            if (method == "slice_channels_uniform")
                return slimmable_wavenet::create_config (c, expected_sample_rate);
            // An unknown method is an error rather than a fallback to the ordinary network.
            throw std::runtime_error ("SlimmableWavenet: unsupported slimmable method '" + method + "'");
        }
    }
    auto config = std::make_unique<WaveNetConfig>();
    *config = parse_config_json (c, expected_sample_rate);
    return config;
}

// Good for one call only: the head parameters and the condition network are moved into the new
// WaveNet, which leaves condition_dsp null in this config. The layer parameters are passed by
// const reference and stay.
std::unique_ptr<DSP> WaveNetConfig::create (std::vector<float> weights, double sampleRate)
{
    return std::make_unique<WaveNet> (in_channels, layer_array_params, head_scale, with_head, std::move (head_params), std::move (weights),
                                      std::move (condition_dsp), sampleRate);
}
} // namespace nam::wavenet
