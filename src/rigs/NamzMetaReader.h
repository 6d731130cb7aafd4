#pragma once
// The metadata block of a capture container, as a map of member names to texts. Any thread.
#include <cstddef>
#include <map>
#include <string>

namespace veldra::device
{
std::map<std::string, std::string> namzMetadata (const std::byte* data, size_t size);
} // namespace veldra::device
