#include "panel/kit/Picture.h"
#include "../kit/Ink.h"
