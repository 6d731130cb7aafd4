#!/usr/bin/python3
"""Trains one capture of the reference preamp at one gain-knob setting.

    tools/train_capture.py --knob 5 --arch standard --minutes 9 --out /tmp/cap/gain-5.json

Writes the runtime's model JSON and, beside it, <out>.esr (held-out error-to-signal ratio).
Uses at most --threads CPU threads (default 2) so several captures can train side by side.
"""

from __future__ import annotations

import argparse
import json
import math
import pathlib
import sys
import time

import numpy as np
import torch

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from basslab import dataset, preamp, wavenet  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
LOOPS = ROOT / "resources/data/demo-loops/bass-clean"


def esr(net: wavenet.WaveNet, x: np.ndarray, y: np.ndarray) -> float:
    with torch.no_grad():
        out = net(torch.tensor(x, dtype=torch.float32).view(1, 1, -1), causal=True).view(-1).numpy()
    # Skip the first receptive field: the network starts from silence there, the circuit too,
    # but the circuit's filters have longer memory than the window.
    r = net.receptive_field
    e = out[r:] - y[r:]
    return float(np.sum(e * e) / np.sum(y[r:] ** 2))


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--knob", type=float, required=True)
    ap.add_argument("--arch", default="standard", choices=sorted(wavenet.ARCHITECTURES))
    ap.add_argument("--minutes", type=float, default=9.0)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--cache", default="/tmp", help="folder for the generated training signals")
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    torch.set_num_threads(min(args.threads, 6))
    torch.manual_seed(args.seed)
    rng = np.random.default_rng(args.seed)

    x_train, x_held = dataset.build(LOOPS, pathlib.Path(args.cache))
    y_train = preamp.run(x_train, args.knob)
    y_held = preamp.run(x_held, args.knob)
    xt = torch.tensor(x_train, dtype=torch.float32)
    yt = torch.tensor(y_train, dtype=torch.float32)

    net = wavenet.WaveNet(args.arch)
    r = net.receptive_field - 1
    seg, batch = 8192, 16
    opt = torch.optim.Adam(net.parameters(), lr=4e-3)
    budget = args.minutes * 60.0
    start = time.time()
    steps = 0
    best = (math.inf, None)
    next_eval = 60.0
    while True:
        elapsed = time.time() - start
        if elapsed > budget:
            break
        frac = elapsed / budget
        lr = 1e-4 + 0.5 * (4e-3 - 1e-4) * (1 + math.cos(math.pi * frac))
        for g in opt.param_groups:
            g["lr"] = lr
        idx = rng.integers(0, xt.numel() - seg - r, size=batch)
        xb = torch.stack([xt[i:i + seg + r] for i in idx]).unsqueeze(1)
        yb = torch.stack([yt[i + r:i + seg + r] for i in idx]).unsqueeze(1)
        pred = net(xb)
        loss = torch.sum((pred - yb) ** 2) / (torch.sum(yb ** 2) + 1e-6)
        opt.zero_grad()
        loss.backward()
        opt.step()
        steps += 1
        if elapsed > next_eval or time.time() - start > budget:
            next_eval += 60.0
            e = esr(net, x_held, y_held)
            if e < best[0]:
                best = (e, [p.detach().clone() for p in net.parameters()])
            print(f"knob {args.knob:g} {args.arch}: {elapsed:5.0f} s step {steps} loss {loss.item():.5f} "
                  f"held-out ESR {e:.5f}", flush=True)
    e = esr(net, x_held, y_held)
    if e > best[0]:
        with torch.no_grad():
            for p, b in zip(net.parameters(), best[1]):
                p.copy_(b)
        e = best[0]
    print(f"knob {args.knob:g} {args.arch}: final held-out ESR {e:.5f} after {steps} steps", flush=True)

    # Descriptive metadata (names, tone) is added when the factory folder is built.
    meta = {"training_esr": round(e, 6), "training_steps": steps, "gain_knob": args.knob}
    out = pathlib.Path(args.out)
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_text(wavenet.dumps(wavenet.model_json(net, meta)))
    pathlib.Path(str(out) + ".esr").write_text(json.dumps(
        {"esr": e, "steps": steps, "knob": args.knob, "train_samples": int(x_train.size),
         "samples_per_step": seg * batch}))
    torch.save(net.state_dict(), str(out) + ".pt")
    return 0


if __name__ == "__main__":
    sys.exit(main())
