#!/usr/bin/env python3
"""Prints the validation figures of tools/facemodel/validate-all.sh runs side by side.

    tools/facemodel/summarise-validation.py FOLDER [FOLDER...]

For each size, a row a set: the upright mean / mouth, the upright steady clips, the tilted mean,
the tilted steady clips, the group scenes on the intended person and the background's longest run
(seconds), one value a folder in the order given; then the steady clips summed, and hello-webcam;
last, bench_facetrack's long webcam clips (franck, never trained on; cap12 and cap13, trained on).
"""
import os
import re
import sys

SETS = ["s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "ho"]
SIZES = ["640x480", "320x240"]
ROW = re.compile(r"  (all, upright|tilted 20 degrees)\s+\d+ people\s+\d+ clips: on the face\s+([\d.]+)% of frames; "
                 r"error mean\s+([\d.]+)%, median\s+[\d.]+%, mouth\s+([\d.]+)%; end within 1 point of the first "
                 r"second in (\d+) of (\d+)")


def parse(path):
    """The figures of one evaluate_tracker output, by size."""
    sizes, here = {}, None
    for line in open(path, errors="replace"):
        m = re.match(r"(\d+x\d+), \d+ people", line)
        if m:
            here = sizes.setdefault(m.group(1), {})
            continue
        if here is None:
            continue
        m = ROW.match(line)
        if m:
            here["up" if m.group(1).startswith("all") else "tilted"] = dict(
                mean=float(m.group(3)), mouth=float(m.group(4)), steady=int(m.group(5)), ends=int(m.group(6)))
        m = re.search(r"group scenes .*: on the intended person in ([\d.]+)%", line)
        if m:
            here["group"] = float(m.group(1))
        m = re.search(r"background without faces: .*\(([\d.]+) s at", line)
        if m:
            here["background"] = float(m.group(1))
        m = re.search(r"webcam clip .*: face in ([\d.]+)% .* error mean ([\d.]+)%, mouth ([\d.]+)%", line)
        if m:
            here["webcam"] = tuple(float(g) for g in m.groups())
    return sizes


WEBCAM = re.compile(r"(\w+) \((?:held out|in the training).*face in ([\d.]+)%; landmark error / eye "
                    r"distance: mean ([\d.]+)%.*by landmark: left eye ([\d.]+)%, right eye ([\d.]+)%, nose ([\d.]+)%, "
                    r"mouth ([\d.]+)%")


def long_clips(folder):
    """bench_facetrack's whole-clip rows: name -> (face in, mean, left eye, right eye, nose, mouth)."""
    path = os.path.join(folder, "webcam.txt")
    if not os.path.exists(path):
        return {}
    rows = {}
    for line in open(path, errors="replace"):
        m = WEBCAM.match(line)
        if m:
            rows[m.group(1)] = tuple(float(g) for g in m.groups()[1:])
    return rows


def load(folder):
    return {s: parse(os.path.join(folder, s + ".txt")) for s in SETS if os.path.exists(os.path.join(folder, s + ".txt"))}


def main():
    folders = sys.argv[1:]
    if not folders:
        sys.exit(__doc__)
    runs = [load(f) for f in folders]
    columns = [("up mean/mouth", 24), ("up steady", 16), ("tilt mean", 14), ("tilt steady", 16), ("group", 14),
               ("bg s", 12)]
    for size in SIZES:
        print(f"== {size}  (" + " | ".join(folders) + ")")
        print(f"{'set':5} " + " ".join(f"{name:>{width}}" for name, width in columns))
        sums = [dict(up=[0, 0], tilted=[0, 0]) for _ in runs]
        for s in SETS:
            cells = [[] for _ in columns]
            for run, total in zip(runs, sums):
                d = run.get(s, {}).get(size, {})
                up, tilted = d.get("up"), d.get("tilted")
                cells[0].append(f"{up['mean']:.1f}/{up['mouth']:.1f}" if up else "-")
                cells[1].append(f"{up['steady']}/{up['ends']}" if up else "-")
                cells[2].append(f"{tilted['mean']:.1f}" if tilted else "-")
                cells[3].append(f"{tilted['steady']}/{tilted['ends']}" if tilted else "-")
                cells[4].append(f"{d['group']:.1f}" if "group" in d else "-")
                cells[5].append(f"{d['background']:.2f}" if "background" in d else "-")
                for kind, row in (("up", up), ("tilted", tilted)):
                    if row:
                        total[kind][0] += row["steady"]
                        total[kind][1] += row["ends"]
            print(f"{s:5} " + " ".join(f"{' '.join(c):>{width}}" for c, (_, width) in zip(cells, columns)))
        print("steady clips summed: " + " | ".join(
            f"upright {t['up'][0]}/{t['up'][1]} tilted {t['tilted'][0]}/{t['tilted'][1]}" for t in sums))
        for folder, run in zip(folders, runs):
            webcam = run.get("s2", {}).get(size, {}).get("webcam")
            if webcam:
                print(f"hello-webcam [{folder}]: face in {webcam[0]}%, mean {webcam[1]}%, mouth {webcam[2]}%")
    for folder in folders:
        clips = long_clips(folder)
        if not any(name.startswith("franck") for name in clips):
            print(f"no franck in {folder}/webcam.txt: the long webcam clips did not run (see webcam.err there)")
        for name, r in clips.items():
            print(f"{name} whole, as filmed [{folder}]: face in {r[0]}%, mean {r[1]}% (eyes {r[2]}, {r[3]}, nose {r[4]}, "
                  f"mouth {r[5]}%)")


if __name__ == "__main__":
    main()
