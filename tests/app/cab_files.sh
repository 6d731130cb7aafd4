#!/usr/bin/env bash
# quenmar cab read / default / factory / tablecheck: exit codes, the texts they print, and the
# one-line reason a refused cabinet file gives.
set -u
. "$(dirname "$0")/expect.sh"

"$q" cab default 4x10-classic > "$tmp/classic.toml"
expect 0 '^box = "4x10-classic"$'             -- "$q" cab default 4x10-classic
expect 0 '^shift = 0.000$'                    -- "$q" cab read "$tmp/classic.toml"
expect 0 '"box": "4x10-classic"'              -- "$q" cab read --json "$tmp/classic.toml"
expect 0 '^1: 8x10 STACK +8x10 · RE20$'       -- "$q" cab factory
expect 0 '^6: 2x12 RED SPOT +2x12-vertical · MD421\+E906$' -- "$q" cab factory guitar
expect 0 '"id": "top12-12-4x12-superstring"'  -- "$q" cab factory guitar --json
expect 0 'agrees with its catalogue box'      -- "$q" cab tablecheck
expect 2 "^quenmar: box 'nope' is in neither cabinet catalogue$" -- "$q" cab default nope
expect 1 'bass or guitar'                     -- "$q" cab factory drums
expect 1 'unexpected argument'                -- "$q" cab tablecheck extra
expect 1 'usage|FILE'                         -- "$q" cab read

printf 'cabir = 1\nbox = "4x10-classic"\nblend = 2\n' > "$tmp/range.toml"
expect 2 "^quenmar: '.*range.toml': 'blend' is out of range \(line 3, column 9\)$" -- "$q" cab read "$tmp/range.toml"
printf 'cabir = 1\nbox = "4x10-classic"\n[mic.a]\nmodel = "e906"\n' > "$tmp/mic.toml"
expect 2 "microphone 'e906' is not in its box's catalogue$" -- "$q" cab read "$tmp/mic.toml"
printf 'cabir = 1\nbox = "4x10-classic"\nx = 01\n' > "$tmp/parse.toml"
expect 2 "'.*parse.toml': line 3, column 6: TOML error 16 \(a number that is malformed\)$" -- "$q" cab read "$tmp/parse.toml"
printf 'cabir = 1\nbox = "4x10-cl\xffassic"\n' > "$tmp/utf8.toml"
expect 2 "'.*utf8.toml': line 2, column 15: TOML error 3 \(a byte that is not UTF-8\)$" -- "$q" cab render "$tmp/utf8.toml" "$tmp/out.wav"
printf 'cabir = 1\nbox = "9x9"\n' > "$tmp/box.toml"
expect 2 "box '9x9' is in neither cabinet catalogue$" -- "$q" cab read "$tmp/box.toml"
printf 'box = "4x10-classic"\n' > "$tmp/bare.toml"
expect 2 "'cabir' is missing" -- "$q" cab read "$tmp/bare.toml"
expect 2 "no such file"                       -- "$q" cab read "$tmp/missing.toml"
exit $fail
