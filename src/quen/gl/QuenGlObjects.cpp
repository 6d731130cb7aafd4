/*
 * Creates, keeps and frees the GL objects that a scene is drawn with: programs, map textures,
 * shadow maps, meshes, instance buffers, dashboard pictures and an offscreen target. build() runs
 * first, because it stores the GL function table that the other steps call through; it compiles
 * the programs and then uploads from the world and the art. sceneTarget() stands apart, since its
 * size is only known to the caller, and may be called again for a new size. release() deletes what
 * has been made. A name of 0 means "not made" throughout, which lets release() run after a
 * half-finished build or twice in a row.
 */
#include "quen/gl/QuenGlObjects.h"

#include "quen/gl/GlPrograms.h"

#include <cmath>

namespace veldra::quen
{
namespace
{
// A texture's upload and sampling, from the table of map textures.
struct TextureSpec
{
    // The filter and the mipmap flag belong together: a minFilter that reads mipmaps needs mipmaps
    // set to true, or the texture is incomplete and can't be sampled properly.
    int width, height;
    GLint internalFormat;
    GLenum format, type;
    GLint minFilter, magFilter, wrap;
    bool mipmaps;
};

constexpr TextureSpec baseSpec { 256, 256, GL_RGBA16F, GL_RGBA, GL_FLOAT, GL_LINEAR, GL_LINEAR, GL_REPEAT, false };
constexpr TextureSpec detailSpec { 256, 256, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, true };
constexpr TextureSpec noiseSpec { 256, 256, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR, GL_LINEAR, GL_REPEAT, false };
// Nearest filtering hands the shader the stored texel values. Linear filtering would blend
// neighbouring texels into values that are not in the map.
constexpr TextureSpec cellsSpec { 256, 256, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST, GL_NEAREST, GL_REPEAT, false };
// Clamped, unlike the four maps above: a coordinate outside 0 to 1 reads the edge texel instead of
// wrapping round to the opposite side.
constexpr TextureSpec roadSpec { 256, 256, GL_RGBA16F, GL_RGBA, GL_FLOAT, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, false };
constexpr TextureSpec featureSpec { 1024, 1024, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, false };
// One byte per texel, so its source must hold 256 * 32 * 1 = 8192 values, where a four-channel 256
// by 256 map needs 262144.
constexpr TextureSpec historySpec { 256, 32, GL_R8, GL_RED, GL_UNSIGNED_BYTE, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, false };

// T has to match spec.type, float for GL_FLOAT and a one-byte type for GL_UNSIGNED_BYTE, because
// GL gets a bare pointer and reads it as the spec says. The size check counts values, not bytes,
// so it would not notice a wrong T.
template <typename T>
GLuint makeTexture (const GlApi& gl, const TextureSpec& spec, const std::vector<T>& data, std::size_t valuesPerTexel)
{
    // A map of the wrong size (a world that did not build) gives a texture without contents.
    const bool whole = data.size() == std::size_t (spec.width) * std::size_t (spec.height) * valuesPerTexel;
    GLuint name = 0;
    gl.GenTextures (1, &name);
    gl.BindTexture (GL_TEXTURE_2D, name);
    gl.TexImage2D (GL_TEXTURE_2D, 0, spec.internalFormat, spec.width, spec.height, 0, spec.format, spec.type,
                   whole ? data.data() : nullptr);
    if (spec.mipmaps)
        gl.GenerateMipmap (GL_TEXTURE_2D);
    // The filter is set for maps without mipmaps too. GL's default minifying filter reads mipmaps,
    // and a texture that has just level 0 would be incomplete under it.
    gl.TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, spec.minFilter);
    gl.TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, spec.magFilter);
    gl.TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, spec.wrap);
    gl.TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, spec.wrap);
    gl.BindTexture (GL_TEXTURE_2D, 0);
    return name;
}

// Describes float attributes in the buffer that is bound to GL_ARRAY_BUFFER at the time of the
// call, and records this in the bound vertex array. Both must therefore be bound first. Stride and
// offset are in bytes; the offset travels as a pointer because that is the type GL takes.
void floats (const GlApi& gl, GLuint location, int count, int stride, int offset)
{
    gl.EnableVertexAttribArray (location);
    gl.VertexAttribPointer (location, count, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*> (std::intptr_t (offset)));
}

