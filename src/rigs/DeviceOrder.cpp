// The display order of the device library: factory groups, then the user's top-level groups,
// then the user's folder tree read depth first.
#include "rigs/DeviceLibrary.h"

#include <algorithm>
#include <cwctype>
#include <map>

namespace veldra::device
{
using Pack = DeviceLibrary::Pack;

namespace
{
bool naturalLess (std::string_view a, std::string_view b) { return compareNatural (a, b) < 0; }

std::vector<std::string> wordsOf (const std::string& text)
{
    std::vector<std::string> words (1);
    for (char c : text)
    {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            words.emplace_back();
        else
            words.back() += c;
    }
    return words;
}

// The longest run of leading words every member shares; else the first member's family id or
// display name.
std::string deviceNameOf (const std::vector<Pack>& members)
{
    std::vector<std::vector<std::string>> words;
    for (auto& m : members)
        words.push_back (wordsOf (m.displayName()));
    size_t shared = 0;
    for (;; ++shared)
    {
        bool allHave = std::all_of (words.begin(), words.end(), [&] (auto& w) { return shared < w.size() && w[shared] == words[0][shared]; });
        if (! allHave)
            break;
    }
    std::string name;
    for (size_t i = 0; i < shared; ++i)
        if (! words[0][i].empty())
            name += (name.empty() ? "" : " ") + words[0][i];
    if (! name.empty())
        return name;
    return ! members.front().familyId.empty() ? members.front().familyId : members.front().displayName();
}

// Groups by family id (an entry without one stands alone), orders each group's members by tone
// type and then name, and the groups by their device names.
std::vector<Pack> grouped (std::vector<Pack> entries)
{
    std::vector<std::vector<Pack>> groups;
    std::map<std::string, size_t> groupOfFamily;
    for (auto& e : entries)
    {
        if (e.familyId.empty())
        {
            groups.emplace_back().push_back (std::move (e));
            continue;
        }
        auto [it, fresh] = groupOfFamily.try_emplace (e.familyId, groups.size());
        if (fresh)
            groups.emplace_back();
        groups[it->second].push_back (std::move (e));
    }

    std::vector<std::pair<std::string, std::vector<Pack>>> named;
    for (auto& g : groups)
    {
        std::stable_sort (g.begin(), g.end(), [] (const Pack& x, const Pack& y) {
            if (x.toneType != y.toneType)
                return x.toneType < y.toneType;
            return naturalLess (x.name, y.name);
        });
        auto name = deviceNameOf (g);
        named.emplace_back (std::move (name), std::move (g));
    }
    std::stable_sort (named.begin(), named.end(), [] (auto& x, auto& y) { return naturalLess (x.first, y.first); });

    std::vector<Pack> out;
    for (auto& [name, members] : named)
        for (auto& m : members)
            out.push_back (std::move (m));
    return out;
}

struct FolderNode
{
    std::vector<Pack> entries;
    std::vector<std::pair<std::string, FolderNode>> children;

    FolderNode& child (const std::string& name)
    {
        for (auto& [n, node] : children)
            if (n == name)
                return node;
        return children.emplace_back (name, FolderNode {}).second;
    }

    void readInto (std::vector<Pack>& out)
    {
        std::stable_sort (entries.begin(), entries.end(), [] (const Pack& x, const Pack& y) { return naturalLess (x.displayName(), y.displayName()); });
        std::stable_sort (children.begin(), children.end(), [] (auto& x, auto& y) { return naturalLess (x.first, y.first); });
        for (auto& e : entries)
            out.push_back (std::move (e));
        for (auto& [name, node] : children)
            node.readInto (out);
    }
};
} // namespace

namespace
{
// Reads UTF-8 code points; a byte that starts no valid sequence reads as itself, and the end
// reads as 0 without moving.
struct CodePoints
{
    std::string_view text;
    size_t at = 0;

    char32_t peek() const
    {
        CodePoints copy = *this;
        return copy.next();
    }

