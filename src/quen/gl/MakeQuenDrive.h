#pragma once
// The scene driver as its callers outside the renderer see it, free of GL headers so that code
// using the framework's own GL declarations can include it.
#include "quen/SceneArt.h"
#include "worlds/Drive.h"

#include <memory>

namespace veldra::quen
{
// A driver for the windscreen, made on the message thread; nothing touches GL until buildGl.
std::unique_ptr<corlen::Drive> makeQuenDrive (SceneArt art);

// True when the driver is this product's scene driver.
bool isQuenDrive (const corlen::Drive& drive);
} // namespace veldra::quen