// The shader receives floats either way: normalised maps 0 to 255 onto 0 to 1, so 255 arrives as
// 1.0, while without it 255 arrives as 255.0.
void bytes (const GlApi& gl, GLuint location, int count, bool normalised, int stride, int offset)
{
    gl.EnableVertexAttribArray (location);
    gl.VertexAttribPointer (location, count, GL_UNSIGNED_BYTE, normalised ? GL_TRUE : GL_FALSE, stride,
                            reinterpret_cast<const void*> (std::intptr_t (offset)));
}

// A divisor of 1 moves the attribute on once per instance instead of once per vertex. The divisor
// is stored in the bound vertex array as well.
void perInstance (const GlApi& gl, GLuint location, int count, int stride, int offset)
{
    floats (gl, location, count, stride, offset);
    gl.VertexAttribDivisor (location, 1);
}

// Takes the names by reference and sets each deleted one to 0, so a repeated call does nothing and
// no member keeps a name that GL may hand out again.
template <typename... Names>
void deleteBuffers (const GlApi& gl, Names&... names)
{
    for (GLuint* n : { &names... })
        if (*n != 0)
            gl.DeleteBuffers (1, n), *n = 0;
}

void deleteArray (const GlApi& gl, GLuint& name)
{
    if (name != 0)
        gl.DeleteVertexArrays (1, &name), name = 0;
}

void deleteTexture (const GlApi& gl, GLuint& name)
{
    if (name != 0)
        gl.DeleteTextures (1, &name), name = 0;
}

void deleteFramebuffer (const GlApi& gl, GLuint& name)
{
    if (name != 0)
        gl.DeleteFramebuffers (1, &name), name = 0;
}

void deleteRenderbuffer (const GlApi& gl, GLuint& name)
{
    if (name != 0)
        gl.DeleteRenderbuffers (1, &name), name = 0;
}

// The sign checks come first: a negative size cast to size_t would turn into a huge number. A
// picture that passes has exactly four bytes per pixel, which the pixel readers and the upload
// rely on.
bool valid (const SceneArt::Picture& p)
{
    return p.width > 0 && p.height > 0
        && p.rgba.size() == std::size_t (p.width) * std::size_t (p.height) * 4;
}
} // namespace

// Looks a uniform up once and answers from the map afterwards. A missing uniform is remembered as
// -1 too, a location that GL's uniform calls silently ignore, so callers need not test for it. The
// cached locations hold for one linked program, which is why program() empties the map before it
// builds.
GLint QuenGlObjects::Program::uniform (const GlApi& api, const char* uniformName)
{
    const auto found = uniforms.find (uniformName);
    if (found != uniforms.end())
        return found->second;
    const GLint location = name != 0 ? api.GetUniformLocation (name, uniformName) : -1;
    uniforms.emplace (uniformName, location);
    return location;
}

