/*
 * Rounds doubles to decimals, builds and compares values, and looks up table keys through a tree
 * held beside the entries. Table::insert appends to entries and nodes in step and then relinks
 * only the nodes on the path it walked, so an entry keeps its number and the writing order stays
 * untouched. Both indexOf and insert steer by compareKeys, and a lookup works only while the two
 * use the same ordering. An entry pushed straight into entries would have no node and could not be
 * found.
 */
#include "synth/toml/TomlValue.h"

#include "synth/toml/Utf8.h"

#include <algorithm>
#include <cmath>

namespace cabir::toml
{
namespace
{
constexpr double powersOfTen[] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9 };

// Byte-wise on the common prefix, the shorter key first on a tie.
// Keys are short, so a plain loop beats a call to memcmp.
int compareKeys (std::string_view a, std::string_view b)
{
    // With no difference in the common prefix the length decides, so "ab" sorts before "abc" and
    // only identical keys give 0.
    const std::size_t n = std::min (a.size(), b.size());
    // The casts matter where char is signed: without them bytes from 0x80 up would sort before
    // ASCII.
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return static_cast<unsigned char> (a[i]) < static_cast<unsigned char> (b[i]) ? -1 : 1;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}
} // namespace

bool Decimal::valid() const
{
    if (places < 1 || places > maxPlaces)
        return false;
    if (mantissa < -maxMantissa || mantissa > maxMantissa)
        return false;
    return negativeZero == 0 || mantissa == 0;
}

Decimal Decimal::fromDouble (double x, int placeCount)
{
    // Zero places is what makes this result fail valid(), since its mantissa alone would pass.
    const Decimal invalid { 0, 0, 0 };
    if (placeCount < 1 || placeCount > maxPlaces)
        return invalid;
    // Rounding works on the magnitude and the sign returns at the end, which makes halves go away
    // from zero on both sides: -1.25 at 1 place gives 12.5, then 13, then mantissa -13.
    const double v = std::fabs (x) * powersOfTen[placeCount];
    const double limit = double (maxMantissa);
    if (! (v <= limit))   // also NaN
        return invalid;
    // Adding 0.5 before truncating could itself round up: 0.49999999999999994 + 0.5 is 1.0 in
    // double. The difference v - r is exact, so the test is too.
    double r = std::trunc (v);
    if (v - r >= 0.5)
        r += 1.0;
    if (r > limit)
        return invalid;
    const auto magnitude = static_cast<std::int64_t> (r);
    // signbit also sees the sign of -0.0, which a comparison with 0 would miss.
    const bool negative = std::signbit (x);
    Decimal d;
    d.mantissa = negative ? -magnitude : magnitude;
    d.places = static_cast<std::uint8_t> (placeCount);
    d.negativeZero = negative && magnitude == 0 ? 1 : 0;
    return d;
}

double Decimal::toDouble() const
{
    if (negativeZero != 0)
        return -0.0;
    // The cap keeps the index inside the ten-element table when places is out of range; the
    // invalid decimal with 0 places divides by 1 and gives 0.
    return double (mantissa) / powersOfTen[std::min<int> (places, maxPlaces)];
}

Value Value::ofString (std::string s, Position at) { Value v; v.payload = std::move (s); v.position = at; return v; }
Value Value::ofInteger (std::int64_t i, Position at) { Value v; v.payload = i; v.position = at; return v; }
Value Value::ofDecimal (Decimal d, Position at) { Value v; v.payload = d; v.position = at; return v; }
Value Value::ofBool (bool b, Position at) { Value v; v.payload = b; v.position = at; return v; }
Value Value::ofArray (std::vector<Value> e, Position at) { Value v; v.payload = std::move (e); v.position = at; return v; }
Value Value::ofTable (Table t, Position at) { Value v; v.payload = std::move (t); v.position = at; return v; }
Value Value::ofTableArray (std::vector<Table> t, Position at) { Value v; v.payload = std::move (t); v.position = at; return v; }

bool Table::operator== (const Table& other) const
{
    if (inlineForm != other.inlineForm || entries.size() != other.entries.size())
        return false;
    // Comparing two values compares their payloads, which leads back here for nested tables. The
    // tree is left out because it only mirrors the entries.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].key != other.entries[i].key || ! (entries[i].value == other.entries[i].value))
            return false;
    return true;
}

std::ptrdiff_t Table::indexOf (std::string_view key) const
{
    std::uint32_t n = root;
    while (n != 0)
    {
        const int c = compareKeys (key, entries[n - 1].key);
        if (c == 0)
            return std::ptrdiff_t (n) - 1;
        n = c < 0 ? nodes[n - 1].left : nodes[n - 1].right;
    }
    return -1;
}

