#!/usr/bin/env python3
"""Installs the build into a fresh prefix and checks the result works there:
the programs, the resources, the menu entry and its icon are where a Linux
system looks for them, the installed viewer finds its resources by itself
(run from an unrelated folder, with no options but a headless snapshot) and
draws the map, the installed model tool reads the installed model, and the
installed site tool packs the installed resources with the installed page.

Usage: install_test.py CMAKE BUILD_DIR SOURCE_RESOURCES
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

RESOURCES = ["Info.json", "MainWindow.json", "map1.txt", "map2c.txt", "map1.png", "map2.png"]
DESKTOP_FILE = "share/applications/pelmira.desktop"
ICON_DIR = "share/icons/hicolor/256x256/apps"
ICON_SIZE = 256
CLEAR_COLOUR = (51, 204, 204)
RUN_TIMEOUT = 120  # seconds; the machines are shared


class Failure(Exception):
    pass


def run(argv, cwd=None, timeout=RUN_TIMEOUT):
    try:
        return subprocess.run(argv, cwd=cwd, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        raise Failure(f"{argv[0]} did not finish within {timeout} s")


def last_line(text):
    lines = [line for line in text.splitlines() if line.strip()]
    return lines[-1] if lines else "(no output)"


# --- PNG, with nothing but zlib -------------------------------------------

CHANNELS = {0: 1, 2: 3, 4: 2, 6: 4}  # colour type -> samples a pixel (8-bit only)


def unfilter(raw, width, height, bpp):
    stride = width * bpp
    rows, prev, at = [], bytearray(stride), 0
    for y in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        if kind == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 255
        elif kind == 2:
            for i in range(stride):
                line[i] = (line[i] + prev[i]) & 255
        elif kind == 3:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 255
        elif kind == 4:
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                b, c = prev[i], prev[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        elif kind != 0:
            raise Failure(f"row {y} has unknown filter {kind}")
        rows.append(line)
        prev = line
    return rows


def read_png(path):
    """Answers (width, height, rows of RGBA bytes); raises Failure naming the file."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise Failure(f"{path}: cannot read: {e.strerror}")
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure(f"{path}: not a PNG file")
    at, header, idat = 8, None, b""
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc = data[at + 8 + length:at + 12 + length]
        if len(body) != length or len(crc) != 4 or zlib.crc32(kind + body) != struct.unpack(">I", crc)[0]:
            raise Failure(f"{path}: chunk {kind!r} is cut short or damaged")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        at += 12 + length
    if header is None:
        raise Failure(f"{path}: no image header")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in CHANNELS or interlace:
        raise Failure(f"{path}: depth {depth}, colour type {colour}, interlace {interlace} is not read here")
    bpp = CHANNELS[colour]
    try:
        raw = zlib.decompress(idat)
    except zlib.error as e:
        raise Failure(f"{path}: image data does not decompress: {e}")
    if len(raw) != height * (1 + width * bpp):
        raise Failure(f"{path}: image data is {len(raw)} bytes, not {height * (1 + width * bpp)}")
    rgba = []
    for line in unfilter(raw, width, height, bpp):
        out = bytearray()
        for x in range(width):
            px = line[x * bpp:(x + 1) * bpp]
            grey = bpp <= 2
            rgb = bytes([px[0]] * 3) if grey else bytes(px[:3])
            alpha = px[-1] if bpp in (2, 4) else 255
            out += rgb + bytes([alpha])
        rgba.append(out)
    return width, height, rgba


def pixel(image, x, y):
    return tuple(image[2][y][x * 4:x * 4 + 4])


# --- the checks -----------------------------------------------------------

