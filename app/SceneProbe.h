#pragma once
// quenmar scene probe, dispatched from the scene command.
#include "Command.h"

namespace quen::cli
{
int sceneProbe (Args& args);
}
