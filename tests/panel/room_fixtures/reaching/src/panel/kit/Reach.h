#pragma once
#include <vector>
#include "panel/kit/Ink.h"
#include "processor/Paths.h"
#include "panel/editor/Console.h"
