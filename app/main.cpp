// quenmar: the command-line face of Quenmar Bass. Subcommands register themselves (Command.h).
#include "Command.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <juce_events/juce_events.h>

namespace
{
void printHelp (std::ostream& out)
{
    out << "usage: quenmar <command> [arguments]\n"
           "       quenmar --version | --help\n\ncommands:\n";
    for (const auto& c : quen::cli::commands())
        out << "  " << c.usage << "\n";
}
} // namespace

int main (int argc, char** argv)
{
    quen::cli::keepStandardDescriptorsOpen();
    std::vector<std::string> words (argv + 1, argv + argc);
    // A bare call is a usage mistake, so the help goes to the error stream with exit code 1; help
    // that was asked for goes to standard output with 0.
    if (words.empty())
    {
        printHelp (std::cerr);
        return 1;
    }
    // Help and version are answered before the command loop, so neither starts the message
    // manager, and a command registered under one of these words could not be reached.
    if (words[0] == "--help" || words[0] == "-h" || words[0] == "help")
    {
        printHelp (std::cout);
        return quen::cli::flushedStandardOutput (0);
    }
    if (words[0] == "--version")
    {
        std::cout << "quenmar " << QUEN_VERSION << "\n";
        return quen::cli::flushedStandardOutput (0);
    }

    for (const auto& c : quen::cli::commands())
    {
        if (c.name != words[0])
            continue;
        // The processor and the offline host need a message manager, as under a plug-in host.
        juce::ScopedJuceInitialiser_GUI juce;
        // The handler gets only what follows the command name: "tuner a.wav --json" leaves "a.wav"
        // and "--json".
        quen::cli::Args args ({ words.begin() + 1, words.end() });
        // Exit code 1 means a wrong command line, 2 a run that failed. Clauses are tried in order,
        // so the general std::exception one has to stay last.
        try
        {
            return quen::cli::flushedStandardOutput (c.handler (args));
        }
        catch (const quen::cli::UsageError& e)
        {
            std::cerr << "quenmar: " << e.what() << "\nusage: quenmar " << c.usage << "\n";
            return 1;
        }
        catch (const quen::cli::InputError& e)
        {
            std::cerr << "quenmar: " << e.what() << "\n";
            return 2;
        }
        catch (const std::exception& e)
        {
            std::cerr << "quenmar: " << e.what() << "\n";
            return 2;
        }
    }
    // Reached only when no name matched, since a matching command returns from inside the loop.
    std::cerr << "quenmar: unknown command '" << words[0] << "' (see quenmar --help)\n";
    return 1;
}
