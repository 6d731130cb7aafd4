#include "Command.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace quen::cli
{
std::vector<Command>& commands()
{
    static std::vector<Command> list;
    return list;
}

Registration::Registration (std::string name, std::string usage, Handler handler)
{
    auto& list = commands();
    list.push_back ({ std::move (name), std::move (usage), std::move (handler) });
    std::sort (list.begin(), list.end(), [] (const Command& a, const Command& b) { return a.name < b.name; });
}

namespace
{
// True when the process started with its standard output closed, and a stand-in that refuses
// every write holds its descriptor.
bool outputWasClosed = false;
} // namespace

void keepStandardDescriptorsOpen()
{
    // A descriptor the process was started without is the first one any open takes: the
    // framework's message socket, an output file. Each is held by a stand-in instead, in order,
    // so every open lands on its own number; the standard output's refuses what is written to it.
    for (const int fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
    {
        if (::fcntl (fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const bool output = fd == STDOUT_FILENO;
        int held = ::open (output ? "/dev/full" : "/dev/null", O_RDWR);
        if (held < 0)
            held = ::open ("/dev/null", O_RDWR);
        if (held >= 0 && held != fd)   // another thread took the number first: nothing to hold
            ::close (held);
        outputWasClosed = outputWasClosed || (output && held == fd);
    }
}

int flushedStandardOutput (int code)
{
    errno = 0;
    std::cout.flush();
    const bool flushed = std::fflush (stdout) == 0;
    int why = errno;
    // A command that failed has said why already; its report being cut short adds nothing.
    if (code != 0 || (flushed && ! std::cout.fail() && ! std::ferror (stdout)))
        return code;
    // A write that failed before this flush left only the stream's error mark: an empty write
    // asks the descriptor again (a full device, a closed descriptor still say why).
    if (flushed || why == 0)
        why = ::write (STDOUT_FILENO, "", 0) < 0 ? errno : 0;
    const std::string reason = outputWasClosed ? "it is closed" : why != 0 ? std::strerror (why) : "a write failed";
    std::cerr << "quenmar: standard output: cannot be written (" << reason << ")\n";
    std::cout.clear();
    std::clearerr (stdout);
    return 2;
}

void endProcess (int code)
{
    code = flushedStandardOutput (code);
    std::cerr.flush();
    std::fflush (nullptr);
    std::_Exit (code);
}

std::string Args::next (const char* what)
{
    auto it = std::find_if (rest.begin(), rest.end(), [] (const std::string& w) { return w.size() < 2 || w.rfind ("--", 0) != 0; });
    if (it == rest.end())
        throw UsageError (std::string ("missing ") + what);
    std::string word = *it;
    rest.erase (it);
    return word;
}

bool Args::flag (const std::string& name)
{
    auto it = std::find (rest.begin(), rest.end(), name);
    if (it == rest.end())
        return false;
    rest.erase (it);
    return true;
}

std::optional<std::string> Args::option (const std::string& name)
{
    for (auto it = rest.begin(); it != rest.end(); ++it)
    {
        if (*it == name)
        {
            if (it + 1 == rest.end())
                throw UsageError (name + " needs a value");
            std::string value = *(it + 1);
            rest.erase (it, it + 2);
            return value;
        }
        if (it->rfind (name + "=", 0) == 0)
        {
            std::string value = it->substr (name.size() + 1);
            rest.erase (it);
            return value;
        }
    }
    return std::nullopt;
}

std::vector<std::string> Args::options (const std::string& name)
{
    std::vector<std::string> values;
    while (auto v = option (name))
        values.push_back (*v);
    return values;
}

void Args::finish() const
{
    if (! rest.empty())
        throw UsageError ("unexpected argument '" + rest.front() + "'");
}

int Args::toInt (const std::string& text, const char* what)
{
    int value = 0;
    auto [end, ec] = std::from_chars (text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        throw UsageError (std::string (what) + " must be a whole number, not '" + text + "'");
    return value;
}

double Args::toDouble (const std::string& text, const char* what)
{
    char* end = nullptr;
    const double value = std::strtod (text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || ! std::isfinite (value))
        throw UsageError (std::string (what) + " must be a number, not '" + text + "'");
    return value;
}
} // namespace quen::cli
