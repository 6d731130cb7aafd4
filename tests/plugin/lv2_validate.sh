#!/usr/bin/env bash
# The LV2 bundle's Turtle files as the LV2 validator (lv2_validate, from lv2-dev, with sordi's
# sord_validate) and lilv's lv2info read them: no validation error; the maker's homepage is a web
# address and no e-mail address is the bundle's own file; every preset has a label.
#   lv2_validate.sh BUNDLE PLUGIN_URI
set -u
bundle=$1 uri=$2
fail=0
say() { echo "FAIL: $*"; fail=1; }
for tool in lv2_validate sord_validate lv2info; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/install-deps)"; exit 1; }
done

# lv2_validate splits its arguments at spaces, and the bundle's folder has one: it runs inside.
report=$(cd "$bundle" && lv2_validate ./*.ttl 2>&1)
grep -q "^Found 0 errors" <<<"$report" || say "lv2_validate: $(grep -A4 -m3 '^error' <<<"$report")
$(tail -1 <<<"$report")"

info=$(LV2_PATH="$(dirname "$bundle")" lv2info "$uri" 2>&1)
grep -qE "^	Author Homepage: +https://" <<<"$info" || say "no web address for the maker: $(grep Author <<<"$info")"
grep -E "^	Author Email:" <<<"$info" | grep -qv "mailto:" && say "an e-mail address that is not one: $(grep 'Author Email' <<<"$info")"
# lv2info lists the presets' labels one a line after "Presets:", up to an empty line.
presets=$(awk '/^\tPresets:/ { on = 1; next } on && $0 == "" { exit } on { sub(/^[ \t]+/, ""); print "[" $0 "]" }' <<<"$info")
[ -n "$presets" ] || say "no preset"
grep -qx '\[\]' <<<"$presets" && say "a preset without a label: $presets"
exit $fail
