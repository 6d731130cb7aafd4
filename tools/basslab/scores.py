"""The five bass lines, written in a small text score, and the parser that turns them into notes.

Token forms, one per note or rest, bars separated by "|":
    r:8          rest of an eighth
    E1:8         E1 for an eighth (played at 85 % of its length)
    E1_:4        tied/legato: the full length
    E1.:16       staccato: half the length
    E1!:8        accent;  E1':16  ghost (soft);  E1m:8  palm-muted;  xE1:16  dead note
    E1~G1:4      plucked E1, slides to G1 in the second half
Durations: 1 2 4 8 16, dotted with "d" (4d), triplets with "t" (8t).
"""

from __future__ import annotations

import re

import numpy as np

from .string_model import Note

NAMES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
TOKEN = re.compile(r"^(x)?([A-G])([#b]?)(\d)([_.!'m]*)(?:~([A-G])([#b]?)(\d))?:(\d+)([dt]?)$")


def pitch(letter: str, accidental: str, octave: str) -> int:
    value = NAMES[letter] + (1 if accidental == "#" else -1 if accidental == "b" else 0)
    return 12 * (int(octave) + 1) + value


def beats_of(denominator: str, modifier: str) -> float:
    beats = 4.0 / int(denominator)
    if modifier == "d":
        beats *= 1.5
    elif modifier == "t":
        beats *= 2.0 / 3.0
    return beats


def parse(score: str, bpm: float, seed: int, base_velocity: float = 0.72) -> tuple[list[Note], float]:
    rng = np.random.default_rng(seed)
    spb = 60.0 / bpm
    bar_lengths = {round(sum(beats_of(*re.search(r":(\d+)([dt]?)$", t).groups()) for t in bar.split()), 6)
                   for bar in score.split("|")}
    if len(bar_lengths) != 1:
        raise ValueError(f"bars of unequal length in the score: {sorted(bar_lengths)} beats")
    beat = 0.0
    notes: list[Note] = []
    for token in score.replace("|", " ").split():
        if token.startswith("r:"):
            d, mod = re.match(r"r:(\d+)([dt]?)$", token).groups()
            beat += beats_of(d, mod)
            continue
        m = TOKEN.match(token)
        if not m:
            raise ValueError(f"bad score token {token!r}")
        dead, letter, acc, octv, marks, s_letter, s_acc, s_oct, d, mod = m.groups()
        beats = beats_of(d, mod)
        hold = 0.85
        vel = base_velocity
        if "_" in marks:
            hold = 0.99
        if "." in marks:
            hold = 0.45
        if "!" in marks:
            vel += 0.2
        if "'" in marks:
            vel = 0.32
        muted = "m" in marks
        if muted:
            hold = min(hold, 0.7)
        if dead:
            hold, vel = 0.3, 0.45
        # A player is never exactly on the grid nor exactly even.
        start = beat * spb + rng.normal(0.0, 0.004)
        vel = float(np.clip(vel + rng.normal(0.0, 0.04), 0.1, 1.0))
        notes.append(Note(
            start=max(0.0, start),
            length=beats * spb * hold,
            pitch=pitch(letter, acc, octv),
            velocity=vel,
            muted=muted,
            dead=bool(dead),
            slide_to=pitch(s_letter, s_acc, s_oct) if s_letter else None,
            slide_at=0.45,
            pluck_pos=float(rng.uniform(0.095, 0.135)),
        ))
        beat += beats
    return notes, beat * spb


