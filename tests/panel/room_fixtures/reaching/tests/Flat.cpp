#include "panel/Console.h"