// Needs a current GL context. It returns false, with the reason in error, for a null table, a
// lacking GL function or a program that does not build. Incomplete shadow maps, bad pictures and
// bad mesh files do not fail it; they leave their own flag or name unset. Map textures, shadow
// maps and instanced meshes get new names without a look at the old ones, so call release() before
// building again.
bool QuenGlObjects::build (const GlApi* api, QuenWorld& world, const SceneArt& art)
{
    error.clear();
    if (api == nullptr)
    {
        error = "no GL context was current to build it in";
        return false;
    }
    if (const auto missing = api->missing(); ! missing.empty())
    {
        error = "the GL context lacks " + missing;
        return false;
    }
    // Stored before anything is made, since the helpers below and release() all work through this
    // pointer.
    gl = api;
    // The maps must exist before uploadMaps(), which gives a texture without contents for any map
    // of the wrong size.
    if (! world.built)
        world.build();

    const auto& table = programSources();
    // The table is in build order; the records are in member order (half-size bodies first).
    constexpr ProgramId buildOrder[] = { nearGround, ground, farGround, groundShadow, rock, rockShadow, hardware,
                                         hardwareShadow, mesh, meshShadow, sky, plume, plumeBody, snow, post, halfBodies };
    // Row i of the table goes to the record that buildOrder[i] names, so row 0 fills
    // programs[nearGround]. A row added to the table needs its entry at the same place in
    // buildOrder, which is indexed without a bounds check.
    for (std::size_t i = 0; i < table.size(); ++i)
        if (! program (programs[buildOrder[i]], table[i].vertex, table[i].fragment, table[i].label, table[i].written))
        {
            const std::string why = error;
            release();
            error = why;
            return false;
        }

    uploadMaps (world);
    makeShadowMap (nearCascade, nearCascadeSize);
    makeShadowMap (farCascade, farCascadeSize);
    // The repeated 96 finds the grid made on the first pass, so this makes two: 97 * 97 = 9409
    // vertices for 96 and 113 * 113 = 12769 for 112.
    for (int n : { 96, 96, 96, 112 })
        grid (n);
    // Six floats a vertex leaves attributes 2 to 4 out; the structures below have eleven and fill
    // them. Each instance takes 32 bytes, two groups of four floats.
    makeInstanced (rocks[0], QuenWorld::rockMesh (true), 6, rockInstances * 32);
    makeInstanced (rocks[1], QuenWorld::rockMesh (false), 6, rockInstances * 32);
    const auto kinds = QuenWorld::structureMeshes();
    for (std::size_t k = 0; k < kinds.size() && k < structures.size(); ++k)
        makeInstanced (structures[k], kinds[k], 11, structureInstances * 32);
    makeBillboardsAndZero();
    // The pictures are read and uploaded only while there is no day texture; release() sets the
    // name back to 0.
    if (dashDay == 0 && art.dashboard)
        loadDashboard (art);
    // This can change the world as well as the GPU, because a text file beside a mesh may set the
    // pit radius. The frame call comes after it for that reason of order.
    if (art.names)
        loadArtMeshes (world, art);
    (void) world.frame();
    gl->drainErrors();
    startTimers();
    gl->drainErrors();
    return true;
}

// The name is 0 when the build failed, and the reason is then in error, which is passed on for
// buildProgram to fill.
bool QuenGlObjects::program (Program& record, const char* vertex, const char* fragment, const char* label,
                             const std::vector<shaders::Written>& written)
{
    record.uniforms.clear();
    const ProgramSource source { label, vertex, fragment, written };
    record.name = buildProgram (*gl, source, error, sourceOf);
    return record.name != 0;
}

// Expects the world to be built. The last argument of each call is the number of values per texel
// and has to agree with the format in the spec: 4 for GL_RGBA, 1 for GL_RED.
void QuenGlObjects::uploadMaps (const QuenWorld& world)
{
    gl->PixelStorei (GL_UNPACK_ALIGNMENT, 1);
    base = makeTexture (*gl, baseSpec, world.baseMap, 4);
    detail = makeTexture (*gl, detailSpec, world.detailMap, 4);
    noise = makeTexture (*gl, noiseSpec, world.noiseMap, 4);
    cells = makeTexture (*gl, cellsSpec, world.cellMap, 4);
    road = makeTexture (*gl, roadSpec, world.roadMap, 4);
    feature = makeTexture (*gl, featureSpec, world.featureMap, 4);
    history = makeTexture (*gl, historySpec, world.history, 1);
}

