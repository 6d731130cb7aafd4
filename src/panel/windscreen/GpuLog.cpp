#include "panel/windscreen/GpuLog.h"
#include "appkit/FileWrite.h"

#include "appkit/Paths.h"
#include "appkit/ProductInfo.h"

#include <juce_core/juce_core.h>

#include <ctime>
#include <mutex>

namespace veldra::face
{
std::atomic<GpuLogWriter> gpuLogHook { nullptr };

void installGpuLog()
{
    gpuLogHook.exchange (&logGpu);
}

std::string oneLine (const std::string& text)
{
    auto s = juce::String::fromUTF8 (text.c_str(), (int) text.size()).trim();
    s = s.replace ("\r\n", "\n").replace ("\r", "\n").replace ("\t", " ");
    s = juce::StringArray::fromTokens (s, "\n", {}).joinIntoString (" / ").trim();
    if (s.length() > 3000)
        s = s.substring (0, 3000) + "...";
    return s.toStdString();
}

namespace
{
std::mutex& logMutex()
{
    static std::mutex m;
    return m;
}

// The log of the product whose display name `who` starts with (then two spaces) or equals.
juce::File logFileFor (const std::string& who)
{
    std::size_t count = 0;
    const auto* rows = kestrune::appkit::productTable (count);
    for (std::size_t i = 0; i < count; ++i)
    {
        const std::string name (rows[i].productName);
        if (who == name || who.rfind (name + "  ", 0) == 0)
            return veldra::paths::productFolder (rows[i].id).getChildFile ("gpu.log");
    }
    return {};
}

std::string stamp()
{
    const std::time_t now = std::time (nullptr);
    std::tm local {};
    localtime_r (&now, &local);
    char text[32] {};
    std::strftime (text, sizeof (text), "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Cuts the log to the part after the first line break at or after size − 131073. Only that last
// part is read: the log lies in the user's folder, where a file of any size may stand in its name.
void trim (const juce::File& log)
{
    juce::FileInputStream in (log);
    const auto size = in.openedOk() ? (long long) in.getTotalLength() : -1;
    if (size <= gpuLogKeep)
        return;
    juce::MemoryBlock bytes ((size_t) gpuLogKeep + 1);
    if (! in.setPosition (size - (gpuLogKeep + 1)) || in.read (bytes.getData(), (int) bytes.getSize()) != (int) bytes.getSize())
        return;
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto tail = (long long) bytes.getSize();
    long long keepFrom = tail;
    for (long long i = 0; i <= tail - 2; ++i)
        if (data[i] == '\n')
        {
            keepFrom = i + 1;
            break;
        }
    // A failed cut keeps the whole log, which the next line tries again.
    (void) kestrune::appkit::writeFile (log, data + keepFrom, (size_t) (tail - keepFrom));
}
} // namespace

void logGpu (const std::string& who, const std::string& gl, const std::string& message)
{
    try
    {
        const auto log = logFileFor (who);
        if (log == juce::File())
            return;
        const auto body = oneLine (who) + "  |  GL: " + (gl.empty() ? std::string ("no context") : oneLine (gl)) + "  |  "
                          + oneLine (message);
        std::lock_guard<std::mutex> lock (logMutex());
        const auto line = stamp() + "  " + oneLine (body) + "\n";
        const auto folder = log.getParentDirectory();
        if (! folder.isDirectory() && ! folder.createDirectory())
            return;
        if (log.getSize() + (juce::int64) line.size() > gpuLogLimit)
            trim (log);
        // The log is where such things are said: a line that cannot be added is dropped.
        juce::FileOutputStream out (log, 16384);
        if (out.openedOk())
            out.write (line.data(), line.size());
    }
    catch (...)
    {
    }
}
} // namespace veldra::face
