#pragma once
// The tests' headless context, free of GL headers so that tests of the editor (which use the
// framework's own GL declarations) can share it.
#include <gtest/gtest.h>

#include <string>

namespace veldra::quen
{
class HeadlessGl;
}

namespace veldra::quen::test
{
// The process's one headless context (made on first use, on the test thread), or null with the
// reason. The tests run on Mesa's software rasteriser even where a GPU is present.
HeadlessGl* glContext (std::string& why);

// True on a continuous-integration machine, where a missing context is a failure, not a skip.
bool onCi();
} // namespace veldra::quen::test

// Declares `HeadlessGl* name` for the test, or fails (CI) / skips (elsewhere) saying why.
#define QUEN_REQUIRE_GL(name) \
    std::string name##Why; \
    veldra::quen::HeadlessGl* name = veldra::quen::test::glContext (name##Why); \
    if (name == nullptr) \
    { \
        if (veldra::quen::test::onCi()) \
            FAIL() << "no OpenGL context on this CI machine: " << name##Why; \
        GTEST_SKIP() << "no OpenGL context: " << name##Why; \
    }
