/*
 * Reads a model's JSON, without building it, to estimate how many past samples it reaches back,
 * whether it is recurrent, what extra tail it needs, and a signature of its structure. The reach
 * comes from the keys the scans know. Keys they don't know are walked separately for anything that
 * resembles a model, and such a find, like an unreadable number, raises a doubt flag that widens
 * the result. The flag is set along the way and not cleared, so one doubtful part marks the whole
 * model.
 */
#include "capture/ModelShape.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrune::nam::detail
{
namespace
{
using json = nlohmann::json;
constexpr std::int64_t int32Max = std::numeric_limits<std::int32_t>::max();

std::int64_t clampReach (std::int64_t v) { return std::clamp<std::int64_t> (v, 0, int32Max); }

// A whole number as the scans read it: booleans as 0/1, integers within 32 bits, reals truncated
// toward zero within the 32-bit range. Anything else cannot be read.
bool readWhole (const json& v, std::int64_t& out)
{
    if (v.is_boolean())
    {
        out = v.get<bool>() ? 1 : 0;
        return true;
    }
    // Tested before is_number_integer, which is true for unsigned values too: there 2^64 - 1 would
    // convert to -1 and pass the range test.
    if (v.is_number_unsigned())
    {
        const auto u = v.get<std::uint64_t>();
        if (u > std::uint64_t (int32Max))
            return false;
        out = std::int64_t (u);
        return true;
    }
    if (v.is_number_integer())
    {
        const auto s = v.get<std::int64_t>();
        if (s < std::numeric_limits<std::int32_t>::min() || s > int32Max)
            return false;
        out = s;
        return true;
    }
    if (v.is_number_float())
    {
        const double d = v.get<double>();
        // Written as a negated range so that NaN, which fails both comparisons, is refused as
        // well. Within the range 2.9 reads as 2 and -0.5 as 0.
        if (! (d >= -2147483648.0 && d <= 2147483647.0))
            return false;
        out = std::int64_t (std::trunc (d));
        return true;
    }
    return false;
}

// k - 1 for a kernel of at least 2 taps, else 0.
std::int64_t kernelReach (std::int64_t k) { return k >= 2 ? k - 1 : 0; }

// The pointer leads into v and lasts as long as v is unchanged. A key holding JSON null gives a
// pointer to that null, not nullptr, so callers see the member as present.
const json* member (const json& v, const char* key)
{
    if (! v.is_object())
        return nullptr;
    const auto it = v.find (key);
    return it == v.end() ? nullptr : &*it;
}

const json* arrayMember (const json& v, const char* key)
{
    const json* m = member (v, key);
    return m != nullptr && m->is_array() ? m : nullptr;
}

const json* objectMember (const json& v, const char* key)
{
    const json* m = member (v, key);
    return m != nullptr && m->is_object() ? m : nullptr;
}

bool architectureIs (const json& model, const char* name)
{
    const json* a = member (model, "architecture");
    return a != nullptr && a->is_string() && a->get_ref<const std::string&>() == name;
}

using ReadTest = bool (*) (const std::string&);

// Reports a value under an unknown key if it may describe a network: an object that resembles a
// model, a "config" object even when empty, or the elements of an array that resemble one. It
// looks no deeper, so a model wrapped in a plain object under an unknown key is not reported.
void visitMember (const std::string& key, const json& value, ReadTest isRead, UnreadCallback callback, void* context)
{
    if (isRead (key))
        return;
    if (looksLikeModel (value))
        callback (value, context);
    else if (key == "config" && value.is_object())
        callback (value, context);
    else if (value.is_array())
        for (const auto& e : value)
            if (looksLikeModel (e))
                callback (e, context);
}

// The context scanPred receives through the callback's void pointer. It lives on the stack of one
// containsArchitecture call and carries that call's depth.
struct PredicateSearch
{
    ArchitecturePredicate predicate;
    int depth;
    bool found;
};

// Signature feeding.
struct Fnv
{
    // The 32-bit FNV-1a start value; the multiplication in byte() wraps modulo 2^32 by design of
    // the hash.
    std::uint32_t h = 2166136261u;
    void byte (std::uint8_t b) { h = (h ^ b) * 16777619u; }
    void text (const std::string& s)
    {
        for (char c : s)
            byte (std::uint8_t (c));
    }
    // Ends each piece with a byte that does not occur in UTF-8, so "ab" then "c" hashes
    // differently from "a" then "bc".
    void mark() { byte (0xFF); }

    // Feeds structure rather than tuning: a real number counts as "f" whatever its value, so
    // configs that differ only in reals get the same signature, while integers, strings and
    // booleans go in as text. This makes 1 and 1.0 differ. The JSON library keeps object keys
    // sorted, so their order in the file has no effect.
    void value (const json& v)
    {
        if (v.is_number_float())
        {
            text ("f");
            mark();
        }
        else if (v.is_array())
        {
            text ("[");
            mark();
            for (const auto& e : v)
                value (e);
            text ("]");
            mark();
        }
        else if (v.is_object())
        {
            text ("{");
            mark();
            for (auto it = v.begin(); it != v.end(); ++it)
            {
                if (it.key() == "weights" || it.key() == "metadata")
                    continue;
                text (it.key());
                mark();
                value (it.value());
            }
            text ("}");
            mark();
        }
        else
        {
            // The replace handler keeps dump from throwing on a string that is not valid UTF-8.
            text (v.dump (-1, ' ', false, json::error_handler_t::replace));
            mark();
        }
    }
};
} // namespace

bool isLstmArchitecture (const json& model) { return architectureIs (model, "LSTM"); }
bool isLinearArchitecture (const json& model) { return architectureIs (model, "Linear"); }

// These three lists name the keys the reach scans handle themselves, so walkUnreadKeys passes over
// them. A key added to a scan belongs here too, or a model under it would also be reported as
// unread; a key listed but not scanned would go unnoticed.
bool isReadConfigKey (const std::string& key)
{
    return key == "layers" || key == "dilations" || key == "head" || key == "receptive_field" || key == "condition_dsp"
        || key == "submodels";
}

bool isReadLayerKey (const std::string& key)
{
    return key == "dilations" || key == "kernel_sizes" || key == "kernel_size" || key == "head";
}

bool isReadSubmodelKey (const std::string& key) { return key == "model"; }

// A loose test on purpose of the search: one typical member is enough, and no architecture name is
// needed. For receptive_field even the type is left open.
bool looksLikeModel (const json& v)
{
    return v.is_object()
        && (objectMember (v, "config") != nullptr || objectMember (v, "model") != nullptr || arrayMember (v, "layers") != nullptr
            || arrayMember (v, "dilations") != nullptr || arrayMember (v, "submodels") != nullptr
            || objectMember (v, "condition_dsp") != nullptr || member (v, "receptive_field") != nullptr);
}

// Adds dilation times (taps - 1) over the layers, plus the reach of the layer heads and the
// config's head, then 1 for the current sample. Dilations 1, 2, 4 with kernel_size 3 give 7 * 2 =
// 14, so 15. The result is 0 without a layers array or when nothing reaches back, which the caller
// takes as no description.
std::int64_t layersReach (const json& config, bool& doubt)
{
    const json* layers = arrayMember (config, "layers");
    if (layers == nullptr)
        return 0;
    std::int64_t total = 0;
    // Clamping after each addition keeps the 64-bit sum from overflowing, since one product of two
    // 32-bit values stays below 2^62.
    const auto add = [&total] (std::int64_t v) { total = clampReach (total + v); };
    for (const auto& layer : *layers)
    {
        if (const json* head = objectMember (layer, "head"))
            if (const json* k = member (*head, "kernel_size"))
            {
                std::int64_t kv = 0;
                if (readWhole (*k, kv))
                    add (kernelReach (kv));
                else
                    doubt = true;
            }

        const json* dilations = arrayMember (layer, "dilations");
        if (dilations == nullptr)
            continue;
        if (const json* kernels = arrayMember (layer, "kernel_sizes"))
        {
            // Dilations and kernels are paired by index, and the surplus of the longer list is
            // ignored. A pair with an unreadable half adds nothing but raises doubt.
            const std::size_t n = std::min (dilations->size(), kernels->size());
            for (std::size_t i = 0; i < n; ++i)
            {
                std::int64_t d = 0, k = 0;
                if (! readWhole ((*dilations)[i], d) || ! readWhole ((*kernels)[i], k))
                {
                    doubt = true;
                    continue;
                }
                add (std::max<std::int64_t> (d, 0) * kernelReach (k));
            }
        }
        else if (const json* kernel = member (layer, "kernel_size"))
        {
            std::int64_t k = 0;
            if (! readWhole (*kernel, k))
            {
                doubt = true;
                continue;
            }
            for (const auto& dv : *dilations)
            {
                std::int64_t d = 0;
                if (readWhole (dv, d))
                    add (std::max<std::int64_t> (d, 0) * kernelReach (k));
                else
                    doubt = true;
            }
        }
    }
    if (const json* head = objectMember (config, "head"))
        if (const json* kernels = arrayMember (*head, "kernel_sizes"))
            for (const auto& kv : *kernels)
            {
                std::int64_t k = 0;
                if (readWhole (kv, k))
                    add (kernelReach (k));
                else
                    doubt = true;
            }
    // Capped one below the maximum first, so that adding 1 stays within 32 bits.
    return total > 0 ? std::min<std::int64_t> (total, int32Max - 1) + 1 : 0;
}

// Counts each dilation once, as for kernels of 2 taps: 1, 2, 4, 8 give 15 + 1 = 16. Negative
// entries count as 0. At the clamp the added 1 exceeds 32 bits by one, which scanReceptiveField
// clamps again.
std::int64_t dilationsReach (const json& config, bool& doubt)
{
    const json* dilations = arrayMember (config, "dilations");
    if (dilations == nullptr)
        return 0;
    std::int64_t sum = 0;
    for (const auto& dv : *dilations)
    {
        std::int64_t d = 0;
        if (readWhole (dv, d))
            sum = clampReach (sum + std::max<std::int64_t> (d, 0));
        else
            doubt = true;
    }
    return sum > 0 ? sum + 1 : 0;
}

// A stated field of 8192 gives 8191, and 1 or less gives 0, the same as no statement.
std::int64_t declaredReach (const json& config, bool& doubt)
{
    const json* r = member (config, "receptive_field");
    if (r == nullptr)
        return 0;
    std::int64_t v = 0;
    if (! readWhole (*r, v))
    {
        doubt = true;
        return 0;
    }
    return kernelReach (v);
}

// Visits the config, its layers and its submodel entries, each against its own list of known keys.
// It does not descend further by itself; going deeper is left to the callback.
void walkUnreadKeys (const json& config, UnreadCallback callback, void* context)
{
    if (! config.is_object())
        return;
    for (auto it = config.begin(); it != config.end(); ++it)
        visitMember (it.key(), it.value(), isReadConfigKey, callback, context);
    if (const json* layers = arrayMember (config, "layers"))
        for (const auto& layer : *layers)
            if (layer.is_object())
                for (auto it = layer.begin(); it != layer.end(); ++it)
                    visitMember (it.key(), it.value(), isReadLayerKey, callback, context);
    if (const json* submodels = arrayMember (config, "submodels"))
        for (const auto& entry : *submodels)
            if (entry.is_object())
                for (auto it = entry.begin(); it != entry.end(); ++it)
                    visitMember (it.key(), it.value(), isReadSubmodelKey, callback, context);
}

namespace unplaced
{
// For the reach, a possible model under an unknown key is enough to raise doubt; its contents are
// not measured.
void scanAny (const json&, void* context) { *static_cast<bool*> (context) = true; }

void scanPred (const json& value, void* context)
{
    auto& search = *static_cast<PredicateSearch*> (context);
    if (search.found || search.depth >= nestedSearchDepth)
        return;
    // Depth grows here and nowhere else, so the limit bounds the search through unknown keys. A
    // model found this way is searched as if it were a config, and its own "config" object is then
    // reported as an unknown key, which uses up one more level.
    search.found = search.predicate (value) || containsArchitecture (value, search.predicate, search.depth + 1);
}
} // namespace unplaced

// Submodels count by their largest reach, while a condition_dsp adds to the layers it feeds. With
// layers at 15, a condition at 8 and the largest submodel at 40, the result is max(15 + 8, 40) =
// 40.
std::int64_t scanReceptiveField (const json& config, bool& doubt)
{
    std::int64_t sub = 0;
    if (const json* submodels = arrayMember (config, "submodels"))
        for (const auto& entry : *submodels)
            if (const json* model = objectMember (entry, "model"))
                if (const json* subConfig = member (*model, "config"))
                    sub = std::max (sub, scanReceptiveField (*subConfig, doubt));

    bool local = false;
    const std::int64_t a = layersReach (config, local);
    const std::int64_t b = dilationsReach (config, local);
    // The plain dilations and the stated field are alternatives, so the larger stands; it is used
    // only when the layers give nothing.
    const std::int64_t c = std::max (b, declaredReach (config, local));
    if ((a > 0 && c > 0) || local)
        doubt = true;   // two descriptions of the same model, or a value that could not be read
    walkUnreadKeys (config, unplaced::scanAny, &doubt);

    std::int64_t d = 0;
    if (arrayMember (config, "layers") != nullptr)
        if (const json* condition = objectMember (config, "condition_dsp"))
            if (const json* conditionConfig = member (*condition, "config"))
                d = scanReceptiveField (*conditionConfig, doubt);

    return std::max (clampReach (d + (a > 0 ? a : c)), sub);
}

// The config's owner is not tested, so callers check the model itself first. Known places are
// searched before unknown keys, and depth is passed on unchanged through them.
bool containsArchitecture (const json& config, ArchitecturePredicate predicate, int depth)
{
    if (arrayMember (config, "layers") != nullptr)
        if (const json* condition = objectMember (config, "condition_dsp"))
        {
            if (predicate (*condition))
                return true;
            if (const json* conditionConfig = member (*condition, "config"))
                if (containsArchitecture (*conditionConfig, predicate, depth))
                    return true;
        }
    if (const json* submodels = arrayMember (config, "submodels"))
        for (const auto& entry : *submodels)
            if (const json* model = objectMember (entry, "model"))
            {
                if (predicate (*model))
                    return true;
                if (const json* modelConfig = member (*model, "config"))
                    if (containsArchitecture (*modelConfig, predicate, depth))
                        return true;
            }
    PredicateSearch search { predicate, depth, false };
    walkUnreadKeys (config, unplaced::scanPred, &search);
    return search.found;
}

std::int32_t scanExtraTail (const json& model)
{
    if (isLinearArchitecture (model))
        return linearTail;
    const json* config = member (model, "config");
    if (config == nullptr)
        return 0;
    if (containsArchitecture (*config, isLinearArchitecture, 0))
        return linearTail;
    bool doubt = false;
    // Run for the doubt flag alone; the reach is dropped here.
    scanReceptiveField (*config, doubt);
    return doubt ? linearTail : 0;
}

std::uint32_t hashJson (const json& model)
{
    Fnv fnv;
    // The fixed order makes the signature independent of the file's layout. A missing member is
    // skipped along with its name.
    for (const char* key : { "architecture", "config", "sample_rate" })
        if (const json* v = member (model, key))
        {
            fnv.text (json (key).dump());
            fnv.mark();
            fnv.value (*v);
        }
    // Zero is replaced by 1, so a caller can't get 0 as a signature.
    return fnv.h == 0 ? 1u : fnv.h;
}

ModelShape scanModelShape (const json& model)
{
    ModelShape shape;
    const json* config = member (model, "config");
    if (config != nullptr)
    {
        bool doubt = false;
        std::int64_t field = scanReceptiveField (*config, doubt);
        if (doubt)
            field += doubtPenalty;
        // The penalty is added before the clamp, so the narrowing to 32 bits loses nothing.
        shape.receptiveField = std::int32_t (clampReach (field));
    }
    shape.extraTail = scanExtraTail (model);
    // The outer model needs its own test, because containsArchitecture looks inside the config
    // only. An LSTM used as a condition or submodel makes the whole model recurrent.
    shape.recurrent = isLstmArchitecture (model) || (config != nullptr && containsArchitecture (*config, isLstmArchitecture, 0));
    shape.signature = hashJson (model);
    return shape;
}
} // namespace kestrune::nam::detail
