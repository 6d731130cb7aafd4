"""24-bit PCM WAV reading and writing without extra packages."""

from __future__ import annotations

import wave

import numpy as np


def write_wav24(path, x: np.ndarray, fs: int) -> None:
    x = np.asarray(x, dtype=np.float64)
    if x.ndim != 1:
        raise ValueError("mono only")
    q = np.clip(np.round(x * 8388607.0), -8388608, 8388607).astype(np.int32)
    b = q.astype("<i4").view(np.uint8).reshape(-1, 4)[:, :3].tobytes()
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(3)
        w.setframerate(fs)
        w.writeframes(b)


def read_wav(path) -> tuple[np.ndarray, int]:
    with wave.open(str(path), "rb") as w:
        ch, width, fs, n = w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()
        raw = w.readframes(n)
    if width == 3:
        a = np.frombuffer(raw, dtype=np.uint8).reshape(-1, 3)
        v = (a[:, 0].astype(np.int32) | (a[:, 1].astype(np.int32) << 8) | (a[:, 2].astype(np.int32) << 16))
        v = np.where(v >= 1 << 23, v - (1 << 24), v)
        x = v / 8388608.0
    elif width == 2:
        x = np.frombuffer(raw, dtype="<i2") / 32768.0
    else:
        raise ValueError(f"unsupported sample width {width}")
    return x.reshape(-1, ch)[:, 0].astype(np.float64), fs
