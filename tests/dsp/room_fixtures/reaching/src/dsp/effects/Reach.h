#pragma once
#include "dsp/core/FastMath.h"
#include "dsp/chain/SignalChain.h"
