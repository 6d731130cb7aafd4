#include "dsp/amp/RigPlayer.h"
#include "../amp/RigPlayer.h"
