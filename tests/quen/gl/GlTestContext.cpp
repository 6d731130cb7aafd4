#include "GlTestContext.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace veldra::quen::test
{
HeadlessGl* glContext (std::string& why)
{
    static std::string reason;
    // Kept for the whole process and never destroyed: tearing the display down unloads Mesa's
    // driver, whose own allocations the leak checker would then report without their owner.
    static HeadlessGl* gl = [] {
        setenv ("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        // Mesa complains on stderr when this is unset; any private folder will do.
        if (std::getenv ("XDG_RUNTIME_DIR") == nullptr)
        {
            const auto folder = std::filesystem::temp_directory_path() / "quen-gl-tests";
            std::filesystem::create_directories (folder);
            std::filesystem::permissions (folder, std::filesystem::perms::owner_all);
            setenv ("XDG_RUNTIME_DIR", folder.c_str(), 1);
        }
        return HeadlessGl::make (reason).release();
    }();
    why = reason;
    return gl;
}

bool onCi()
{
    const char* ci = std::getenv ("CI");
    return ci != nullptr && *ci != '\0' && std::string (ci) != "0" && std::string (ci) != "false";
}
} // namespace veldra::quen::test

// Mesa's software rasteriser keeps some allocations of its own for the life of the process (seen
// after a scissored draw that loads the previous frame's pixels); LeakSanitizer is told to leave
// the driver's module alone. Leaks of this code are still reported, and GL objects are counted by
// the tests themselves.
extern "C" const char* __lsan_default_suppressions() { return "leak:swrast_dri.so\n"; }
