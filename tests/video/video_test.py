#!/usr/bin/env python3
"""Videos of scripted tours, checked with ffprobe and ffmpeg: every frame of
the tour at its instant, the same at any llvmpipe thread count, the same
picture a snapshot at that instant takes, a linear glide's frames at the
poses on the straight line between its ends, and refusals before any frame."""
import argparse
import hashlib
import os
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pictures"))
import picturelib as pl  # noqa: E402

# 0.1 s to settle, a pose, a glide that turns and lowers the camera, a rest:
# 1.7 s in all.
TOUR = """press view
wait 0.1
pose -30 0 0 0 -0.8
wait 0.3
glide 1.0 -60 120 0.1 -0.05 -0.5
wait 0.3
"""
TOUR_SECONDS = 1.7


class Failure(Exception):
    pass


def run(args, workdir, extra, script=TOUR, env=None):
    os.makedirs(workdir, exist_ok=True)
    path = os.path.join(workdir, "tour.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write(script)
    full_env = dict(os.environ, **(env or {}))
    return subprocess.run([args.program, "--bundle", args.bundle, "--script", path] + extra, cwd=workdir,
                          capture_output=True, text=True, timeout=240, env=full_env)


def fresh(args, name):
    workdir = os.path.join(args.out, name)
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    return workdir


def video(args, workdir, name, extra=(), script=TOUR, env=None):
    out = os.path.join(workdir, name)
    done = run(args, workdir, ["--video", out] + list(extra), script, env)
    if done.returncode != 0:
        raise Failure(f"{name}: exit {done.returncode}: {done.stderr.strip()}")
    return out


def probe(path):
    done = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                           "stream=codec_name,width,height,nb_read_frames", "-of", "default=noprint_wrappers=1",
                           path], capture_output=True, text=True, check=True)
    return dict(line.split("=", 1) for line in done.stdout.split())


def frame_md5s(path):
    done = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "framemd5", "-"], capture_output=True,
                          text=True, check=True)
    return [line.split(",")[-1].strip() for line in done.stdout.splitlines() if not line.startswith("#")]


def y4m_frames(path):
    """The frames of a .y4m file as (width, height, [planes bytes])."""
    with open(path, "rb") as f:
        data = f.read()
    header, _, rest = data.partition(b"\n")
    fields = {w[:1]: w[1:] for w in header.split()[1:]}
    w, h = int(fields[b"W"]), int(fields[b"H"])
    size = w * h * 3 // 2
    frames, pos = [], 0
    while pos < len(rest):
        if rest[pos:pos + 6] != b"FRAME\n":
            raise Failure(f"{path}: no FRAME at byte {pos}")
        frames.append(rest[pos + 6:pos + 6 + size])
        pos += 6 + size
    return w, h, frames


def frame_count(seconds, fps):
    """One frame at the end of each whole frame interval of the run."""
    return int(seconds * fps + 1e-6)


def luma_of_png(path):
    w, h, rgba = pl.read_png(path)
    return w, h, bytes(((66 * rgba[i] + 129 * rgba[i + 1] + 25 * rgba[i + 2] + 128) >> 8) + 16
                       for i in range(0, len(rgba), 4))


def check_frames(args):
    """Exactly the tour's seconds times the rate, at every kind and rate."""
    cases = [  # name, options, codec, width, height
        ("a.webm", [], "vp9", 320, 480),
        ("b.y4m", ["--fps", "24"], "rawvideo", 320, 480),
        ("c.webm", ["--fps", "10", "--size", "256x160", "--clean"], "vp9", 256, 160),
        ("d.mp4", ["--fps", "25"], "h264", 320, 480),
        ("e.y4m", ["--snapshot", "last.png"], "rawvideo", 320, 480),
    ]
    workdir = fresh(args, "frames")
    for name, extra, codec, w, h in cases:
        fps = int(extra[extra.index("--fps") + 1]) if "--fps" in extra else 30
        seconds = TOUR_SECONDS + (0.1 if "--snapshot" in extra else 0)
        info = probe(video(args, workdir, name, extra))
        want = {"codec_name": codec, "width": str(w), "height": str(h), "nb_read_frames": str(frame_count(seconds, fps))}
        if info != want:
            raise Failure(f"{name} {' '.join(extra)}: {info}, want {want}")
    # Written under a temporary name and renamed: nothing else is left.
    left = sorted(set(os.listdir(workdir)) - {name for name, *_ in cases} - {"tour.txt", "last.png"})
    if left:
        raise Failure(f"files left beside the videos: {left}")


