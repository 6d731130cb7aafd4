// The packer's two reads of a model's JSON text: a scan that holds nothing, then a build of the
// model with its "weights" arrays of numbers read straight into float tensors.
#include "capture/NamzText.h"

#include <cmath>
#include <cstdint>

namespace namz::text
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

// The second read: the model as the JSON library's own reader builds it (a repeated key keeps
// its last value), except that each array the scan found to be a tensor is read into floats and
// stands as a placeholder.
class Builder
{
public:
    Builder (const Scan& s, json& root, std::vector<Tensor>& side) : scanned (s), model (root), tensors (side) {}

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
        return true;
    }
    bool end_object()
    {
        stack.pop_back();
        return true;
    }

    bool start_array (std::size_t)
    {
        if (keyIsWeights)
        {
            const std::size_t ordinal = nextOrdinal++;
            if (ordinal >= scanned.tensors.size())
                return false;
            if (scanned.tensors[ordinal] != Scan::notTensor)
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
            return true;
        }
        collecting = false;
        return put (json::binary ({}, static_cast<std::uint64_t> (tensors.size() - 1)));
    }

    bool parse_error (std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    bool weight (double d)
    {
        Tensor& t = tensors.back();
        const bool fits = std::fabs (d) < floatOverflow;
        t.overflows |= ! fits;
        t.values.push_back (fits ? static_cast<float> (d) : 0.0f);
        return true;
    }

    template <typename Value>
    bool put (Value&& v, json** where = nullptr)
    {
        if (collecting)
            return false;   // the scan saw only numbers here
        keyIsWeights = false;
        json* at = nullptr;
        if (stack.empty())
            at = &(model = json (std::forward<Value> (v)));
        else if (stack.back()->is_array())
        {
            stack.back()->push_back (json (std::forward<Value> (v)));
            at = &stack.back()->back();
        }
        else
            at = &(*member = json (std::forward<Value> (v)));
        if (where != nullptr)
            *where = at;
        return true;
    }

    bool open (json container)
    {
        json* at = nullptr;
        if (! put (std::move (container), &at))
            return false;
        stack.push_back (at);
        return true;
    }

    const Scan& scanned;
    json& model;
    std::vector<Tensor>& tensors;
    std::vector<json*> stack;
    json* member = nullptr;
    std::size_t nextOrdinal = 0;
    bool keyIsWeights = false, collecting = false;
};
} // namespace

Scan scan (const char* text, std::size_t size)
{
    Scan out;
    try
    {
        Scanner scanner (out);
        const char* first = start (text);
        out.readable = json::sax_parse (first, first + size, &scanner, json::input_format_t::json, true, false)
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

bool read (const char* text, std::size_t size, const Scan& scanned, json& model, std::vector<Tensor>& tensors)
{
    if (! scanned.readable)
        return false;
    try
    {
        Builder builder (scanned, model, tensors);
        const char* first = start (text);
        return json::sax_parse (first, first + size, &builder, json::input_format_t::json, true, false);
    }
    catch (const std::exception&)
    {
        return false;   // out of memory: what was built is small, its teardown allocates nothing large
    }
}
} // namespace namz::text
