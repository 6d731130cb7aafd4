#pragma once
// The quenmar tool's subcommands. Each lives in its own file and registers itself:
//
//   static const quen::cli::Registration reg { "model", "model info FILE [--json] | model run ...",
//                                               [] (quen::cli::Args& args) { ...; return 0; } };
//
// Errors: throw UsageError for a bad command line (exit 1) and InputError for a bad input file
// (exit 2); main prints "quenmar: <message>" on stderr. Nothing else may escape a command.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quen::cli
{
struct UsageError : std::runtime_error { using std::runtime_error::runtime_error; };
struct InputError : std::runtime_error { using std::runtime_error::runtime_error; };

// The words after the subcommand name, consumed front to back.
class Args
{
public:
    explicit Args (std::vector<std::string> words) : rest (std::move (words)) {}

    bool empty() const { return rest.empty(); }
    const std::vector<std::string>& words() const { return rest; }

    // Removes and returns the next positional word; UsageError naming `what` when none is left.
    std::string next (const char* what);
    // Removes a flag such as "--json" wherever it stands; true when it was present.
    bool flag (const std::string& name);
    // Removes "--name VALUE" (or "--name=VALUE") wherever it stands.
    std::optional<std::string> option (const std::string& name);
    // Removes every "--name VALUE" in order (for repeatable options such as --set).
    std::vector<std::string> options (const std::string& name);
    // UsageError when anything is left over.
    void finish() const;

    static int toInt (const std::string& text, const char* what);
    static double toDouble (const std::string& text, const char* what);

private:
    std::vector<std::string> rest;
};

using Handler = std::function<int (Args&)>;

struct Registration
{
    Registration (std::string name, std::string usage, Handler handler);
};

struct Command
{
    std::string name, usage;
    Handler handler;
};

std::vector<Command>& commands();

// Opens a stand-in on each of the standard descriptors the process started without, so no file
// the command opens takes their numbers: /dev/null for the input and errors, and for the output
// one that refuses every write, so that output is reported as not written. Called first in main.
void keepStandardDescriptorsOpen();

// The exit code once the standard output is flushed: `code`, or, for a command that succeeded,
// 2 with a "quenmar: standard output: ..." line on stderr when any of its output could not be
// written (a full disk, a closed or broken descriptor), so a report that never arrived is not a
// success.
int flushedStandardOutput (int code);

// Ends the process with `code` once the standard streams are flushed (and the standard output
// checked, as flushedStandardOutput does), without the objects' and
// the framework's teardown: for a command whose outputs are all written, synced and closed and
// whose report is printed, so that nothing is left to lose.
[[noreturn]] void endProcess (int code);
} // namespace quen::cli
