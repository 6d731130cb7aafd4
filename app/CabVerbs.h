#pragma once
// The cabinet verbs of `quenmar cab` beside its TOML verb: reading a cabinet file, the default
// choice of a box, the factory lists and the check of the built-in cabinet tables.
#include "Command.h"

namespace quen::cli::cab
{
int read (Args& args);        // cab read FILE [--json]
int byDefault (Args& args);   // cab default BOX
int factory (Args& args);     // cab factory [bass|guitar] [--json]
int tableCheck (Args& args);  // cab tablecheck
int render (Args& args);      // cab render FILE OUT.wav [--preview] [--threads T]
} // namespace quen::cli::cab