def check_files(prefix, resources):
    problems = []
    for program in ("bin/Pelmira", "bin/pelmira-model"):
        path = os.path.join(prefix, program)
        if not (os.path.isfile(path) and os.access(path, os.X_OK)):
            problems.append(f"{program} is not installed as a program")
    for name in RESOURCES:
        path = os.path.join(prefix, "share/pelmira", name)
        if not os.path.isfile(path):
            problems.append(f"share/pelmira/{name} is not installed")
        elif open(path, "rb").read() != open(os.path.join(resources, name), "rb").read():
            problems.append(f"share/pelmira/{name} differs from Resources/{name}")
    return problems


def read_desktop_entry(path):
    entry, group = {}, None
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("["):
            group = line
        elif group == "[Desktop Entry]" and "=" in line:
            key, value = line.split("=", 1)
            entry[key.strip()] = value.strip()
        elif group is None:
            raise Failure(f"{path}:{number}: entry before the [Desktop Entry] group")
    return entry


def check_desktop_entry(prefix):
    path = os.path.join(prefix, DESKTOP_FILE)
    if not os.path.isfile(path):
        return [f"{DESKTOP_FILE} is not installed"]
    validator = shutil.which("desktop-file-validate")
    if not validator:
        raise Failure("desktop-file-validate is not installed (scripts/setup.sh installs it)")
    result = run([validator, path])
    if result.returncode != 0:
        return [f"{DESKTOP_FILE} is not valid: {last_line(result.stdout + result.stderr)}"]
    entry, problems = read_desktop_entry(path), []
    for key, wanted in (("Type", "Application"), ("Name", "Pelmira")):
        if entry.get(key) != wanted:
            problems.append(f"{DESKTOP_FILE}: {key} is {entry.get(key)!r}, not {wanted!r}")
    program = entry.get("Exec", "").split(" ")[0]
    if not os.path.isfile(os.path.join(prefix, "bin", program)):
        problems.append(f"{DESKTOP_FILE}: Exec names {program!r}, which is not in bin/")
    # A folder given to the launcher (dropped on it, or "open with") is the place to open.
    if entry.get("Exec", "").split(" ")[1:] != ["%f"]:
        problems.append(f"{DESKTOP_FILE}: Exec is {entry.get('Exec')!r}; it should pass one folder on as %f")
    icon = os.path.join(ICON_DIR, entry.get("Icon", "") + ".png")
    if not os.path.isfile(os.path.join(prefix, icon)):
        problems.append(f"{DESKTOP_FILE}: Icon names {entry.get('Icon')!r}, but {icon} is not installed")
    return problems