def check_threads(args):
    """The same frames, encoded the same, whatever llvmpipe's thread count."""
    workdir = fresh(args, "threads")
    for name in ("tour.webm", "tour.y4m"):
        sums = []
        for threads in ("1", "8"):
            path = video(args, workdir, threads + "-" + name, env={"LP_NUM_THREADS": threads})
            sums.append(frame_md5s(path))
        if sums[0] != sums[1]:
            differing = [i for i, (a, b) in enumerate(zip(*sums)) if a != b]
            raise Failure(f"{name}: frames {differing[:10]} differ between 1 and 8 threads")
        if len(set(sums[0])) < 10:
            raise Failure(f"{name}: only {len(set(sums[0]))} different frames; the tour does not move")


def check_snapshots(args):
    """Frame k is the picture at instant k/fps, as a snapshot then takes it."""
    fps = 30
    # Instants (after the waits before them) where the tour stops for a snapshot.
    script = TOUR.replace("wait 0.3\nglide", "wait 0.3\nsnapshot at-0.4.png\nglide").replace(
        "glide 1.0 -60 120 0.1 -0.05 -0.5\n", "glide 1.0 -60 120 0.1 -0.05 -0.5\nsnapshot at-1.4.png\n") + \
        "snapshot at-1.7.png\n"
    # Each with whether the camera moved in the frame before it.
    shots = {"at-0.4.png": (0.4, False), "at-1.4.png": (1.4, True), "at-1.7.png": (1.7, False)}
    headless = fresh(args, "snapshots-headless")
    done = run(args, headless, [], script)
    if done.returncode != 0:
        raise Failure(f"headless run: {done.stderr.strip()}")
    w, h, frames = y4m_frames(video(args, fresh(args, "snapshots-video"), "tour.y4m", script=script))
    if len(frames) != frame_count(TOUR_SECONDS, fps):
        raise Failure(f"{len(frames)} frames, want {frame_count(TOUR_SECONDS, fps)}")
    for shot, (instant, moving) in shots.items():
        sw, sh, luma = luma_of_png(os.path.join(headless, shot))
        index = round(instant * fps) - 1
        if (sw, sh) != (w, h):
            raise Failure(f"{shot} is {sw}x{sh}, the video {w}x{h}")
        if frames[index][:w * h] != luma:
            near = [i for i in range(len(frames)) if frames[i][:w * h] == luma]
            raise Failure(f"frame {index} is not the picture of {shot}; frames like it: {near}")
        # And the neighbours are not: the check tells instants apart.
        if moving and frames[index - 1][:w * h] == luma:
            raise Failure(f"frame {index - 1} is the picture of {shot} too; the tour does not move there")


def check_glide(args):
    """A glide ends exactly at its pose and draws a new picture on the way."""
    script = TOUR + "state\n"
    workdir = fresh(args, "glide")
    done = run(args, workdir, [], script)
    state = pl.state_lines(done.stdout)[-1] if done.returncode == 0 else None
    if state is None:
        raise Failure(f"headless run: {done.stderr.strip()}")
    want = {"theta": -60, "phi": 120, "xpos": 0.1, "ypos": -0.05, "zpos": -0.5}
    got = {k: state[k] for k in want}
    if any(abs(got[k] - float(f"{want[k]:.9g}")) > 1e-6 for k in want):
        raise Failure(f"after the glide the pose is {got}, want {want}")
    _, _, frames = y4m_frames(video(args, workdir, "glide.y4m", ["--clean"]))
    # Frames 13..42 are the glide's (0.4 s to 1.4 s at 30 fps): each one new.
    glide = frames[12:42]
    repeats = sum(1 for a, b in zip(glide, glide[1:]) if a == b)
    if repeats:
        raise Failure(f"{repeats} frames of the glide repeat the one before")
    if frames[-1] != frames[-2]:
        raise Failure("the frames after the glide still move")


def f32(v):
    """The float nearest v, as the camera keeps its pose."""
    return struct.unpack("f", struct.pack("f", v))[0]


