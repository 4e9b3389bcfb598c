#!/usr/bin/python3
"""Plots a soak's CSV (seconds, resident_kib, rounds) as a PNG: the resident
set's peak over each interval, in MiB, against minutes of wall time."""
import csv
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def main() -> int:
    if len(sys.argv) != 3:
        print("usage: soak-plot.py SOAK.csv OUT.png", file=sys.stderr)
        return 2
    minutes, mib = [], []
    with open(sys.argv[1], newline="") as f:
        for row in csv.DictReader(f):
            minutes.append(float(row["seconds"]) / 60)
            mib.append(int(row["resident_kib"]) / 1024)
    fig, ax = plt.subplots(figsize=(8, 4))
    ax.plot(minutes, mib, marker=".")
    ax.set_xlabel("minutes")
    ax.set_ylabel("resident set, MiB (peak of each interval)")
    ax.set_title("kestrel soak: the demo played round after round")
    ax.grid(True, alpha=0.3)
    fig.tight_layout()
    fig.savefig(sys.argv[2], dpi=100)
    return 0


if __name__ == "__main__":
    sys.exit(main())
