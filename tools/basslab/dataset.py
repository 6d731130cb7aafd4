"""Training and held-out input signals for the captures (48 kHz, mono, float64).

Training: freshly composed random bass lines from the string model at varied levels, four of
the demo loops, logarithmic sine sweeps at four levels and noise bursts of random colour and
level. Held-out: a random line from an unseen seed plus the fifth demo loop; nothing of it is
trained on.
"""

from __future__ import annotations

import hashlib
import math
import pathlib

import numpy as np
from scipy import signal

from . import scores, string_model
from .string_model import FS, Note
from .wavio import read_wav

HELD_OUT_LOOP = "i-am-projection.wav"
SCALE = [0, 2, 3, 5, 7, 8, 10]   # natural minor


def random_line(seed: int, seconds: float) -> np.ndarray:
    rng = np.random.default_rng(seed)
    bpm = rng.uniform(70, 140)
    spb = 60.0 / bpm
    root = int(rng.integers(28, 36))
    t = 0.0
    notes = []
    while t < seconds - 1.0:
        beats = float(rng.choice([0.25, 0.5, 0.5, 0.75, 1.0, 1.0, 2.0, 3.0]))
        if rng.random() < 0.1:
            t += beats * spb
            continue
        degree = int(rng.integers(0, 10))
        pitch = root + SCALE[degree % 7] + 12 * (degree // 7)
        kind = rng.random()
        slide = None
        if kind > 0.9 and beats >= 0.5:
            slide = pitch + int(rng.choice([-5, -2, 2, 3, 5, 7]))
        notes.append(Note(
            start=t + rng.normal(0, 0.004), length=beats * spb * rng.uniform(0.4, 0.98),
            pitch=pitch, velocity=float(rng.uniform(0.15, 1.0)),
            muted=0.75 < kind <= 0.85, dead=0.85 < kind <= 0.9, slide_to=slide,
            pluck_pos=float(rng.uniform(0.08, 0.16))))
        t += beats * spb
    x = string_model.render_line(notes, seconds, seed)
    return x * 10 ** (-18 / 20) / np.sqrt(np.mean(x * x))


def sweep(seconds: float, amp: float) -> np.ndarray:
    t = np.arange(int(seconds * FS)) / FS
    f0, f1 = 25.0, 12000.0
    k = math.log(f1 / f0)
    x = amp * np.sin(2 * math.pi * f0 * seconds / k * (np.exp(t / seconds * k) - 1))
    ramp = int(0.02 * FS)
    x[:ramp] *= np.linspace(0, 1, ramp)
    x[-ramp:] *= np.linspace(1, 0, ramp)
    return x


def noise_bursts(seed: int, seconds: float) -> np.ndarray:
    rng = np.random.default_rng(seed)
    out = np.zeros(int(seconds * FS))
    i = 0
    while i < out.size:
        n = int(rng.uniform(0.03, 0.4) * FS)
        gap = int(rng.uniform(0.02, 0.25) * FS)
        b = rng.standard_normal(n)
        hz = rng.uniform(150, 9000)
        bb, aa = signal.butter(2, hz / (FS / 2))
        b = signal.lfilter(bb, aa, b)
        b *= np.hanning(n) ** 0.3
        b *= 10 ** (rng.uniform(-40, -8) / 20) / (np.sqrt(np.mean(b * b)) + 1e-12)
        end = min(out.size, i + n)
        out[i:end] = b[: end - i]
        i += n + gap
    return out


def level_ride(x: np.ndarray, seed: int, block_s: float = 4.0) -> np.ndarray:
    """Players' levels differ: scale successive blocks by -10..+6 dB, crossfaded."""
    rng = np.random.default_rng(seed)
    n = int(block_s * FS)
    gains = 10 ** (rng.uniform(-10, 6, size=x.size // n + 2) / 20)
    pos = np.arange(x.size) / n
    return x * np.interp(pos, np.arange(gains.size), gains)


def gap(seconds: float = 0.3) -> np.ndarray:
    return np.zeros(int(seconds * FS))


def build(loop_dir: pathlib.Path, cache_dir: pathlib.Path) -> tuple[np.ndarray, np.ndarray]:
    """The signals, cached in cache_dir under a name that changes with the loops and this file."""
    digest = hashlib.sha1(pathlib.Path(__file__).read_bytes())
    for name, *_ in scores.LOOPS:
        digest.update((loop_dir / name).read_bytes())
    cache = cache_dir / f"quen-capture-data-{digest.hexdigest()[:12]}.npz"
    if cache.exists():
        d = np.load(cache)
        return d["train"], d["held_out"]
    parts = []
    for seed in (101, 102, 103, 104, 105):
        parts += [level_ride(random_line(seed, 16.0), seed), gap()]
    for name, *_ in scores.LOOPS:
        if name != HELD_OUT_LOOP:
            x, _ = read_wav(loop_dir / name)
            parts += [x, gap()]
    for amp in (0.03, 0.15, 0.4, 0.8):
        parts += [sweep(3.0, amp), gap()]
    parts += [noise_bursts(7, 12.0), gap()]
    train = np.concatenate(parts)
    held, _ = read_wav(loop_dir / HELD_OUT_LOOP)
    held_out = np.concatenate([random_line(999, 10.0), gap(), held])
    np.savez(cache, train=train, held_out=held_out)
    return train, held_out
