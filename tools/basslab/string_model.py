"""A plucked electric bass string, rendered as a sum of its vibrating modes.

Each note is the free vibration of one string after a finger pluck:

* the string is stiff, so mode n sits at n * f0 * sqrt(1 + B n^2) (dispersion); B grows as
  the vibrating length shortens up the neck;
* the pluck point shapes the initial displacement: mode n starts with an amplitude
  proportional to sin(n pi p) / n^2, and a finger of finite width rounds off the top;
* a magnetic pickup reads string velocity over a short window at its own position, which
  multiplies mode n by n * sin(n pi q) times the window's aperture loss; two pickups are summed;
* losses rise with frequency (air, internal friction), so bright partials die first; a string
  also vibrates in two polarisations with slightly different frequency and decay, which gives
  the slow beating of a real note;
* a hard pluck stretches the string, so the pitch starts a little sharp and settles;
* lifting the fretting finger (note off) or resting the palm on the string (muted note)
  adds strong damping; a slide moves the fretting finger and glides every mode together;
* the pickup coil and cable form a resonant low-pass, and the solid body adds two gentle
  resonances; the result is what a DI box would record.
"""

from __future__ import annotations

import dataclasses
import math

import numpy as np
from scipy import signal

FS = 48000
SCALE_LENGTH = 0.864          # metres, nut to bridge
PICKUPS = ((0.098, 0.55), (0.152, 0.45))   # distance from bridge (m), mix weight
PICKUP_WINDOW = 0.012         # metres of string the magnet senses
OPEN_STRINGS = (28, 33, 38, 43)            # MIDI notes E1 A1 D2 G2
OPEN_INHARMONICITY = (2.6e-4, 1.6e-4, 1.1e-4, 0.8e-4)


def midi_hz(note: float) -> float:
    return 440.0 * 2.0 ** ((note - 69.0) / 12.0)


@dataclasses.dataclass
class Note:
    start: float                 # seconds
    length: float                # seconds until the fretting finger releases
    pitch: int                   # MIDI note
    velocity: float = 0.8        # 0..1, pluck strength
    muted: bool = False          # palm-muted: short, thumpy
    dead: bool = False           # fretting hand resting on the string: a percussive click
    slide_to: int | None = None  # pitch the finger slides to before release
    slide_at: float = 0.6        # fraction of the length at which the slide starts
    pluck_pos: float = 0.11      # metres from the bridge where the finger plucks
    string: int | None = None    # 0..3; chosen from the pitch when None


def choose_string(pitch: int) -> int:
    """Lowest string on which the note lies at fret 0..9, else the highest string."""
    for s in range(len(OPEN_STRINGS)):
        fret = pitch - OPEN_STRINGS[s]
        if 0 <= fret <= 9 and (s == len(OPEN_STRINGS) - 1 or pitch - OPEN_STRINGS[s + 1] < 0 or fret <= 4):
            return s
    return len(OPEN_STRINGS) - 1


