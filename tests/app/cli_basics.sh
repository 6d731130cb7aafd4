#!/usr/bin/env bash
# Exit codes and texts of the quenmar tool: 0 for success, 1 for usage errors, 2 for bad input,
# always a one-line "quenmar: ..." message and never a crash.
set -u
. "$(dirname "$0")/expect.sh"

expect 0 '^quenmar 1\.0\.0$'                 -- "$q" --version
expect 0 'product \[--json\]'                -- "$q" --help
expect 1 'usage: quenmar'                     -- "$q"
expect 1 "^quenmar: unknown command 'nope'"   -- "$q" nope
expect 0 'QuenmarBass +Quenmar Bass +quenmar-bass' -- "$q" product
expect 0 '"deviceKey": "quenmar-reference-preamp"'    -- "$q" product --json QuenmarBass
expect 1 "^quenmar: no product with id 'Quenmar'" -- "$q" product Quenmar
expect 1 "unexpected argument"                -- "$q" product QuenmarBass extra
expect 1 "^quenmar: unexpected argument '--bogus'" -- "$q" product --bogus
printf 'not a block' > "$tmp/bad.bin"
expect 2 "^quenmar: '.*bad.bin': not a state block" -- "$q" state check "$tmp/bad.bin"
expect 2 "no such file"                       -- "$q" state show "$tmp/missing.bin"
exit $fail
