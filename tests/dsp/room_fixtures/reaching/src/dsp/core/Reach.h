#pragma once
#include <vector>
#include "dsp/core/AlignedBuffer.h"
#include "capture/Stage.h"
