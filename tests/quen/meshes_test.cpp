// The code-made meshes (the rock and the ten structures, with the primitives they are made of)
// and the art folder's mesh files: the layout check, the index check, the kind of an entry and
// the companion text's pit radius and credit.
#include "quen/MeshPrimitives.h"
#include "quen/QuenWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using veldra::quen::QuenWorld;
using veldra::quen::mesh::Mesh;
using veldra::quen::mesh::V;
using veldra::quen::mesh::length;

// One triangle's corners and a single normal, taken from its first vertex; the normals of the
// other two corners are not kept.
struct Tri { V a, b, c, n; };

// The triangles of a vertex stream of `stride` values a vertex, normal at offset 3.
std::vector<Tri> trianglesOf (const std::vector<double>& d, std::size_t stride)
{
    std::vector<Tri> out;
    const auto at = [&] (std::size_t v, std::size_t off) { return V { d[v * stride + off], d[v * stride + off + 1], d[v * stride + off + 2] }; };
    // The stream has no indices: each run of three vertices is a triangle, and a run cut short at
    // the end is dropped.
    for (std::size_t v = 0; v + 2 < d.size() / stride; v += 3)
        out.push_back ({ at (v, 0), at (v + 1, 0), at (v + 2, 0), at (v, 3) });
    return out;
}

// Float to double is exact, so trianglesOf can serve both the finished float meshes and the
// doubles a Mesh collects in d.
std::vector<double> widen (const std::vector<float>& f) { return std::vector<double> (f.begin(), f.end()); }

