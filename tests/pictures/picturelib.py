"""Helpers shared by the picture tests and the end-to-end tests: headless runs
of the viewer, the rectangles of the controls to leave out of a comparison,
bundle copies with a file missing, flat pictures, and the comparison program.
Standard library only."""
import json
import os
import struct
import subprocess
import zlib

STATUS_BAR_POINTS = 20
# Room around each control for edges, shadows and the rounding of its
# autoresized frame: the controls' drawing is still being changed.
MASK_MARGIN = 3
RUN_TIMEOUT = 120  # seconds; generous for a loaded 2-core machine
# A pixel differs when a channel is off by more than MAX_CHANNEL; pictures are
# alike while at most MAX_SHARE per cent of the compared pixels differ.
MAX_CHANNEL = 24
MAX_SHARE = 1.0


class Failure(Exception):
    pass


def run_viewer(program, script_text, script_path, size=None, bundle=None, snapshot=None):
    """Writes the script and runs it headless; answers (exit code, stdout, stderr)."""
    with open(script_path, "w", encoding="utf-8") as f:
        f.write(script_text)
    cmd = [program, "--headless", "--script", script_path]
    if size:
        cmd += ["--size", f"{size[0]}x{size[1]}"]
    if bundle:
        cmd += ["--bundle", bundle]
    if snapshot:
        cmd += ["--snapshot", snapshot]
    try:
        done = subprocess.run(cmd, capture_output=True, text=True, timeout=RUN_TIMEOUT)
    except subprocess.TimeoutExpired:
        raise Failure(f"{' '.join(cmd)}: still running after {RUN_TIMEOUT} s")
    return done.returncode, done.stdout, done.stderr


def run_ok(program, script_text, script_path, **kw):
    code, out, err = run_viewer(program, script_text, script_path, **kw)
    if code != 0:
        raise Failure(f"the viewer exited {code} on {script_path}:\n{err}")
    return out, err


def state_lines(stdout):
    """The JSON lines of `state` commands, in order."""
    return [json.loads(line) for line in stdout.splitlines() if line.startswith("{")]


# ---- where the controls are ----

def _axis(start, length, old_super, new_super, before, size, after):
    """Autoresizing along one axis: the flexible parts share the change in
    proportion to their lengths, as the interface file's masks ask."""
    delta = new_super - old_super
    parts = [start if before else 0, length if size else 0, (old_super - start - length) if after else 0]
    flexible = [before, size, after]
    if delta == 0 or not any(flexible):
        return start, length
    total = sum(parts)
    count = sum(flexible)
    share = [(delta * p / total if total > 0 else delta / count) if f else 0 for p, f in zip(parts, flexible)]
    return start + share[0], max(0.0, length + share[1])


def control_rects(interface_path, size=None):
    """Frames (x, y, w, h) in window points of the buttons and labels over the
    view, for a window of `size` (default: the interface file's own)."""
    with open(interface_path, encoding="utf-8") as f:
        doc = json.load(f)
    window = next(o for o in doc["objects"] if o.get("class") == "UIWindow")
    old_w, old_h = window["frame"][2:]
    new_w, new_h = size or (old_w, old_h)
    rects = []
    for sub in window.get("subviews", []):
        if sub["class"] not in ("UIButton", "UILabel"):
            continue
        x, y, w, h = sub["frame"]
        mask = set(sub.get("autoresizingMask", []))
        x, w = _axis(x, w, old_w, new_w, "flexibleLeftMargin" in mask, "flexibleWidth" in mask,
                     "flexibleRightMargin" in mask)
        y, h = _axis(y, h, old_h, new_h, "flexibleTopMargin" in mask, "flexibleHeight" in mask,
                     "flexibleBottomMargin" in mask)
        rects.append((x, y, w, h))
    return rects