class BassString:
    def __init__(self, rng: np.random.Generator, max_mode_hz: float = 9000.0):
        self.rng = rng
        self.max_mode_hz = max_mode_hz

    def render(self, note: Note, tail: float = 0.25) -> np.ndarray:
        s = note.string if note.string is not None else choose_string(note.pitch)
        fret = max(0, note.pitch - OPEN_STRINGS[s])
        length_vib = SCALE_LENGTH * 2.0 ** (-fret / 12.0)
        inharm = OPEN_INHARMONICITY[s] * 2.0 ** (2.0 * fret / 12.0)
        f0 = midi_hz(note.pitch)

        n_max = 1
        while n_max < 80 and (n_max + 1) * f0 * math.sqrt(1 + inharm * (n_max + 1) ** 2) < self.max_mode_hz:
            n_max += 1
        n = np.arange(1, n_max + 1, dtype=np.float64)
        fn = n * f0 * np.sqrt(1.0 + inharm * n * n)

        v = float(np.clip(note.velocity, 0.05, 1.0))
        p = note.pluck_pos / length_vib
        # Initial displacement of a string drawn aside at p, rounded by a ~1.5 cm finger pad;
        # velocity pickups see n times that.
        finger = 0.015 / length_vib
        amp = np.sin(n * math.pi * p) / (n * n) * np.sinc(n * finger)
        # A harder pluck releases the string faster, so more high-frequency energy.
        hard_hz = 700.0 + 2600.0 * v * v
        amp = amp / np.sqrt(1.0 + (fn / hard_hz) ** 2)
        pick = np.zeros_like(n)
        for dist, weight in PICKUPS:
            q = dist / length_vib
            pick += weight * np.sin(n * math.pi * q) * np.sinc(n * PICKUP_WINDOW / length_vib)
        amp = amp * n * pick

        sigma = 0.7 + 3.5e-3 * fn + 2.8e-6 * fn * fn
        if note.muted:
            sigma = 14.0 + 0.03 * fn + 2e-5 * fn * fn
            amp = amp / (1.0 + (fn / 450.0) ** 2)
        if note.dead:
            sigma = 60.0 + 0.08 * fn
            amp = amp / (1.0 + (fn / 900.0) ** 2)

        total = note.length + tail
        m = int(total * FS)
        t = np.arange(m) / FS

        # Common pitch trajectory: a small sharp start that settles (tension of a hard pluck),
        # then an optional slide on the log-frequency axis, smoothed like a moving fingertip.
        ratio = 1.0 + 0.0045 * v * v * np.exp(-t / 0.07)
        if note.slide_to is not None and not note.dead:
            t0 = note.length * note.slide_at
            dur = max(0.04, note.length - t0)
            u = np.clip((t - t0) / dur, 0.0, 1.0)
            steps = abs(note.slide_to - note.pitch)
            semis = (note.slide_to - note.pitch) * u
            # Frets give a slight stair-step: blend the smooth glide with the fretted one.
            stair = np.floor(semis + 0.5) if steps else semis
            semis = 0.75 * semis + 0.25 * stair
            semis = signal.lfilter([0.02], [1.0, -0.98], semis)
            ratio = ratio * 2.0 ** (semis / 12.0)
            # Sliding under finger pressure bleeds energy from the high modes.
            sigma = sigma + 0.6 * (fn / 1000.0)
        phase_base = np.cumsum(ratio) / FS

        off = np.maximum(0.0, t - note.length)
        release = 25.0 + 0.02 * fn
        out = np.zeros(m)
        jitter = self.rng.uniform(-0.02, 0.02, size=n.size)
        # Second polarisation: a hair sharp, decays faster, smaller.
        for detune, share, extra in ((0.0, 1.0, 1.0), (0.35, 0.28, 1.6)):
            f = fn * (1.0 + detune / 1200.0 * (1 + 0.1 * n))
            ph = 2.0 * math.pi * np.outer(f, phase_base) + jitter[:, None]
            env = np.exp(-np.outer(sigma * extra, t) - np.outer(release, off))
            out += share * (amp[:, None] * env * np.sin(ph)).sum(axis=0)

        # Release of the string by the plucking finger: a brief soft onset, no click.
        onset = np.minimum(1.0, t / 0.0012)
        out *= onset
        # Finger and fret noise at the attack.
        nlen = int(0.004 * FS)
        noise = self.rng.standard_normal(nlen) * np.hanning(nlen)
        b, a = signal.butter(2, [900 / (FS / 2), 4000 / (FS / 2)], btype="band")
        noise = signal.lfilter(b, a, noise)
        click = 0.0015 * (0.3 + v) if not note.dead else 0.01
        out[:nlen] += click * noise / (np.max(np.abs(noise)) + 1e-12)

        gain = 0.9 * v ** 1.3
        if note.muted:
            gain *= 1.25
        if note.dead:
            gain *= 0.5
        return gain * out


def electric_chain(x: np.ndarray) -> np.ndarray:
    """Pickup coil with cable load, plus two gentle body resonances."""
    y = x
    for hz, q, db in ((165.0, 1.6, 1.2), (680.0, 2.2, -0.8)):
        b, a = peaking(hz, q, db)
        y = signal.lfilter(b, a, y)
    # Resonant low-pass: coil inductance against cable capacitance.
    b, a = resonant_lowpass(3300.0, 1.4)
    y = signal.lfilter(b, a, y)
    # The DI's input coupling removes anything sub-sonic.
    b, a = signal.butter(1, 12.0 / (FS / 2), btype="high")
    return signal.lfilter(b, a, y)


def peaking(hz: float, q: float, db: float):
    a_gain = 10 ** (db / 40)
    w = 2 * math.pi * hz / FS
    alpha = math.sin(w) / (2 * q)
    b = [1 + alpha * a_gain, -2 * math.cos(w), 1 - alpha * a_gain]
    a = [1 + alpha / a_gain, -2 * math.cos(w), 1 - alpha / a_gain]
    return np.array(b) / a[0], np.array(a) / a[0]


def resonant_lowpass(hz: float, q: float):
    w = 2 * math.pi * hz / FS
    alpha = math.sin(w) / (2 * q)
    c = math.cos(w)
    b = [(1 - c) / 2, 1 - c, (1 - c) / 2]
    a = [1 + alpha, -2 * c, 1 - alpha]
    return np.array(b) / a[0], np.array(a) / a[0]


def render_line(notes: list[Note], seconds: float, seed: int) -> np.ndarray:
    """Renders notes onto one track. A new note on a string stops what that string still rings."""
    rng = np.random.default_rng(seed)
    model = BassString(rng)
    total = int(seconds * FS)
    out = np.zeros(total + FS)
    ordered = sorted(notes, key=lambda k: k.start)
    # Cut each note where the next note on the same string begins (the string is re-plucked).
    for i, nt in enumerate(ordered):
        s = nt.string if nt.string is not None else choose_string(nt.pitch)
        for later in ordered[i + 1:]:
            ls = later.string if later.string is not None else choose_string(later.pitch)
            if ls == s:
                if later.start < nt.start + nt.length:
                    nt = dataclasses.replace(nt, length=max(0.03, later.start - nt.start - 0.005))
                break
        y = model.render(nt, tail=0.2)
        i0 = max(0, int(nt.start * FS))
        end = min(out.size, i0 + y.size)
        out[i0:end] += y[: end - i0]
    out = electric_chain(out)[:total]
    # Pickup and DI noise floor, well below the playing.
    out += rng.standard_normal(total) * 10 ** (-96 / 20)
    return out
