#!/usr/bin/python3
"""Builds the factory device folder from trained captures, plus the test fixtures.

    tools/make_factory.py --captures /tmp/quen-caps [--quenmar build/release/bin/quenmar]

Expects, in --captures, what tools/train_capture.py wrote: gain-2.json, gain-5.json and
gain-8.json (standard WaveNet) and lite-5.json (lite WaveNet), each with its .esr and .pt.
Writes into resources/data/Factory:

    sets/QuenmarBass.txt                     the factory set list (one entry name per line)
    Quenmar Reference Preamp/rig.json        the rig: gain knob captured at 2, 5 and 8
    Quenmar Reference Preamp/gain-N.namz     the captures, packed by `quenmar namz pack`
    Quenmar Reference Preamp Lite.namz       a lighter network of the same circuit, gain 5

(with no --quenmar the captures are written as plain .nam model files instead), and into
tests/resources/fixtures one <capture>.f32 per capture: the trainer's own forward pass over
the first second of each demo loop, every 8th sample, little-endian float32, loops in the
order of the bass loop set. The runtime must reproduce these values.
"""

from __future__ import annotations

import argparse
import json
import pathlib
import re
import shutil
import subprocess
import sys

import numpy as np
import torch

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from basslab import scores, wavenet  # noqa: E402
from basslab.wavio import read_wav  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
FACTORY = ROOT / "resources/data/Factory"
LOOPS = ROOT / "resources/data/demo-loops/bass-clean"
FIXTURES = ROOT / "tests/resources/fixtures"
RIG_FOLDER = "Quenmar Reference Preamp"
LITE_FILE = "Quenmar Reference Preamp Lite"
PRODUCT_KEY = "QuenmarBass"
RIG_ID = "quenmar-reference-preamp"   # the device key the product's channel lineup asks for
KNOBS = (2, 5, 8)
FIXTURE_SECONDS = 1.0
FIXTURE_STRIDE = 8
TONE = {2: "clean", 5: "edge", 8: "crunch"}
MODELED_BY = "Quenmar Bass factory tools: a simulated reference circuit trained here, not a capture of hardware"
CIRCUIT = ("input high-pass, pre-emphasis, asymmetric valve-style soft clipper with gain control, "
           "three-band tone stack, power-stage saturation")


def load_net(json_path: pathlib.Path) -> wavenet.WaveNet:
    model = json.loads(json_path.read_text())
    c1 = model["config"]["layers"][0]["channels"]
    arch = next(a for a, ch in wavenet.ARCHITECTURES.items() if ch[0] == c1)
    net = wavenet.WaveNet(arch)
    net.load_flat_weights(model["weights"])
    return net


def fixture(net: wavenet.WaveNet) -> np.ndarray:
    rows = []
    for name, *_ in scores.LOOPS:
        x, fs = read_wav(LOOPS / name)
        n = int(FIXTURE_SECONDS * fs)
        with torch.no_grad():
            y = net(torch.tensor(x[:n], dtype=torch.float32).view(1, 1, -1), causal=True).view(-1).numpy()
        rows.append(y[::FIXTURE_STRIDE])
    return np.concatenate(rows).astype("<f4")


def fixture_name(capture_file: str) -> str:
    """Fixture file of a capture: its stem, lower case, blanks as hyphens, with ".f32"."""
    return pathlib.Path(capture_file).stem.replace(" ", "-").lower() + ".f32"


def metadata(model_name: str, knob: int, esr: float) -> dict[str, str]:
    """What the capture says about itself: this product's simulated circuit, made here."""
    return {
        "name": f"{model_name}, gain {knob}",
        "gear_make": "Quenmar Bass",
        "gear_model": model_name,
        "gear_type": "preamp",
        "tone_type": TONE[knob],
        "device": "simulated reference circuit: " + CIRCUIT,
        "modeled_by": MODELED_BY,
        "validation_esr": f"{esr:.6f}",
    }


def write_capture(src: pathlib.Path, dest_stem: pathlib.Path, meta: dict[str, str], quenmar: str) -> str:
    if quenmar:
        dest = dest_stem.with_suffix(".namz")
        # binary32 keeps the weights exactly as trained (the fixtures compare to 1e-4); the
        # metadata goes into the header block too, where the device scan reads it.
        sets = [a for k, v in sorted(meta.items()) for a in ("--set", f"{k}={v}")]
        subprocess.run([quenmar, "namz", "pack", str(src), str(dest), "--f32", "--shuffle", *sets], check=True)
    else:
        dest = dest_stem.with_suffix(".nam")
        model = json.loads(src.read_text())
        model.setdefault("metadata", {}).update(meta)
        dest.write_text(wavenet.dumps(model))
    return dest.name


