#!/usr/bin/python3
"""Runs a WaveNet model JSON the way the runtime reads it and compares with the trainer.

    tools/check_model.py model.json [more.json ...]

The network here is built only from the file: "config" gives the shapes and the flat
"weights" list is consumed in the runtime's order (per array: rechannel; per layer the dilated
conv as [out][in][tap] then its bias, the input mixin, the layer 1x1 and its bias; the head
rechannel and its bias when "head_bias"; last the head scale). It shares no code with the
trainer's PyTorch modules, so an export in the wrong order shows up as a mismatch.
"""

from __future__ import annotations

import json
import pathlib
import sys

import numpy as np
import torch

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from basslab import wavenet  # noqa: E402


class Weights:
    def __init__(self, values):
        self.v = np.asarray(values, dtype=np.float32)
        self.i = 0

    def take(self, *shape):
        n = int(np.prod(shape))
        if self.i + n > self.v.size:
            raise ValueError("model expects more weights than the file holds")
        out = self.v[self.i:self.i + n].reshape(shape)
        self.i += n
        return out


def conv(x, w, bias, dilation):
    """Causal dilated conv from a zero history; w is (out, in, taps), tap 0 the oldest."""
    k = w.shape[2]
    span = dilation * (k - 1)
    xp = np.concatenate([np.zeros((x.shape[0], span), np.float32), x], axis=1)
    y = np.zeros((w.shape[0], x.shape[1]), np.float32)
    for tap in range(k):
        start = tap * dilation
        y += w[:, :, tap] @ xp[:, start:start + x.shape[1]]
    if bias is not None:
        y += bias[:, None]
    return y


def run(model: dict, x: np.ndarray) -> np.ndarray:
    cfg = model["config"]
    w = Weights(model["weights"])
    cond = x[None, :].astype(np.float32)
    arrays = []
    for la in cfg["layers"]:
        c, k = la["channels"], la["kernel_size"]
        p = {"re": w.take(c, la["input_size"]), "layers": []}
        for d in la["dilations"]:
            p["layers"].append((d, w.take(c, c, k), w.take(c), w.take(c, la["condition_size"]), w.take(c, c), w.take(c)))
        p["head"] = w.take(la["head_size"], c)
        p["head_bias"] = w.take(la["head_size"]) if la["head_bias"] else None
        arrays.append(p)
    scale = w.take(1)[0]
    if w.i != w.v.size:
        raise ValueError(f"file holds {w.v.size} weights, model takes {w.i}")
    inp, head = cond, None
    for p in arrays:
        h = p["re"] @ inp
        acc = np.zeros((p["layers"][0][1].shape[0], x.size), np.float32) if head is None else head
        for d, cw, cb, mw, lw, lb in p["layers"]:
            z = np.tanh(conv(h, cw, cb, d) + mw @ cond)
            acc = acc + z
            h = h + lw @ z + lb[:, None]
        inp = h
        head = p["head"] @ acc + (p["head_bias"][:, None] if p["head_bias"] is not None else 0)
    return scale * head[0]


def main() -> int:
    rng = np.random.default_rng(5)
    x = (0.3 * rng.standard_normal(6000)).astype(np.float32)
    worst = 0.0
    for path in sys.argv[1:]:
        model = json.loads(pathlib.Path(path).read_text())
        ref = run(model, x)
        c1 = model["config"]["layers"][0]["channels"]
        arch = next(a for a, ch in wavenet.ARCHITECTURES.items() if ch[0] == c1)
        net = wavenet.WaveNet(arch)
        net.load_flat_weights(model["weights"])
        with torch.no_grad():
            y = net(torch.tensor(x).view(1, 1, -1), causal=True).view(-1).numpy()
        err = float(np.max(np.abs(y - ref)))
        worst = max(worst, err)
        print(f"{path}: {len(model['weights'])} weights, max |trainer - file reading| = {err:.2e}")
    return 0 if worst < 1e-5 else 1


if __name__ == "__main__":
    sys.exit(main())