    char32_t next()
    {
        if (at >= text.size())
            return 0;
        const auto lead = static_cast<unsigned char> (text[at]);
        const size_t extra = lead >= 0xF0 && lead < 0xF8 ? 3 : lead >= 0xE0 && lead < 0xF0 ? 2 : lead >= 0xC0 && lead < 0xE0 ? 1 : 0;
        char32_t c = lead & (0x3F >> extra);
        bool valid = extra > 0 && at + extra < text.size();
        for (size_t k = 1; valid && k <= extra; ++k)
        {
            const auto b = static_cast<unsigned char> (text[at + k]);
            valid = (b & 0xC0) == 0x80;
            c = (c << 6) | (b & 0x3F);
        }
        if (! valid)
        {
            ++at;
            return lead;
        }
        at += extra + 1;
        return c;
    }

    bool empty() const { return at >= text.size(); }
    bool atSpace() const { return std::iswspace (static_cast<wint_t> (peek())) != 0; }
    bool atDigit() const { return at < text.size() && text[at] >= '0' && text[at] <= '9'; }
    void skipSpace() { while (atSpace()) next(); }
};

bool wideDigit (char32_t c) { return std::iswdigit (static_cast<wint_t> (c)) != 0; }

// Digit runs without leading zeros: the longer run is larger; at equal length the first
// differing digit decides.
int compareRight (CodePoints a, CodePoints b)
{
    for (int bias = 0;;)
    {
        const auto c1 = a.next(), c2 = b.next();
        const bool d1 = wideDigit (c1), d2 = wideDigit (c2);
        if (! d1 && ! d2) return bias;
        if (! d1) return -1;
        if (! d2) return 1;
        if (c1 != c2 && bias == 0)
            bias = c1 < c2 ? -1 : 1;
    }
}

// Digit runs with a leading zero compare like fractions: digit by digit from the left.
int compareLeft (CodePoints a, CodePoints b)
{
    for (;;)
    {
        const auto c1 = a.next(), c2 = b.next();
        const bool d1 = wideDigit (c1), d2 = wideDigit (c2);
        if (! d1 && ! d2) return 0;
        if (! d1) return -1;
        if (! d2) return 1;
        if (c1 != c2) return c1 < c2 ? -1 : 1;
    }
}
} // namespace

int compareNatural (std::string_view a, std::string_view b)
{
    CodePoints s1 { a }, s2 { b };
    for (bool first = true;; first = false)
    {
        // Leading white space is ignored; later, a run of white space against none sorts first.
        const bool space1 = s1.atSpace(), space2 = s2.atSpace();
        if (! first && space1 != space2)
        {
            if (s1.empty()) return -1;
            if (s2.empty()) return 1;
            return space2 ? 1 : -1;
        }
        if (space1) s1.skipSpace();
        if (space2) s2.skipSpace();

        if (s1.atDigit() && s2.atDigit())
        {
            const int result = (s1.peek() == '0' || s2.peek() == '0') ? compareLeft (s1, s2) : compareRight (s1, s2);
            if (result != 0)
                return result;
        }

        auto c1 = s1.next(), c2 = s2.next();
        if (c1 != c2)
        {
            c1 = static_cast<char32_t> (std::towupper (static_cast<wint_t> (c1)));
            c2 = static_cast<char32_t> (std::towupper (static_cast<wint_t> (c2)));
        }
        if (c1 == c2)
        {
            if (c1 == 0)
                return 0;
            continue;
        }
        // Letters and digits sort after every other character.
        const bool alnum1 = std::iswalnum (static_cast<wint_t> (c1)) != 0, alnum2 = std::iswalnum (static_cast<wint_t> (c2)) != 0;
        if (alnum2 && ! alnum1) return -1;
        if (alnum1 && ! alnum2) return 1;
        return c1 < c2 ? -1 : 1;
    }
}

void orderForDisplay (std::vector<Pack>& entries)
{
    std::vector<Pack> factory, topLevel;
    FolderNode tree;
    for (auto& e : entries)
    {
        if (e.factory)
            factory.push_back (std::move (e));
        else if (e.folders.empty())
            topLevel.push_back (std::move (e));
        else
        {
            FolderNode* node = &tree;
            for (auto& f : e.folders)
                node = &node->child (f);
            node->entries.push_back (std::move (e));
        }
    }

    std::vector<Pack> out = grouped (std::move (factory));
    for (auto& e : grouped (std::move (topLevel)))
        out.push_back (std::move (e));
    tree.readInto (out);
    entries = std::move (out);
}
} // namespace veldra::device