def check_linear(args):
    """A linear glide moves the camera by equal steps on the virtual clock:
    the frame at each instant on the way is the picture that a `pose` at the
    straight-line mix of its ends gives there; an eased glide's frame is not."""
    fps, start, seconds = 30, 0.4, 1.0  # the TOUR's glide: from 0.4 s to 1.4 s
    ends = ([-30, 0, 0, 0, -0.8], [-60, 120, 0.1, -0.05, -0.5])
    glide = "glide 1.0 -60 120 0.1 -0.05 -0.5\n"
    linear_tour = TOUR.replace(glide, glide[:-1] + " linear\n")
    if linear_tour == TOUR:
        raise Failure("the tour has no glide to make linear")
    w, h, linear = y4m_frames(video(args, fresh(args, "linear-video"), "linear.y4m", script=linear_tour))
    _, _, eased = y4m_frames(video(args, fresh(args, "eased-video"), "eased.y4m"))
    # Instants where easing and a straight line part (not the middle, where they meet).
    for instant in (0.5, 0.7, 1.0, 1.2):
        u = (instant - start) / seconds
        pose = [f32(f32(a) + (f32(b) - f32(a)) * u) for a, b in zip(*ends)]
        # The same tour up to the glide, then the pose the glide should have
        # reached at that instant, held until then.
        script = TOUR.split(glide)[0] + "pose " + " ".join(repr(v) for v in pose) + \
            f"\nwait {round(instant - start, 6)}\nsnapshot at.png\nstate\n"
        workdir = fresh(args, f"linear-{instant}")
        done = run(args, workdir, [], script)
        states = pl.state_lines(done.stdout) if done.returncode == 0 else []
        if not states:
            raise Failure(f"headless run to {instant} s: {done.stderr.strip()}")
        got = [states[-1][k] for k in ("theta", "phi", "xpos", "ypos", "zpos")]
        if any(abs(g - p) > 1e-6 for g, p in zip(got, pose)):
            raise Failure(f"at {instant} s the held pose reads {got}, want {pose}")
        sw, sh, luma = luma_of_png(os.path.join(workdir, "at.png"))
        index = round(instant * fps) - 1
        if (sw, sh) != (w, h):
            raise Failure(f"the snapshot is {sw}x{sh}, the video {w}x{h}")
        if linear[index][:w * h] != luma:
            near = [i for i in range(len(linear)) if linear[i][:w * h] == luma]
            raise Failure(f"at {instant} s (frame {index}) the linear glide is not at {pose}; frames there: {near}")
        if eased[index][:w * h] == luma:
            raise Failure(f"at {instant} s the eased glide is at {pose} too; the check cannot tell them apart")


def check_refusals(args):
    """A bad file name, kind or size: one line, exit 2, no frame drawn, no file left."""
    cases = [  # options, environment, part of the line
        (["--video", "tour.avi"], {}, "tour.avi: unknown kind of video; give a name ending in .webm"),
        (["--video", "tour"], {}, "unknown kind of video"),
        (["--video", "tour.mp4"], {"PATH": "/nonexistent"}, "writing .mp4 needs the ffmpeg program"),
        (["--video", "tour.webm", "--size", "321x480"], {}, "a video's sides must be even numbers of pixels"),
        (["--video", "tour.webm", "--fps", "0"], {}, "--fps '0': give a whole number from 1 to 240"),
        (["--video", "tour.webm", "--backend", "window"], {}, "back-end 'window' shows a window"),
    ]
    workdir = fresh(args, "refusals")
    for extra, env, message in cases:
        done = run(args, workdir, extra, env=env)
        lines = done.stderr.splitlines()
        if done.returncode != 2 or len(lines) != 1 or message not in lines[0] or done.stdout:
            raise Failure(f"{' '.join(extra)}: exit {done.returncode}, stdout {done.stdout!r}, stderr {lines}")
        if sorted(os.listdir(workdir)) != ["tour.txt"]:
            raise Failure(f"{' '.join(extra)}: left {sorted(os.listdir(workdir))}")
    # A script that fails half-way leaves no part of a video behind.
    done = run(args, workdir, ["--video", "tour.webm"], TOUR + "press nothing\n")
    if done.returncode != 2 or ":7: there is no control 'nothing'" not in done.stderr:
        raise Failure(f"failing script: exit {done.returncode}: {done.stderr.strip()}")
    if sorted(os.listdir(workdir)) != ["tour.txt"]:
        raise Failure(f"failing script left {sorted(os.listdir(workdir))}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("check", choices=["frames", "threads", "snapshots", "glide", "linear", "refusals"])
    args = parser.parse_args()
    try:
        globals()["check_" + args.check](args)
    except (Failure, pl.Failure) as e:
        print(f"FAIL: {e}", file=sys.stderr)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
