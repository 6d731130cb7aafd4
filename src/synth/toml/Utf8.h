#pragma once
// UTF-8 validity as the TOML writer and parser share it: lead bytes C2–DF take one continuation
// byte, E0–EF two, F0–F4 three; over-long forms, surrogates and code points above U+10FFFF are
// invalid.
#include <cstddef>

namespace cabir::toml::utf8
{
// Length of the valid sequence starting at s[i] (a byte from 0x80 up) within n bytes, 0 when invalid.
inline std::size_t sequenceLength (const unsigned char* s, std::size_t i, std::size_t n)
{
    const unsigned char c = s[i];
    std::size_t extra;
    unsigned char lo = 0x80, hi = 0xBF;   // the range of the first continuation byte
    if (c >= 0xC2 && c <= 0xDF)
        extra = 1;
    else if (c >= 0xE0 && c <= 0xEF)
    {
        extra = 2;
        if (c == 0xE0) lo = 0xA0;   // over-long
        if (c == 0xED) hi = 0x9F;   // surrogates
    }
    else if (c >= 0xF0 && c <= 0xF4)
    {
        extra = 3;
        if (c == 0xF0) lo = 0x90;   // over-long
        if (c == 0xF4) hi = 0x8F;   // above U+10FFFF
    }
    else
        return 0;
    if (n - i <= extra || s[i + 1] < lo || s[i + 1] > hi)
        return 0;
    for (std::size_t k = 2; k <= extra; ++k)
        if (s[i + k] < 0x80 || s[i + k] > 0xBF)
            return 0;
    return extra + 1;
}
} // namespace cabir::toml::utf8
