#!/usr/bin/env python3
"""Mends the Turtle files the framework's LV2 helper writes into the plug-in's bundle, so that
hosts read what the plug-in does and the LV2 validator accepts the bundle. Run after the helper,
on every build of the bundle; running it twice changes nothing.

dsp.ttl
  - A choice's or switch's scale points carry the value the plug-in sends and takes for that
    entry (its index; 0 and 1 for a switch), not the entry's position on a 0-1 scale: "Plate",
    the fourth reverb type, is 3, as the reverb type's default and every patch:Set say.
  - Parameters lose lv2:portProperty, which only ports may carry; their scale points stay.
  - The plug-in is also a doap:Project (it has a maintainer and a release); the maintainer's
    e-mail address, which the maker does not give, is left out rather than written as an empty
    address (which a host reads as the bundle's own file).
ui.ttl
  - ui:noUserResize is a feature only, not extension data; the options interface is extension
    data, not a feature. Both stay where they belong.
manifest.ttl
  - A preset with an empty label is given one ("Program N", N counted from 1), and the state key
    the framework's program presets use is declared, with a label and its type.

Fails (exit 1) when a file does not have the framework's form, so a changed helper is noticed.
    lv2_bundle_tidy.py BUNDLE_DIR
"""
import os
import re
import sys


def fail(message):
    print("lv2_bundle_tidy: " + message, file=sys.stderr)
    sys.exit(1)


def plain_number(text):
    value = float(text)
    return str(int(value)) if value == int(value) else repr(value)


def tidy_parameter(block):
    """One `plug:id a lv2:Parameter` block of dsp.ttl."""
    block = re.sub(r"\n\tlv2:portProperty [^\n]*;", "", block)
    if "lv2:scalePoint" not in block:
        return block
    low = re.search(r"\n\tlv2:minimum (\S+) ;", block)
    high = re.search(r"\n\tlv2:maximum (\S+)\s*;", block)
    if low is None or high is None:
        fail("a parameter with scale points has no range:\n" + block)
    start, end = float(low.group(1)), float(high.group(1))
    values = [float(v) for v in re.findall(r"\n\t\trdf:value (\S+) ;", block)]
    count = len(values)
    if count < 2:
        fail("a parameter has fewer than two scale points:\n" + block)
    plain_values = [start + i * (end - start) / (count - 1) for i in range(count)]
    close = lambda xs, ys: all(abs(x - y) < 1e-6 * max(1.0, abs(y)) for x, y in zip(xs, ys))
    if close(values, plain_values):
        return block   # a second run
    if not close(values, [i / (count - 1) for i in range(count)]):
        fail("scale points that are not evenly spread over 0 to 1:\n" + block)
    index = iter(plain_values)

    def plain(match):
        return "\n\t\trdf:value " + plain_number(next(index)) + " ;"

    return re.sub(r"\n\t\trdf:value \S+ ;", plain, block)


def tidy_dsp(text):
    blocks = text.split("\n\n")
    parameters = 0
    for n, block in enumerate(blocks):
        if re.match(r"plug:\S+\n\ta lv2:Parameter ;", block):
            blocks[n] = tidy_parameter(block)
            parameters += 1
    if parameters == 0:
        fail("dsp.ttl declares no parameters")
    text = "\n\n".join(blocks)
    text, plugins = re.subn(r"(\n<[^>\n]+>\n(?:\t[^\n]*\n)*?\ta lv2:Plugin) ;", r"\1 , doap:Project ;", text)
    if plugins != 1 and "a lv2:Plugin , doap:Project ;" not in text:
        fail("dsp.ttl has no plug-in")
    # An empty address is the bundle's own file to a host: an address the maker does not give is
    # left out.
    text = re.sub(r"\n\t\tfoaf:(?:mbox|homepage) <> ;", "", text)
    return text


def tidy_ui(text):
    text = re.sub(r"\n\t\tui:noUserResize ,", "", text)
    text = re.sub(r"(\n\tlv2:optionalFeature\n(?:\t\t[^\n]*,\n)*?)\t\topts:interface ,\n", r"\1", text)
    return text


def tidy_manifest(text):
    presets = 0

    def label(match):
        nonlocal presets
        presets += 1
        return match.group(1) + '"Program ' + match.group(2) + '"'

    text = re.sub(r"(<[^>\n]*:preset(\d+)>\n\ta pset:Preset ;\n\tlv2:appliesTo <[^>\n]+> ;\n\trdfs:label )\"\"", label, text)
    key = re.search(r"state:state \[ <([^>\n]+:Program)> ", text)
    if key is not None and "\n<" + key.group(1) + ">\n" not in text:
        text = text.rstrip("\n") + (
            "\n\n<" + key.group(1) + ">\n"
            "\ta rdf:Property ;\n"
            '\trdfs:label "Program" ;\n'
            '\trdfs:comment "The index of the program a preset selects." ;\n'
            "\trdfs:range xsd:int .\n"
        )
        if "@prefix rdf:" not in text:
            text = "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n" + text
    return text


def main():
    if len(sys.argv) != 2:
        print("usage: lv2_bundle_tidy.py BUNDLE_DIR", file=sys.stderr)
        sys.exit(1)
    bundle = sys.argv[1]
    for name, tidy in (("dsp.ttl", tidy_dsp), ("ui.ttl", tidy_ui), ("manifest.ttl", tidy_manifest)):
        path = os.path.join(bundle, name)
        if not os.path.exists(path):
            if name == "ui.ttl":
                continue
            fail("no " + path)
        with open(path, encoding="utf-8") as f:
            before = f.read()
        after = tidy(before)
        if after != before:
            with open(path + ".tmp", "w", encoding="utf-8") as f:
                f.write(after)
            os.replace(path + ".tmp", path)


main()
