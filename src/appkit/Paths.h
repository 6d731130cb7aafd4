#pragma once
// Where the product's files live. Every path the system reads or writes outside the host's state
// starts here, so tests can point all of them at a temporary folder and never touch the user's
// real home or application data.
//
// Roots, each overridable (setRoots for tests, else an environment variable):
//   user data    (QUEN_USER_DATA_DIR)   macOS: juce's userApplicationDataDirectory; Linux: the
//                                       XDG data home ($XDG_DATA_HOME, else ~/.local/share)
//   common data  (QUEN_COMMON_DATA_DIR) macOS: juce's commonApplicationDataDirectory; Linux: the
//                                       XDG data folders ($XDG_DATA_DIRS, else /usr/local/share
//                                       and /usr/share) and the install prefix's share folder
//   home         (QUEN_HOME_DIR)        juce's userHomeDirectory
//
// The product folder (settings, Devices, IRs, Presets) is <user data>/Tamblewick/Amps/<folder> on
// Linux and <user data>/Application Support/Tamblewick/Amps/<folder> on macOS. Content shipped
// with the build (the factory device folder, demo loops) is the bundled data folder: QUEN_DATA_DIR;
// else, in a development build run from its build tree, the source tree's resources/data (with the
// build's own generated files beside it, builtData); else
// <prefix>/share/quenmar-bass found by walking up from the running binary (the installed layout,
// plug-in bundles included); else quenmar-bass in the XDG data home and data folders.
// Message thread only.
#include <juce_core/juce_core.h>

#include <functional>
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
inline constexpr const char* bundledFolderName = "quenmar-bass";

// The XDG base-directory rules: a value that is empty or not an absolute path is ignored.
// The data home falls back to <home>/.local/share; the data folders to /usr/local/share and
// /usr/share.
juce::File xdgDataHomeFrom (const juce::String& value, const juce::File& home);
juce::Array<juce::File> xdgDataDirsFrom (const juce::String& value);

// The folder holding the maker folder of the user's product folders (see the roots above).
juce::File productBase();

// <product base>/Tamblewick/Amps/<folder name>; not created here. The first call for a folder in
// a process moves the product's legacy folder there (moveProductFolder, lines to the
// framework's logger), so a user's files follow them to the new place.
juce::File productFolder (std::string_view productId);
// The user's captures: "Devices" in the product folder (the device library scans it when an
// instance starts); not created here.
juce::File deviceFolder (std::string_view productId);

// Where earlier builds kept the product folder on Linux: juce's user application data folder
// (~/.config) / "Application Support" / Tamblewick / Amps / <folder name>. Equal to
// productFolder on macOS.
juce::File legacyProductFolder (std::string_view productId);

// Moves a product folder from `from` to `to` once: nothing when `from` is not a folder or `to`
// already exists (the new one wins and the old one is left alone). A rename where the file
// system allows it, else (or with renameAllowed false) a copy that is removed again when it
// fails, then the old folder is removed. Every move, and every failure, is one line to `log`.
// Returns true when the folder was moved.
bool moveProductFolder (const juce::File& from, const juce::File& to, const std::function<void (const juce::String&)>& log,
                        bool renameAllowed = true);

// The product's factory folders, in search order: the shared factory folders (on Linux
// <each XDG data folder and the install prefix's share>/Tamblewick/Amps/<folder>/Factory; on
// macOS <common data>/Application Support/Tamblewick/Amps/<folder>/Factory; with a common data
// override, <override>/Tamblewick/Amps/<folder>/Factory or its Application Support form), then
// the bundled data's "Factory".
juce::Array<juce::File> factoryFolders (std::string_view productId);
// The first of them that exists; the first when none does.
juce::File factoryFolder (std::string_view productId);

// The folder of content shipped with the build; a non-existent File when none is found.
juce::File bundledData();

// What a development build makes rather than the checkout holds (the face art it draws): the
// build tree's own data folder, laid out like the bundled data, while a binary run from that
// build tree reads the checkout's resources/data as its bundled data; a non-existent File
// otherwise (an installed copy, or QUEN_DATA_DIR naming another folder). The build writes nothing
// into the checkout; an install ships this folder's files inside the bundled data.
juce::File builtData();

// The demo loop folders, in search order: the fixed folder below the user's home
// (.local/share/Tamblewick/demo-loops), then the bundled data's. Bass products use the
// "bass-clean" sub-folder of the loop folder.
juce::Array<juce::File> demoLoopFolders (bool bass);
} // namespace veldra::paths
