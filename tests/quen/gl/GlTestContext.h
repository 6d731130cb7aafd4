#pragma once
// The tests' headless context and the skip-or-fail rule of the GL tests.
#include "quen/gl/HeadlessGl.h"
#include "GlTestShared.h"
