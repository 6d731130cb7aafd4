// The two reads of a model's JSON text: a scan that holds nothing, then a build of the model
// with its "weights" arrays of numbers read straight into float tensors.
#include "nam/ModelText.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace nam::model_text
{
namespace
{
using json = nlohmann::json;

// Doubles at or beyond this magnitude round to an infinite float (FLT_MAX plus half an ulp).
constexpr double floatOverflow = 0x1.ffffffp+127;

const char* start (const char* text) { return text == nullptr ? "" : text; }

// The first read: syntax, the value count and the length of every "weights" array that holds
// only numbers. An array stands directly under a "weights" key when that key is the last event.
class Scanner
{
public:
    explicit Scanner (Scan& result) : out (result) {}

    bool null() { return element (false); }
    bool boolean (bool) { return element (false); }
    bool number_integer (json::number_integer_t) { return element (true); }
    bool number_unsigned (json::number_unsigned_t) { return element (true); }
    bool number_float (json::number_float_t, const json::string_t&) { return element (true); }
    bool string (json::string_t&) { return element (false); }
    bool binary (json::binary_t&) { return element (false); }

    bool start_object (std::size_t)
    {
        if (! element (false))
            return false;
        frames.push_back ({ false, false, true, 0, 0 });
        return true;
    }
    bool key (json::string_t& name)
    {
        keyIsWeights = name == "weights";
        return true;
    }
    bool end_object()
    {
        frames.pop_back();
        return true;
    }

    bool start_array (std::size_t)
    {
        const bool weights = keyIsWeights;
        if (! element (false))
            return false;
        frames.push_back ({ true, weights, true, 0, out.tensors.size() });
        if (weights)
            out.tensors.push_back (Scan::notTensor);
        return true;
    }
    bool end_array()
    {
        const Frame done = frames.back();
        frames.pop_back();
        if (! done.weights)
            return true;
        if (done.numbersOnly)
        {
            out.tensors[done.ordinal] = done.numbers;
            return true;
        }
        values += done.numbers;   // a mixed array stays JSON: its numbers are parsed values too
        return withinBound();
    }

    bool parse_error (std::size_t, const std::string&, const nlohmann::detail::exception& e)
    {
        out.error = e.what();
        return false;
    }

private:
    struct Frame
    {
        bool isArray, weights, numbersOnly;
        std::size_t numbers, ordinal;
    };

    // Every value event: a number of a weights array is a weight, anything else a parsed value.
    bool element (bool isNumber)
    {
        keyIsWeights = false;
        if (! frames.empty() && frames.back().weights)
        {
            if (isNumber)
            {
                ++frames.back().numbers;
                return true;
            }
            frames.back().numbersOnly = false;
        }
        ++values;
        return withinBound();
    }

    bool withinBound()
    {
        if (values <= maxOtherValues)
            return true;
        out.overValueBound = true;
        return false;
    }

    Scan& out;
    std::vector<Frame> frames;
    std::size_t values = 0;
    bool keyIsWeights = false;
};

// Where a value stands, for the runtime's choice of the arrays it loads as weights.
enum class Role
{
    model,       // a model object: its "weights" member is its weights
    config,      // a model's "config"
    submodels,   // a container config's "submodels" array
    entry,       // one of its elements
    other
};

Role roleOf (Role parent, const std::string& key)
{
    switch (parent)
    {
        case Role::model: return key == "config" ? Role::config : Role::other;
        case Role::config: return key == "submodels" ? Role::submodels : key == "condition_dsp" ? Role::model : Role::other;
        case Role::entry: return key == "model" ? Role::model : Role::other;
        case Role::submodels:
        case Role::other: break;
    }
    return Role::other;
}

// The second read: the model as the JSON library's own reader builds it (a repeated key keeps
// its last value), except that each selected array the scan found to be a tensor is read into
// floats and stands as a placeholder.
class Builder
{
public:
    Builder (const Scan& s, Select choice, json& root, std::vector<Tensor>& side)
        : scanned (s), select (choice), model (root), tensors (side)
    {
    }

    bool null() { return put (nullptr); }
    bool boolean (bool v) { return put (v); }
    bool number_integer (json::number_integer_t v) { return collecting ? weight (double (v)) : put (v); }
    bool number_unsigned (json::number_unsigned_t v) { return collecting ? weight (double (v)) : put (v); }
    bool number_float (json::number_float_t v, const json::string_t&) { return collecting ? weight (v) : put (v); }
    bool string (json::string_t& v) { return put (std::move (v)); }
    bool binary (json::binary_t&) { return false; }

    bool start_object (std::size_t) { return open (json::object()); }
    bool key (json::string_t& name)
    {
        member = &(*stack.back())[name];
        keyIsWeights = name == "weights";
        tensorHere = keyIsWeights && (select == Select::everyWeightsArray || roles.back() == Role::model);
        childRole = roleOf (roles.back(), name);
        return true;
    }
    bool end_object()
    {
        stack.pop_back();
        roles.pop_back();
        return true;
    }

    bool start_array (std::size_t)
    {
        if (keyIsWeights)
        {
            const std::size_t ordinal = nextOrdinal++;
            if (ordinal >= scanned.tensors.size())
                return false;
            if (tensorHere && scanned.tensors[ordinal] != Scan::notTensor)
            {
                keyIsWeights = false;
                collecting = true;
                tensors.emplace_back();
                tensors.back().values.reserve (scanned.tensors[ordinal]);
                return true;
            }
        }
        return open (json::array());
    }
    bool end_array()
    {
        if (! collecting)
        {
            stack.pop_back();
            roles.pop_back();
            return true;
        }
        collecting = false;
        return put (json::binary ({}, static_cast<std::uint64_t> (tensors.size() - 1)));
    }

    bool parse_error (std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    bool overValueBound = false;

private:
    bool weight (double d)
    {
        Tensor& t = tensors.back();
        const bool fits = std::fabs (d) < floatOverflow;
        t.overflows |= ! fits;
        if (t.firstBeyondFloat == Tensor::notBeyond && ! (std::fabs (d) <= static_cast<double> (std::numeric_limits<float>::max())))
        {
            t.firstBeyondFloat = t.values.size();
            t.beyondValue = d;
        }
        t.values.push_back (fits ? static_cast<float> (d) : 0.0f);
        return true;
    }

    template <typename Value>
    bool put (Value&& v, json** where = nullptr)
    {
        if (collecting)
            return false;   // the scan saw only numbers here
        if (++values > maxOtherValues)
        {
            overValueBound = true;
            return false;
        }
        keyIsWeights = tensorHere = false;
        json* at = nullptr;
        Role role = Role::other;
        if (stack.empty())
        {
            at = &(model = json (std::forward<Value> (v)));
            role = Role::model;
        }
        else if (stack.back()->is_array())
        {
            stack.back()->push_back (json (std::forward<Value> (v)));
            at = &stack.back()->back();
            role = roles.back() == Role::submodels ? Role::entry : Role::other;
        }
        else
        {
            at = &(*member = json (std::forward<Value> (v)));
            role = childRole;
        }
        if (where != nullptr)
        {
            *where = at;
            openedRole = role;
        }
        return true;
    }

    bool open (json container)
    {
        json* at = nullptr;
        if (! put (std::move (container), &at))
            return false;
        stack.push_back (at);
        roles.push_back (openedRole);
        return true;
    }

    const Scan& scanned;
    const Select select;
    json& model;
    std::vector<Tensor>& tensors;
    std::vector<json*> stack;
    std::vector<Role> roles;   // beside stack: where each open container stands
    json* member = nullptr;
    Role childRole = Role::other, openedRole = Role::other;
    std::size_t nextOrdinal = 0, values = 0;
    bool keyIsWeights = false, tensorHere = false, collecting = false;
};
} // namespace

Scan scan (const char* text, std::size_t size, Trailing trailing)
{
    Scan out;
    try
    {
        Scanner scanner (out);
        const char* first = start (text);
        out.readable = json::sax_parse (first, first + size, &scanner, json::input_format_t::json, trailing == Trailing::refused, false)
                    && ! out.overValueBound;
    }
    catch (const std::exception& e)
    {
        out = {};
        out.error = e.what();
    }
    if (! out.readable)
        out.tensors.clear();
    return out;
}

Outcome read (const char* text, std::size_t size, const Scan& scanned, json& model, std::vector<Tensor>& tensors, Select select,
              Trailing trailing)
{
    if (! scanned.readable)
        return Outcome::failed;
    try
    {
        Builder builder (scanned, select, model, tensors);
        const char* first = start (text);
        if (json::sax_parse (first, first + size, &builder, json::input_format_t::json, trailing == Trailing::refused, false))
            return Outcome::read;
        return builder.overValueBound ? Outcome::overValueBound : Outcome::failed;
    }
    catch (const std::exception&)
    {
        return Outcome::failed;   // out of memory: what was built is small, its teardown allocates nothing large
    }
}
} // namespace nam::model_text