Value* Table::find (std::string_view key)
{
    const auto i = indexOf (key);
    // The pointer leads into the entries vector, so a later insert into this table can invalidate
    // it.
    return i < 0 ? nullptr : &entries[std::size_t (i)].value;
}

const Value* Table::find (std::string_view key) const
{
    const auto i = indexOf (key);
    return i < 0 ? nullptr : &entries[std::size_t (i)].value;
}

namespace
{
// Balancing over the node array. Node numbers are 1-based with 0 for none, hence the n - 1 at each
// access. Each function that changes the shape returns the new top of its subtree, and the caller
// must store it in the parent's link or in root.
struct Avl
{
    std::vector<Table::Node>& nodes;

    std::int32_t height (std::uint32_t n) const { return n == 0 ? 0 : nodes[n - 1].height; }
    void update (std::uint32_t n) { nodes[n - 1].height = 1 + std::max (height (nodes[n - 1].left), height (nodes[n - 1].right)); }

    // Needs a left child on n. The old top n is updated before l, because l now stands above it
    // and its height is derived from n's.
    std::uint32_t rotateRight (std::uint32_t n)
    {
        const std::uint32_t l = nodes[n - 1].left;
        nodes[n - 1].left = nodes[l - 1].right;
        nodes[l - 1].right = n;
        update (n);
        update (l);
        return l;
    }

    std::uint32_t rotateLeft (std::uint32_t n)
    {
        const std::uint32_t r = nodes[n - 1].right;
        nodes[n - 1].right = nodes[r - 1].left;
        nodes[r - 1].left = n;
        update (n);
        update (r);
        return r;
    }

    // Expects both subtrees to be balanced already and repairs a height difference of 2 at n.
    std::uint32_t balance (std::uint32_t n)
    {
        update (n);
        const std::int32_t b = height (nodes[n - 1].left) - height (nodes[n - 1].right);
        if (b > 1)
        {
            const std::uint32_t l = nodes[n - 1].left;
            // A left child that leans right needs two rotations. Inserting "c", "a", "b" leaves c
            // with left child a, whose right child is b; rotating a left and then c right puts b
            // on top.
            if (height (nodes[l - 1].left) < height (nodes[l - 1].right))
                nodes[n - 1].left = rotateLeft (l);
            return rotateRight (n);
        }
        if (b < -1)
        {
            const std::uint32_t r = nodes[n - 1].right;
            if (height (nodes[r - 1].right) < height (nodes[r - 1].left))
                nodes[n - 1].right = rotateRight (r);
            return rotateLeft (n);
        }
        return n;
    }
};
} // namespace

Table::Inserted Table::insert (std::string key, Value value, Position keyPosition)
{
    // Walk down once, remembering the path, then rebalance on the way back up: depth is at most
    // about 1.44 log2(65,536) < 24, so a fixed path buffer suffices.
    std::uint32_t path[64];
    bool wentLeft[64];
    int depth = 0;
    std::uint32_t n = root;
    while (n != 0)
    {
        const int c = compareKeys (key, entries[n - 1].key);
        // The duplicate is detected before anything is appended, so the table stays as it was.
        if (c == 0)
            return {};
        path[depth] = n;
        wentLeft[depth] = c < 0;
        ++depth;
        n = c < 0 ? nodes[n - 1].left : nodes[n - 1].right;
    }
    entries.push_back ({ std::move (key), std::move (value), keyPosition });
    nodes.push_back ({});
    // Taken after the push, the size is the 1-based number of the new entry and also of its node.
    const auto added = static_cast<std::uint32_t> (entries.size());

    Avl avl { nodes };
    std::uint32_t child = added;
    for (int i = depth - 1; i >= 0; --i)
    {
        const std::uint32_t p = path[i];
        if (wentLeft[i])
            nodes[p - 1].left = child;
        else
            nodes[p - 1].right = child;
        // A rotation may put another node on top, so the result is linked into the parent on the
        // next turn and finally into root. In an empty table the loop is skipped and root becomes
        // 1.
        child = avl.balance (p);
    }
    root = child;
    return { true, &entries.back().value };
}

bool validUtf8 (std::string_view bytes)
{
    const auto* s = reinterpret_cast<const unsigned char*> (bytes.data());
    for (std::size_t i = 0; i < bytes.size();)
    {
        // ASCII is stepped over here because sequenceLength expects a byte from 0x80 up.
        if (s[i] < 0x80)
        {
            ++i;
            continue;
        }
        const std::size_t len = utf8::sequenceLength (s, i, bytes.size());
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}
} // namespace cabir::toml
