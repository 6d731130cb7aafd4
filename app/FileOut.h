#pragma once
// Output files of the quenmar commands: bytes written to a temporary name beside the target
// and renamed over it, so a failed write never leaves a half file where a good one was.
// Failures throw cli::InputError naming the file.
#include <cstdint>
#include <string>
#include <vector>

namespace quen::cli
{
void writeFileReplacing (const std::string& path, const std::vector<std::uint8_t>& bytes);
} // namespace quen::cli
