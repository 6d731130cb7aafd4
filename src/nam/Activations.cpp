/*
 * Turns an activation name or JSON description into an object that rewrites a block of floats in
 * place. A description passes through from_json to get_activation, which hands out a shared
 * instance from the process-wide table or builds a new one for types with parameters. The table
 * starts with pointers to file-level instances; the fast-tanh and lookup-table switches replace
 * entries and keep the old pointer in a saved slot for the matching disable call. A switch
 * therefore affects later lookups, while pointers already handed out keep their instance.
 */
#include "nam/Activations.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "nam/JsonRead.h"
#include "nam/Kernels.h"

namespace nam::activations
{
// Records the last fast-tanh call; get_activation goes by the table entry, not by this flag.
bool Activation::using_fast_tanh = false;

namespace
{
template <typename T>
std::shared_ptr<Activation> make_singleton_ptr (T& instance)
{
    // The empty deleter matters: the instances have static storage, so the last pointer to go must
    // not delete them.
    return std::shared_ptr<Activation> (&instance, [] (Activation*) {});
}

ActivationTanh sTanh;
ActivationHardTanh sHardtanh;
ActivationFastTanh sFasttanh;
ActivationReLU sReLU;
ActivationLeakyReLU sLeakyReLU (0.01f);
ActivationSigmoid sSigmoid;
ActivationSwish sSiLU;
ActivationHardSwish sHardswish;
ActivationLeakyHardTanh sLeakyHardtanh (-1.0f, 1.0f, 0.01f, 0.01f);
ActivationPReLU sPReLU (std::vector<float> { 0.01f });
ActivationSoftsign sSoftsign;

// Empty until a switch stores the entry it replaces. tanh_bak serves both the fast-tanh switch and
// the Tanh lookup table.
std::shared_ptr<Activation> tanh_bak, sigmoid_bak, silu_bak;

struct NamedType
{
    const char* name;
    ActivationType type;
};

// Two spellings, LeakyHardtanh and LeakyHardTanh, give the same type. Only the first is also a key
// of table().
constexpr NamedType kTypeNames[] = {
    { "Tanh", ActivationType::Tanh },         { "Hardtanh", ActivationType::Hardtanh },
    { "Fasttanh", ActivationType::Fasttanh }, { "ReLU", ActivationType::ReLU },
    { "LeakyReLU", ActivationType::LeakyReLU }, { "PReLU", ActivationType::PReLU },
    { "Sigmoid", ActivationType::Sigmoid },   { "SiLU", ActivationType::SiLU },
    { "Hardswish", ActivationType::Hardswish }, { "LeakyHardtanh", ActivationType::LeakyHardtanh },
    { "LeakyHardTanh", ActivationType::LeakyHardtanh }, { "Softsign", ActivationType::Softsign },
};

ActivationType typeFromName (const std::string& name)
{
    for (const auto& entry : kTypeNames)
        if (name == entry.name)
            return entry.type;
    throw std::runtime_error ("Unknown activation type: " + name);
}

// Must return exact keys of table(). Null marks the types that get_activation handles itself
// because they carry parameters: LeakyReLU, PReLU and LeakyHardtanh.
const char* tableName (ActivationType type)
{
    switch (type)
    {
        case ActivationType::Tanh: return "Tanh";
        case ActivationType::Hardtanh: return "Hardtanh";
        case ActivationType::Fasttanh: return "Fasttanh";
        case ActivationType::ReLU: return "ReLU";
        case ActivationType::Sigmoid: return "Sigmoid";
        case ActivationType::SiLU: return "SiLU";
        case ActivationType::Hardswish: return "Hardswish";
        case ActivationType::Softsign: return "Softsign";
        default: return nullptr;
    }
}

// Returns the address of the slot, so enable_lut can fill it and disable_lut can read it back.
// Null means the name has no lookup-table support.
std::shared_ptr<Activation>* savedSlot (const std::string& name)
{
    if (name == "Tanh")
        return &tanh_bak;
    if (name == "Sigmoid")
        return &sigmoid_bak;
    if (name == "SiLU")
        return &silu_bak;
    return nullptr;
}
} // namespace

std::unordered_map<std::string, std::shared_ptr<Activation>>& Activation::table()
{
    // Built on the first call, which makes it usable whatever the order in which other translation
    // units initialise their statics.
    static std::unordered_map<std::string, std::shared_ptr<Activation>> map {
        { "Tanh", make_singleton_ptr (sTanh) },           { "Hardtanh", make_singleton_ptr (sHardtanh) },
        { "Fasttanh", make_singleton_ptr (sFasttanh) },   { "ReLU", make_singleton_ptr (sReLU) },
        { "LeakyReLU", make_singleton_ptr (sLeakyReLU) }, { "Sigmoid", make_singleton_ptr (sSigmoid) },
        { "SiLU", make_singleton_ptr (sSiLU) },           { "Hardswish", make_singleton_ptr (sHardswish) },
        { "LeakyHardtanh", make_singleton_ptr (sLeakyHardtanh) }, { "PReLU", make_singleton_ptr (sPReLU) },
        { "Softsign", make_singleton_ptr (sSoftsign) },
    };
    return map;
}

float tanh_accurate (float x)
{
    kernels::tanh_inplace (&x, 1);
    return x;
}

// For a large negative x the exponential overflows to infinity and the quotient becomes 0, the
// right limit; x = 0 gives 1 / 2.
float sigmoid (float x) { return 1.0f / (std::exp (-x) + 1.0f); }
float swish (float x) { return x * sigmoid (x); }

// Ratio of polynomials in |x| and x², multiplied by x so that the sign follows the input. The
// denominator is at least 2.44506645, so it cannot reach zero. For large |x| the ratio tends to
// 0.821226656 / 0.814642727, about 1.008, so the result is not strictly bounded by 1.
float fast_tanh (float x)
{
    const float a = std::fabs (x);
    const float x2 = x * x;
    return ((a * 0.821226656f + 0.893229842f) * x2 + (a * 2.45550752f + 2.45550752f)) * x
           / (std::fabs (x * 0.814642727f * a + x) * (x2 + 2.44506645f) + 2.44506645f);
}

// ----- config ----------------------------------------------------------------------------------
ActivationConfig ActivationConfig::simple (ActivationType type)
{
    // The optional parameters stay empty, which get_activation reads as "use the defaults".
    ActivationConfig config;
    config.type = type;
    return config;
}

ActivationConfig ActivationConfig::from_json (const nlohmann::json& j)
{
    if (j.is_string())
        return simple (typeFromName (j.get<std::string>()));
    if (! j.is_object())
        throw std::runtime_error ("Invalid activation config: expected string or object");
    const json_read::Fields f (j, "Activation config: ");
    // "type" is required in the object form. Parameters that the chosen type does not use are
    // ignored rather than rejected.
    ActivationConfig config = simple (typeFromName (f.req<std::string> ("type")));
    switch (config.type)
    {
        case ActivationType::LeakyReLU:
            // The default is stored here, so a LeakyReLU object always gets its own instance
            // later, while the bare string "LeakyReLU" leaves the slope empty and shares the
            // table's instance.
            config.negative_slope = f.opt<float> ("negative_slope", 0.01f);
            break;
        case ActivationType::LeakyHardtanh:
            config.min_val = f.opt<float> ("min_val", -1.0f);
            config.max_val = f.opt<float> ("max_val", 1.0f);
            config.min_slope = f.opt<float> ("min_slope", 0.01f);
            config.max_slope = f.opt<float> ("max_slope", 0.01f);
            break;
        case ActivationType::PReLU:
            // A single slope wins: when both members are present the list is not read. With
            // neither, get_activation falls back to one slope of 0.01.
            if (f.has ("negative_slope"))
                config.negative_slope = f.req<float> ("negative_slope");
            else if (f.has ("negative_slopes"))
            {
                const auto& slopes = f.at ("negative_slopes");
                if (! slopes.is_array())
                    throw std::runtime_error ("Activation config: member 'negative_slopes' must be an array");
                // ActivationPReLU takes an index modulo the number of slopes, so an empty list
                // would divide by zero.
                if (slopes.empty())
                    throw std::runtime_error ("Activation config: member 'negative_slopes' must not be empty");
                std::vector<float> values;
                for (const auto& s : slopes)
                    values.push_back (f.as<float> (s, "negative_slopes"));
                config.negative_slopes = std::move (values);
            }
            break;
        default:
            break;
    }
    return config;
}

// ----- table and switches ----------------------------------------------------------------------
std::shared_ptr<Activation> Activation::get_activation (const std::string& name)
{
    // Uses find because operator[] would insert an empty entry for an unknown name. Callers must
    // be ready for null.
    const auto it = table().find (name);
    return it == table().end() ? nullptr : it->second;
}

std::shared_ptr<Activation> Activation::get_activation (const ActivationConfig& config)
{
    switch (config.type)
    {
        case ActivationType::LeakyReLU:
            if (config.negative_slope)
                return std::make_shared<ActivationLeakyReLU> (*config.negative_slope);
            return get_activation ("LeakyReLU");
        case ActivationType::PReLU:
            if (config.negative_slopes)
                return std::make_shared<ActivationPReLU> (*config.negative_slopes);
            // One slope is enough for any number of channels, since every index modulo 1 is 0.
            return std::make_shared<ActivationPReLU> (std::vector<float> { config.negative_slope.value_or (0.01f) });
        case ActivationType::LeakyHardtanh:
            return std::make_shared<ActivationLeakyHardTanh> (config.min_val.value_or (-1.0f), config.max_val.value_or (1.0f),
                                                              config.min_slope.value_or (0.01f), config.max_slope.value_or (0.01f));
        default:
            // These types come from the table, so a Tanh request returns the fast or lookup-table
            // version while one is installed.
            if (const char* name = tableName (config.type))
                return get_activation (name);
            return nullptr;
    }
}

void Activation::enable_fast_tanh()
{
    using_fast_tanh = true;
    auto& map = table();
    // The pointer comparison makes a repeated call harmless: without it the second call would save
    // the fast instance over the original in tanh_bak.
    if (map["Tanh"] != map["Fasttanh"])
    {
        tanh_bak = map["Tanh"];
        map["Tanh"] = map["Fasttanh"];
    }
}

void Activation::disable_fast_tanh()
{
    using_fast_tanh = false;
    auto& map = table();
    // Restores only while the fast instance is in place, so a Tanh lookup table installed
    // afterwards is left alone, as is a table that was never switched.
    if (map["Tanh"] == map["Fasttanh"] && tanh_bak)
        map["Tanh"] = tanh_bak;
}

void Activation::enable_lut (const std::string& name, float min_x, float max_x, std::uint64_t size)
{
    // All arguments are checked before the table or the slot changes, so a throw leaves both as
    // they were.
    auto* saved = savedSlot (name);
    if (saved == nullptr)
        throw std::runtime_error ("Tried to enable LUT for a function other than Tanh, Sigmoid, or SiLU");
    // The constructor divides the range by size - 1: one entry would divide by zero, and zero
    // entries would wrap the unsigned subtraction.
    if (size < 2)
        throw std::runtime_error ("Activation lookup table needs at least 2 entries");
    if (! (std::isfinite (min_x) && std::isfinite (max_x) && max_x > min_x))
        throw std::runtime_error ("Activation lookup table needs a finite range with max_x > min_x");
    // The cast picks the float overload of std::tanh. Entries are sampled from these scalar
    // functions, not from the block kernels.
    float (*function) (float) = name == "Tanh" ? static_cast<float (*) (float)> (std::tanh) : name == "Sigmoid" ? sigmoid : swish;
    auto& map = table();
    *saved = map[name];
    map[name] = std::make_shared<FastLUTActivation> (min_x, max_x, size, function);
}

void Activation::disable_lut (const std::string& name)
{
    auto* saved = savedSlot (name);
    if (saved == nullptr)
        throw std::runtime_error ("Tried to disable LUT for a function other than Tanh, Sigmoid, or SiLU");
    if (*saved)   // never enabled: keep the current entry rather than installing an empty one
        table()[name] = *saved;
}

// ----- element loops ---------------------------------------------------------------------------
void ActivationTanh::apply (float* data, long size) { kernels::tanh_inplace (data, size); }

// The argument order decides what NaN does: std::max (-1.0f, NaN) returns its first argument, so
// NaN comes out as -1.
void ActivationHardTanh::apply (float* data, long size)
{
    for (long i = 0; i < size; ++i)
        data[i] = std::min (1.0f, std::max (-1.0f, data[i]));
}

void ActivationFastTanh::apply (float* data, long size) { kernels::fast_tanh_inplace (data, size); }

// NaN fails the comparison and becomes 0.
void ActivationReLU::apply (float* data, long size)
{
    for (long i = 0; i < size; ++i)
        data[i] = data[i] > 0.0f ? data[i] : 0.0f;
}

void ActivationLeakyReLU::apply (float* data, long size)
{
    // A local copy cannot be changed by writes through data, so the compiler need not reload the
    // slope for each element.
    const float slope = negative_slope;
    for (long i = 0; i < size; ++i)
        data[i] = data[i] > 0.0f ? data[i] : slope * data[i];
}

// A flat run carries no row count, so the slope follows the element index: with 2 slopes, element
// 5 uses slope 1. This matches the rows when data starts at row 0 and the slope count divides the
// channel count. negative_slopes must not be empty.
void ActivationPReLU::apply (float* data, long size)
{
    const long n = static_cast<long> (negative_slopes.size());
    for (long i = 0; i < size; ++i)
        data[i] = data[i] > 0.0f ? data[i] : negative_slopes[static_cast<size_t> (i % n)] * data[i];
}

// Restarts the slope index in each column, so a row keeps its slope whatever the slope count: 4
// rows with 2 slopes use 0, 1, 0, 1 in every frame. Columns must be contiguous, rows floats apart.
void ActivationPReLU::applyColumns (float* data, long rows, long cols)
{
    const long n = static_cast<long> (negative_slopes.size());
    for (long t = 0; t < cols; ++t)
        for (long c = 0; c < rows; ++c)
        {
            float& v = data[t * rows + c];
            v = v > 0.0f ? v : negative_slopes[static_cast<size_t> (c % n)] * v;
        }
}

void ActivationSigmoid::apply (float* data, long size) { kernels::sigmoid_inplace (data, size); }

void ActivationSwish::apply (float* data, long size) { kernels::silu_inplace (data, size); }

void ActivationHardSwish::apply (float* data, long size)
{
    for (long i = 0; i < size; ++i)
    {
        const float x = data[i];
        const float t = x + 3.0f;
        // Computes x * clamp (x + 3, 0, 6) / 6. x = -4 gives 0, x = 1 gives 4 / 6, about 0.667,
        // and x = 5 is capped at 6 / 6 and returns 5.
        const float c = t < 0.0f ? 0.0f : std::min (6.0f, t);
        data[i] = c * x * 0.166666672f;
    }
}

void ActivationLeakyHardTanh::apply (float* data, long size)
{
    for (long i = 0; i < size; ++i)
    {
        const float x = data[i];
        // Each outer line starts from its bound, so the curve has no jump there. With the
        // defaults, 3 gives (3 - 1) * 0.01 + 1 = 1.02 and -2 gives -1.01.
        data[i] = x < min_val ? (x - min_val) * min_slope + min_val : x > max_val ? (x - max_val) * max_slope + max_val : x;
    }
}

void ActivationSoftsign::apply (float* data, long size)
{
    for (long i = 0; i < size; ++i)
        data[i] = data[i] / (std::fabs (data[i]) + 1.0f);
}

// inv_step is computed from the member step, so step must stay declared before it in the class.
// Dividing by tableSize - 1 puts an entry on both ends: -5 to 5 with 11 entries gives a step of 1.
FastLUTActivation::FastLUTActivation (float minX, float maxX, std::uint64_t tableSize, float (*function) (float))
    : min_x (minX), max_x (maxX), step ((maxX - minX) / static_cast<float> (tableSize - 1)), inv_step (1.0f / step), size (tableSize)
{
    table.resize (static_cast<size_t> (size));
    // Multiplying by i instead of adding step repeatedly keeps rounding errors from building up
    // along the table.
    for (std::uint64_t i = 0; i < size; ++i)
        table[static_cast<size_t> (i)] = function (static_cast<float> (i) * step + min_x);
}

// Linear interpolation between neighbours, with inputs outside the range held at its ends. For -5
// to 5 with 11 entries, x = 2.25 gives p = 7.25, so the result lies a quarter of the way from
// entry 7 to entry 8.
float FastLUTActivation::lookup (float x) const
{
    const float clamped = x < min_x ? min_x : std::min (max_x, x);
    const float p = (clamped - min_x) * inv_step;
    if (! (p >= 0.0f))   // NaN input: the first entry rather than an undefined cast
        return table[0];
    const auto k = static_cast<std::uint64_t> (p);
    // At max_x, p reaches the last index, which has no right-hand neighbour; the last entry is
    // returned instead of reading past the table.
    if (k < size - 1)
        return table[k] + (table[k + 1] - table[k]) * (p - static_cast<float> (k));
    return table[static_cast<size_t> (size - 1)];
}

void FastLUTActivation::apply (float* data, long n)
{
    for (long i = 0; i < n; ++i)
        data[i] = lookup (data[i]);
}
} // namespace nam::activations