// Returns the flat grid of n by n squares, made on first use and shared afterwards. Indices are 16
// bits wide, so (n + 1) * (n + 1) may not exceed 65536, which allows n up to 255.
QuenGlObjects::IndexedMesh& QuenGlObjects::grid (int n)
{
    if (const auto found = grids.find (n); found != grids.end())
        return found->second;
    std::vector<float> vertices;
    vertices.reserve (std::size_t (n + 1) * std::size_t (n + 1) * 2);
    // Vertices run row by row as (column, row) in whole steps from 0 to n, so vertex i * (n + 1) +
    // j sits at (j, i).
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j)
            vertices.push_back (float (j)), vertices.push_back (float (i));
    std::vector<std::uint16_t> indices;
    indices.reserve (std::size_t (6) * std::size_t (n) * std::size_t (n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
        {
            // Two triangles per square, both wound the same way and sharing the diagonal from c.
            // With n = 2, i = 1, j = 0, c is 3 and the triangles are 3, 4, 7 and 3, 7, 6.
            const int c = i * (n + 1) + j;
            for (int v : { c, c + 1, c + n + 2, c, c + n + 2, c + n + 1 })
                indices.push_back (std::uint16_t (v));
        }
    IndexedMesh mesh;
    gl->GenVertexArrays (1, &mesh.array);
    gl->BindVertexArray (mesh.array);
    gl->GenBuffers (1, &mesh.vertices);
    gl->BindBuffer (GL_ARRAY_BUFFER, mesh.vertices);
    gl->BufferData (GL_ARRAY_BUFFER, GLsizeiptr (vertices.size() * sizeof (float)), vertices.data(), GL_STATIC_DRAW);
    floats (*gl, 0, 2, 8, 0);
    gl->GenBuffers (1, &mesh.indices);
    gl->BindBuffer (GL_ELEMENT_ARRAY_BUFFER, mesh.indices);
    gl->BufferData (GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr (indices.size() * sizeof (std::uint16_t)), indices.data(), GL_STATIC_DRAW);
    // The vertex array is unbound while its index buffer is still bound, because that binding is
    // part of the vertex array. Unbinding the index buffer first would take it away from the mesh.
    gl->BindVertexArray (0);
    gl->BindBuffer (GL_ARRAY_BUFFER, 0);
    mesh.indexCount = GLsizei (indices.size());
    return grids.emplace (n, mesh).first->second;
}

// Lays fixed vertices and a refillable instance buffer into one vertex array. The vertex layout is
// 3 + 3 floats (stride 24), or with eleven floats 3 + 3 + 3 + 1 + 1 (stride 44). instanceBytes is
// the room reserved, not the amount in use.
void QuenGlObjects::makeInstanced (InstancedMesh& mesh, const std::vector<float>& vertices, int floatsPerVertex,
                                   int instanceBytes)
{
    const int stride = floatsPerVertex * 4;
    gl->GenVertexArrays (1, &mesh.array);
    gl->BindVertexArray (mesh.array);
    gl->GenBuffers (1, &mesh.vertices);
    gl->BindBuffer (GL_ARRAY_BUFFER, mesh.vertices);
    gl->BufferData (GL_ARRAY_BUFFER, GLsizeiptr (vertices.size() * sizeof (float)), vertices.data(), GL_STATIC_DRAW);
    floats (*gl, 0, 3, stride, 0);
    floats (*gl, 1, 3, stride, 12);
    if (floatsPerVertex == 11)
    {
        floats (*gl, 2, 3, stride, 24);
        floats (*gl, 3, 1, stride, 36);
        floats (*gl, 4, 1, stride, 40);
    }
    // Binding the instance buffer here does not disturb the attributes above, as each has already
    // recorded the vertex buffer it reads.
    gl->GenBuffers (1, &mesh.instances);
    gl->BindBuffer (GL_ARRAY_BUFFER, mesh.instances);
    gl->BufferData (GL_ARRAY_BUFFER, instanceBytes, nullptr, GL_DYNAMIC_DRAW);
    perInstance (*gl, 6, 4, 32, 0);
    perInstance (*gl, 7, 4, 32, 16);
    gl->BindVertexArray (0);
    gl->BindBuffer (GL_ARRAY_BUFFER, 0);
    mesh.vertexCount = GLsizei (vertices.size() / std::size_t (floatsPerVertex));
}

void QuenGlObjects::makeBillboardsAndZero()
{
    // Attribute 0 reads 0 for every vertex, so these arrays tell vertices apart by nothing but
    // their number. A draw from them may use at most zeroFloats vertices.
    const std::vector<float> zeros (zeroFloats, 0.0f);
    gl->GenBuffers (1, &zeroBuffer);
    gl->BindBuffer (GL_ARRAY_BUFFER, zeroBuffer);
    gl->BufferData (GL_ARRAY_BUFFER, GLsizeiptr (zeros.size() * sizeof (float)), zeros.data(), GL_STATIC_DRAW);
    gl->GenVertexArrays (1, &zeroArray);
    gl->BindVertexArray (zeroArray);
    // A stride of 0 means tightly packed, here 4 bytes from one float to the next.
    floats (*gl, 0, 1, 0, 0);
    for (auto& b : billboards)
    {
        gl->GenVertexArrays (1, &b.array);
        gl->BindVertexArray (b.array);
        // Bound again on each pass, since the pass before left its instance buffer bound and
        // attribute 0 would otherwise read from that one.
        gl->BindBuffer (GL_ARRAY_BUFFER, zeroBuffer);
        floats (*gl, 0, 1, 0, 0);
        gl->GenBuffers (1, &b.instances);
        gl->BindBuffer (GL_ARRAY_BUFFER, b.instances);
        gl->BufferData (GL_ARRAY_BUFFER, billboardInstances * 48, nullptr, GL_DYNAMIC_DRAW);
        // Locations 1, 2 and 3 start at bytes 0, 16 and 32 of a 48-byte instance.
        for (GLuint location = 1; location <= 3; ++location)
            perInstance (*gl, location, 4, 48, int (location - 1) * 16);
    }
    gl->BindVertexArray (0);
    gl->BindBuffer (GL_ARRAY_BUFFER, 0);
}

// Measures both pictures before uploading them, on their original pixels; pictureTexture()
// multiplies colours by alpha in a copy of its own.
void QuenGlObjects::loadDashboard (const SceneArt& art)
{
    const SceneArt::Picture day = art.dashboard();
    const SceneArt::Picture dark = art.dashboardDark ? art.dashboardDark() : SceneArt::Picture {};
    std::optional<QuenWorld::Rect> rect;
    // Grows rect to the smallest box around the bounds found so far, so one glass area covers the
    // day and the dark picture. A picture without bounds changes nothing.
    const auto unite = [&rect] (const std::optional<QuenWorld::Rect>& r) {
        if (! r)
            return;
        if (! rect)
            rect = r;
        else
            rect = QuenWorld::Rect { std::min (rect->x0, r->x0), std::min (rect->y0, r->y0),
                                     std::max (rect->x1, r->x1), std::max (rect->y1, r->y1) };
    };
    const auto read = [&] (const SceneArt::Picture& p, std::array<double, 3>& ink) {
        // The positions are given for a picture 1672 pixels wide and scale with the width. At 836
        // pixels s is 0.5: the bounds call gets 2, and the ink is read at (59.6, 282.45) with a
        // last argument of 1, its lower limit. If no ink is found, the former colour stays.
        const double s = p.width / 1672.0;
        unite (QuenWorld::glassBounds (p.rgba.data(), p.width, p.height, int (std::ceil (4 * s))));
        if (const auto found = QuenWorld::inkAt (p.rgba.data(), p.width, p.height, 119.2 * s, 564.9 * s, std::max (0.8 * s, 1.0)))
            ink = *found;
    };
    const bool dayValid = valid (day), darkValid = valid (dark);
    if (dayValid)
        read (day, inkDay);
    if (darkValid)
        read (dark, inkDark);
    else
        inkDark = inkDay;

    dashDay = pictureTexture (day);
    const GLuint darkTexture = darkValid ? pictureTexture (dark) : 0;
    // Without a usable dark picture both names refer to one texture, which release() has to take
    // into account before deleting.
    dashDark = darkTexture != 0 ? darkTexture : dashDay;
    glass = {};
    if (dashDay != 0 && rect)
        glass = { rect->x0, rect->y0, rect->x1, rect->y1, true };
}

// Loads the meshes whose name, up to the first slash, gives a known role. If several names share a
// role, the last good file wins.
void QuenGlObjects::loadArtMeshes (QuenWorld& world, const SceneArt& art)
{
    for (const auto& name : art.names())
    {
        const int role = QuenWorld::roleOf (std::string_view (name).substr (0, name.find ('/')));
        if (role < 0)
            continue;
        // Read before the mesh itself, so the radius applies even if the mesh file is then
        // rejected.
        if (role == 7 && art.text)
            if (const auto radius = QuenWorld::pitRadiusOf (art.text (name + ".txt")))
                world.setPitRadius (*radius);
        if (! art.bytes)
            continue;
        const auto file = art.bytes (name + ".mesh");
        const auto view = QuenWorld::readMesh (file.data(), file.size());
        // Nothing reaches the GPU unless every index names one of the file's vertices.
        if (! view.ok || ! QuenWorld::meshIndicesFit (file.data(), view))
            continue;
        // The old mesh goes only once the new file has passed its checks, so a broken file leaves
        // an earlier mesh of that role in place.
        if (auto old = artMeshes.find (role); old != artMeshes.end())
        {
            deleteMesh (old->second);
            artMeshes.erase (old);
        }
        IndexedMesh mesh;
        gl->GenVertexArrays (1, &mesh.array);
        gl->BindVertexArray (mesh.array);
        gl->GenBuffers (1, &mesh.vertices);
        gl->BindBuffer (GL_ARRAY_BUFFER, mesh.vertices);
        gl->BufferData (GL_ARRAY_BUFFER, GLsizeiptr (view.vertexCount) * 40, file.data() + view.vertexOffset, GL_STATIC_DRAW);
        // A vertex is 40 bytes: 3, 3 and 2 floats fill bytes 0 to 31, then come three normalised
        // bytes at 32 and single plain bytes at 35 and 36. Bytes 37 to 39 are not read.
        floats (*gl, 0, 3, 40, 0);
        floats (*gl, 1, 3, 40, 12);
        floats (*gl, 2, 2, 40, 24);
        bytes (*gl, 3, 3, true, 40, 32);
        bytes (*gl, 4, 1, false, 40, 35);
        bytes (*gl, 5, 1, false, 40, 36);
        gl->GenBuffers (1, &mesh.indices);
        gl->BindBuffer (GL_ELEMENT_ARRAY_BUFFER, mesh.indices);
        // These indices are 4 bytes each, unlike the 2-byte ones of grid(), so the two kinds of
        // IndexedMesh need different index types when drawn.
        gl->BufferData (GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr (view.indexCount) * 4, file.data() + view.indexOffset, GL_STATIC_DRAW);
        gl->BindVertexArray (0);
        gl->BindBuffer (GL_ARRAY_BUFFER, 0);
        mesh.indexCount = GLsizei (view.indexCount);
        artMeshes[role] = mesh;
    }
}

void QuenGlObjects::startTimers()
{
    // GL keeps an error until it is read, so one left over from earlier work would be taken for a
    // failure of the trial query below.
    gl->drainErrors();
    if (gl->GenQueries == nullptr || gl->BeginQuery == nullptr || gl->EndQuery == nullptr || gl->DeleteQueries == nullptr
        || gl->GetQueryObjectui64v == nullptr)
        return;
    gl->GenQueries (4, queries.data());
    gl->BeginQuery (GL_TIME_ELAPSED, queries[0]);
    gl->EndQuery (GL_TIME_ELAPSED);
    if (gl->GetError() == GL_NO_ERROR)
    {
        timersWork = true;
        GLuint64 elapsed = 0;
        // Asking for GL_QUERY_RESULT waits until the value is ready. The value is dropped; the
        // trial only shows that timing works.
        gl->GetQueryObjectui64v (queries[0], GL_QUERY_RESULT, &elapsed);
    }
    else
    {
        gl->DeleteQueries (4, queries.data());
        queries = { 0, 0, 0, 0 };
    }
}

// Makes a square depth texture and a framebuffer that renders into it. An incomplete framebuffer
// is reported through cascade.complete alone.
void QuenGlObjects::makeShadowMap (Cascade& cascade, int size)
{
    cascade.size = size;
    gl->GenTextures (1, &cascade.depth);
    gl->BindTexture (GL_TEXTURE_2D, cascade.depth);
    gl->TexImage2D (GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    gl->TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // With comparison on, a shadow sampler returns the result of "reference <= stored depth"
    // instead of the depth. Linear filtering then generally blends the results of neighbouring
    // texels, which softens the edge.
    gl->TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    gl->TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    gl->BindTexture (GL_TEXTURE_2D, 0);
    gl->GenFramebuffers (1, &cascade.framebuffer);
    gl->BindFramebuffer (GL_FRAMEBUFFER, cascade.framebuffer);
    gl->FramebufferTexture2D (GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, cascade.depth, 0);
    // There is no colour attachment, and some GL versions call a framebuffer incomplete if its
    // draw or read buffer names a missing one.
    gl->DrawBuffer (GL_NONE);
    gl->ReadBuffer (GL_NONE);
    cascade.complete = gl->CheckFramebufferStatus (GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // New storage has undefined contents. Cleared to depth 1, the map passes every comparison with
    // a reference up to 1, so nothing is in shadow until it is drawn.
    if (cascade.complete)
        clearSaved (cascade.framebuffer, GL_DEPTH_BUFFER_BIT);
    gl->BindFramebuffer (GL_FRAMEBUFFER, 0);
}

// Returns 0 for a malformed picture or one larger than the context allows.
GLuint QuenGlObjects::pictureTexture (const SceneArt::Picture& picture)
{
    GLint maxSize = 0;
    if (! valid (picture))
        return 0;
    gl->GetIntegerv (GL_MAX_TEXTURE_SIZE, &maxSize);
    if (picture.width > maxSize || picture.height > maxSize)
        return 0;
    std::vector<std::uint8_t> rgba = picture.rgba;
    // Colours are multiplied by alpha so that filtering and mipmaps don't pull in the colour of
    // transparent pixels; blending has to expect this. Adding 127 rounds to nearest: 201 at alpha
    // 128 gives (25728 + 127) / 255 = 101. Alpha 255 leaves a colour unchanged and alpha 0 makes
    // it 0.
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        for (std::size_t c = 0; c < 3; ++c)
            rgba[i + c] = std::uint8_t ((unsigned (rgba[i + c]) * rgba[i + 3] + 127) / 255);
    GLuint name = 0;
    gl->GenTextures (1, &name);
    gl->BindTexture (GL_TEXTURE_2D, name);
    gl->PixelStorei (GL_UNPACK_ALIGNMENT, 1);
    gl->TexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, picture.width, picture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    gl->GenerateMipmap (GL_TEXTURE_2D);
    gl->TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    gl->TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl->BindTexture (GL_TEXTURE_2D, 0);
    return name;
}

// Makes the target on the first call and gives the same names new storage on later ones, which
// discards the old image. After a false return the objects remain, so a further call, say with
// floatingPoint false, can try another format. It leaves framebuffer 0 bound, whatever was bound
// before.
bool QuenGlObjects::sceneTarget (int width, int height, bool floatingPoint)
{
    if (scene.framebuffer == 0)
    {
        gl->GenFramebuffers (1, &scene.framebuffer);
        gl->GenTextures (1, &scene.colour);
        gl->GenRenderbuffers (1, &scene.depth);
    }
    gl->BindTexture (GL_TEXTURE_2D, scene.colour);
    // This format has no alpha channel, while the GL_RGBA8 one does, so passes that draw here
    // can't count on stored alpha.
    if (floatingPoint)
        gl->TexImage2D (GL_TEXTURE_2D, 0, GL_R11F_G11F_B10F, width, height, 0, GL_RGB, GL_HALF_FLOAT, nullptr);
    else
        gl->TexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl->TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl->BindTexture (GL_TEXTURE_2D, 0);
    gl->BindRenderbuffer (GL_RENDERBUFFER, scene.depth);
    gl->RenderbufferStorage (GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    gl->BindRenderbuffer (GL_RENDERBUFFER, 0);
    gl->BindFramebuffer (GL_FRAMEBUFFER, scene.framebuffer);
    gl->FramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, scene.colour, 0);
    gl->FramebufferRenderbuffer (GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, scene.depth);
    const bool complete = gl->CheckFramebufferStatus (GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete)
        clearSaved (scene.framebuffer, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl->BindFramebuffer (GL_FRAMEBUFFER, 0);
    scene.width = width;
    scene.height = height;
    return complete;
}

// The framebuffer binding is not among the state put back: the given framebuffer stays bound, and
// both callers bind 0 afterwards.
void QuenGlObjects::clearSaved (GLuint framebuffer, GLbitfield what)
{
    // Clear with every write on and no scissor, then put the five pieces of state back.
    GLfloat colour[4] = {};
    GLfloat depth = 1;
    GLboolean colourMask[4] = {};
    GLboolean depthMask = GL_TRUE;
    gl->GetFloatv (GL_COLOR_CLEAR_VALUE, colour);
    gl->GetFloatv (GL_DEPTH_CLEAR_VALUE, &depth);
    gl->GetBooleanv (GL_COLOR_WRITEMASK, colourMask);
    gl->GetBooleanv (GL_DEPTH_WRITEMASK, &depthMask);
    const bool scissor = gl->IsEnabled (GL_SCISSOR_TEST) == GL_TRUE;
    gl->BindFramebuffer (GL_FRAMEBUFFER, framebuffer);
    // The scissor box and the write masks limit glClear as they limit drawing, so leftover
    // settings could leave parts of the new storage undefined.
    gl->Disable (GL_SCISSOR_TEST);
    gl->ColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl->DepthMask (GL_TRUE);
    gl->ClearColor (0, 0, 0, 0);
    gl->ClearDepth (1);
    gl->Clear (what);
    gl->ClearColor (colour[0], colour[1], colour[2], colour[3]);
    gl->ClearDepth (depth);
    gl->ColorMask (colourMask[0], colourMask[1], colourMask[2], colourMask[3]);
    gl->DepthMask (depthMask);
    if (scissor)
        gl->Enable (GL_SCISSOR_TEST);
}

void QuenGlObjects::deleteMesh (IndexedMesh& mesh)
{
    deleteBuffers (*gl, mesh.vertices, mesh.indices);
    deleteArray (*gl, mesh.array);
    mesh.indexCount = 0;
}

// Needs the context the objects were made in to be current. The gl pointer and the error text are
// kept, and objects never made are skipped by their zero names.
void QuenGlObjects::release()
{
    if (gl == nullptr)
        return;
    for (auto& [n, mesh] : grids)
        deleteMesh (mesh);
    grids.clear();
    for (auto* set : { &rocks[0], &rocks[1] })
        deleteBuffers (*gl, set->vertices, set->instances), deleteArray (*gl, set->array), set->vertexCount = 0;
    for (auto& s : structures)
        deleteBuffers (*gl, s.vertices, s.instances), deleteArray (*gl, s.array), s.vertexCount = 0;
    for (auto& b : billboards)
        deleteBuffers (*gl, b.instances), deleteArray (*gl, b.array);
    deleteBuffers (*gl, zeroBuffer);
    deleteArray (*gl, zeroArray);
    for (auto& [role, mesh] : artMeshes)
        deleteMesh (mesh);
    artMeshes.clear();
    for (GLuint* t : { &base, &detail, &noise, &cells, &road, &feature, &history })
        deleteTexture (*gl, *t);
    // The dark dashboard may be the day one.
    if (dashDark == dashDay)
        dashDark = 0;
    deleteTexture (*gl, dashDay);
    deleteTexture (*gl, dashDark);
    glass = {};
    deleteTexture (*gl, scene.colour);
    deleteRenderbuffer (*gl, scene.depth);
    deleteFramebuffer (*gl, scene.framebuffer);
    scene.width = scene.height = 0;
    for (auto* c : { &nearCascade, &farCascade })
    {
        deleteTexture (*gl, c->depth);
        deleteFramebuffer (*gl, c->framebuffer);
        c->size = 0;
        c->complete = false;
    }
    // The four queries are made and deleted together, so the first name speaks for them all.
    if (queries[0] != 0)
        gl->DeleteQueries (4, queries.data());
    queries = { 0, 0, 0, 0 };
    timersWork = false;
    for (auto& p : programs)
    {
        if (p.name != 0)
            gl->DeleteProgram (p.name);
        p.name = 0;
        // Locations belong to the deleted program and may differ in the next one.
        p.uniforms.clear();
    }
}
} // namespace veldra::quen
