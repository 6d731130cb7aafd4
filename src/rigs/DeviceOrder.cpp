// The display order of the device library: factory groups, then the user's top-level groups,
// then the user's folder tree read depth first.
#include "rigs/DeviceLibrary.h"

#include <algorithm>
#include <map>

namespace veldra::device
{
using Pack = DeviceLibrary::Pack;

namespace
{
bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool isDigit (char c) { return c >= '0' && c <= '9'; }
unsigned char folded (char c) { return static_cast<unsigned char> (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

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

int compareNatural (std::string_view a, std::string_view b)
{
    size_t i = 0, j = 0;
    for (;;)
    {
        // A run of white space counts as one space.
        const bool spaceA = i < a.size() && isSpace (a[i]);
        const bool spaceB = j < b.size() && isSpace (b[j]);
        if (spaceA) while (i < a.size() && isSpace (a[i])) ++i;
        if (spaceB) while (j < b.size() && isSpace (b[j])) ++j;
        if (spaceA != spaceB)
        {
            auto at = [] (std::string_view s, size_t k) { return k < s.size() ? int (folded (s[k])) : -1; };
            return (spaceA ? int (' ') : at (a, i)) < (spaceB ? int (' ') : at (b, j)) ? -1 : 1;
        }

        if (i == a.size() || j == b.size())
            return i == a.size() ? (j == b.size() ? 0 : -1) : 1;

        if (isDigit (a[i]) && isDigit (b[j]))
        {
            // Compare the runs by value: without leading zeros, the longer run is larger, and
            // equal lengths compare digit by digit.
            size_t endA = i, endB = j;
            while (endA < a.size() && isDigit (a[endA])) ++endA;
            while (endB < b.size() && isDigit (b[endB])) ++endB;
            size_t startA = i, startB = j;
            while (startA + 1 < endA && a[startA] == '0') ++startA;
            while (startB + 1 < endB && b[startB] == '0') ++startB;
            const auto digitsA = a.substr (startA, endA - startA), digitsB = b.substr (startB, endB - startB);
            if (digitsA.size() != digitsB.size())
                return digitsA.size() < digitsB.size() ? -1 : 1;
            if (int c = digitsA.compare (digitsB); c != 0)
                return c < 0 ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }

        const auto ca = folded (a[i]), cb = folded (b[j]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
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