def clean_matches(fit_output: str) -> dict[str, dict]:
    """The manifest's clean_match entries from the lines `quenmar rig fit` prints, e.g.
    "gain-5.namz: lag 6 samples at 48000 Hz, polarity inverted, all-pass 14.529548369564683 Hz"."""
    line = re.compile(r"^(?P<file>[^:]+): lag (?P<lag>\d+) samples(?: at (?P<rate>[0-9.]+) Hz)?, "
                      r"polarity (?P<polarity>normal|inverted), all-pass (?P<allpass>none|.+ Hz)$")
    out = {}
    for text in fit_output.splitlines():
        m = line.match(text)
        if not m:
            continue
        if m["rate"] is not None and float(m["rate"]) != 48000.0:
            raise SystemExit(f"{m['file']}: fitted at {m['rate']} Hz, the factory captures run at 48000 Hz")
        corners = [] if m["allpass"] == "none" else [float(c.strip().removesuffix(" Hz")) for c in m["allpass"].split(",")]
        out[m["file"]] = {"lag_samples": int(m["lag"]), "polarity": -1 if m["polarity"] == "inverted" else 1,
                          "allpass_hz": corners}
    return out


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--captures", required=True)
    ap.add_argument("--quenmar", default="")
    args = ap.parse_args()
    caps = pathlib.Path(args.captures)
    if args.quenmar:
        args.quenmar = str(pathlib.Path(args.quenmar).resolve())

    # Only what this script writes is replaced: the factory folder also holds other content
    # (factory impulse responses, for one).
    rig_dir = FACTORY / RIG_FOLDER
    if rig_dir.exists():
        shutil.rmtree(rig_dir)
    for old in FACTORY.glob(LITE_FILE + ".*"):
        old.unlink()
    rig_dir.mkdir(parents=True)
    (FACTORY / "sets").mkdir(exist_ok=True)
    FIXTURES.mkdir(parents=True, exist_ok=True)
    for old in FIXTURES.glob("*.f32"):
        old.unlink()

    files = []
    for k in KNOBS:
        src = caps / f"gain-{k}.json"
        info = json.loads((caps / f"gain-{k}.json.esr").read_text())
        if info["esr"] > 0.01:
            raise SystemExit(f"gain {k}: held-out ESR {info['esr']:.4f} is above 0.01")
        print(f"gain {k}: held-out ESR {info['esr']:.5f}")
        name = write_capture(src, rig_dir / f"gain-{k}", metadata(RIG_FOLDER, k, info["esr"]), args.quenmar)
        entry = {"file": name, "settings": {"Gain": str(k)}, "esr": round(info["esr"], 6)}
        if info.get("train_samples", 0) > 0:
            # Passes over the training set, counted in output samples seen.
            entry["epochs"] = int(info["steps"] * info["samples_per_step"] // info["train_samples"])
        files.append(entry)
        fixture(load_net(src)).tofile(FIXTURES / fixture_name(name))

    rig = {
        "format": "veldrarig",
        "schema": 1,
        "rig_id": RIG_ID,
        "family_id": "quenmar-reference-preamp",
        "name": RIG_FOLDER,
        "modeled_by": MODELED_BY,
        "chain": [{
            "kind": "nam",
            "slot": "preamp",
            "gear": {"make": "Quenmar Bass", "model": RIG_FOLDER,
                     "type": "valve-style bass preamp, simulated"},
            "tone_type": "edge",
            "circuit": CIRCUIT,
            "controls": [{"name": "Gain", "role": "gain", "values": [str(k) for k in KNOBS], "sweep": 10}],
            "files": files,
        }],
    }
    (rig_dir / "rig.json").write_text(json.dumps(rig, indent=2) + "\n")
    if args.quenmar:
        # The rig states each capture's clean path, as measured by the plug-in's own fit, so the
        # plug-in need not measure the factory captures every time it selects the rig.
        fitted = subprocess.run([args.quenmar, "rig", "fit", str(rig_dir)], check=True, capture_output=True, text=True)
        matches = clean_matches(fitted.stdout)
        for entry in files:
            if entry["file"] not in matches:
                raise SystemExit(f"{entry['file']}: the clean-path fit found no match")
            entry["clean_match"] = matches[entry["file"]]
        (rig_dir / "rig.json").write_text(json.dumps(rig, indent=2) + "\n")

    entries = [RIG_FOLDER]
    lite = caps / "lite-5.json"
    if lite.exists():
        info = json.loads((caps / "lite-5.json.esr").read_text())
        if info["esr"] > 0.01:
            raise SystemExit(f"lite: held-out ESR {info['esr']:.4f} is above 0.01")
        print(f"lite gain 5: held-out ESR {info['esr']:.5f}")
        name = write_capture(lite, FACTORY / LITE_FILE, metadata(LITE_FILE, 5, info["esr"]), args.quenmar)
        entries.append(name)
        fixture(load_net(lite)).tofile(FIXTURES / fixture_name(name))

    (FACTORY / "sets" / f"{PRODUCT_KEY}.txt").write_text(
        "# Factory devices of Quenmar Bass, one folder or file name per line.\n" + "\n".join(entries) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
