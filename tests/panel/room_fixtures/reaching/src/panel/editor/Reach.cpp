#include "panel/windscreen/Windscreen.h"
#include "panel/export/PosterRun.h"
#include "quen/QuenWorld.h"
