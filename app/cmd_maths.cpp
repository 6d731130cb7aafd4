// quenmar maths FN X [Y [Z]]: one routine of the scene's deterministic maths on the given
// arguments, printed as the shortest decimal that reads back to the result and its bit pattern,
// so that results can be compared between machines and builds.
#include "Command.h"

#include "worlds/WalkerWorld.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Js = veldra::marnock::WalkerWorld::Js;

struct Routine
{
    const char* name;
    int minArgs, maxArgs;
    std::function<double (const std::vector<double>&)> call;
};

const Routine routines[] = {
    { "sin", 1, 1, [] (const std::vector<double>& a) { return Js::sin (a[0]); } },
    { "cos", 1, 1, [] (const std::vector<double>& a) { return Js::cos (a[0]); } },
    { "exp", 1, 1, [] (const std::vector<double>& a) { return Js::exp (a[0]); } },
    { "atan2", 2, 2, [] (const std::vector<double>& a) { return Js::atan2 (a[0], a[1]); } },
    { "acos", 1, 1, [] (const std::vector<double>& a) { return Js::acos (a[0]); } },
    { "hypot", 2, 3, [] (const std::vector<double>& a) { return a.size() == 2 ? Js::hypot (a[0], a[1]) : Js::hypot (a[0], a[1], a[2]); } },
    { "round", 1, 1, [] (const std::vector<double>& a) { return Js::round (a[0]); } },
};

// A number in the C locale's form: decimal, hexadecimal ("0x1.8p+1"), inf or nan, with an
// optional sign; the whole word must be the number.
double parseNumber (const std::string& word)
{
    const char* p = word.data();
    const char* end = p + word.size();
    bool negative = false;
    if (p != end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    auto format = std::chars_format::general;
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
    {
        p += 2;
        format = std::chars_format::hex;
    }
    double value = 0;
    const auto [stop, ec] = std::from_chars (p, end, value, format);
    if (p == end || ec != std::errc() || stop != end || *p == '-' || *p == '+')
        throw quen::cli::UsageError ("'" + word + "' is not a number");
    return negative ? -value : value;
}

std::string shortestText (double v)
{
    if (std::isnan (v))
        return "nan";
    char text[64];
    const auto end = std::to_chars (text, text + sizeof (text), v).ptr;
    return std::string (text, end);
}

int run (quen::cli::Args& args)
{
    const std::string name = args.next ("routine");
    const Routine* routine = nullptr;
    for (const Routine& r : routines)
        if (name == r.name)
            routine = &r;
    if (routine == nullptr)
        throw quen::cli::UsageError ("unknown routine '" + name + "' (sin, cos, exp, atan2, acos, hypot, round)");
    // Every remaining word is an argument, even one that looks like an option.
    const std::vector<std::string> words = args.words();
    if (int (words.size()) < routine->minArgs || int (words.size()) > routine->maxArgs)
        throw quen::cli::UsageError (name + " takes " + std::to_string (routine->minArgs)
                                     + (routine->maxArgs > routine->minArgs ? " or " + std::to_string (routine->maxArgs) : std::string())
                                     + " argument" + (routine->maxArgs > 1 ? "s" : "") + ", not " + std::to_string (words.size()));
    std::vector<double> values;
    for (const std::string& w : words)
        values.push_back (parseNumber (w));
    const double result = routine->call (values);
    std::printf ("%s 0x%016llx\n", shortestText (result).c_str(), (unsigned long long) std::bit_cast<std::uint64_t> (result));
    return 0;
}

const quen::cli::Registration reg { "maths", "maths (sin|cos|exp|acos|round) X | maths atan2 Y X | maths hypot A B [C]", run };
} // namespace
