#!/usr/bin/env bash
# The builds and their tests leave the checkout as git left it: git sees no file it ignores other
# than the build trees under build/ and demo.wav (scripts/demo's output, by design), and no file
# it does not track under resources/, whose tracked files are the content the install ships. Git
# is asked without its optional locks, so the check itself writes nothing into the checkout.
#   source_untouched.sh SOURCE_DIR
set -uo pipefail
src=$1
if ! git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "not a git checkout: nothing to compare"
  exit 0
fi
status=$(git --no-optional-locks -C "$src" status --porcelain --ignored) || { echo "FAIL: git status failed"; exit 1; }
stray=$(grep -E '^(!! |\?\? "?resources/)' <<<"$status" | grep -vxE '!! (build/|demo\.wav)')
if [ -n "$stray" ]; then
  echo "FAIL: files in the checkout that a build or a test wrote there (they belong in the build tree):"
  echo "$stray"
  exit 1
fi
echo "the checkout holds only what git tracks, the build trees and demo.wav"
