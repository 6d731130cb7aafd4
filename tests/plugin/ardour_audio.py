"""Audio helpers of the Ardour test (tests/plugin/ardour_hosts.sh), standard library only.

  audio.py notes OUT.mid               four finger-bass notes (E1 A1 D2 G2), 0.6 s each, 0.15 s apart
  audio.py fill REGION.wav FROM.wav    writes FROM's first channel over the samples of REGION (a
                                       mono 32-bit float WAV as Ardour records it), its length kept
  audio.py levels A.wav [B.wav ...]    each file's first channel in tenths of a second, as dBFS
  audio.py compare OURS.wav REF.wav... how many tenths of OURS are above -60 dBFS, then the
                                       largest difference, in dB, between OURS's levels and each
                                       REF's over those tenths
"""
import math
import struct
import sys


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def notes(path):
    per_quarter = 480   # at the default 120 bpm a quarter is 0.5 s
    on, gap = int(per_quarter * 1.2), int(per_quarter * 0.3)
    events = vlq(0) + bytes([0xC0, 33])   # General MIDI 34, electric bass (finger)
    for note in (28, 33, 38, 43):
        events += vlq(0) + bytes([0x90, note, 100]) + vlq(on) + bytes([0x80, note, 0])
        events += vlq(gap) + bytes([0xB0, 0x7B, 0])   # all notes off, after the gap
    events += vlq(0) + b"\xff\x2f\x00"
    track = b"MTrk" + struct.pack(">I", len(events)) + events
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, per_quarter) + track)


def read(path):
    """The first channel of a PCM or float WAV as floats, and its rate."""
    data = open(path, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", path
    pos, fmt, rate, channels, bits, samples = 12, None, 0, 0, 0, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt, channels, rate = struct.unpack("<HHI", body[:8])
            bits = struct.unpack("<H", body[14:16])[0]
            if fmt == 0xFFFE:
                fmt = struct.unpack("<H", body[24:26])[0]
        elif tag == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    width = bits // 8
    count = len(samples) // (width * channels)
    if fmt == 3 and bits == 32:
        values = struct.unpack("<%df" % (count * channels), samples[:count * channels * 4])
    elif fmt == 1 and bits == 16:
        values = [v / 32768.0 for v in struct.unpack("<%dh" % (count * channels), samples[:count * channels * 2])]
    elif fmt == 1 and bits == 24:
        values = []
        for i in range(0, count * channels * 3, 3):
            v = int.from_bytes(samples[i:i + 3], "little", signed=True)
            values.append(v / 8388608.0)
    else:
        raise SystemExit("%s: WAV format %d with %d bits is not read here" % (path, fmt, bits))
    return list(values[0::channels]), rate


def fill(region, source):
    data = bytearray(open(region, "rb").read())
    pos = data.index(b"data")
    count = struct.unpack("<I", data[pos + 4:pos + 8])[0] // 4
    x, _ = read(source)
    body = struct.pack("<%df" % count, *[x[i] if i < len(x) else 0.0 for i in range(count)])
    data[pos + 8:pos + 8 + 4 * count] = body
    open(region, "wb").write(bytes(data))


def levels(path):
    x, rate = read(path)
    tenth = rate // 10
    out = []
    for i in range(0, len(x) - tenth + 1, tenth):
        r = math.sqrt(sum(v * v for v in x[i:i + tenth]) / tenth)
        out.append(20 * math.log10(r) if r > 0 else -200.0)
    return out


def compare(ours, refs):
    mine = levels(ours)
    print(sum(1 for a in mine if a > -60))
    for ref in refs:
        theirs = levels(ref)
        worst = 0.0
        for a, b in zip(mine, theirs):
            if a > -60:
                worst = max(worst, abs(a - b))
        print("%.2f" % worst)


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    if command == "notes":
        notes(args[0])
    elif command == "fill":
        fill(args[0], args[1])
    elif command == "levels":
        for path in args:
            print(" ".join("%.1f" % v for v in levels(path)))
    elif command == "compare":
        compare(args[0], args[1:])
