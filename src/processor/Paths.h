#pragma once
// Where the product's files live. Every path the system reads or writes outside the host's state
// starts here, so tests can point all of them at a temporary folder and never touch the user's
// real home or application data.
//
//   user application data  juce's userApplicationDataDirectory   (override: QUEN_USER_DATA_DIR)
//   common application data juce's commonApplicationDataDirectory (override: QUEN_COMMON_DATA_DIR)
//   home                    juce's userHomeDirectory              (override: QUEN_HOME_DIR)
//
// The product folder is <user data>/Application Support/Tamblewick/Amps/<product folder name>.
// Content shipped with the build (the factory device folder, demo loops) is found in the bundled
// data folder: QUEN_DATA_DIR, else <executable>/../share/quenmar-bass, else the source tree's
// resources/data. Message thread only.
#include <juce_core/juce_core.h>
#include <string_view>

namespace veldra::paths
{
struct Roots
{
    juce::File userData, commonData, home;   // a default (empty) File keeps the system's folder
};

// Redirects the three roots (tests). clearRoots() returns to the environment and system folders.
void setRoots (const Roots& roots);
void clearRoots();

juce::File userApplicationData();
juce::File commonApplicationData();
juce::File userHome();

inline constexpr const char* makerFolder = "Tamblewick";
// In the product folder: the FFT plans measured on this machine, kept between runs.
inline constexpr const char* fftWisdomFileName = "fft-wisdom.txt";

// <user data>/Application Support/Tamblewick/Amps/<folder name>; not created here.
juce::File productFolder (std::string_view productId);

// The product's factory folders, in search order: <common data>/Application Support/Tamblewick/
// Amps/<folder name>/Factory, then the bundled data's "Factory".
juce::Array<juce::File> factoryFolders (std::string_view productId);
// The first of them that exists; the first when none does.
juce::File factoryFolder (std::string_view productId);

// The folder of content shipped with the build; a non-existent File when none is found.
juce::File bundledData();

// The demo loop folders, in search order: below the user's home, then the bundled data.
// Bass products use the "bass-clean" sub-folder of the loop folder.
juce::Array<juce::File> demoLoopFolders (bool bass);
} // namespace veldra::paths
