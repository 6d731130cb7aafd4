"""The reference bass preamp: a small circuit written out as filters and static curves.

Signal path, in the order a valve bass preamp would have it:

1. input coupling: first-order high-pass at 28 Hz;
2. pre-emphasis: a first-order high shelf (+7 dB above about 900 Hz) so the clipper bites on
   the string's upper harmonics first and the fundamental stays round;
3. gain stage: drive in dB set by the gain knob, into an asymmetric soft clipper
   y = tanh(x + b) - tanh(b), the offset b standing in for a valve's bias point (the curve is
   steeper on one side, so it makes even harmonics), followed by the next stage's coupling
   capacitor (high-pass at 9 Hz) which removes the clipper's level-dependent DC;
4. de-emphasis and tone stack: low shelf (bass), peaking cut (mid), high shelf (treble),
   at fixed settings;
5. power stage: a gentle, slightly asymmetric saturation that only rounds the loudest peaks,
   then the output level.

Everything is deterministic and runs in float64; the trainer learns this at 48 kHz.
"""

from __future__ import annotations

import math

import numpy as np
from scipy import signal

FS = 48000


def _shelf1(hz: float, db: float, high: bool):
    """First-order shelf by the bilinear transform (prewarped corner)."""
    g = 10 ** (db / 20)
    k = math.tan(math.pi * hz / FS)
    if high:
        # H(s) = (g s + w) / (s + w)
        b = [g + k, k - g]
        a = [1 + k, k - 1]
    else:
        # H(s) = (s + g w) / (s + w)
        b = [1 + g * k, g * k - 1]
        a = [1 + k, k - 1]
    return np.array(b) / a[0], np.array(a) / a[0]


def _biquad(kind: str, hz: float, q: float, db: float):
    A = 10 ** (db / 40)
    w = 2 * math.pi * hz / FS
    c, s = math.cos(w), math.sin(w)
    alpha = s / (2 * q)
    if kind == "peak":
        b = [1 + alpha * A, -2 * c, 1 - alpha * A]
        a = [1 + alpha / A, -2 * c, 1 - alpha / A]
    elif kind == "lowshelf":
        sq = 2 * math.sqrt(A) * alpha
        b = [A * ((A + 1) - (A - 1) * c + sq), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - sq)]
        a = [(A + 1) + (A - 1) * c + sq, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - sq]
    elif kind == "highshelf":
        sq = 2 * math.sqrt(A) * alpha
        b = [A * ((A + 1) + (A - 1) * c + sq), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - sq)]
        a = [(A + 1) - (A - 1) * c + sq, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - sq]
    else:
        raise ValueError(kind)
    return np.array(b) / a[0], np.array(a) / a[0]


def _hp1(hz: float):
    k = math.tan(math.pi * hz / FS)
    return np.array([1.0, -1.0]) / (1 + k), np.array([1.0, (k - 1) / (1 + k)])


BIAS = 0.35


def drive_db(knob: float) -> float:
    """Gain knob 0..10 to the drive into the clipper."""
    return 1.0 + 1.9 * knob


def makeup_db(knob: float) -> float:
    """Output level: part of the added drive is given back, so turning the knob up adds grit
    and a little loudness (about 2 dB from gain 2 to gain 8 on a bass line), as a master
    volume after the gain stage would."""
    return -0.32 * drive_db(knob) - 2.8


def run(x: np.ndarray, knob: float) -> np.ndarray:
    x = np.asarray(x, dtype=np.float64)
    y = signal.lfilter(*_hp1(28.0), x)
    y = signal.lfilter(*_shelf1(900.0, 7.0, high=True), y)
    y = y * 10 ** (drive_db(knob) / 20) * 1.6
    y = np.tanh(y + BIAS) - math.tanh(BIAS)
    y = signal.lfilter(*_hp1(9.0), y)
    y = signal.lfilter(*_shelf1(900.0, -7.0, high=True), y)
    y = signal.lfilter(*_biquad("lowshelf", 90.0, 0.7, 3.0), y)
    y = signal.lfilter(*_biquad("peak", 520.0, 0.9, -3.5), y)
    y = signal.lfilter(*_biquad("highshelf", 2800.0, 0.7, 1.5), y)
    # Power stage: unity for small signals, rounding towards +-1.3 with a touch of asymmetry.
    p = 0.55 * y
    p = np.where(p >= 0, p / (1 + (p / 1.3) ** 4) ** 0.25, p / (1 + (-p / 1.15) ** 4) ** 0.25)
    return p / 0.55 * 10 ** (makeup_db(knob) / 20)
