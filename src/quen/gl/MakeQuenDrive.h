#pragma once
// The scene driver as its callers outside the renderer see it, free of GL headers so that code
// using the framework's own GL declarations can include it.
#include "quen/SceneArt.h"
#include "worlds/Drive.h"
#include "worlds/UnderwaterWorld.h"

#include <memory>

namespace veldra::quen
{
// A driver for the windscreen, made on the message thread; nothing touches GL until buildGl.
std::unique_ptr<corlen::Drive> makeQuenDrive (SceneArt art);
// The same with the dashboard's glass mask given (Glass::of over a decoded dashboard, at a step
// of 4), for a caller that has the picture decoded already; an empty mask decodes it as above.
std::unique_ptr<corlen::Drive> makeQuenDrive (SceneArt art, underwater::UnderwaterWorld::Glass glass);

// True when the driver is this product's scene driver.
bool isQuenDrive (const corlen::Drive& drive);
} // namespace veldra::quen
