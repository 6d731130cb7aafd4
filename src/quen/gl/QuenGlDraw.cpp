// One frame of the moon scene: shadow cascades, opaque scene (structures, art meshes, rocks, four
// ground levels, sky), translucent plumes, then the post pass with the dashboard, snow and the
// dial, in that order.
#include "quen/gl/QuenGl.h"

#include "worlds/WalkerWorld.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace veldra::quen
{
namespace
{
using Js = marnock::WalkerWorld::Js;
using Frame = QuenWorld::Frame;
using Program = QuenGlObjects::Program;
using V3 = std::array<double, 3>;

// Uniform setters on the program in use, through its location cache.
struct Uniforms
{
    // Both members are borrowed, so a Uniforms object is made on the spot and dropped with its
    // block. p has to be the program bound by UseProgram: the locations come from p, but glUniform
    // writes to whatever program is bound.
    const GlApi& gl;
    Program& p;

    // OpenGL ignores a write to location -1, which is what glGetUniformLocation returns for a name
    // the linked program does not use.
    GLint at (const char* n) { return p.uniform (gl, n); }
    void i (const char* n, int v) { gl.Uniform1i (at (n), v); }
    // Values stay double until this cast. A float near 24520 can only step by about 0.002, so
    // callers subtract the frame's origin before they pass a world position.
    void f (const char* n, double v) { gl.Uniform1f (at (n), float (v)); }
    void v2 (const char* n, double a, double b) { gl.Uniform2f (at (n), float (a), float (b)); }
    void v3 (const char* n, double a, double b, double c) { gl.Uniform3f (at (n), float (a), float (b), float (c)); }
    void v3 (const char* n, const V3& v) { v3 (n, v[0], v[1], v[2]); }
    void v4 (const char* n, double a, double b, double c, double d)
    {
        gl.Uniform4f (at (n), float (a), float (b), float (c), float (d));
    }
    void m4 (const char* n, const Mat4& m) { gl.UniformMatrix4fv (at (n), 1, GL_FALSE, m.data()); }
    // Takes vec4 or vec3 arrays, chosen by K, and relies on nested std::arrays lying contiguously
    // in memory. count is in elements, not floats, and is not checked against N, so it must not
    // exceed the array's length.
    template <std::size_t K, std::size_t N>
    void array4 (const char* n, const std::array<std::array<float, K>, N>& a, int count)
    {
        static_assert (K == 4 || K == 3);
        if constexpr (K == 4)
            gl.Uniform4fv (at (n), count, a[0].data());
        else
            gl.Uniform3fv (at (n), count, a[0].data());
    }
};

// The values that setCommonUniforms hands to the programs of one frame. f refers to draw's local
// frame record, so a Common must not outlive that call.
struct Common
{
    const Frame& f;
    Mat4 viewProj;
    double pxAng;
    LightMatrices nearM, farM;
    bool shadowsOn;
    double hitStrength;
};

// Three unit vectors at right angles to each other, passed to the sky program as uBandH, uBandT
// and uBandN.
struct Bands
{
    V3 h, t, n;
};

// Computed on the first call and kept for the life of the program, since it depends on two
// constant angles only.
const Bands& bandFrame()
{
    static const Bands bands = [] {
        const double A = 1.9477874452256718, B = 1.0122909661567112;
        const double sA = Js::sin (A), cA = Js::cos (A), sB = Js::sin (B), cB = Js::cos (B);
        Bands b;
        // h has no vertical part and is already of unit length, because sA and cA are the sine and
        // cosine of one angle.
        b.h = { sA, 0, -cA };
        V3 t { cA * cB, sB, sA * cB };
        double l = Js::hypot (t[0], t[1], t[2]);
        // The zero guard keeps the divisions below finite. t has length 1 by construction, so this
        // step only removes rounding error.
        l = l == 0 ? 1 : l;
        b.t = { t[0] / l, t[1] / l, t[2] / l };
        // n is the cross product h × t written out with h's zero component dropped, which makes it
        // perpendicular to both.
        V3 n { cA * b.t[1], -cA * b.t[0] - sA * b.t[2], sA * b.t[1] };
        l = Js::hypot (n[0], n[1], n[2]);
        l = l == 0 ? 1 : l;
        b.n = { n[0] / l, n[1] / l, n[2] / l };
        return b;
    }();
    return bands;
}

// Luminance with the Rec. 709 weights. They add up to 1, so a grey of 0.5 in each channel gives
// 0.5.
double lum (const V3& c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; }

// The programs whose sun and fill uniforms setCommonUniforms overwrites with the surface key and
// fill light. The shadow, sky, plume and snow programs are not among them and receive the uGKey
// set instead.
bool litProgram (QuenGlObjects::ProgramId id)
{
    using O = QuenGlObjects;
    return id == O::nearGround || id == O::ground || id == O::farGround || id == O::rock || id == O::hardware || id == O::mesh;
}

// p must already be in use. Shadow passes have to write their own uViewProj and uShadowPass after
// this call, because it sets the camera's matrix and 0.
void setCommonUniforms (const GlApi& gl, const Common& c, Program& p, bool lit)
{
    Uniforms u { gl, p };
    const Frame& f = c.f;
    // These unit numbers must agree with the bind calls in QuenGl::draw, which put the base map on
    // 0, the features on 5, the road on 7 and the two cascades on 8 and 9.
    u.i ("uBase", 0), u.i ("uRoad", 7), u.i ("uFeat", 5), u.i ("uSh0", 8), u.i ("uSh1", 9);
    u.v2 ("uCamCell", f.origin[0], f.origin[1]);
    u.v2 ("uCamFrac", f.camFrac[0], f.camFrac[1]);
    u.v2 ("uOff0", f.detailOff[0][0], f.detailOff[0][1]);
    u.v2 ("uOff1", f.detailOff[1][0], f.detailOff[1][1]);
    u.v2 ("uOff2", f.detailOff[2][0], f.detailOff[2][1]);
    u.v3 ("uCamRel", f.camRel[0], f.camRel[1], f.camRel[2]);
    u.f ("uTime", f.time);
    // Fixed world positions are sent relative to the frame's origin. With an origin x of 24000,
    // for example, the 24520 here reaches the shader as 520.
    u.v2 ("uLoopC", 24520 - f.origin[0], 24680 - f.origin[1]);
    u.v2 ("uRoadOrg", 22920 - f.origin[0], 23080 - f.origin[1]);
    u.v2 ("uFeatOrg", 22120 - f.origin[0], 22280 - f.origin[1]);
    // The full 12 slots of each array are uploaded whatever their use; uCaldN carries the number
    // in use.
    u.array4 ("uCaldA[0]", f.calderaA, 12);
    u.array4 ("uCaldB[0]", f.calderaB, 12);
    u.array4 ("uCaldC[0]", f.calderaC, 12);
    u.i ("uCaldN", f.calderaCount);
    u.m4 ("uViewProj", c.viewProj);
    u.v3 ("uSun", f.sunDir);
    u.v3 ("uSunCol", f.sunColour);
    u.f ("uSunK", f.sunK);
    const auto& jup = QuenWorld::jupFrame().dir;
    u.v3 ("uJup", jup.x, jup.y, jup.z);
    u.v3 ("uJupShine", f.jupShine);
    u.f ("uDark", f.dark);
    u.v4 ("uTerm", f.term[0], f.term[1], f.term[2], f.term[3]);
    u.v3 ("uAirglow", f.airglow);
    u.v3 ("uJupSunCol", f.jupSunColour);
    u.f ("uFlat", f.flat);
    u.f ("uAir", f.air);
    u.array4 ("uPL[0]", f.pointPos, 4);
    u.array4 ("uPLC[0]", f.pointColour, 4);
    u.i ("uPLN", f.pointCount);
    u.v4 ("uLamps", f.camFrac[0], f.camFrac[1], f.camFwd[0], f.camFwd[1]);
    u.array4 ("uSL[0]", f.lampPos, 6);
    u.i ("uSLN", f.lampCount);
    u.v3 ("uSLC", f.lampColour);
    u.v4 ("uSLBox", f.lampBoxMin[0], f.lampBoxMin[1], f.lampBoxMax[0], f.lampBoxMax[1]);
    u.v2 ("uHitT", f.sinceHit, c.hitStrength);
    u.m4 ("uShM0", c.nearM.texProj);
    u.m4 ("uShM1", c.farM.texProj);
    // Dividing by twice depthHalf scales the fixed lengths 0.08 and 0.6 to each cascade's own
    // depth. With a near depthHalf of 400, 0.08 becomes 0.08 / 800 = 0.0001.
    u.v4 ("uShK", c.nearM.texel * 1.5, c.farM.texel, 0.08 / (2 * c.nearM.depthHalf), 0.6 / (2 * c.farM.depthHalf));
    u.f ("uShOn", c.shadowsOn ? 1 : 0);
    u.f ("uPxAng", c.pxAng);
    // A uniform keeps its last value inside its program, so the flag is written each time rather
    // than assumed to be 0.
    u.f ("uShadowPass", 0);
    const auto& s = f.surface;
    // Order matters here: the lit programs read the surface key and fill light under the same
    // names that were given the sun and uJup values above, so these writes must come second. The
    // other programs keep the earlier values and get the surface light under separate names.
    if (lit)
    {
        u.v3 ("uSun", s.keyDir);
        u.v3 ("uSunCol", s.keyColour);
        u.f ("uSunK", s.keyOn);
        u.v3 ("uJup", s.fillDir);
        u.v3 ("uJupShine", s.fillColour);
    }
    else
    {
        u.v3 ("uGKey", s.keyDir);
        // keyOn is multiplied into the colour here, whereas the lit programs receive it separately
        // as uSunK.
        u.v3 ("uGKeyCol", s.keyColour[0] * s.keyOn, s.keyColour[1] * s.keyOn, s.keyColour[2] * s.keyOn);
        u.v3 ("uGAmb", s.fillColour);
    }
}

// Sets what differs between the ground levels, for level i and the program in use. Level i - 1 is
// the next finer one, and positions are made relative to the origin.
void setRingUniforms (const GlApi& gl, const std::array<RingLevel, 4>& levels, const Frame& f, Program& p, int i)
{
    Uniforms u { gl, p };
    const RingLevel& L = levels[std::size_t (i)];
    const double ox = f.origin[0], oz = f.origin[1];
    u.v2 ("uLvlOrigin", L.originX - ox, L.originZ - oz);
    u.f ("uCellSize", L.cell);
    const auto m = morphBand (L, i);
    u.v4 ("uMorph", L.centreX - ox, L.centreZ - oz, m[0], m[1]);
    const double S = L.snap;
    // The remainder of the origin after whole steps of S, taken with floor so that it is not
    // negative for a negative origin. With S = 16, an origin of 1030 gives 6, and so does an
    // origin of -10.
    u.v2 ("uCoarseOff", (ox / S - std::floor (ox / S)) * S, (oz / S - std::floor (oz / S)) * S);
    u.f ("uCoarse", S);
    if (i > 0)
    {
        // The hole is the square of the next finer level, pulled in by 0.05 on each side so that
        // the two levels overlap slightly instead of meeting edge to edge. A finer square from
        // -100 to 100 gives a hole from -99.95 to 99.95.
        const RingLevel& P = levels[std::size_t (i - 1)];
        u.v4 ("uHole", P.originX - ox + 0.05, P.originZ - oz + 0.05, P.originX + P.extent - ox - 0.05,
              P.originZ + P.extent - oz - 0.05);
        u.f ("uHoleOn", 1);
    }
    else
        u.f ("uHoleOn", 0);
    // The innermost level has no finer neighbour, so its uHole is left unset and uHoleOn is 0.
    u.v2 ("uFwdXZ", f.camFwd[0], f.camFwd[1]);
}

// Floor rather than truncation, so negative values wrap upwards: -0.25 gives 0.75.
double frac (double v) { return v - std::floor (v); }
} // namespace

// Deleting GL names needs their context current. The fields below are reset even when api is null.
// The switches and measurements (shadowsDropped, dashShown, floatAllowed, coarseGround, repeats,
// gpuMs) keep their values across a release.
void QuenGl::release()
{
    if (objects.programs[QuenGlObjects::post].name != 0 || outFramebuffer != 0 || halfFramebuffer != 0)
        if (const GlApi* g = api)
        {
            // Each name is zeroed once deleted, so a second release does not delete it again, and
            // the zero makes QuenDrive::sizeOutput and the plume pass generate new objects.
            for (GLuint* fb : { &outFramebuffer, &halfFramebuffer })
                if (*fb != 0)
                    g->DeleteFramebuffers (1, fb), *fb = 0;
            for (GLuint* rb : { &outColour, &halfDepth })
                if (*rb != 0)
                    g->DeleteRenderbuffers (1, rb), *rb = 0;
            if (halfColour != 0)
                g->DeleteTextures (1, &halfColour), halfColour = 0;
        }
    objects.release();
    dashW = dashH = 0;
    sceneW = sceneH = outW = outH = 0;
    boxX = boxY = boxW = boxH = 0;
    // No real target is -1 wide, so the next frame with plume bodies allocates the half-size
    // target again.
    halfW = halfH = -1;
    // With no valid last mix, the next post pass repaints the whole output rather than a part of
    // it.
    lastMixValid = false;
    lastMix = -1;
    thinning = 0;
    timed = false;
    lastDrawMs = -1;
    nextQuery = pendingQueries = frameCount = 0;
    pending.reset();
    shadows = {};
}

// api must be set and the objects built; QuenDrive::draw checks both and sets the crop box and
// both targets first. It may call this several times for one frame, as set by repeats.
void QuenGl::draw (int sW, int sH, int oW, int oH)
{
    const GlApi& gl = *api;
    auto& o = objects;
    using O = QuenGlObjects;
    auto prog = [&] (O::ProgramId id) -> Program& { return o.programs[std::size_t (id)]; };

    // The frame record: the one a posed still left pending, else the world's current frame.
    Frame f;
    // QuenDrive::draw fills pending just before it calls this, so the first run consumes that
    // record. With repeats above 1, the later runs take a new one from the world.
    if (pending)
        f = std::move (*pending), pending.reset();
    else
        f = world->frame();

    // The dashboard and the glass.
    const bool dashOn = dashShown && o.dashDay != 0 && o.dashDark != 0;
    // With the dashboard shown, the scene is visible only through the glass, so scene drawing is
    // limited to that rectangle.
    const bool crop = dashOn && o.glass.present;
    const double left = o.glass.left, top = o.glass.top, right = o.glass.right, bottom = o.glass.bottom;

    // Matrices.
    const auto basis = QuenWorld::cameraBasis (world->yaw, world->pitch);
    const V3 R { basis.right.x, basis.right.y, basis.right.z }, U { basis.up.x, basis.up.y, basis.up.z },
        F { basis.forward.x, basis.forward.y, basis.forward.z };
    const V3 eye { f.camRel[0], f.camRel[1], f.camRel[2] };
    const auto dot = [] (const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const Mat4 proj = projection (tanHalf, shear, sW, sH);
    // Column-major: column c holds component c of right, up and minus forward. Forward is negated
    // because GL's camera looks down its negative z axis.
    Mat4 view {};
    for (int c = 0; c < 3; ++c)
    {
        view[std::size_t (c * 4 + 0)] = float (R[std::size_t (c)]);
        view[std::size_t (c * 4 + 1)] = float (U[std::size_t (c)]);
        view[std::size_t (c * 4 + 2)] = float (-F[std::size_t (c)]);
    }
    // The translation moves the eye to zero. A point 10 units straight ahead of the eye therefore
    // ends at x = 0, y = 0, z = -10.
    view[12] = float (-dot (R, eye));
    view[13] = float (-dot (U, eye));
    view[14] = float (dot (F, eye));
    view[15] = 1;
    const Mat4 viewProj = multiply (proj, view);
    // The width of one pixel at distance 1 from the eye. With tanHalf 1.125 and a scene 1500
    // pixels wide this is 2.25 / 1500 = 0.0015.
    const double pxAng = 2 * tanHalf / sW;

    // Shadows.
    const V3 key = f.surface.keyDir;
    // This only decides which cascades to refit and with which matrices; the reuse record changes
    // later, in afterShadows.
    const ShadowPlan plan = planShadows (shadows, key, world->groundX, world->groundZ, f.camFwd[0], f.camFwd[1],
                                         world->eyeHeight, f.origin[0], f.origin[1]);
    // Shadows need both cascades complete and a key light that is not practically black. When they
    // are off, no cascade is drawn, afterShadows is not called and the shaders see uShOn as 0.
    const bool shadowsOn = o.nearCascade.complete && o.farCascade.complete && lum (f.surface.keyColour) > 1e-4 && ! shadowsDropped;
    if (shadowsDropped)
        shadows = {}; // the cascades' contents go stale meanwhile: refitted when they come back
    const Common common { f, viewProj, pxAng, plan.nearM, plan.farM, shadowsOn, world->hitStrength };

    // Map textures and the activity history.
    const auto bind = [&] (int unit, GLuint texture) {
        // The chosen unit stays active after the call, so a texture upload that follows goes to
        // the texture bound last.
        gl.ActiveTexture (GLenum (GL_TEXTURE0 + unit));
        gl.BindTexture (GL_TEXTURE_2D, texture);
    };
    bind (0, o.base), bind (1, o.detail), bind (2, o.noise), bind (3, o.cells), bind (5, o.feature), bind (7, o.road);
    // The history is bound last on purpose: the TexImage2D below writes to the texture on the
    // active unit.
    bind (10, o.history);
    gl.PixelStorei (GL_UNPACK_ALIGNMENT, 1);
    // The upload reads 256 × 32 = 8192 bytes. A shorter history would be read past its end, so it
    // is skipped and the texture keeps its previous contents.
    if (world->history.size() >= 8192)
        gl.TexImage2D (GL_TEXTURE_2D, 0, GL_R8, 256, 32, 0, GL_RED, GL_UNSIGNED_BYTE, world->history.data());
    // The cascades' depth textures may be rendered to next, and sampling a texture that is
    // attached to the framebuffer being drawn is undefined in GL. They are bound again after the
    // shadow pass.
    bind (8, 0), bind (9, 0);

    // Instance buffers (never past their fixed capacity).
    for (std::size_t k = 0; k < 10; ++k)
    {
        const auto& list = f.structures[k];
        // One instance is 8 floats, or 32 bytes. Uploads stop at shadowCount, which is why
        // drawHardware caps its lit count at shadowCount as well.
        const int n = std::min ({ list.shadowCount, O::structureInstances, int (list.data.size() / 8) });
        if (n > 0)
        {
            gl.BindBuffer (GL_ARRAY_BUFFER, o.structures[k].instances);
            gl.BufferSubData (GL_ARRAY_BUFFER, 0, GLsizeiptr (n) * 32, list.data.data());
        }
    }
    const int largeRocks = std::min (int (f.rocksLarge.size() / 8), O::rockInstances);
    const int smallRocks = std::min (int (f.rocksSmall.size() / 8), O::rockInstances);
    if (largeRocks > 0)
    {
        gl.BindBuffer (GL_ARRAY_BUFFER, o.rocks[0].instances);
        gl.BufferSubData (GL_ARRAY_BUFFER, 0, GLsizeiptr (largeRocks) * 32, f.rocksLarge.data());
    }
    if (smallRocks > 0)
    {
        gl.BindBuffer (GL_ARRAY_BUFFER, o.rocks[1].instances);
        gl.BufferSubData (GL_ARRAY_BUFFER, 0, GLsizeiptr (smallRocks) * 32, f.rocksSmall.data());
    }
    gl.BindBuffer (GL_ARRAY_BUFFER, 0);

    // The ground's levels of detail, and the state every pass below starts from.
    const auto levels = ringLevels (world->groundX, world->groundZ, f.camFwd[0], f.camFwd[1], coarseGround ? 2 : 1);
    gl.Disable (GL_SCISSOR_TEST);
    gl.Disable (GL_CULL_FACE);
    gl.Disable (GL_BLEND);

    // Sets no program or uniforms, so the caller must have done that. It serves both the near
    // cascade and the lit pass.
    const auto drawRocks = [&] {
        if (largeRocks > 0)
            gl.BindVertexArray (o.rocks[0].array), gl.DrawArraysInstanced (GL_TRIANGLES, 0, o.rocks[0].vertexCount, largeRocks);
        if (smallRocks > 0)
            gl.BindVertexArray (o.rocks[1].array), gl.DrawArraysInstanced (GL_TRIANGLES, 0, o.rocks[1].vertexCount, smallRocks);
    };

    // Draws the structure kinds without an art mesh as instanced geometry, then the art meshes one
    // structure at a time. lightViewProj is used only when shadow is true.
    const auto drawHardware = [&] (bool shadow, const Mat4& lightViewProj) {
        const auto use = [&] (O::ProgramId id) -> Program& {
            Program& p = prog (id);
            gl.UseProgram (p.name);
            setCommonUniforms (gl, common, p, litProgram (id));
            if (shadow)
            {
                // These come after setCommonUniforms, which has just written the camera matrix and
                // a shadow flag of 0.
                Uniforms u { gl, p };
                u.m4 ("uViewProj", lightViewProj);
                u.f ("uShadowPass", 1);
            }
            return p;
        };
        use (shadow ? O::hardwareShadow : O::hardware);
        for (std::size_t k = 0; k < 10; ++k)
        {
            const auto& list = f.structures[k];
            // A kind that has an art mesh is skipped here, otherwise its structures would be drawn
            // twice.
            const int n = std::min ({ shadow ? list.shadowCount : list.drawCount, list.shadowCount, O::structureInstances });
            if (n <= 0 || o.artMeshes.count (int (k)) != 0)
                continue;
            gl.BindVertexArray (o.structures[k].array);
            gl.DrawArraysInstanced (GL_TRIANGLES, 0, o.structures[k].vertexCount, n);
        }
        if (o.artMeshes.empty())
            return;
        Program& p = use (shadow ? O::meshShadow : O::mesh);
        Uniforms u { gl, p };
        const double camX = world->groundX, camZ = world->groundZ;
        // The shadow casters come from a square centred 110 units ahead of the camera and reaching
        // 200 to each side. From x = 1000 looking along +x, that keeps structures from 910 to
        // 1310.
        const double sx = camX + 110 * f.camFwd[0], sz = camZ + 110 * f.camFwd[1];
        for (const auto& [role, mesh] : o.artMeshes)
        {
            // The role indexes kindLists, so a mesh with a role outside 0 to 9 is passed over.
            if (role < 0 || role >= 10)
                continue;
            gl.BindVertexArray (mesh.array);
            for (const auto& s : world->kindLists[std::size_t (role)])
            {
                if (shadow)
                {
                    if (std::fabs (s.x - sx) > 200 || std::fabs (s.z - sz) > 200)
                        continue;
                }
                else
                {
                    const double dx = s.x - camX, dz = s.z - camZ, d = Js::hypot (dx, dz);
                    // The comparison is negated so that a distance that is not a number is skipped
                    // too.
                    if (! (d - 70 < 3400))
                        continue;
                    // Beyond 100 units a structure must lie roughly ahead, with 70 units of slack
                    // for its size. At 1000 units its forward part must exceed 0.55 × 1000 - 70 =
                    // 480, an angle of about 61 degrees. Closer structures are drawn in any
                    // direction.
                    if (d >= 100 && ! (dx * f.camFwd[0] + dz * f.camFwd[1] > 0.55 * d - 70))
                        continue;
                    if (d > 2400)
                        continue;
                }
                u.v3 ("uMeshAt", s.x - f.origin[0], s.y, s.z - f.origin[1]);
                u.f ("uMeshSeed", s.seed);
                const double ca = Js::cos (s.yaw), sa = Js::sin (s.yaw), sc = s.scale;
                // Column-major. The first and third columns turn the mesh about the vertical axis;
                // the middle one leans it by shearing. At scale 1 with tiltA 0.1, the point (0,
                // 10, 0) moves to x = 1 and keeps its height of 10.
                const float rot[9] = { float (ca * sc), 0, float (sa * sc), float (s.tiltA * sc), float (sc),
                                       float (s.tiltB * sc), float (-sa * sc), 0, float (ca * sc) };
                gl.UniformMatrix3fv (u.at ("uMeshRot"), 1, GL_FALSE, rot);
                gl.DrawElements (GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_INT, nullptr);
            }
        }
    };

    // Draws the listed ground levels into whichever cascade framebuffer is bound. The caller
    // chooses the framebuffer, viewport and polygon offset.
    const auto drawGroundShadow = [&] (const LightMatrices& m, std::initializer_list<int> which) {
        Program& p = prog (O::groundShadow);
        gl.UseProgram (p.name);
        setCommonUniforms (gl, common, p, false);
        Uniforms u { gl, p };
        u.m4 ("uViewProj", m.viewProj);
        u.f ("uShadowPass", 1);
        for (int i : which)
        {
            // The grid is looked up by its cells per side, so coarse ground gets a smaller one.
            // Its indices are 16 bits wide, which limits a grid to 65536 vertices.
            auto& grid = o.grid (levels[std::size_t (i)].cells);
            gl.BindVertexArray (grid.array);
            setRingUniforms (gl, levels, f, p, i);
            gl.DrawElements (GL_TRIANGLES, grid.indexCount, GL_UNSIGNED_SHORT, nullptr);
        }
    };

    // Shadow pass.
    if (shadowsOn)
    {
        gl.Enable (GL_DEPTH_TEST);
        gl.DepthFunc (GL_LEQUAL);
        // Depth writes must be on before the clears below, because glClear leaves the depth buffer
        // untouched while the mask is off.
        gl.DepthMask (GL_TRUE);
        // The offset pushes the stored depths slightly away from the light, so that a surface does
        // not shadow itself.
        gl.Enable (GL_POLYGON_OFFSET_FILL);
        // A cascade that is not refitted keeps its old picture and is sampled with the plan's
        // matrices for it. The far cascade holds ground only; rocks and structures go into the
        // near one.
        if (plan.refitFar)
        {
            gl.BindFramebuffer (GL_FRAMEBUFFER, o.farCascade.framebuffer);
            gl.Viewport (0, 0, 1024, 1024);
            gl.Clear (GL_DEPTH_BUFFER_BIT);
            gl.PolygonOffset (2, 4);
            drawGroundShadow (plan.farM, { 1, 2, 3 });
        }
        if (plan.refitNear)
        {
            gl.BindFramebuffer (GL_FRAMEBUFFER, o.nearCascade.framebuffer);
            gl.Viewport (0, 0, 1536, 1536);
            gl.Clear (GL_DEPTH_BUFFER_BIT);
            gl.PolygonOffset (1.5f, 3);
            drawGroundShadow (plan.nearM, { 0, 1, 2 });
            Program& p = prog (O::rockShadow);
            gl.UseProgram (p.name);
            setCommonUniforms (gl, common, p, false);
            Uniforms u { gl, p };
            u.m4 ("uViewProj", plan.nearM.viewProj);
            u.f ("uShadowPass", 1);
            drawRocks();
            drawHardware (true, plan.nearM.viewProj);
        }
        // Runs after the passes, so the record of saved frames describes what the cascades now
        // hold.
        afterShadows (shadows, plan, key);
        gl.Disable (GL_POLYGON_OFFSET_FILL);
    }

    // The shadow cascades as textures for the lit passes.
    bind (8, o.nearCascade.depth), bind (9, o.farCascade.depth);

    // Opaque set-up.
    const auto glassScissor = [&] (int w, int h, int dx, int dy) {
        // The glass fractions count from the top and GL counts from the bottom, hence 1 - bottom
        // for the lower edge. With h = 1000, top 0.25 and bottom 0.75, the rows are 250 to 750. A
        // box starting at row 248 passes dy = 248, so the scissor starts at row 2 of the scene
        // target.
        const int x0 = int (std::floor (left * w)), y0 = int (std::floor ((1 - bottom) * h));
        gl.Enable (GL_SCISSOR_TEST);
        gl.Scissor (x0 - dx, y0 - dy, int (std::ceil (right * w)) - x0, int (std::ceil ((1 - top) * h)) - y0);
    };
    gl.BindFramebuffer (GL_FRAMEBUFFER, o.scene.framebuffer);
    // The viewport keeps the size of the whole view and is shifted by the box's corner. The
    // projection thus stays that of the full picture while only the box lands in the target.
    gl.Viewport (-boxX, -boxY, sW, sH);
    gl.Disable (GL_BLEND);
    gl.Enable (GL_DEPTH_TEST);
    gl.DepthFunc (GL_LEQUAL);
    gl.Disable (GL_CULL_FACE);
    gl.DepthMask (GL_TRUE);
    gl.ClearColor (0, 0, 0, 1);
    // The scissor is still off, so the clear also covers the box's margin outside the glass.
    gl.Clear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (crop)
        glassScissor (sW, sH, boxX, boxY);

    // Structures and art meshes.
    drawHardware (false, viewProj);

    // Rocks.
    {
        Program& p = prog (O::rock);
        gl.UseProgram (p.name);
        setCommonUniforms (gl, common, p, true);
        drawRocks();
    }

    // Ground.
    for (int i = 0; i < 4; ++i)
    {
        // The innermost and outermost levels have programs of their own; the two between them
        // share one.
        const auto id = i == 0 ? O::nearGround : i == 3 ? O::farGround : O::ground;
        Program& p = prog (id);
        auto& grid = o.grid (levels[std::size_t (i)].cells);
        gl.UseProgram (p.name);
        gl.BindVertexArray (grid.array);
        setCommonUniforms (gl, common, p, true);
        Uniforms u { gl, p };
        u.i ("uDetail", 1), u.i ("uCells", 3);
        const double ox = f.origin[0], oz = f.origin[1];
        const double c0 = Js::cos (0.61), s0 = Js::sin (0.61), c1 = Js::cos (1.83), s1 = Js::sin (1.83);
        // The detail patterns are placed by the origin, turned by 0.61 and 1.83 radians and
        // divided by the tile sizes 4.3 and 1.13. Only the fraction is sent, worked out in double:
        // for the third pattern, 24520 / 0.13 = 188615.38 is sent as about 0.38, which a float
        // holds far more finely.
        const double a0 = (c0 * ox - s0 * oz) / 4.3, b0 = (c0 * oz + s0 * ox) / 4.3;
        const double a1 = (c1 * ox - s1 * oz) / 1.13, b1 = (c1 * oz + s1 * ox) / 1.13;
        u.v2 ("uDetOff0", frac (a0), frac (b0));
        u.v2 ("uDetOff1", frac (a1), frac (b1));
        u.v2 ("uDetOff2", frac (ox / 0.13), frac (oz / 0.13));
        u.v4 ("uDetRot", c0, s0, c1, s1);
        setRingUniforms (gl, levels, f, p, i);
        u.f ("uFarCut", 3400);
        u.f ("uAct", world->act);
        u.f ("uLakeT", f.time);
        u.v2 ("uCrackOff", crackOffset (ox), crackOffset (oz));
        gl.DrawElements (GL_TRIANGLES, grid.indexCount, GL_UNSIGNED_SHORT, nullptr);
    }

    // Sky, after the opaque geometry: drawn at the far plane, it fills only what they left.
    {
        Program& p = prog (O::sky);
        gl.UseProgram (p.name);
        // The sky is one triangle without instance data. The array bound here only satisfies GL's
        // need for some vertex array.
        gl.BindVertexArray (o.zeroArray);
        setCommonUniforms (gl, common, p, false);
        Uniforms u { gl, p };
        u.i ("uNoise", 2);
        u.v3 ("uCamFwd", F), u.v3 ("uCamRight", R), u.v3 ("uCamUp", U);
        // The vertical half-extent follows from the picture's shape: at 1600 × 800 it is 1.125 ×
        // 0.5 = 0.5625.
        u.v2 ("uTanHalf", tanHalf, tanHalf * sH / sW);
        u.f ("uShear", shear);
        const auto& jf = QuenWorld::jupFrame();
        u.v3 ("uJupR", jf.right.x, jf.right.y, jf.right.z);
        u.v3 ("uJupU", jf.up.x, jf.up.y, jf.up.z);
        u.v3 ("uJupAxis", jf.axis.x, jf.axis.y, jf.axis.z);
        const double rho = QuenWorld::jupRho();
        u.f ("uJupSin", Js::sin (rho)), u.f ("uJupCos", Js::cos (rho)), u.f ("uRho", rho);
        u.f ("uJupT", f.slowTime);
        u.f ("uSep", f.sunSep);
        u.v3 ("uSunUp", f.sunVis[0], f.sunVis[1], f.dayGlow);
        u.f ("uJupK", f.expoGain);
        u.array4 ("uMoon[0]", f.moon, 2);
        u.array4 ("uMoonAlb[0]", f.moonAlbedo, 2);
        u.f ("uAurora", f.hitFlash);
        u.f ("uFlux", f.hitFlashDim);
        const Bands& b = bandFrame();
        u.v3 ("uBandH", b.h), u.v3 ("uBandT", b.t), u.v3 ("uBandN", b.n);
        u.v3 ("uFar", f.bounce);
        gl.DrawArrays (GL_TRIANGLES, 0, 3);
    }

    // Translucent set-up: premultiplied blending over the opaque scene, depth tested, not written.
    gl.Enable (GL_BLEND);
    gl.BlendFunc (GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl.DepthMask (GL_FALSE);

    // Plume bodies at half size.
    const int bodies = std::min (int (f.plumeBodies.size()), O::billboardInstances);
    if (bodies > 0)
    {
        // The first m bodies are the ones counted by insideCount, clamped to the number uploaded.
        // They are drawn differently from the rest below.
        const int m = std::clamp (f.insideCount, 0, bodies);
        const int hw = halfSize (boxW), hh = halfSize (boxH);
        if (halfFramebuffer == 0)
        {
            gl.GenFramebuffers (1, &halfFramebuffer);
            gl.GenTextures (1, &halfColour);
            gl.GenRenderbuffers (1, &halfDepth);
        }
        // Storage is remade only when the box's half size changes.
        if (hw != halfW || hh != halfH)
        {
            gl.ActiveTexture (GL_TEXTURE4);
            gl.BindTexture (GL_TEXTURE_2D, halfColour);
            gl.TexImage2D (GL_TEXTURE_2D, 0, GL_RGBA16F, hw, hh, 0, GL_RGBA, GL_HALF_FLOAT, nullptr);
            gl.TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gl.TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            gl.TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            gl.TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            gl.BindTexture (GL_TEXTURE_2D, 0);
            gl.BindRenderbuffer (GL_RENDERBUFFER, halfDepth);
            gl.RenderbufferStorage (GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, hw, hh);
            gl.BindRenderbuffer (GL_RENDERBUFFER, 0);
            gl.BindFramebuffer (GL_FRAMEBUFFER, halfFramebuffer);
            gl.FramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, halfColour, 0);
            gl.FramebufferRenderbuffer (GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, halfDepth);
            if (gl.CheckFramebufferStatus (GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
            {
                // The clear colour is context state, so it is saved and put back round this first
                // clear.
                GLfloat saved[4];
                gl.GetFloatv (GL_COLOR_CLEAR_VALUE, saved);
                gl.ClearColor (0, 0, 0, 0);
                o.clearSaved (halfFramebuffer, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                gl.ClearColor (saved[0], saved[1], saved[2], saved[3]);
            }
            halfW = hw, halfH = hh;
        }
        // The opaque scene's depth is copied down so that it can hide the plume bodies. GL allows
        // a depth blit only with GL_NEAREST and with equal depth formats on both sides.
        gl.BindFramebuffer (GL_READ_FRAMEBUFFER, o.scene.framebuffer);
        gl.BindFramebuffer (GL_DRAW_FRAMEBUFFER, halfFramebuffer);
        gl.BlitFramebuffer (0, 0, boxW, boxH, 0, 0, hw, hh, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
        gl.BindFramebuffer (GL_FRAMEBUFFER, halfFramebuffer);
        // The glass scissor is measured in full-size pixels, so it stays off while the half-size
        // target is cleared and drawn.
        gl.Disable (GL_SCISSOR_TEST);
        gl.ClearColor (0, 0, 0, 0);
        gl.Clear (GL_COLOR_BUFFER_BIT);
        // QuenDrive::draw puts the box's lower corner on even pixels so that this halving is
        // exact: a corner at 248 becomes 124, and the half picture lines up with the full one.
        gl.Viewport (-boxX / 2, -boxY / 2, (sW + 1) / 2, (sH + 1) / 2);

        Program& p = prog (O::plumeBody);
        gl.UseProgram (p.name);
        setCommonUniforms (gl, common, p, false);
        Uniforms u { gl, p };
        u.i ("uNoise", 2), u.i ("uHist", 10);
        auto& board = o.billboards[3];
        gl.BindBuffer (GL_ARRAY_BUFFER, board.instances);
        gl.BufferSubData (GL_ARRAY_BUFFER, 0, GLsizeiptr (bodies) * 48, f.plumeBodies.data());
        gl.BindVertexArray (board.array);
        gl.Enable (GL_CULL_FACE);
        if (m > 0)
        {
            // For the inside bodies, the faces turned towards the viewer are culled and the far
            // walls are drawn, without a depth test.
            gl.CullFace (GL_FRONT);
            gl.Disable (GL_DEPTH_TEST);
            gl.DrawArraysInstanced (GL_TRIANGLES, 0, 60, m);
            gl.Enable (GL_DEPTH_TEST);
        }
        if (m < bodies)
        {
            gl.CullFace (GL_BACK);
            // Starts the instance attributes at body number first by moving their pointers. For
            // first = 2 the three vec4s begin at bytes 96, 112 and 128. It reads the bound
            // GL_ARRAY_BUFFER, so board.instances must still be bound.
            const auto point = [&] (int first) {
                for (GLuint location = 1; location <= 3; ++location)
                    gl.VertexAttribPointer (location, 4, GL_FLOAT, GL_FALSE, 48,
                                            reinterpret_cast<const void*> (std::intptr_t (48 * first + 16 * int (location - 1))));
            };
            point (m);
            gl.DrawArraysInstanced (GL_TRIANGLES, 0, 60, bodies - m);
            // The pointers are stored in the vertex array, so they are set back to 0 for the next
            // frame's inside bodies.
            point (0);
        }
        gl.BindBuffer (GL_ARRAY_BUFFER, 0);
        gl.Disable (GL_CULL_FACE);

        // Lays the half-size picture over the scene with the blending set earlier. Here the
        // viewport is the box itself, because the half target holds only the box.
        gl.BindFramebuffer (GL_FRAMEBUFFER, o.scene.framebuffer);
        gl.Viewport (0, 0, boxW, boxH);
        gl.Disable (GL_DEPTH_TEST);
        Program& h = prog (O::halfBodies);
        gl.UseProgram (h.name);
        gl.BindVertexArray (o.zeroArray);
        bind (4, halfColour);
        Uniforms { gl, h }.i ("uHalf", 4);
        gl.DrawArrays (GL_TRIANGLES, 0, 3);
        bind (4, 0);
        gl.Enable (GL_DEPTH_TEST);
        // The viewport, depth test and scissor return to their scene values for the emitters.
        gl.Viewport (-boxX, -boxY, sW, sH);
        if (crop)
            glassScissor (sW, sH, boxX, boxY);
    }

    // Emitters.
    {
        Program& p = prog (O::plume);
        gl.UseProgram (p.name);
        setCommonUniforms (gl, common, p, false);
        Uniforms u { gl, p };
        u.v3 ("uCamR", R), u.v3 ("uCamU", U);
        u.f ("uThinF", thinning);
        u.i ("uHist", 10);
        constexpr int vertices[3] = { 1056, 1080, 1560 };
        for (std::size_t i = 0; i < 3; ++i)
        {
            const int n = std::min (int (f.emitters[i].size()), O::billboardInstances);
            if (n == 0)
                continue;
            gl.BindBuffer (GL_ARRAY_BUFFER, o.billboards[i].instances);
            gl.BufferSubData (GL_ARRAY_BUFFER, 0, GLsizeiptr (n) * 48, f.emitters[i].data());
            gl.BindVertexArray (o.billboards[i].array);
            gl.DrawArraysInstanced (GL_TRIANGLES, 0, vertices[i], n);
        }
        gl.BindBuffer (GL_ARRAY_BUFFER, 0);
    }

    // Post set-up: into the output framebuffer at the output size.
    gl.Disable (GL_BLEND);
    // Depth writes go back on here; the next frame's depth clears depend on them.
    gl.DepthMask (GL_TRUE);
    gl.Disable (GL_SCISSOR_TEST);
    gl.BindFramebuffer (GL_FRAMEBUFFER, outFramebuffer);
    gl.Viewport (0, 0, oW, oH);
    gl.Disable (GL_DEPTH_TEST);

    const double expo = world->sun.exposure;
    const auto needle = QuenWorld::needle (world->dose, 210, -30);
    const auto sceneBox = [&] (Uniforms& u) {
        // The box as fractions of the full view: a corner at pixel 100 of a 1000-pixel-wide view
        // is sent as 0.1.
        u.v4 ("uSceneBox", double (boxX) / sW, double (boxY) / sH, double (boxW) / sW, double (boxH) / sH);
    };
    const auto dial = [&] (Uniforms& u) {
        // The dial's centre and radius are in units of a 1672 × 941 stage, and the last value is
        // output pixels per unit: 0.5 for an output 836 wide.
        u.v4 ("uDial", 119.2, 564.9, 36.8, oW / 1672.0);
        u.v2 ("uStage", 1672, 941);
        u.v2 ("uNeedle", needle.first, needle.second);
    };

    // Post.
    {
        // 0 in full sunlight and 1 in full dark; it blends the day picture and needle colour
        // towards the dark ones.
        const double mix = dashOn ? 1 - world->sunlit : 0;
        // While the mix is exactly unchanged, the dashboard round the glass and dial is still
        // right in the output, so only those two areas are repainted. Later drawing over the
        // output must stay inside that rectangle, as the snow does with its glass scissor.
        const bool partial = dashOn && mix >= 0 && lastMixValid && mix == lastMix;
        if (partial)
        {
            // The constants are the dial's edges as fractions of the stage: (119.2 - 36.8) / 1672
            // = 0.0493 is its left edge and (564.9 + 36.8) / 941 = 0.6394 its lower one. The
            // rectangle spans both the dial and the glass.
            int x0 = int (std::floor (std::min (0.049282296650717705, left) * oW));
            int y0 = int (std::floor ((1 - std::max (0.6394261424017003, bottom)) * oH));
            // Adds a pixel of margin without going below 0: 5 becomes 4, and 1 becomes 0.
            x0 = x0 < 2 ? 0 : x0 - 1;
            y0 = y0 < 2 ? 0 : y0 - 1;
            const int x1 = std::min (int (std::ceil (std::max (0.09330143540669857, right) * oW)) + 1, oW);
            const int y1 = std::min (int (std::ceil ((1 - std::min (0.5612114771519661, top)) * oH)) + 1, oH);
            gl.Enable (GL_SCISSOR_TEST);
            gl.Scissor (x0, y0, x1 - x0, y1 - y0);
        }
        else
        {
            gl.ClearColor (0, 0, 0, 1);
            gl.Clear (GL_COLOR_BUFFER_BIT);
        }
        // Without the dashboard the mix is marked invalid, so each such frame repaints the whole
        // output. QuenDrive::sizeOutput also clears the flag when it remakes the buffer.
        lastMixValid = dashOn && mix >= 0;
        lastMix = dashOn ? mix : -1;

        Program& p = prog (O::post);
        gl.UseProgram (p.name);
        gl.BindVertexArray (o.zeroArray);
        Uniforms u { gl, p };
        bind (4, o.scene.colour), u.i ("uColour", 4);
        bind (6, dashOn ? o.dashDay : 0), u.i ("uDash", 6);
        u.f ("uDashOn", dashOn ? 1 : 0);
        bind (11, dashOn ? o.dashDark : 0), u.i ("uDashDark", 11);
        u.f ("uDashMix", mix);
        sceneBox (u);
        u.f ("uExpo", expo);
        if (dashOn)
        {
            dial (u);
            u.v3 ("uNeedleCol", o.inkDay[0] + (o.inkDark[0] - o.inkDay[0]) * mix,
                  o.inkDay[1] + (o.inkDark[1] - o.inkDay[1]) * mix, o.inkDay[2] + (o.inkDark[2] - o.inkDay[2]) * mix);
        }
        else
            u.v4 ("uDial", 0, 0, 0, 1);
        gl.DrawArrays (GL_TRIANGLES, 0, 3);
        gl.Disable (GL_SCISSOR_TEST);
        // The scene colour is a render target again in the next frame, so it must not stay bound
        // for sampling.
        bind (4, 0), bind (6, 0), bind (11, 0);
    }

    // Snow, over the finished picture.
    if (const auto snowCount = snowVertices (f.snow); snowCount > 0)
    {
        gl.Enable (GL_BLEND);
        gl.BlendFunc (GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        if (crop)
            glassScissor (oW, oH, 0, 0);
        Program& p = prog (O::snow);
        gl.UseProgram (p.name);
        gl.BindVertexArray (o.zeroArray);
        setCommonUniforms (gl, common, p, false);
        Uniforms u { gl, p };
        u.m4 ("uProj", proj);
        u.v2 ("uRes", oW, oH);
        u.f ("uExpo", expo);
        u.f ("uTravel", f.travel);
        u.f ("uSpeed", f.speed);
        u.f ("uSnow", f.snow);
        // The vertex count drawn below does not depend on thinning; the shader gets it through
        // uCount, which falls from 6000 at thinning 0 to 3000 at thinning 1.
        u.f ("uCount", (1 - 0.5 * thinning) * 6000);
        u.v3 ("uSunV", f.sunView);
        u.v3 ("uLavaEnv", f.lavaGlow);
        gl.DrawArrays (GL_TRIANGLES, 0, GLsizei (snowCount));
        gl.Disable (GL_BLEND);
        gl.Disable (GL_SCISSOR_TEST);
    }

    // The dial over a hidden dashboard.
    if (! dashOn && o.dashDay != 0)
    {
        // A square reaching 46 stage units from the dial's centre, as fractions from the left and
        // from the bottom: (119.2 - 46) / 1672 = 0.0438, and (941 - 564.9 - 46) / 941 = 0.3508.
        const int x0 = std::max (0, int (std::floor (0.0437799043062201 * oW)));
        const int y0 = std::max (0, int (std::floor (0.35079702444208294 * oH)));
        const int x1 = std::min (int (std::ceil (0.09880382775119617 * oW)), oW);
        const int y1 = std::min (int (std::ceil (0.44856535600425085 * oH)), oH);
        // On a very small output the clamped rectangle can be empty, and then there is nothing to
        // draw.
        if (x1 > x0 && y1 > y0)
        {
            gl.Enable (GL_SCISSOR_TEST);
            gl.Scissor (x0, y0, x1 - x0, y1 - y0);
            Program& p = prog (O::post);
            gl.UseProgram (p.name);
            gl.BindVertexArray (o.zeroArray);
            Uniforms u { gl, p };
            bind (4, o.scene.colour), u.i ("uColour", 4);
            bind (6, o.dashDay), u.i ("uDash", 6);
            // The day picture fills both slots and the mix is 0, so this also works when the dark
            // picture did not load.
            bind (11, o.dashDay), u.i ("uDashDark", 11);
            u.f ("uDashOn", 1);
            u.f ("uDashMix", 0);
            sceneBox (u);
            u.f ("uExpo", expo);
            dial (u);
            u.v3 ("uNeedleCol", o.inkDay[0], o.inkDay[1], o.inkDay[2]);
            gl.DrawArrays (GL_TRIANGLES, 0, 3);
            gl.Disable (GL_SCISSOR_TEST);
            bind (4, 0), bind (6, 0), bind (11, 0);
        }
    }

    // Clean-up: every unit, array and program unbound for the next user of the context.
    for (int unit : { 0, 1, 2, 3, 5, 7, 8, 9, 10 })
        bind (unit, 0);
    // Units 4, 6 and 11 were cleared where they were used. The output framebuffer stays bound;
    // QuenDrive::showOutput binds what it needs afterwards.
    gl.ActiveTexture (GL_TEXTURE0);
    gl.Disable (GL_DEPTH_TEST);
    gl.BindVertexArray (0);
    gl.UseProgram (0);
}
} // namespace veldra::quen
