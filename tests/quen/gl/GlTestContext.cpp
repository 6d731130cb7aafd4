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