def check_icon(prefix):
    path = os.path.join(prefix, ICON_DIR, "pelmira.png")
    if not os.path.isfile(path):
        return [f"{ICON_DIR}/pelmira.png is not installed"]
    icon = read_png(path)
    if icon[:2] != (ICON_SIZE, ICON_SIZE):
        return [f"the icon is {icon[0]} x {icon[1]}, not {ICON_SIZE} x {ICON_SIZE}"]
    problems = []
    last = ICON_SIZE - 1
    for x, y in ((0, 0), (last, 0), (0, last), (last, last)):
        if pixel(icon, x, y)[3] != 0:
            problems.append(f"the icon's corner ({x}, {y}) is not transparent")
    middle = pixel(icon, ICON_SIZE // 2, ICON_SIZE // 2)
    if middle[3] != 255:
        problems.append(f"the icon's middle is not opaque: {middle}")
    return problems


def check_viewer(prefix, workdir):
    """Runs the installed viewer from an empty folder, by its path alone."""
    elsewhere = os.path.join(workdir, "elsewhere")
    os.mkdir(elsewhere)
    shot = os.path.join(workdir, "shot.png")
    result = run([os.path.join(prefix, "bin/Pelmira"), "--headless", "--snapshot", shot], cwd=elsewhere)
    if result.returncode != 0:
        return [f"the installed viewer failed ({result.returncode}): {last_line(result.stderr)}"]
    problems = []
    # The viewer logs "[path]" of the model file it opens: it must be the
    # installed one, not the source tree's, which is also on its search list.
    installed = os.path.join(prefix, "share/pelmira")
    opened = [os.path.realpath(p) for p in re.findall(r"\[([^\]]+\.txt)\]", result.stderr)]
    if not opened or any(os.path.dirname(p) != installed for p in opened):
        problems.append(f"the installed viewer did not open its model from {installed}: "
                        f"{last_line(result.stderr)}")
    image = read_png(shot)
    width, height = image[:2]
    # The map fills the middle of the screen; the bars and buttons alone do not count.
    band = [pixel(image, x, y)[:3] for y in range(height // 5, height * 4 // 5) for x in range(width)]
    drawn = sum(1 for p in band if p != CLEAR_COLOUR)
    colours = len(set(band))
    if drawn < len(band) // 2 or colours < 64:
        problems.append(f"the snapshot's middle shows no map: {drawn} of {len(band)} pixels drawn, "
                        f"{colours} colours")
    return problems


def check_model_tool(prefix):
    model = os.path.join(prefix, "share/pelmira/map1.txt")
    result = run([os.path.join(prefix, "bin/pelmira-model"), "check", model])
    if result.returncode != 0:
        return [f"pelmira-model check {model} failed ({result.returncode}): "
                f"{last_line(result.stderr + result.stdout)}"]
    # A file that does not parse still "loads" (as empty); the shipped one must be clean.
    report = result.stdout.splitlines()
    if "problems: none" not in report or "vertices: 0" in report:
        return [f"pelmira-model check finds the installed model empty or faulty: {last_line(result.stdout)}"]
    return []


def check_web_tool(prefix, build, workdir):
    """The installed pelmira-web packs the installed resources with the
    installed page, run from an unrelated folder; without a page built it
    says so."""
    tool = os.path.join(prefix, "bin/pelmira-web")
    if not (os.path.isfile(tool) and os.access(tool, os.X_OK)):
        return ["bin/pelmira-web is not installed as a program"]
    built = os.path.isfile(os.path.join(build, "web-page", "pelmira.wasm"))
    page = os.path.join(prefix, "share/pelmira-web")
    if built != os.path.isfile(os.path.join(page, "pelmira.wasm")):
        return [f"the web page is {'' if built else 'not '}built but {'not ' if built else ''}installed in {page}"]
    elsewhere = os.path.join(workdir, "web-elsewhere")
    os.mkdir(elsewhere)
    result = run([tool, os.path.join(prefix, "share/pelmira"), "-o", "site"], cwd=elsewhere)
    if not built:
        return [] if result.returncode == 1 and "not built" in result.stderr else [
            f"pelmira-web without a page: exit {result.returncode}: {last_line(result.stderr)}"]
    if result.returncode != 0:
        return [f"the installed pelmira-web failed ({result.returncode}): {last_line(result.stderr)}"]
    site = os.path.join(elsewhere, "site")
    if open(os.path.join(site, "pelmira.wasm"), "rb").read() != open(os.path.join(page, "pelmira.wasm"), "rb").read():
        return ["the installed pelmira-web did not take the installed page"]
    return []


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    cmake, build, resources = sys.argv[1:]
    # The viewer reports paths through /proc/self/exe, so use the real path.
    workdir = os.path.realpath(tempfile.mkdtemp(prefix="pelmira-install-test-"))
    try:
        prefix = os.path.join(workdir, "prefix")
        result = run([cmake, "--install", build, "--prefix", prefix])
        if result.returncode != 0:
            raise Failure(f"cmake --install failed (is everything built?): {last_line(result.stderr)}")
        problems = check_files(prefix, resources)
        if not problems:  # the programs and their data are there to run
            problems = check_viewer(prefix, workdir) + check_model_tool(prefix) + check_web_tool(
                prefix, build, workdir)
        problems += check_desktop_entry(prefix) + check_icon(prefix)
        for problem in problems:
            print(f"FAIL: {problem}", file=sys.stderr)
        if problems:
            return 1
        print("installed into a fresh prefix: files, menu entry, icon, viewer, model and site tools all work")
        return 0
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
