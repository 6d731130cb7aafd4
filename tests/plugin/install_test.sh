#!/usr/bin/env bash
# scripts/install as a user runs it, into a temporary prefix and a temporary home, with the
# source tree out of the installed copies' reach (they live outside the build tree, and no
# QUEN_* folder or XDG variable points back at it): the installed quenmar tool lists the factory
# devices, the project's LV2 host plays the installed bundle (its factory capture, not silence),
# the content installed is what the repository holds and the build drew (the face art, which
# the installed tool draws its dashboard from) and nothing else, a second run
# replaces the files, and --uninstall leaves both folders as they were (and, asked for the other
# layout, names the option that finds the install). An unwritable prefix installs nothing. The
# build's LV2 helper leaves the home folder alone, and on the release build a second install
# with its build step compiles and links nothing, says so in its summary and keeps the build's
# output in the log it names.
#   install_test.sh SOURCE_DIR BUILD_DIR PLUGIN_TESTS
#   install_test.sh --build-step SOURCE_DIR BUILD_DIR   (only the second install with its build
#     step: a build that is due relinks binaries other tests run, so ctest runs it on its own)
set -euo pipefail
build_step=0; [ "$1" = --build-step ] && { build_step=1; shift; }
src=$1 build=$2 plugin_tests=${3:-}
tmp=$(mktemp -d); trap 'rm -rf -- "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ $build_step = 0 ]; then
unset QUEN_DATA_DIR QUEN_USER_DATA_DIR QUEN_COMMON_DATA_DIR QUEN_HOME_DIR XDG_DATA_HOME XDG_CONFIG_HOME
export XDG_DATA_DIRS="$tmp/no-shared-data"
export HOME="$tmp/home"
mkdir -p "$HOME" "$tmp/prefix"
snapshot() { (cd "$1" && find . | sort); }
# What the product itself writes while it plays (settings, the user's folders) belongs to the
# user, not to the installer: it is set aside before each comparison.
forget_product_writes() {
  rm -rf "$HOME/.local/share/Tamblewick"
  rmdir "$HOME/.local/share" "$HOME/.local" 2>/dev/null || true
}

check_installed() {   # bindir lv2dir
  local out
  out=$("$1/quenmar" devices) || fail "installed quenmar devices failed"
  grep -q "Quenmar Reference Preamp" <<<"$out" || fail "installed quenmar lists no factory device: $out"
  QUEN_TEST_LV2_BUNDLE="$2/Quenmar Bass.lv2" "$plugin_tests" --gtest_filter='Lv2Host.*' >"$tmp/lv2.log" 2>&1 ||
    { cat "$tmp/lv2.log"; fail "the installed LV2 bundle did not play"; }
}

for layout in prefix user; do
  if [ $layout = prefix ]; then
    args=(--prefix "$tmp/prefix"); top="$tmp/prefix"; bindir="$top/bin"; lv2dir="$top/lib/lv2"
  else
    args=(--user); top="$HOME"; bindir="$HOME/.local/bin"; lv2dir="$HOME/.lv2"
  fi
  forget_product_writes
  before=$(snapshot "$top")
  "$src/scripts/install" --no-build --build-dir "$build" "${args[@]}" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "$layout install failed"; }
  grep -q "LV2 bundle      $lv2dir/Quenmar Bass.lv2" "$tmp/install.log" || fail "$layout install did not say where the LV2 bundle went"
  [ -f "$lv2dir/Quenmar Bass.lv2/manifest.ttl" ] || fail "$layout: no LV2 bundle"
  check_installed "$bindir" "$lv2dir"
  # The content it found is the installed one: set aside, the installed tool finds no device.
  data=$([ $layout = prefix ] && echo "$top/share/quenmar-bass" || echo "$HOME/.local/share/quenmar-bass")
  # Every content file is tracked by the repository or drawn by the build (tools/facepaint).
  built=$(sed -n 's/^QUEN_FACE_ART_FILES:INTERNAL=//p' "$build/CMakeCache.txt" | tr ';' '\n' | sed 's|^|Factory/Faces/QuenmarBass/|')
  tracked=$(git -C "$src/resources/data" ls-files 2>/dev/null) || tracked=""
  if [ -n "$tracked" ]; then
    extra=$(cd "$data" && find . -type f ! -name install-manifest.txt | sed 's|^\./||' | sort |
            comm -23 - <(printf '%s\n%s\n' "$tracked" "$built" | sort))
    [ -z "$extra" ] || fail "$layout: installed content the repository does not hold and the build did not make: $extra"
  fi
  # The art the build drew in its own tree goes in with the content, and the installed tool draws
  # its dashboard from there (where a GL context can be had).
  for f in $built; do [ -f "$data/$f" ] || fail "$layout: the build's face art $f was not installed"; done
  mkdir -p "$tmp/bare-art"
  if (unset QUEN_ART_DIR; "$bindir/quenmar" scene frame "$tmp/own.png" --size 64x36 >/dev/null 2>&1); then
    "$bindir/quenmar" scene frame "$tmp/named.png" --size 64x36 --art "$data/Factory/Faces/QuenmarBass" >/dev/null 2>&1
    "$bindir/quenmar" scene frame "$tmp/bare.png" --size 64x36 --art "$tmp/bare-art" >/dev/null 2>&1
    cmp -s "$tmp/own.png" "$tmp/named.png" || fail "$layout: the installed tool's dashboard is not the installed art"
    ! cmp -s "$tmp/own.png" "$tmp/bare.png" || fail "$layout: the installed tool drew no dashboard"
  fi
  mv "$data" "$tmp/aside"
  ! "$bindir/quenmar" devices 2>/dev/null | grep -q "Quenmar Reference Preamp" || fail "$layout: the installed tool reads content from outside its install"
  mv "$tmp/aside" "$data"
  # Idempotent: a second run replaces the files and still plays.
  "$src/scripts/install" --no-build --build-dir "$build" "${args[@]}" >/dev/null || fail "$layout second install failed"
  check_installed "$bindir" "$lv2dir"
  # A file of the user's own beside ours survives the uninstall.
  [ $layout = user ] && echo mine > "$HOME/.local/share/my-notes.txt"
  if [ $layout = user ]; then
    ! "$src/scripts/install" --uninstall --prefix "$tmp/prefix" >"$tmp/other.log" 2>&1 || fail "uninstalling an empty prefix succeeded"
    grep -q "scripts/install --uninstall --user" "$tmp/other.log" || fail "uninstalling an empty prefix did not point at the user install: $(cat "$tmp/other.log")"
  fi
  "$src/scripts/install" --uninstall "${args[@]}" >/dev/null || fail "$layout uninstall failed"
  if [ $layout = user ]; then
    [ -f "$HOME/.local/share/my-notes.txt" ] || fail "uninstall removed a user's file"
    rm -f "$HOME/.local/share/my-notes.txt"
  fi
  forget_product_writes
  after=$(snapshot "$top")
  [ "$before" = "$after" ] || { diff <(echo "$before") <(echo "$after") >&2 || true; fail "$layout uninstall left the folder changed"; }
