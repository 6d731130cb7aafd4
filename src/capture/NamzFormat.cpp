/*
 * Bounds JSON bracket nesting without parsing, and converts weights between stored bytes and
 * floats. The packer runs the depth scan before it reads model text and floatToHalf on each
 * binary16 weight. The readers run the scan before parsing and then fetch weights with
 * readWeights, which passes two-byte values through halfToFloat. Nothing here allocates or keeps
 * state, so the functions can be called in any order.
 */
#include "capture/NamzFormat.h"

namespace namz::format
{
bool depthWithinLimit (const void* text, std::size_t size) noexcept
{
    const auto* p = static_cast<const std::uint8_t*> (text);
    if (p == nullptr)
        return true;
    int depth = 0;
    std::size_t i = 0;
    while (i < size)
    {
        const std::uint8_t c = p[i];
        if (c == '"')
        {
            ++i;
            while (i < size)
            {
                // An escape skips two bytes, so \" does not end the string. A backslash as the
                // very last byte takes the single step below, which keeps i from passing size.
                if (p[i] == '\\' && size - i >= 2)
                    i += 2;
                else if (p[i] == '"')
                {
                    ++i;
                    break;
                }
                else
                    ++i;
            }
            continue;
        }
        // Bytes of multi-byte UTF-8 characters are 0x80 or above, so they never look like
        // brackets. A stray closer leaves depth at zero; going negative would let later openers
        // exceed the limit unnoticed.
        if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
        ++i;
    }
    return true;
}

bool floatToHalf (float value, std::uint16_t& half) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, 4);
    const auto sign = std::uint16_t ((bits >> 16) & 0x8000u);
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    const std::uint32_t fraction = bits & 0x7FFFFFu;

    if (exponent == 0xFF)
        return false;                 // infinity or NaN
    if (exponent < 102)               // below 2^-25: rounds to zero
    {
        half = sign;
        return true;
    }
    if (exponent > 142)               // 65536 or more
        return false;

    // Shifts v right and rounds on the dropped bits. Callers pass shifts of 13 to 24, so both 1u
    // shifts are well defined.
    const auto roundShift = [] (std::uint32_t v, unsigned shift)
    {
        const std::uint32_t kept = v >> shift;
        const std::uint32_t rest = v & ((1u << shift) - 1u);
        const std::uint32_t halfway = 1u << (shift - 1);
        return kept + ((rest > halfway || (rest == halfway && (kept & 1u))) ? 1u : 0u);
    };

    std::uint32_t h;
    // Exactly 2^-25 has exponent 102 and shift 24: kept is 0 and rest equals halfway, so the tie
    // goes to even zero. The next float above it gives 1.
    if (exponent < 113)               // subnormal binary16: 2^-25 <= |x| < 2^-14
        h = roundShift (fraction | 0x800000u, 126 - exponent);   // a carry into 0x400 is the smallest normal
    else
        h = roundShift (((exponent - 112) << 23) | fraction, 13);  // a fraction carry bumps the exponent
    // 65520 reaches roundShift as a tie with kept 0x7BFF, which is odd, so it becomes 0x7C00, the
    // infinity pattern, and is refused. Anything just below stays at 0x7BFF.
    if (h > 0x7BFFu)
        return false;                 // rounded past 65504
    half = std::uint16_t (sign | h);
    return true;
}

float halfToFloat (std::uint16_t half) noexcept
{
    const std::uint32_t sign = std::uint32_t (half & 0x8000u) << 16;
    std::uint32_t exponent = (half >> 10) & 0x1Fu;
    std::uint32_t fraction = half & 0x3FFu;
    std::uint32_t bits;
    if (exponent == 0)
    {
        if (fraction == 0)
            bits = sign;
        else
        {
            // Normalise the subnormal: shift until the leading one reaches bit 10.
            exponent = 113;
            // For half 0x0001 ten shifts reach 0x400 and exponent drops to 103, which is 2^-24.
            while ((fraction & 0x400u) == 0)
            {
                fraction <<= 1;
                --exponent;
            }
            bits = sign | (exponent << 23) | ((fraction & 0x3FFu) << 13);
        }
    }
    else if (exponent == 31)
        bits = sign | 0x7F800000u | (fraction << 13);
    else
        bits = sign | ((exponent + 112) << 23) | (fraction << 13);
    float out;
    std::memcpy (&out, &bits, 4);
    return out;
}

// Does no bounds check: first + count must not exceed total. Plane k starts at k * total, so total
// must be the whole blob's weight count even when one tensor is read. With total 3 in binary16,
// weight 1 is bytes 1 and 4 when shuffled, 2 and 3 when not.
bool readWeights (const std::uint8_t* blob, std::size_t total, int bytesPerWeight, bool shuffled,
                  std::size_t first, std::size_t count, float* out) noexcept
{
    // A non-finite weight clears the flag but does not end the loop, so out is filled in either
    // case.
    bool finite = true;
    if (bytesPerWeight == 2)
    {
        for (std::size_t j = 0; j < count; ++j)
        {
            const std::size_t w = first + j;
            const std::uint8_t lo = shuffled ? blob[w] : blob[2 * w];
            const std::uint8_t hi = shuffled ? blob[total + w] : blob[2 * w + 1];
            out[j] = halfToFloat (std::uint16_t (lo | (hi << 8)));
            finite &= isFiniteBits (out[j]);
        }
    }
    else
    {
        for (std::size_t j = 0; j < count; ++j)
        {
            const std::size_t w = first + j;
            std::uint32_t bits;
            if (shuffled)
                bits = std::uint32_t (blob[w]) | (std::uint32_t (blob[total + w]) << 8)
                     | (std::uint32_t (blob[2 * total + w]) << 16) | (std::uint32_t (blob[3 * total + w]) << 24);
            else
                bits = readU32 (blob + 4 * w);
            std::memcpy (out + j, &bits, 4);
            finite &= isFiniteBits (out[j]);
        }
    }
    return finite;
}
} // namespace namz::format
