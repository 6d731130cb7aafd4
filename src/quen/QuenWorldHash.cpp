// SHA-256 fingerprints of the built world and of a frame record: every value's bit pattern in
// a fixed order, so that a regression golden catches any change to what the world makes.
#include "quen/QuenWorld.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace veldra::quen
{
namespace
{
// Data may arrive in pieces of any size; fill counts the bytes waiting in block and total those
// seen so far. One object makes one digest, because hex() pads the message and changes the state.
class Sha256
{
public:
    // Tops up the waiting block and compresses whenever it reaches 64 bytes. With 60 waiting and
    // 10 more coming, 4 complete the block and 6 begin the next. A length of zero never touches
    // the pointer.
    void bytes (const void* data, std::size_t n)
    {
        const auto* p = static_cast<const std::uint8_t*> (data);
        total += n;
        while (n > 0)
        {
            const std::size_t take = std::min (n, std::size_t (64) - fill);
            std::memcpy (block + fill, p, take);
            fill += take, p += take, n -= take;
            if (fill == 64)
                compress(), fill = 0;
        }
    }

    std::string hex()
    {
        // Taken before the padding, because bytes() counts the padding into total too.
        const std::uint64_t bits = total * 8;
        const std::uint8_t one = 0x80, zero = 0;
        bytes (&one, 1);
        // Leaves exactly eight bytes for the length. If the 0x80 byte lands past position 56, the
        // zeros run through the end of that block and on to 56 in the next.
        while (fill != 56)
            bytes (&zero, 1);
        std::uint8_t length[8];
        // SHA-256 wants the bit length with its highest byte first, the reverse of what u64()
        // writes.
        for (int i = 0; i < 8; ++i)
            length[i] = std::uint8_t (bits >> (56 - 8 * i));
        bytes (length, 8);
        std::string out;
        char two[3];
        for (std::uint32_t v : state)
            for (int i = 3; i >= 0; --i)
            {
                // Two digits per byte with leading zeros kept, so the result always has 64
                // characters.
                std::snprintf (two, sizeof (two), "%02x", unsigned ((v >> (8 * i)) & 255u));
                out += two;
            }
        return out;
    }

    void u8 (std::uint8_t v) { bytes (&v, 1); }
    // Shifts the bytes out lowest first instead of copying memory, so the digest does not depend
    // on the machine's byte order.
    void u32 (std::uint32_t v) { for (int i = 0; i < 4; ++i) u8 (std::uint8_t (v >> (8 * i))); }
    void u64 (std::uint64_t v) { for (int i = 0; i < 8; ++i) u8 (std::uint8_t (v >> (8 * i))); }
    // Hashes the bits, not the number: a change in the last place shows, and 0.0 and -0.0 count as
    // different.
    void d (double v) { u64 (std::bit_cast<std::uint64_t> (v)); }
    void f (float v) { u32 (std::bit_cast<std::uint32_t> (v)); }
    void i (std::int32_t v) { u32 (std::uint32_t (v)); }
    void b (bool v) { u8 (v ? 1 : 0); }
    // The length goes first so that neighbouring strings cannot run together: "ab" then "c"
    // differs from "a" then "bc".
    void s (const std::string& v) { u64 (v.size()), bytes (v.data(), v.size()); }

private:
    // n must lie between 1 and 31, since a shift by 32 is undefined; the calls below use 2 to 25.
    static std::uint32_t rotr (std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

    void compress()
    {
        static constexpr std::uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be,
            0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa,
            0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85,
            0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3,
            0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f,
            0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
        };
        std::uint32_t w[64];
        // Message words are read highest byte first, as the standard lays down, whatever the
        // host's order.
        for (int t = 0; t < 16; ++t)
            w[t] = std::uint32_t (block[4 * t]) << 24 | std::uint32_t (block[4 * t + 1]) << 16 | std::uint32_t (block[4 * t + 2]) << 8 | block[4 * t + 3];
        for (int t = 16; t < 64; ++t)
        {
            const std::uint32_t s0 = rotr (w[t - 15], 7) ^ rotr (w[t - 15], 18) ^ (w[t - 15] >> 3);
            const std::uint32_t s1 = rotr (w[t - 2], 17) ^ rotr (w[t - 2], 19) ^ (w[t - 2] >> 10);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        std::uint32_t a = state[0], b = state[1], c = state[2], dd = state[3], e = state[4], ff = state[5], g = state[6], h = state[7];
        for (int t = 0; t < 64; ++t)
        {
            // These sums rely on unsigned arithmetic wrapping at 32 bits.
            const std::uint32_t t1 = h + (rotr (e, 6) ^ rotr (e, 11) ^ rotr (e, 25)) + ((e & ff) ^ (~e & g)) + k[t] + w[t];
            const std::uint32_t t2 = (rotr (a, 2) ^ rotr (a, 13) ^ rotr (a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // Runs from h back to a so that each variable takes its neighbour's old value; another
            // order would overwrite values still needed.
            h = g, g = ff, ff = e, e = dd + t1, dd = c, c = b, b = a, a = t1 + t2;
        }
        // Added to the old state rather than replacing it, which chains this block to those before
        // it.
        state[0] += a, state[1] += b, state[2] += c, state[3] += dd, state[4] += e, state[5] += ff, state[6] += g, state[7] += h;
    }

    std::uint32_t state[8] = { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 };
    std::uint8_t block[64] {};
    std::size_t fill = 0;
    std::uint64_t total = 0;
};

// The order of fields is part of the digest, x, z, then y included, so moving a line here changes
// the hash of an unchanged world.
void structure (Sha256& h, const QuenWorld::Structure& m)
{
    h.i (m.kind);
    for (double v : { m.x, m.z, m.y, m.yaw, m.scale, m.tiltA, m.tiltB })
        h.d (v);
    h.b (m.buried), h.b (m.lit);
    h.d (m.keyA), h.d (m.keyB), h.d (m.seed);
}

// Writes the count first, so an item moved from the end of one list to the start of the next
// changes the digest.
template <typename T, typename F>
void list (Sha256& h, const std::vector<T>& items, F&& each)
{
    h.u64 (items.size());
    for (const T& item : items)
        each (item);
}

// No count is written, since the length is fixed by the type.
template <std::size_t N>
void doubles (Sha256& h, const std::array<double, N>& v)
{
    for (double x : v)
        h.d (x);
}

template <std::size_t N>
void floats (Sha256& h, const std::array<float, N>& v)
{
    for (float x : v)
        h.f (x);
}
} // namespace

// A hexadecimal digest for tests to compare; exposed so a test can check the digest itself.
std::string sha256Hex (const void* data, std::size_t n)
{
    Sha256 h;
    h.bytes (data, n);
    return h.hex();
}

// Covers the built data and not the per-cell caches, so earlier calls to structureAt or rockAt
// leave the digest alone. A field added, dropped or moved here gives a new digest even for the
// same world.
std::string QuenWorld::worldHash() const
{
    Sha256 h;
    h.b (built);
    list (h, baseMap, [&] (float v) { h.f (v); });
    // Size and then raw contents in one call, the same stream that list() would give byte by byte.
    for (const auto* map : { &detailMap, &noiseMap, &cellMap })
        h.u64 (map->size()), h.bytes (map->data(), map->size());
    list (h, roadMap, [&] (float v) { h.f (v); });
    h.u64 (featureMap.size()), h.bytes (featureMap.data(), featureMap.size());
    list (h, roadProfile, [&] (double v) { h.d (v); });
    list (h, calderas, [&] (const Caldera& c) {
        h.s (c.name);
        for (double v : { c.along, c.offset, c.floorRadius, c.wallWidth, c.depth, c.rimHeight, c.lakeFraction, c.wake })
            h.d (v);
        h.b (c.main), h.b (c.skylight), h.i (c.index);
        for (double v : { c.x, c.z, c.plainHeight, c.outerRadius, c.lakeRadius })
            h.d (v);
    });
    list (h, plumes, [&] (const Plume& p) {
        h.s (p.name), h.b (p.far);
        for (double v : { p.bearing, p.distance, p.along, p.offset, p.height, p.wake })
            h.d (v);
        // The flag before viewAt keeps an absent value apart from a present 0, as both write 0 for
        // the number.
        h.b (p.redRing), h.d (p.floor), h.b (p.viewAt.has_value()), h.d (p.viewAt.value_or (0)), h.i (p.index);
        h.d (p.x), h.d (p.z), h.d (p.plainHeight), h.i (p.slot), h.d (p.ringRadius), h.d (p.nearestAlong), h.d (p.roadDistance);
    });
    list (h, fountains, [&] (const Fountain& f) {
        h.i (f.caldera), h.d (f.radial), h.d (f.height), h.d (f.wake), h.i (f.index), h.d (f.x), h.d (f.z), h.d (f.baseHeight), h.i (f.slot);
    });
    list (h, flows, [&] (const Flow& f) {
        list (h, f.points, [&] (const FlowPoint& p) { h.d (p.x), h.d (p.z), h.d (p.w); });
        h.d (f.freshness), h.b (f.roadside);
    });
    // Needs buildHardware to have run. The lists are hashed in placement order, so the same sites
    // in another order give another digest.
    list (h, sites, [&] (const Site& s) {
        h.d (s.along);
        list (h, s.structures, [&] (const Structure& m) { structure (h, m); });
        h.s (s.name);
    });
    list (h, landmarks, [&] (const Landmark& l) {
        h.s (l.name), h.d (l.along), h.d (l.viewDistance), h.d (l.radius);
        list (h, l.structures, [&] (const Structure& m) { structure (h, m); });
    });
    h.d (skylightAlong);
    return h.hex();
}

// Takes the frame record alone and reads nothing from a world, so frames can be compared on their
// own.
std::string QuenWorld::frameHash (const Frame& f)
{
    Sha256 h;
    doubles (h, f.origin), floats (h, f.camFrac), floats (h, f.camRel);
    for (const auto& o : f.detailOff)
        doubles (h, o);
    doubles (h, f.camFwd);
    h.d (f.time), h.d (f.sinceHit);
    doubles (h, f.sunDir), doubles (h, f.sunColour), doubles (h, f.jupSunColour), doubles (h, f.jupShine), doubles (h, f.airglow);
    h.d (f.sunK), h.d (f.dark), h.d (f.air), h.d (f.flat), h.d (f.exposure);
    doubles (h, f.surface.keyDir), doubles (h, f.surface.keyColour), h.d (f.surface.keyOn), doubles (h, f.surface.fillDir),
        doubles (h, f.surface.fillColour);
    doubles (h, f.term), doubles (h, f.sunVis);
    h.d (f.dayGlow);
    doubles (h, f.bounce);
    h.d (f.expoGain), h.d (f.sunSep), h.d (f.slowTime), h.d (f.hitFlash), h.d (f.hitFlashDim);
    for (const auto& m : f.moon)
        floats (h, m);
    for (const auto& m : f.moonAlbedo)
        floats (h, m);
    // All slots are hashed whatever pointCount says, so values left in unused slots change the
    // digest too. The lamps and calderas below work the same way.
    for (const auto& p : f.pointPos)
        floats (h, p);
    for (const auto& p : f.pointColour)
        floats (h, p);
    h.i (f.pointCount);
    for (const auto& p : f.lampPos)
        floats (h, p);
    h.i (f.lampCount);
    doubles (h, f.lampColour), doubles (h, f.lampBoxMin), doubles (h, f.lampBoxMax), doubles (h, f.lavaGlow);
    for (const auto* group : { &f.calderaA, &f.calderaB, &f.calderaC })
        for (const auto& c : *group)
            floats (h, c);
    h.i (f.calderaCount);
    h.d (f.snow), h.d (f.travel), h.d (f.speed);
    doubles (h, f.sunView);
    for (const KindList& k : f.structures)
    {
        // The two counts are hashed apart from the data, so a different split between drawn and
        // shadowed machines shows even if the floats match.
        h.i (k.drawCount), h.i (k.shadowCount);
        list (h, k.data, [&] (float v) { h.f (v); });
    }
    list (h, f.rocksLarge, [&] (float v) { h.f (v); });
    list (h, f.rocksSmall, [&] (float v) { h.f (v); });
    list (h, f.plumeBodies, [&] (const std::array<float, 12>& r) { floats (h, r); });
    h.i (f.insideCount);
    // Each group of emitters writes its own count, so a particle that changes group is noticed.
    for (const auto& e : f.emitters)
        list (h, e, [&] (const std::array<float, 12>& r) { floats (h, r); });
    return h.hex();
}
} // namespace veldra::quen