double dot (V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Twice the triangle's area along its stored normal: positive when wound with it.
double windingAlongNormal (const Tri& t) { return dot (cross (t.b - t.a, t.c - t.a), t.n); }
// Does not look at the stored normal, so it tells a triangle without area from one wound the wrong
// way. cross is found through the namespace of its V arguments.
double twiceArea (const Tri& t) { return length (cross (t.b - t.a, t.c - t.a)); }

TEST (RockMesh, SizesBoundsAndOutwardWinding)
{
    // Six floats a vertex make 18 a triangle: 360 floats are 20 triangles, and 1440 are 80, each
    // of the 20 split into four. The 20 triangles share 12 corners and 30 edges, and a midpoint on
    // each edge gives 12 + 30 = 42 positions.
    for (const auto& [detailed, floats, positions] : { std::tuple { false, 360u, 12u }, std::tuple { true, 1440u, 42u } })
    {
        const std::vector<float> m = QuenWorld::rockMesh (detailed);
        ASSERT_EQ (m.size(), floats) << detailed;
        std::set<std::tuple<float, float, float>> distinct;
        for (std::size_t i = 0; i < m.size(); i += 6)
        {
            const V p { m[i], m[i + 1], m[i + 2] };
            EXPECT_GE (p.y, -0.45f);
            EXPECT_LT (length (p), 1.16);
            EXPECT_NEAR (length (V { m[i + 3], m[i + 4], m[i + 5] }), 1, 1e-6);
            // The set compares floats exactly, so a shared corner that came out one bit different
            // in two triangles would count twice and break the total below.
            distinct.insert ({ m[i], m[i + 1], m[i + 2] });
        }
        // Every midpoint made once: the subdivided shape uses each of its 42 vertices.
        EXPECT_EQ (distinct.size(), positions);
        // a + b + c is three times the triangle's centre, so it points from the origin out through
        // the face. This checks the winding without relying on the stored normals.
        for (const Tri& t : trianglesOf (widen (m), 6))
            EXPECT_GT (dot (cross (t.b - t.a, t.c - t.a), t.a + t.b + t.c), 0) << "rock triangle wound inwards";
    }
}

TEST (StructureMeshes, VertexCountsAndWindingOfEveryKind)
{
    // Vertex counts, in the order of QuenWorld::variants; each vertex takes 11 floats in the
    // stream. Reordering the kinds means reordering this table and the index 5 used for the rover
    // below.
    const std::size_t counts[10] = { 2772, 684, 666, 1080, 1068, 2214, 4506, 2052, 900, 1512 };
    const auto meshes = QuenWorld::structureMeshes();
    ASSERT_EQ (meshes.size(), 10u);
    for (std::size_t k = 0; k < 10; ++k)
    {
        EXPECT_EQ (meshes[k].size(), counts[k] * 11) << QuenWorld::variants[k];
        // Triangles with practically no area are passed over, since their cross product has no
        // direction to compare. A band that closes to a point makes such triangles.
        for (const Tri& t : trianglesOf (widen (meshes[k]), 11))
            if (twiceArea (t) > 1e-9)
            {
                ASSERT_GT (windingAlongNormal (t), 0) << QuenWorld::variants[k];
            }
    }
    // The limits start far outside the mesh and reversed, so the first vertex replaces them all.
    float lo[3] = { 1e9f, 1e9f, 1e9f }, hi[3] = { -1e9f, -1e9f, -1e9f };
    const std::vector<float>& rover = meshes[5];
    for (std::size_t i = 0; i < rover.size(); i += 11)
        for (int c = 0; c < 3; ++c)
            lo[c] = std::min (lo[c], rover[i + std::size_t (c)]), hi[c] = std::max (hi[c], rover[i + std::size_t (c)]);
    EXPECT_NEAR (lo[0], -1.66, 1e-5);
    EXPECT_NEAR (hi[0], 1.66, 1e-5);
    EXPECT_NEAR (lo[2], -3.29, 1e-5);
    EXPECT_NEAR (hi[2], 2.996, 5e-4); // 2.99552, given to three places
}

TEST (StructurePrimitives, BarCornersSidesAndAcross)
{
    Mesh m;
    m.bar ({ 0, 0, 0 }, { 0, 10, 0 }, 1);
    // Six faces of two triangles, three vertices each, with no sharing: 36. A width of 1 puts the
    // corners 0.5 to either side of the axis.
    ASSERT_EQ (m.d.size(), 36u * 11);
    bool sawCorner = false;
    for (std::size_t i = 0; i < m.d.size(); i += 11)
    {
        EXPECT_DOUBLE_EQ (std::fabs (m.d[i]), 0.5);
        EXPECT_TRUE (m.d[i + 1] == 0 || m.d[i + 1] == 10);
        EXPECT_DOUBLE_EQ (std::fabs (m.d[i + 2]), 0.5);
        if (m.d[i] == 0.5 && m.d[i + 1] == 0 && m.d[i + 2] == -0.5)
        {
            // Without this flag the checks below would pass unnoticed if no vertex matched the
            // corner exactly.
            sawCorner = true;
            // Values 6 to 8 hold the unit direction from the bar's axis to the corner: (0.5, 0,
            // -0.5) divided by its length 0.7071.
            EXPECT_NEAR (m.d[i + 6], 0.70710678, 1e-8);
            EXPECT_NEAR (m.d[i + 7], 0, 1e-12);
            EXPECT_NEAR (m.d[i + 8], -0.70710678, 1e-8);
        }
    }
    EXPECT_TRUE (sawCorner);
    const auto tris = trianglesOf (m.d, 11);
    // Pins which side comes first, the one facing -z.
    EXPECT_NEAR (tris[0].n.x, 0, 1e-12);
    EXPECT_NEAR (tris[0].n.z, -1, 1e-12);
    for (const Tri& t : tris)
        EXPECT_GT (windingAlongNormal (t), 0);
}

TEST (StructurePrimitives, BoxBandAndDish)
{
    Mesh box;
    box.box ({ 0, 0, 0 }, { 1, 2, 3 }, 0, 0.5);
    ASSERT_EQ (box.d.size(), 36u * 11);
    // The turn of 0.5 radians about y takes x to x cos + z sin: -0.87758 - 1.43828 = -2.31586. It
    // takes z to z cos - x sin: -2.63275 + 0.47943 = -2.15332. y stays as it is.
    EXPECT_NEAR (box.d[0], -2.31586, 1e-5); // the first corner is (-1, -2, -3) turned
    EXPECT_NEAR (box.d[1], -2, 1e-12);
    EXPECT_NEAR (box.d[2], -2.15332, 1e-5);

    // With upper 0 each of the 8 sides has two triangles, one of them without area, and there is
    // no lid: 16 in all. With 0.5 both have area and each side gains a lid triangle: 24.
    for (const auto& [upper, triangles] : { std::pair { 0.0, 2u }, std::pair { 0.5, 3u } })
    {
        Mesh band;
        band.band ({ 0, 0, 0 }, 8, 1, 2, 0, upper);
        const auto tris = trianglesOf (band.d, 11);
        EXPECT_EQ (tris.size(), 8 * triangles) << upper;
        int degenerate = 0, lids = 0;
        for (const Tri& t : tris)
            degenerate += twiceArea (t) < 1e-12, lids += t.n.y == 1;
        EXPECT_EQ (degenerate, upper == 0 ? 8 : 0);
        EXPECT_EQ (lids, upper == 0 ? 0 : 8);
    }

    Mesh dish;
    dish.dish ({ 0, 0, 0 }, { 0, 1, 0 }, 4, 2, 1);
    ASSERT_EQ (dish.d.size(), 24u * 3 * 11);
    std::set<double> heights;
    for (std::size_t i = 0; i < dish.d.size(); i += 11)
    {
        heights.insert (dish.d[i + 1]);
        EXPECT_EQ (dish.d[i + 9], 4); // the dish's own material
    }
    // The heights fit a parabola sampled at the centre, half way out and at the rim: 0, 0.5
    // squared = 0.25, and 1. The set is exact, so the vertices of a ring must agree to the last
    // bit.
    EXPECT_EQ (heights, (std::set<double> { 0, 0.25, 1 }));
}

// A mesh file: the magic, a spare byte, the counts, V zeroed vertices and the given indices.
std::vector<std::uint8_t> meshFile (std::uint32_t v, std::uint32_t i, const std::vector<std::uint32_t>& indices = {}, char last = '1')
{
    // The header is 16 bytes and a vertex 40. The counts are written as given and not compared
    // with the indices, so a test can make a header that claims more than the file holds.
    std::vector<std::uint8_t> b (16 + 40 * std::size_t (v), 0);
    std::memcpy (b.data(), "CBMESH", 6);
    b[6] = std::uint8_t (last);
    std::memcpy (b.data() + 8, &v, 4);
    std::memcpy (b.data() + 12, &i, 4);
    // Lowest byte first: 3 becomes 03 00 00 00.
    for (std::uint32_t x : indices)
        for (int s = 0; s < 4; ++s)
            b.push_back (std::uint8_t (x >> (8 * s)));
    return b;
}

TEST (MeshFile, LayoutChecksAndSizes)
{
    // A mesh of nothing passes the layout check; it is meshIndicesFit that refuses to draw it.
    const std::vector<std::uint8_t> empty = meshFile (0, 0);
    QuenWorld::MeshView view = QuenWorld::readMesh (empty.data(), empty.size());
    EXPECT_TRUE (view.ok);
    EXPECT_EQ (view.vertexOffset, 16u);
    EXPECT_EQ (view.indexOffset, 16u);

    std::vector<std::uint8_t> tri = meshFile (3, 3, { 0, 1, 2 });
    // One byte short: the counts are still reported from the header, but indexOffset stays 0, so
    // it means something only when ok is set.
    view = QuenWorld::readMesh (tri.data(), tri.size() - 1);
    EXPECT_FALSE (view.ok);
    EXPECT_EQ (view.vertexCount, 3u);
    EXPECT_EQ (view.indexCount, 3u);
    EXPECT_EQ (view.indexOffset, 0u);
    view = QuenWorld::readMesh (tri.data(), tri.size());
    EXPECT_TRUE (view.ok);
    // 16 + 40 * 3 = 136, and three 4-byte indices bring the file to 148 bytes.
    EXPECT_EQ (view.indexOffset, 136u);

    const std::vector<std::uint8_t> two = meshFile (0, 0, {}, '2');
    EXPECT_FALSE (QuenWorld::readMesh (two.data(), two.size()).ok);
    EXPECT_FALSE (QuenWorld::readMesh (empty.data(), 15).ok);
    EXPECT_FALSE (QuenWorld::readMesh (nullptr, 100).ok);

    // 40 V + 4 I overflows 32 bits here; sized in 64 bits, a small file is refused.
    std::vector<std::uint8_t> huge = meshFile (0, 0);
    // With both counts this high the file would need 16 + 44 * 4294967280 bytes, about 189 GB,
    // against the 4096 supplied.
    const std::uint32_t nearTop = 0xFFFFFFF0u;
    std::memcpy (huge.data() + 8, &nearTop, 4);
    std::memcpy (huge.data() + 12, &nearTop, 4);
    huge.resize (4096, 0);
    view = QuenWorld::readMesh (huge.data(), huge.size());
    EXPECT_FALSE (view.ok);
    EXPECT_EQ (view.vertexCount, nearTop);
}

TEST (MeshFile, IndexCheckBeforeUpload)
{
    struct Case { std::uint32_t v, i; std::vector<std::uint32_t> indices; bool fits; };
    // The last row's index would be -1 if read as signed, and so slip under a plain "less than V"
    // test.
    const Case cases[] = {
        { 3, 3, { 0, 1, 2 }, true },
        { 3, 3, { 0, 1, 3 }, false },        // an index equal to V
        { 3, 4, { 0, 1, 2, 0 }, false },     // not whole triangles
        { 3, 0, {}, false },                 // nothing to draw
        { 4, 6, { 0, 1, 2, 2, 3, 0xFFFFFFFFu }, false },
    };
    for (const Case& c : cases)
    {
        const std::vector<std::uint8_t> file = meshFile (c.v, c.i, c.indices);
        const QuenWorld::MeshView view = QuenWorld::readMesh (file.data(), file.size());
        // Each row must pass the layout check first: meshIndicesFit takes its offsets from the
        // view, and a refusal should come from the indices alone.
        ASSERT_TRUE (view.ok);
        EXPECT_EQ (QuenWorld::meshIndicesFit (file.data(), view), c.fits) << c.v << " " << c.i;
    }
    const std::vector<std::uint8_t> file = meshFile (3, 3, { 0, 1, 2 });
    QuenWorld::MeshView tooMany = QuenWorld::readMesh (file.data(), file.size());
    // 2^31 is one more than a signed 32-bit size holds. It is set by hand because a real file
    // would need over 80 GB; the indices 0, 1, 2 still fit, so only the count can cause the
    // refusal.
    tooMany.vertexCount = 0x80000000u; // larger than a GL size can say
    EXPECT_FALSE (QuenWorld::meshIndicesFit (file.data(), tooMany));
}

TEST (MeshFile, RoleOfNames)
{
    // Names are matched at their start and without regard to case: "tubebase2" is 7 although it
    // contains "base", "xmast" is nothing, and "ob" is too short for "observatory".
    const std::pair<const char*, int> cases[] = { { "", -1 }, { "MAST/a", 0 }, { "tubebase2", 7 }, { "basecamp", 6 },
                                                  { "Rover", 5 }, { "ob", -1 }, { "observatory3d/x", 8 }, { "xmast", -1 } };
    for (const auto& [name, kind] : cases)
        EXPECT_EQ (QuenWorld::roleOf (name), kind) << name;
}

TEST (MeshFile, PitRadiusAndCreditOfCompanionTexts)
{
    EXPECT_EQ (QuenWorld::pitRadiusOf ("Pit = 12.5 m"), 12.5);
    EXPECT_EQ (QuenWorld::pitRadiusOf ("RADIUS:30"), 30);
    // A lone dot is taken as the number but cannot be parsed, which gives NaN. An empty optional
    // means instead that no radius was found in the text.
    const auto dot = QuenWorld::pitRadiusOf ("radius: .");
    ASSERT_TRUE (dot.has_value());
    EXPECT_TRUE (std::isnan (*dot));
    EXPECT_TRUE (std::isnan (QuenWorld::pitRadiusOf ("pit 1.2.3").value()));
    EXPECT_FALSE (QuenWorld::pitRadiusOf ("a deep hole").has_value());
    EXPECT_FALSE (QuenWorld::pitRadiusOf ("pit:=5").has_value());
    // The word may sit inside a longer one, and the first match wins over the later "radius 9".
    EXPECT_EQ (QuenWorld::pitRadiusOf ("spit 5, radius 9"), 5);
    EXPECT_EQ (QuenWorld::pitRadiusOf ("Radius\n=\n 7.5"), 7.5);

    // "credit:" must be in lower case, while "none" is refused in any case, though only as a whole
    // word. The credit ends with its line and loses the spaces around it.
    const std::pair<const char*, std::optional<std::string>> credits[] = {
        { "made by hand", std::nullopt },
        { "credit: none", std::nullopt },
        { "credit: NONE.", std::nullopt },
        { "credit: nonesuch", "nonesuch" },
        { "credit:   two words  \nnext", "two words" },
        { "Credit: someone", std::nullopt },
    };
    for (const auto& [text, want] : credits)
        EXPECT_EQ (QuenWorld::creditOf (text), want) << text;
}

TEST (MeshFile, HugeOneLineTextIsSearchedWithBoundedRecursion)
{
    std::string big (1 << 20, 'x');
    big.replace (0, 8, "credit: ");
    const auto credit = QuenWorld::creditOf (big);
    ASSERT_TRUE (credit.has_value());
    // Only the first 65536 characters are searched, and "credit: " uses 8 of them.
    EXPECT_EQ (credit->size(), 65536u - 8);
    std::string pits (1 << 20, '1');
    pits.replace (0, 4, "pit ");
    EXPECT_TRUE (QuenWorld::pitRadiusOf (pits).has_value());
    // Past the first 64 KiB nothing is found.
    std::string late (1 << 20, ' ');
    late.replace (late.size() - 10, 9, "pit = 12 ");
    EXPECT_FALSE (QuenWorld::pitRadiusOf (late).has_value());
}
} // namespace
