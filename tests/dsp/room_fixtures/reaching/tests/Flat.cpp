#include "dsp/FastMath.h"
