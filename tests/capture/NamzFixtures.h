/*
 * Builds namz containers in two ways: container lays out the header, texts, sizes and blob by
 * hand, so a test can make them disagree, while packText goes through the real packer. f32Blob and
 * nested supply weights and deeply bracketed text to put inside.
 */
#pragma once
// Small helpers for building namz containers byte by byte in tests.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "capture/Namz.h"

namespace quen::test
{
using Bytes = std::vector<std::uint8_t>;

// Little-endian whatever the host: 300 becomes 2C 01 00 00.
inline void appendU32 (Bytes& b, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        b.push_back (std::uint8_t (v >> (8 * k)));
}

// A container assembled from parts: header fields, optional metadata block (version 2 only),
// model text, tensor sizes and raw blob bytes.
inline Bytes container (const std::string& text, const std::vector<std::uint32_t>& sizes, const Bytes& blob,
                        std::uint8_t encoding = 0, std::uint8_t flags = 0, std::uint8_t version = 2,
                        const std::string& meta = {})
{
    Bytes b { 'N', 'A', 'M', 'Z', version, 0, encoding, flags };
    // Below version 2 the metadata argument is dropped and no length is written for it.
    if (version >= 2)
    {
        // The length takes two bytes, low byte first, so metadata must stay below 65536 bytes.
        b.push_back (std::uint8_t (meta.size()));
        b.push_back (std::uint8_t (meta.size() >> 8));
        b.insert (b.end(), meta.begin(), meta.end());
    }
    appendU32 (b, std::uint32_t (text.size()));
    b.insert (b.end(), text.begin(), text.end());
    // The tensor count and sizes are written as given and never checked against the blob.
    appendU32 (b, std::uint32_t (sizes.size()));
    for (auto s : sizes)
        appendU32 (b, s);
    b.insert (b.end(), blob.begin(), blob.end());
    return b;
}

// Copies the floats in the host's byte order.
inline Bytes f32Blob (const std::vector<float>& weights)
{
    Bytes b (weights.size() * 4);
    std::memcpy (b.data(), weights.data(), b.size());
    return b;
}

inline Bytes packText (const std::string& text, namz::Encoding encoding = namz::Encoding::Float32, bool shuffle = false,
                       std::map<std::string, std::string> meta = {})
{
    namz::PackOptions options;
    options.encoding = encoding;
    options.shuffle = shuffle;
    options.metadata = std::move (meta);
    return namz::pack (text.data(), text.size(), options);
}

// nested (3) gives [[[]]]. The depth must not be negative, as it is cast to an unsigned size.
inline std::string nested (int depth, char open = '[', char close = ']')
{
    return std::string (std::size_t (depth), open) + std::string (std::size_t (depth), close);
}
} // namespace quen::test
