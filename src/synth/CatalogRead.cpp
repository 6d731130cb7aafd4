/*
 * Adds the catalogue check on top of the text reader: toml::readState settles form and ranges,
 * catalogOf finds the catalogue through the box, and both microphone models are then looked up in
 * that same catalogue.
 */
#include "synth/CabinetFile.h"
#include "synth/Catalog.h"

namespace cabir
{
bool catalogHasBox (const std::vector<Catalog::Box>& boxes, const State& choice)
{
    for (const auto& box : boxes)
        if (box.id == choice.box)
            return true;
    return false;
}

bool catalogHasMic (const std::vector<std::string>& micIds, const State::Mic& mic)
{
    return mic.model.empty() || indexOf (micIds, mic.model) >= 0;
}

int indexOf (const std::vector<std::string>& ids, std::string_view id)
{
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == id)
            return static_cast<int> (i);
    return -1;
}

const Catalog* catalogOf (const State& choice)
{
    if (catalogHasBox (bassCatalog().boxes, choice))
        return &bassCatalog();
    if (catalogHasBox (guitarCatalog().boxes, choice))
        return &guitarCatalog();
    return nullptr;
}

ReadResult readState (std::string_view text, Refusal* why)
{
    auto read = toml::readState (text.data(), text.size(), why);
    // The text reader was given why and has already filled it.
    if (! read.ok)
        return {};
    const auto* catalog = catalogOf (read.state);
    const auto refuse = [why] (Refusal::Kind kind, const std::string& id) {
        if (why != nullptr)
        {
            why->kind = kind;
            why->what = id;
        }
        return ReadResult {};
    };
    if (catalog == nullptr)
        return refuse (Refusal::UnknownBox, read.state.box);
    // A microphone that is switched off is checked too. A comes before B, so with two unknown
    // models A's id is reported. A model known only to the other catalogue is refused.
    for (const auto* mic : { &read.state.micA, &read.state.micB })
        if (! catalogHasMic (catalog->micIds, *mic))
            return refuse (Refusal::UnknownMic, mic->model);
    return read;
}
} // namespace cabir