done

# Nothing partial: a prefix that cannot be made.
if "$src/scripts/install" --no-build --build-dir "$build" --prefix /proc/quenmar-install-test >"$tmp/bad.log" 2>&1; then
  fail "an install into /proc succeeded"
fi
grep -q "nothing was installed" "$tmp/bad.log" || fail "unclear failure: $(cat "$tmp/bad.log")"
# The build's LV2 helper (it writes the bundle's Turtle files by loading the plug-in) writes
# nothing into the home folder it is given.
mkdir -p "$tmp/lv2copy" "$tmp/build-home"
cp "$build/plugin/QuenmarBass_artefacts/Release/LV2/Quenmar Bass.lv2/libQuenmar Bass.so" "$tmp/lv2copy/" 2>/dev/null &&
  (cd "$tmp/lv2copy" && HOME="$tmp/build-home" "$build/plugin/juce_lv2_helper" "$tmp/lv2copy/libQuenmar Bass.so" >/dev/null 2>&1)
[ -f "$tmp/lv2copy/manifest.ttl" ] || fail "the LV2 helper wrote no manifest"
[ -z "$(ls -A "$tmp/build-home")" ] || fail "the LV2 helper wrote into the home folder: $(cd "$tmp/build-home" && find . -mindepth 1 | head)"
echo "install test passed"
exit 0
fi

# On a current release build the install's own build step compiles and links nothing. Current
# means nothing is due and the tree is at the commit and state the build time was taken at
# (otherwise the about panel's stamp is due again); a build that is not current is left alone,
# since other tests may be running its binaries (and this check runs alone for the same reason).
targets=(QuenmarBass_LV2 QuenmarBass_VST3 QuenmarBass_Standalone quenmar)
touch "$tmp/checked"
dirty=0; [ -n "$(git -C "$src" status --porcelain --untracked-files=no 2>/dev/null)" ] && dirty=1
state="$(git -C "$src" rev-parse --short=8 HEAD 2>/dev/null)/$dirty/${SOURCE_DATE_EPOCH:-}"
current=0
if [ "$(cd "$build" && pwd -P)" = "$(cd "$src/build/release" 2>/dev/null && pwd -P)" ] &&
   [ "$state" = "$(sed -n 's/^QUEN_BUILD_STAMP_STATE:INTERNAL=//p' "$build/CMakeCache.txt")" ] &&
   ! ninja -C "$build" -n "${targets[@]}" 2>&1 | grep -qE "Building|Linking"; then
  current=1
fi
if [ $current = 1 ]; then
  "$src/scripts/install" --prefix "$tmp/again" >"$tmp/again.log" 2>&1 || { cat "$tmp/again.log"; fail "install with its build step failed"; }
  # A source edited or a commit made since the check makes the build due: then it was right to
  # work.
  changed=$(find "$src" \( -path "$src/build" -o -path "$src/.git" \) -prune -o -type f -newer "$tmp/checked" -print | head -3)
  dirty=0; [ -n "$(git -C "$src" status --porcelain --untracked-files=no 2>/dev/null)" ] && dirty=1
  [ "$state" = "$(git -C "$src" rev-parse --short=8 HEAD 2>/dev/null)/$dirty/${SOURCE_DATE_EPOCH:-}" ] || changed+=" (a commit)"
  [ -z "$changed" ] || { echo "the tree changed while the install built ($changed): its install without compiling is not checked"; exit 0; }
  # It prints a summary and names the file that holds the build's whole output.
  build_log=$(sed -n 's/^install: building .*(the whole log: \(.*\))$/\1/p' "$tmp/again.log")
  [ -f "$build_log" ] || fail "the install named no build log: $(cat "$tmp/again.log")"
  grep -qx "install: the build was up to date" "$tmp/again.log" || fail "the install's summary of a current build: $(cat "$tmp/again.log")"
  ! grep -E "Building|Linking" "$build_log" "$tmp/again.log" >&2 || fail "a current build compiled or linked again while installing"
  "$src/scripts/install" --uninstall --prefix "$tmp/again" >/dev/null || fail "uninstalling the second prefix failed"
else
  echo "the release build is not current: its install without compiling is not checked"
fi
echo "install test passed"
