#include "panel/kit/Palette.h"
#include "panel/windscreen/GpuLog.h"
#include "panel/export/WebpStills.h"
