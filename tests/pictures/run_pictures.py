#!/usr/bin/env python3
"""Picture tests: runs a case's script headless, snapshots the window and
compares it with the case's baseline (cases.json says which); a 'differs'
check makes sure a wrong picture is reported as different from a baseline.

Usage:
  run_pictures.py --program PELMIRA --compare COMPARE_PNG --out DIR --case NAME
  run_pictures.py ... --differs NAME
  run_pictures.py ... --update        (writes every baseline anew)
"""
import argparse
import json
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source tree clean
import picturelib as pl  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(HERE))
RESOURCES = os.path.join(SOURCE, "Resources")
INTERFACE = os.path.join(RESOURCES, "MainWindow.json")
BASELINES = os.path.join(HERE, "baselines")
DEFAULT_SIZE = (320, 480)


def load_cases():
    with open(os.path.join(HERE, "cases.json"), encoding="utf-8") as f:
        doc = json.load(f)
    return {c["name"]: c for c in doc["cases"]}, {d["name"]: d for d in doc["differs"]}


def size_of(case):
    """The window's size at start."""
    return tuple(case.get("size", DEFAULT_SIZE))


def shown_size(case):
    """The picture's size: the start size, or the size the script resizes to."""
    return tuple(case.get("resized", size_of(case)))


def masks_for(case):
    return [] if case.get("window") else pl.mask_rects(INTERFACE, shown_size(case))


def baseline_of(case):
    """Cases with 'baseline' must match another case's picture and have none of their own."""
    return os.path.join(BASELINES, case.get("baseline", case["name"]) + ".png")


def snapshot(args, script, size, without, workdir, shown=None):
    """Runs `script` headless; answers the path of its snapshot."""
    os.makedirs(workdir, exist_ok=True)
    with open(os.path.join(HERE, "scripts", script), encoding="utf-8") as f:
        text = f.read()
    bundle = pl.bundle_without(RESOURCES, os.path.join(workdir, "bundle"), without) if without else None
    picture = os.path.join(workdir, "actual.png")
    if os.path.exists(picture):
        os.remove(picture)
    pl.run_ok(args.program, text, os.path.join(workdir, script), size=size, bundle=bundle, snapshot=picture)
    shown = shown or size
    if pl.png_size(picture) != shown:
        raise pl.Failure(f"{picture}: {pl.png_size(picture)} pixels, not the window's {shown}")
    return picture


def run_case(args, case):
    workdir = os.path.join(args.out, case["name"])
    actual = snapshot(args, case["script"], size_of(case), case.get("without"), workdir, shown_size(case))
    baseline = baseline_of(case)
    if args.update and "baseline" in case:
        return
    if args.update:
        shutil.copyfile(actual, baseline)
        print(f"{case['name']}: baseline written to {baseline}")
        return
    if not os.path.exists(baseline):
        raise pl.Failure(f"no baseline {baseline} (scripts/update-baselines.sh makes it)")
    diff = os.path.join(workdir, "difference.png")
    alike, report = pl.compare(args.compare, baseline, actual, masks=masks_for(case), diff=diff)
    print(f"{case['name']}: {report}")
    if not alike:
        raise pl.Failure(f"{case['name']} differs from {baseline}\n  actual picture: {actual}\n"
                         f"  difference picture: {diff} (red: off by more than {pl.MAX_CHANNEL})")


def run_differs(args, check, cases):
    base_case = cases[check["baseline"]]
    size = shown_size(base_case)
    workdir = os.path.join(args.out, "differs-" + check["name"])
    if "flat" in check:
        os.makedirs(workdir, exist_ok=True)
        actual = os.path.join(workdir, "actual.png")
        if "corner" in check:
            pl.write_corner_png(actual, size[0], size[1], tuple(check["flat"]), baseline_of(cases[check["corner"]]))
        else:
            pl.write_flat_png(actual, size[0], size[1], tuple(check["flat"]))
    else:
        actual = snapshot(args, check["script"], size, check.get("without"), workdir)
    baseline = baseline_of(base_case)
    alike, report = pl.compare(args.compare, baseline, actual, masks=masks_for(base_case))
    print(f"{check['name']}: against {base_case['name']}: {report}")
    if alike:
        raise pl.Failure(f"{actual} passed as {baseline}: the tolerance lets this fault through")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--compare", required=True)
    parser.add_argument("--out", required=True)
    which = parser.add_mutually_exclusive_group(required=True)
    which.add_argument("--case")
    which.add_argument("--differs")
    which.add_argument("--update", action="store_true")
    args = parser.parse_args()
    cases, differs = load_cases()
    try:
        if args.update:
            os.makedirs(BASELINES, exist_ok=True)
            for case in cases.values():
                run_case(args, case)
        elif args.case:
            if args.case not in cases:
                raise pl.Failure(f"no case '{args.case}' in cases.json")
            run_case(args, cases[args.case])
        else:
            if args.differs not in differs:
                raise pl.Failure(f"no check '{args.differs}' in cases.json")
            run_differs(args, differs[args.differs], cases)
    except pl.Failure as e:
        print(f"FAIL: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
