#!/usr/bin/env python3
"""Holds every folder and room of src/ to the uses its README states.

Usage: check_uses.py ROOT   (ROOT: a source tree; exits 1 listing every refusal, one a line)

Each src/<folder>/README.md holds one table whose first column is "room" or "folder" and which
has a "uses" column. A row names the folder itself (`channels`) or one of its rooms (`impulses/`,
or a link such as [kit/](kit/README.md)); its uses cell lists, in backticks, the folders and rooms
that row may include: a room of the same folder by its short name (`kit`), anything else by its
path under src (`processor`, `dsp/core`, `tuner/face`). Words outside backticks (JUCE, FFTW) name
outside libraries and are not checked. A room is a subfolder with a CMakeLists.txt of its own;
any other subfolder (synth/toml) belongs to its folder.

Refused:
- in src, an include of a folder or room its row does not list, or a relative path ("../");
- a listed use the row's sources never include (the table says more than the code does);
- a circle in the uses (a folder that, through its uses, uses itself);
- a folder without a table, a room without a row, a row naming no folder, a use naming nothing;
- anywhere in src, app, plugin, tests, bench and tools, a flat path into a folder built only in
  rooms ("dsp/FastMath.h": include it by its room). tests/house/fixture is left out of the scan
  of the real tree: it is the small tree of refusals this check is tested on.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')
SOURCE = re.compile(r'\.(h|hpp|cpp|mm|inc)$')
SCANNED = ("src", "app", "plugin", "tests", "bench", "tools")
FIXTURE = os.path.join("tests", "house", "fixture")


def cells (line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def row_name (cell):
    """The room or folder a table row names: `impulses/`, [kit/](kit/README.md), `channels`."""
    m = re.match(r"\[([^\]]+)\]", cell) or re.match(r"`([^`]+)`", cell)
    return (m.group (1) if m else cell).strip().rstrip("/")


def read_table (readme):
    """[(row name, [use names], line number)] of the README's uses table, or None."""
    lines = open (readme, encoding="utf-8").read().splitlines()
    for i, line in enumerate (lines):
        if not line.startswith ("|"):
            continue
        head = [c.lower() for c in cells (line)]
        if head[0] not in ("room", "folder") or "uses" not in head:
            continue
        column = head.index ("uses")
        rows = []
        for j in range (i + 2, len (lines)):
            if not lines[j].startswith ("|"):
                break
            row = cells (lines[j])
            uses = re.findall (r"`([^`]+)`", row[column]) if column < len (row) else []
            rows.append ((row_name (row[0]), [u.strip().rstrip("/") for u in uses], j + 1))
        return rows
    return None


def sources (root, top):
    for folder, dirs, files in os.walk (os.path.join (root, top)):
        dirs.sort()
        rel = os.path.relpath (folder, root)
        if rel == FIXTURE:
            dirs[:] = []
            continue
        for name in sorted (files):
            if SOURCE.search (name):
                yield os.path.join (rel, name)


def includes (root, path):
    with open (os.path.join (root, path), encoding="utf-8", errors="replace") as f:
        for line in f:
            m = INCLUDE.match (line)
            if m:
                yield m.group (1)


def main (root):
    errors = []
    src = os.path.join (root, "src")
    folders = sorted (d for d in os.listdir (src) if os.path.isdir (os.path.join (src, d)))

    # The units: every folder with code of its own and every room, each with its listed uses.
    units, table_of, line_of = {}, {}, {}
    rooms = set()
    for folder in folders:
        for sub in sorted (os.listdir (os.path.join (src, folder))):
            if os.path.isfile (os.path.join (src, folder, sub, "CMakeLists.txt")):
                rooms.add (folder + "/" + sub)
        readme = os.path.join ("src", folder, "README.md")
        table = read_table (os.path.join (root, readme)) if os.path.isfile (os.path.join (root, readme)) else None
        if table is None:
            errors.append (f"{readme}: no uses table (a table whose first column is room or folder, with a uses column)")
            continue
        for name, uses, line in table:
            unit = folder if name == folder else folder + "/" + name
            if unit != folder and unit not in rooms:
                errors.append (f"{readme}:{line}: the row '{name}' names no room of src/{folder} (no CMakeLists.txt there)")
                continue
            units[unit] = uses
            table_of[unit] = readme
            line_of[unit] = line
        for room in sorted (r for r in rooms if r.startswith (folder + "/")):
            if room not in units:
                errors.append (f"{readme}: the room {room} has no row in the uses table")

    def resolve (unit, name):
        folder = unit.split ("/")[0]
        for candidate in (folder + "/" + name, name):
            if candidate in units:
                return candidate
        return None

    allowed = {}
    for unit, uses in units.items():
        allowed[unit] = set()
        for name in uses:
            target = resolve (unit, name)
            if target is None:
                errors.append (f"{table_of[unit]}:{line_of[unit]}: {unit} lists `{name}`, which names no folder or room in src")
            elif target != unit:
                allowed[unit].add (target)

    def unit_of (path):
        """The unit a path under src belongs to (its longest room or its folder), or None."""
        parts = path.split ("/")
        if len (parts) >= 3 and parts[0] + "/" + parts[1] in units:
            return parts[0] + "/" + parts[1]
        return parts[0] if parts[0] in units else None

    built_in_rooms = {f for f in folders if f not in units and any (r.startswith (f + "/") for r in rooms)}

    # Every include of the real tree: flat paths anywhere; uses in src.
    used = {unit: set() for unit in units}
    for top in SCANNED:
        if not os.path.isdir (os.path.join (root, top)):
            continue
        for path in sources (root, top):
            path = path.replace (os.sep, "/")
            here = unit_of (path[len ("src/"):]) if top == "src" else None
            for inc in includes (root, path):
                head = inc.split ("/")[0]
                if head in built_in_rooms and inc.count ("/") == 1:
                    errors.append (f"{path}: {inc} is a flat path into {head}, which is built in rooms (include it by its room)")
                    continue
                if top != "src":
                    continue
                if "../" in inc:
                    errors.append (f"{path}: {inc} leaves its folder by a relative path")
                    continue
                if here is None or "/" not in inc or head not in folders:
                    continue
                target = unit_of (inc)
                if target is None or target == here:
                    continue
                used[here].add (target)
                if target not in allowed[here]:
                    errors.append (f"{path}: {inc} is not among the uses of {here} ({table_of[here]})")

    for unit in sorted (units):
        for target in sorted (allowed[unit] - used[unit]):
            errors.append (f"{table_of[unit]}:{line_of[unit]}: {unit} lists `{target}` but includes nothing of it")

    # No circle: a folder never uses itself through its uses.
    state = {}

    def visit (unit, trail):
        state[unit] = "open"
        for target in sorted (allowed[unit]):
            if state.get (target) == "open":
                circle = trail[trail.index (target):] + [target]
                errors.append ("a circle in the uses: " + " -> ".join (circle))
            elif target not in state:
                visit (target, trail + [target])
        state[unit] = "done"

    for unit in sorted (units):
        if unit not in state:
            visit (unit, [unit])

    for e in errors:
        print (e)
    if errors:
        print (f"{len (errors)} refusal(s)")
        return 1
    print (f"{len (units)} folders and rooms, {sum (len (a) for a in allowed.values())} uses, each held to its README")
    return 0


if __name__ == "__main__":
    if len (sys.argv) != 2:
        print ("usage: check_uses.py ROOT", file=sys.stderr)
        sys.exit (2)
    sys.exit (main (sys.argv[1]))
