#!/usr/bin/python3
"""Synthesises the five bass demo loops (48 kHz, mono, 24-bit) into the data folder.

    tools/make_loops.py [--out resources/data/demo-loops/bass-clean] [--png DIR]

Each loop is a composed bass line played on the modal string model of basslab, levelled to
-18 dBFS RMS. The script prints level statistics and can write a spectrogram of each loop.
"""

from __future__ import annotations

import argparse
import math
import pathlib
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from basslab import scores, string_model  # noqa: E402
from basslab.wavio import write_wav24  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
TARGET_RMS_DB = -18.0


def db(x: float) -> float:
    return 20.0 * math.log10(max(x, 1e-12))


def stats(x: np.ndarray) -> dict:
    rms = float(np.sqrt(np.mean(x * x)))
    peak = float(np.max(np.abs(x)))
    return {"rms_db": db(rms), "peak_db": db(peak), "crest_db": db(peak) - db(rms), "seconds": x.size / string_model.FS}


def render(score: str, bpm: float, seed: int) -> np.ndarray:
    notes, seconds = scores.parse(score, bpm, seed)
    x = string_model.render_line(notes, seconds, seed)
    # Loop point: a 5 ms fade at both ends so the player's wrap does not click.
    f = int(0.005 * string_model.FS)
    x[:f] *= np.linspace(0.0, 1.0, f)
    x[-f:] *= np.linspace(1.0, 0.0, f)
    return x * 10 ** (TARGET_RMS_DB / 20) / np.sqrt(np.mean(x * x))


def spectrogram(x: np.ndarray, title: str, path: pathlib.Path) -> None:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from scipy import signal
    f, t, s = signal.spectrogram(x, string_model.FS, nperseg=4096, noverlap=3072)
    fig, ax = plt.subplots(2, 1, figsize=(12, 7), gridspec_kw={"height_ratios": [3, 1]})
    ax[0].pcolormesh(t, f, 10 * np.log10(s + 1e-14), shading="auto", vmin=-140, vmax=-40)
    ax[0].set_yscale("symlog", linthresh=200)
    ax[0].set_ylim(20, 20000)
    ax[0].set_title(title)
    tt = np.arange(x.size) / string_model.FS
    ax[1].plot(tt, x, linewidth=0.3)
    ax[1].set_xlim(0, tt[-1])
    fig.tight_layout()
    fig.savefig(path, dpi=70)
    plt.close(fig)


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=str(ROOT / "resources/data/demo-loops/bass-clean"))
    ap.add_argument("--png", default="")
    ap.add_argument("--only", default="")
    args = ap.parse_args()
    out = pathlib.Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    ok = True
    for name, title, bpm, score, seed in scores.LOOPS:
        if args.only and args.only not in name:
            continue
        x = render(score, bpm, seed)
        st = stats(x)
        good = 10.0 <= st["seconds"] <= 30.0 and st["peak_db"] < -1.0 and abs(st["rms_db"] - TARGET_RMS_DB) < 0.5
        ok &= good
        print(f"{name:30s} {st['seconds']:5.1f} s  rms {st['rms_db']:6.1f} dBFS  peak {st['peak_db']:6.1f} dBFS"
              f"  crest {st['crest_db']:5.1f} dB  {'ok' if good else 'OUT OF RANGE'}")
        write_wav24(out / name, x, string_model.FS)
        if args.png:
            pathlib.Path(args.png).mkdir(parents=True, exist_ok=True)
            spectrogram(x, title, pathlib.Path(args.png) / (pathlib.Path(name).stem + ".png"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