def mask_rects(interface_path, size):
    """Whole-pixel rectangles to leave out: the status bar and every control,
    each grown by MASK_MARGIN."""
    rects = [(0, 0, size[0], STATUS_BAR_POINTS + MASK_MARGIN)]
    for x, y, w, h in control_rects(interface_path, size):
        x0, y0 = int(x) - MASK_MARGIN, int(y) - MASK_MARGIN
        x1, y1 = int(x + w + 0.999) + MASK_MARGIN, int(y + h + 0.999) + MASK_MARGIN
        x0, y0 = max(0, x0), max(0, y0)
        rects.append((x0, y0, x1 - x0, y1 - y0))
    return rects


def rect_arg(r):
    return ",".join(str(int(v)) for v in r)


# ---- pictures ----

def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise Failure(f"{path}: not a PNG file")
    return struct.unpack(">II", head[16:24])


def write_png(path, width, height, rgba):
    """Writes 8-bit RGBA pixels (bytes, top row first) as PNG."""
    stride = width * 4
    raw = b"".join(b"\x00" + rgba[y * stride:(y + 1) * stride] for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def read_png(path):
    """Answers (width, height, RGBA bytes top row first) of an 8-bit RGB or
    RGBA PNG without interlacing, as the viewer writes them."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure(f"{path}: not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    if not header or header[2] != 8 or header[3] not in (2, 6) or header[6] != 0:
        raise Failure(f"{path}: not an 8-bit RGB or RGBA PNG without interlacing")
    width, height, channels = header[0], header[1], 4 if header[3] == 6 else 3
    raw, stride = zlib.decompress(idat), width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    pixels = b"".join(rows)
    if channels == 3:
        pixels = b"".join(pixels[i:i + 3] + b"\xff" for i in range(0, len(pixels), 3))
    return width, height, pixels


def write_corner_png(path, width, height, rgb, corner_png):
    """A picture of one colour with another picture at its bottom-left corner:
    what a view shows when its picture keeps a smaller size after a resize."""
    cw, ch, corner = read_png(corner_png)
    canvas = bytearray(bytes(tuple(rgb) + (255,)) * (width * height))
    for y in range(min(ch, height)):
        row = (height - ch + y) * width * 4
        if row < 0:
            continue
        n = min(cw, width) * 4
        canvas[row:row + n] = corner[y * cw * 4:y * cw * 4 + n]
    write_png(path, width, height, bytes(canvas))


def write_flat_png(path, width, height, rgb):
    """An opaque picture of one colour."""
    write_png(path, width, height, bytes(tuple(rgb) + (255,)) * (width * height))


def bundle_without(resources, dest, missing):
    """A bundle folder of links to every resource but `missing`."""
    os.makedirs(dest, exist_ok=True)
    for name in os.listdir(resources):
        link = os.path.join(dest, name)
        if name != missing and not os.path.lexists(link):
            os.symlink(os.path.join(resources, name), link)
    if os.path.lexists(os.path.join(dest, missing)):
        os.remove(os.path.join(dest, missing))
    return dest


def compare(compare_program, expected, actual, masks=(), expected_masks=(), expected_region=None,
            actual_region=None, diff=None):
    """Runs the comparison program; answers (alike, its report). Raises on
    anything but alike or different."""
    cmd = [compare_program, expected, actual, "--max-channel", str(MAX_CHANNEL), "--max-share", str(MAX_SHARE)]
    for r in masks:
        cmd += ["--mask", rect_arg(r)]
    for r in expected_masks:
        cmd += ["--mask-expected", rect_arg(r)]
    if expected_region:
        cmd += ["--expected-region", rect_arg(expected_region)]
    if actual_region:
        cmd += ["--actual-region", rect_arg(actual_region)]
    if diff:
        cmd += ["--diff", diff]
    done = subprocess.run(cmd, capture_output=True, text=True, timeout=RUN_TIMEOUT)
    if done.returncode not in (0, 1):
        raise Failure(f"the comparison failed: {done.stderr.strip()}")
    return done.returncode == 0, done.stdout.strip()
