#pragma once

#include "quen/QuenWorld.h"
#include "quen/SceneArt.h"
#include "quen/gl/GlApi.h"
#include "quen/gl/GlPrograms.h"
#include "shaders/ShaderSources.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace veldra::quen
{
// Every GPU object of the moon scene's renderer and how it is made and freed: the sixteen
// programs, the textures made from the world's maps and the dashboard pictures, the shadow
// cascades, the vertex and instance buffers of the ground grid, rocks, structures, billboards and
// art meshes, the scene target and the timer queries. GL thread only, with the scene's context
// current; the draw code only uses what is here.
class QuenGlObjects
{
public:
    struct Program
    {
        GLuint name = 0;
        std::unordered_map<std::string, GLint> uniforms; // filled on first use, emptied on (re)build

        // The location of a uniform, looked up once and then cached.
        GLint uniform (const GlApi& gl, const char* uniformName);
    };

    // Member order: half-size bodies, near ground, ground, far ground, ground's shadow, rock,
    // rock's shadow, hardware, hardware's shadow, mesh, mesh's shadow, sky, plume, plume's body,
    // snow, post.
    enum ProgramId
    {
        halfBodies, nearGround, ground, farGround, groundShadow, rock, rockShadow, hardware, hardwareShadow,
        mesh, meshShadow, sky, plume, plumeBody, snow, post, programCount
    };

    struct Glass
    {
        double left = 0, top = 0, right = 0, bottom = 0; // fractions of the dashboard picture, top down
        bool present = false;
    };

    struct Cascade
    {
        GLuint depth = 0, framebuffer = 0;
        std::int32_t size = 0;
        bool complete = false;
    };

    struct IndexedMesh
    {
        GLuint array = 0, vertices = 0, indices = 0;
        GLsizei indexCount = 0;
    };

    struct InstancedMesh
    {
        GLuint array = 0, vertices = 0, instances = 0;
        GLsizei vertexCount = 0;
    };

    struct Billboards
    {
        GLuint array = 0, instances = 0;
    };

    struct Target
    {
        GLuint framebuffer = 0, colour = 0, depth = 0;
        int width = 0, height = 0;
    };

    static constexpr int rockInstances = 700, structureInstances = 256, billboardInstances = 24;
    static constexpr int zeroFloats = 65536;
    static constexpr int nearCascadeSize = 1536, farCascadeSize = 1024;

    // Makes every object. gl is null when no context is current: then the error text says so and
    // no GL call is made. On a failed program everything made is released again.
    bool build (const GlApi* gl, QuenWorld& world, const SceneArt& art);
    // Frees every object (safe on a partly built or empty set); the error text stays.
    void release();

    bool program (Program& record, const char* vertex, const char* fragment, const char* label,
                  const std::vector<shaders::Written>& written);
    IndexedMesh& grid (int cellsPerSide);
    void makeShadowMap (Cascade& cascade, int size);
    GLuint pictureTexture (const SceneArt::Picture& picture);
    bool sceneTarget (int width, int height, bool floatingPoint);

    // Where sources come from; tests put a broken one in its place.
    SourceOf sourceOf = &shaders::source;

    std::array<Program, programCount> programs;
    GLuint base = 0, detail = 0, noise = 0, cells = 0, road = 0, feature = 0, history = 0;
    GLuint dashDay = 0, dashDark = 0;
    Glass glass;
    std::array<double, 3> inkDay { 0, 0, 0 }, inkDark { 0, 0, 0 };
    Cascade nearCascade, farCascade;
    std::map<int, IndexedMesh> grids;
    std::array<InstancedMesh, 2> rocks;        // fine, coarse
    std::array<InstancedMesh, 10> structures;  // by kind
    std::array<Billboards, 4> billboards;      // three for the plume program, one for the bodies
    GLuint zeroArray = 0, zeroBuffer = 0;
    std::map<int, IndexedMesh> artMeshes;      // by role
    Target scene;
    std::array<GLuint, 4> queries { 0, 0, 0, 0 };
    bool timersWork = false;
    std::string error;

private:
    void uploadMaps (const QuenWorld& world);
    void makeInstanced (InstancedMesh& mesh, const std::vector<float>& vertices, int floatsPerVertex, int instanceBytes);
    void makeBillboardsAndZero();
    void loadDashboard (const SceneArt& art);
    void loadArtMeshes (QuenWorld& world, const SceneArt& art);
    void startTimers();
    void clearSaved (GLuint framebuffer, GLbitfield what);
    void deleteMesh (IndexedMesh& mesh);

    const GlApi* gl = nullptr;
};
} // namespace veldra::quen
