#include "capture/Stage.h"
#include "dsp/effects/Drive.h"
