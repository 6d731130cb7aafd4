#pragma once

#include "quen/gl/GlApi.h"
#include "shaders/ShaderSources.h"

#include <string>
#include <vector>

namespace veldra::quen
{
// One of the scene's sixteen shader programs: its label in error texts, its two sources and the
// texts its fragment shader's #include <…> lines take.
struct ProgramSource
{
    const char* label;
    const char* vertex;
    const char* fragment;
    std::vector<shaders::Written> written;
};

// The sixteen programs in build order: near ground, ground, far ground, ground's shadow, rock,
// rock's shadow, hardware, hardware's shadow, mesh, mesh's shadow, sky, plume, plume's body,
// snow, post, half-size bodies.
const std::vector<ProgramSource>& programSources();

// Compiles one stage ("#version 150" is already in the text) and attaches it to program; on
// failure error = "vertex: " or "fragment: " and the compiler's log (at most 2048 bytes).
bool compileShader (const GlApi& gl, GLenum stage, const std::string& text, GLuint program, std::string& error);

// Builds a program with the fixed attribute locations from the texts sourceOf gives (the built-in
// sources unless a test puts others in); 0 on failure with error = "the <label> shader did not
// build — " and the stage's or the linker's log.
using SourceOf = std::string (*) (std::string_view path, const std::vector<shaders::Written>& written);
GLuint buildProgram (const GlApi& gl, const ProgramSource& source, std::string& error,
                     SourceOf sourceOf = &shaders::source);
} // namespace veldra::quen