# Each loop: (file name, title, tempo, score, seed). Lengths land between 17 and 23 seconds.
LOOPS = [
    ("eleven-light-years-1.wav", "Eleven Light Years 1", 96, """
        E1!:8 E1:8 E2.:8 E1:8 D2:8 E1:8 B1:8 D2:8 |
        A1!:8 A1:8 A2.:8 A1:8 G2:8 A1:8 E2:8 G1:8 |
        C2!:8 C2:8 C3.:8 C2:8 G1:8 C2:8 D2:8 C2:8 |
        B1!:8 B1:8 F#1:8 B1:8 A1_:4 B1~D2:4 |
        E1!:8 E1:8 E2.:8 E1:8 D2:8 E1:8 G1:8 A1:8 |
        A1!:8 A1:8 A2.:8 A1:8 G2:8 A1:8 E2:8 D2:8 |
        C2!:8 C2:8 G2.:8 C2:8 B1:8 C2:8 D2:8 E2:8 |
        B1!:4 F#1:8 A1:8 B1_:4 xB1:16 xB1:16 B1~E2:8
    """, 11),
    ("eleven-light-years-2.wav", "Eleven Light Years 2", 96, """
        E1!:8 E1':16 E1:16 E2.:8 xE1:16 E1:16 D2:8 E1m:16 E1m:16 B1:8 D2:8 |
        A1!:8 A1':16 A1:16 A2.:8 xA1:16 A1:16 G2:8 A1m:16 A1m:16 E2~G2:8 E2:8 |
        C2!:8 C2':16 C2:16 C3.:8 xC2:16 C2:16 G1:8 C2m:16 C2m:16 D2:8 E2:8 |
        B1!:8d B1:16 F#1:8 B1:8 A1~B1:4 D2:16 E2:16 F#2:16 A2:16 |
        E1!:8 E1':16 E1:16 E2.:8 xE1:16 E1:16 D2:8 E1m:16 E1m:16 G1:8 A1:8 |
        A1!:8 A1':16 A1:16 A2.:8 xA1:16 A1:16 G2:8 A1m:16 A1m:16 E2:8 D2:8 |
        C2!:8 C2':16 C2:16 G2.:8 xC2:16 C2:16 B1:8 C2m:16 C2m:16 D2:8 E2:8 |
        B1!:8 B1m:16 B1m:16 D2:8 B1:8 A2~E2:4 E1_:4
    """, 22),
    ("fifth-dimension.wav", "Fifth Dimension", 126, """
        A1!:8 A1:8 E2.:8 A1:8 G2:8 A1:8 C2:8 D2:8 E2~G2:4 |
        A1!:8 A1:8 E2.:8 A1:8 G2:8 A1:8 C3.:8 A2:8 G2:8 E2:8 |
        F1!:8 F1:8 C2.:8 F1:8 Eb2:8 F1:8 A1:8 C2:8 D2~F2:4 |
        G1!:8 G1:8 D2.:8 G1:8 F2:8 G1:8 B1:8 D2:8 E2:8 G#1:8 |
        A1!:8 A1:8 E2.:8 A1:8 G2:8 A1:8 C2:8 D2:8 E2~G2:4 |
        A1!:8 A1m:8 A1m:8 A1:8 G2:8 A1:8 C3.:8 A2:8 G2:8 E2:8 |
        F1!:8 F1:8 C2.:8 F1:8 Eb2:8 F1:8 A1:8 C2:8 D2:8 F2:8 |
        E1!:4 E1:8 B1:8 E2_:4 D2:8 B1:8 G#1~A1:4
    """, 33),
    ("deep-space-is-my-home.wav", "Deep Space is My Home", 68, """
        E1_:2 r:8 E1:8 G1:8 B1:8 |
        C2_:2d B1~A1:4 |
        A1_:2 r:8 A1:8 C2:8 E2:8 |
        D2~F#2:2 F#2:4 E2:8 D2:8 |
        E1!_:2 r:8 B1:8 D2:8 E2:8 |
        F1~E1:2d E1.:8 xE1:16 E1:16
    """, 44),
    ("i-am-projection.wav", "I am Projection", 100, """
        G1!:16 xG1:16 G1':16 G2.!:16 r:16 G1:16 F2:16 G2.:16 xG1:16 G1:16 Bb1:16 xBb1:16 C2:16 xC2:16 D2~F2:8 |
        G1!:16 xG1:16 G1':16 G2.!:16 r:16 G1:16 F2:16 G2.:16 xG1:16 D2:16 F2:16 xF2:16 G2.!:16 F2:16 D2:16 C2:16 |
        Eb2!:16 xEb2:16 Eb2':16 Eb3.!:16 r:16 Eb2:16 Db3:16 Eb3.:16 xEb2:16 Eb2:16 Bb1:16 xBb1:16 C2:16 xC2:16 Db2~D2:8 |
        D2!:16 xD2:16 D2':16 D3.!:16 r:16 D2:16 C3:16 D3.:16 F2:16 E2:16 Eb2:16 D2:16 A1:16 Bb1:16 B1:16 C2:16 |
        G1!:16 xG1:16 G1':16 G2.!:16 r:16 G1:16 F2:16 G2.:16 xG1:16 G1:16 Bb1:16 xBb1:16 C2:16 xC2:16 D2~F2:8 |
        G1!:16 xG1:16 G1':16 G2.!:16 r:16 G1:16 F2:16 G2.:16 xG1:16 D2:16 F2:16 xF2:16 G2.!:16 F2:16 D2:16 C2:16 |
        C2!:16 xC2:16 C2':16 C3.!:16 r:16 C2:16 Bb2:16 C3.:16 D2!:16 xD2:16 D2':16 D3.!:16 r:16 D2:16 C3:16 A2:16 |
        G1!_:8 r:16 G1m:16 G1m:16 Bb1:16 C2:16 Db2~D2:8 xD2:16 D2:16 F2:16 F#2~G2:8d r:16
    """, 55),
]
