#!/usr/bin/env python3
"""Puts an audio file's bytes into a saved state or a preset as its embedded cabinet impulse.

  embed_impulse.py IR STATE_IN STATE_OUT            a state block (quenmar render --state-out)
  embed_impulse.py IR --preset PRESET_IN PRESET_OUT a preset file (.quenmarbass)
  embed_impulse.py --lv2-text STATE                 the state block as the LV2 client stores it

The live state names the impulse by its content key, and the impulse replaces any embedded one,
so the plug-in restores the state with the given bytes as its user cabinet impulse."""
import re
import struct
import sys

TABLE = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
MAGIC = 0x21324356


def base64(data):
    """The framework's text of binary data: the size, ".", six bits a character, lowest first."""
    n = int.from_bytes(data, 'little')
    return str(len(data)) + '.' + ''.join(TABLE[(n >> (6 * i)) & 63] for i in range((len(data) * 8 + 5) // 6))


def key(data):
    """The content key a state names an embedded impulse by: 64-bit FNV-1a and the size."""
    h = 0xcbf29ce484222325
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return '%016x-%d' % (h, len(data))


def embed(text, data):
    if 'cab_ir_user=' not in text:
        text = text.replace('<state ', '<state cab_ir_user="" cab_ir_name="crafted" ', 1)
    text = re.sub(r'cab_ir_user="[^"]*"', 'cab_ir_user="%s"' % key(data), text, count=1)
    text = re.sub(r'<EmbeddedIRs>.*</EmbeddedIRs>', '', text, flags=re.S)
    close = text.rindex('</')
    return text[:close] + '<EmbeddedIRs><IR base64:data="%s"/></EmbeddedIRs>' % base64(data) + text[close:]


def block(text):
    b = text.encode()
    return struct.pack('<II', MAGIC, len(b) + 1) + b + b'\0'


def main(args):
    if args[:1] == ['--lv2-text']:
        sys.stdout.write(base64(open(args[1], 'rb').read()))
        return 0
    if len(args) == 4 and args[1] == '--preset':
        data = open(args[0], 'rb').read()
        open(args[3], 'w', newline='').write(embed(open(args[2], 'rb').read().decode(), data))
        return 0
    if len(args) == 3:
        data = open(args[0], 'rb').read()
        text = open(args[1], 'rb').read()[8:].split(b'\0')[0].decode()
        open(args[2], 'wb').write(block(embed(text, data)))
        return 0
    sys.stderr.write(__doc__)
    return 1


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
