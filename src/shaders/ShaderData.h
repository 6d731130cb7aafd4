#pragma once

// The scene's GLSL sources, generated at build time from the folders of src/shaders/: one row per
// file, in byte order of the files' paths.
namespace veldra::shaders::ShaderData
{
struct Row
{
    const char* resource; // "file0", "file1", … by row number
    const char* fileName; // the path's last component, e.g. "ground.frag"
    const char* bytes;    // the text followed by one NUL
    int size;             // bytes without the NUL
};

extern const Row rows[];
extern const char* const paths[]; // "quen/ground.frag", same order as rows
extern const int count;
} // namespace veldra::shaders::ShaderData
