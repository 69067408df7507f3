#!/usr/bin/env python3
"""Runs the viewer headless on bad input of every kind, one case a row.

Each case copies the shipped bundle into a temporary folder, spoils one input
(a file missing, empty, unreadable, a folder, enormous, corrupt or of the wrong
kind; a bad script or command line), runs the program and checks:
  - the exit status (2: it cannot start; 0: it goes on as designed), never a
    crash, a sanitizer report or a hang;
  - stderr: a refusal is exactly one line "Pelmira: ..." naming the file and
    the problem; a run that goes on logs the expected line;
  - for runs that go on, the `state` line the script asks for.

Usage: badinput_test.py PROGRAM RESOURCES
Cases that need chmod 000 to stop reading are skipped when running as root.
"""
import concurrent.futures
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

RUN_TIMEOUT = 120  # seconds; a case that takes longer counts as a hang
HUGE = 5 << 30     # a sparse file: no disk is used
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_header_only(width, height):
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return PNG_SIGNATURE + png_chunk(b"IHDR", header) + png_chunk(b"IEND", b"")


class Place:
    """A case's folder: a copy of the bundle in B, room for other files beside it."""

    def __init__(self, resources, root):
        self.root = root
        self.bundle = os.path.join(root, "bundle")
        shutil.copytree(resources, self.bundle)
        self.script = self.write_script("state\n")

    def path(self, name):
        return os.path.join(self.bundle, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def write(self, name, data):
        self.remove(name)
        with open(self.path(name), "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)

    def remove(self, name):
        p = self.path(name)
        if os.path.isdir(p):
            shutil.rmtree(p)
        elif os.path.lexists(p):
            os.remove(p)

    def folder(self, name):
        self.remove(name)
        os.mkdir(self.path(name))

    def sparse(self, name, size=HUGE):
        self.write(name, b"")
        os.truncate(self.path(name), size)

    def unreadable(self, name):
        os.chmod(self.path(name), 0)

    def write_script(self, text):
        path = os.path.join(self.root, "run.script")
        with open(path, "wb") as f:
            f.write(text.encode() if isinstance(text, str) else text)
        return path

    def cleanup(self):
        for dirpath, dirnames, _ in os.walk(self.root):
            for d in dirnames:
                os.chmod(os.path.join(dirpath, d), 0o755)
        os.chmod(self.bundle, 0o755)
        shutil.rmtree(self.root, ignore_errors=True)


class Case:
    """spoil(place) changes the inputs and may answer the command line to run
    (default: --headless --bundle B --script S). `status` 2 expects one
    refusal line holding every text of `messages`; status 0 expects each text
    on some line of stderr and the state line to hold `state`. Texts may name
    {B} (the bundle), {S} (the script) and {W} (the case's folder)."""

    def __init__(self, name, spoil, status, messages=(), state=None, absent=(), nonroot=False):
        self.name, self.spoil, self.status = name, spoil, status
        self.messages, self.state, self.absent, self.nonroot = messages, state, absent, nonroot


def model_gone(vertices=0):
    return {"vertices": vertices, "triangles": 0} if vertices == 0 else None


def with_script(text):
    def spoil(p):
        p.script = p.write_script(text)
    return spoil


class Command(list):
    """The command line a case runs instead of the usual one."""


def args(*extra):
    return lambda p: Command(a.format(B=p.bundle, S=p.script, W=p.root) for a in extra)


def empty_bundle(p):
    for name in os.listdir(p.bundle):
        p.remove(name)


def interface(text):
    return lambda p: p.write("MainWindow.json", text)


def many_views(count):
    views = ",".join('{"class": "EAGLView", "frame": [0, 0, 16, 16]}' for _ in range(count))
    return '{"objects": [{"class": "UIWindow", "frame": [0, 0, 320, 480], "subviews": [%s]}]}' % views


def nested_views(depth):
    text = '{"class": "UIView"}'
    for _ in range(depth):
        text = '{"class": "UIView", "subviews": [%s]}' % text
    return '{"objects": [{"class": "UIWindow", "frame": [0, 0, 320, 480], "subviews": [%s]}]}' % text


def padded(name, size):
    """The file with a "comment" of `size` bytes added: valid, only too large."""
    def spoil(p):
        doc = json.loads(p.read(name))
        doc["comment"] = "x" * size
        p.write(name, json.dumps(doc))
    return spoil


def cut(name):
    return lambda p: p.write(name, p.read(name)[: len(p.read(name)) // 2])


def copy(source, name):
    return lambda p: p.write(name, p.read(source))


def steps(*spoils):
    def spoil(p):
        answers = [s(p) for s in spoils]
        return next((a for a in answers if isinstance(a, Command)), None)
    return spoil


REFUSE = 2
GOES_ON = 0
INFO = "{B}/Info.json: "
UI = "{B}/MainWindow.json: "

CASES = [
    # ---- the command line ----
    Case("size not a size", args("--headless", "--size", "big"), REFUSE, ["--size 'big': give WIDTHxHEIGHT"]),
    Case("size too large", args("--headless", "--size", "99999x480"), REFUSE, ["from 64 to 4096 points"]),
    Case("zoom out of range", args("--headless", "--zoom", "99"), REFUSE, ["--zoom '99': give a whole number from 1 to 8"]),
    Case("unknown option", args("--headless", "--fast"), REFUSE, ["unknown option '--fast' (see --help)"]),
    Case("option without its value", args("--headless", "--bundle"), REFUSE, ["--bundle needs a value"]),
    Case("control characters in an argument", args("--headless", "--size", "1\n2\x1b[2J"), REFUSE,
         ["--size '1\\x0a2\\x1b[2J'"]),
    Case("bundle missing", args("--headless", "--bundle", "{W}/nowhere"), REFUSE, ["--bundle '{W}/nowhere': no such folder"]),
    Case("bundle is a file", args("--headless", "--bundle", "{B}/Info.json"), REFUSE, ["--bundle '{B}/Info.json': not a folder"]),
    Case("snapshot into a missing folder", args("--bundle", "{B}", "--snapshot", "{W}/no/shot.png"), REFUSE,
         ["--snapshot '{W}/no/shot.png': no folder '{W}/no' to write it in"]),
    Case("snapshot is a folder", args("--bundle", "{B}", "--snapshot", "{W}"), REFUSE, ["--snapshot '{W}': is a folder"]),

    # ---- the script ----
    Case("script missing", args("--bundle", "{B}", "--script", "{W}/none.script"), REFUSE,
         ["--script '{W}/none.script': no such file"]),
    Case("script empty", with_script(""), GOES_ON),
    Case("script is a folder", args("--bundle", "{B}", "--script", "{B}"), REFUSE,
         ["--script '{B}': is a folder, not a script file"]),
    Case("script unreadable", lambda p: os.chmod(p.script, 0), REFUSE, ["--script '{S}': cannot read it: Permission denied"],
         nonroot=True),
    Case("script enormous", lambda p: os.truncate(p.script, HUGE), REFUSE,
         ["{S}: the script file is too large (5368709120 bytes; at most 16777216)"]),
    Case("script is a PNG", lambda p: setattr(p, "script", p.write_script(p.read("map2.png"))), REFUSE,
         ["{S}:1: unknown command '\\x89PNG'"]),
    Case("script of NUL bytes", with_script(b"state\n\0\0\0\n"), REFUSE, ["{S}:2: unknown command '\\x00\\x00\\x00'"]),
    Case("script with one enormous line", with_script("key " + "x" * (8 << 20) + "\n"), REFUSE,
         ["{S}:1: 'key': unknown key 'xxxx"]),
    Case("script waits forever", with_script("wait 1e300\n"), REFUSE, ["{S}:1: 'wait': SECONDS must be at most 3600"]),
    Case("script touches beyond any screen", with_script("down 1e300 0\n"), REFUSE,
         ["{S}:1: 'down': X and Y must be from -1000000 to 1000000 points"]),
    Case("script moves without a touch", with_script("move 1 1\n"), REFUSE, ["{S}:1: 'move' without a touch down"]),
    Case("script names an unknown key", with_script("key hyper\n"), REFUSE, ["{S}:1: 'key': unknown key 'hyper'"]),

    # ---- the bundle folder ----
    Case("bundle empty", empty_bundle, REFUSE,
         ["{B}: not a resource bundle (it holds no Info.json)"]),
    Case("bundle unreadable", lambda p: os.chmod(p.bundle, 0), REFUSE, ["{B}: cannot look into the folder: Permission denied"],
         nonroot=True),

    # ---- the information file ----
    Case("Info.json missing", lambda p: p.remove("Info.json"), REFUSE, ["{B}: not a resource bundle (it holds no Info.json)"]),
    Case("Info.json empty", lambda p: p.write("Info.json", ""), REFUSE,
         [INFO + "the file is empty, where a JSON object belongs"]),
    Case("Info.json is a folder", lambda p: p.folder("Info.json"), REFUSE, [INFO + "is a folder, not the information file"]),
    Case("Info.json unreadable", lambda p: p.unreadable("Info.json"), REFUSE,
         [INFO + "cannot read the information file: Permission denied"], nonroot=True),
    Case("Info.json enormous", lambda p: p.sparse("Info.json"), REFUSE,
         [INFO + "the information file is too large (5368709120 bytes; at most 1048576)"]),
    Case("Info.json valid but huge", padded("Info.json", 2 << 20), REFUSE, [INFO + "the information file is too large"]),
    Case("Info.json cut short", cut("Info.json"), REFUSE, [INFO + "malformed JSON: parse error"]),
    Case("Info.json is a PNG", copy("map2.png", "Info.json"), REFUSE, [INFO + "malformed JSON: parse error at line 1, column 1"]),
    Case("Info.json is an array", lambda p: p.write("Info.json", '["MainWindow.json"]'), REFUSE,
         [INFO + "the information file must be a JSON object"]),
    Case("Info.json nested a million deep", lambda p: p.write("Info.json", "[" * 500000 + "]" * 500000), REFUSE,
         [INFO + "the information file must be a JSON object"]),
    Case("Info.json names a number", lambda p: p.write("Info.json", '{"mainInterfaceFile": 7}'), REFUSE,
         [INFO + '"mainInterfaceFile" must name the main interface file']),
    Case("Info.json names a missing file", lambda p: p.write("Info.json", '{"mainInterfaceFile": "Gone.json"}'), REFUSE,
         [INFO + 'the main interface file "Gone.json" is not in the bundle']),
    Case("Info.json names a file outside", lambda p: p.write("Info.json", '{"mainInterfaceFile": "../run.script"}'), REFUSE,
         [INFO + 'the main interface file "../run.script" is not in the bundle']),

    # ---- the interface file ----
    Case("MainWindow.json missing", lambda p: p.remove("MainWindow.json"), REFUSE,
         [INFO + 'the main interface file "MainWindow.json" is not in the bundle']),
    Case("MainWindow.json empty", interface(" \n"), REFUSE, [UI + "the file is empty, where a JSON object belongs"]),
    Case("MainWindow.json is a folder", lambda p: p.folder("MainWindow.json"), REFUSE,
         [UI + "is a folder, not the interface file"]),
    Case("MainWindow.json unreadable", lambda p: p.unreadable("MainWindow.json"), REFUSE,
         [UI + "cannot read the interface file: Permission denied"], nonroot=True),
    Case("MainWindow.json enormous", lambda p: p.sparse("MainWindow.json"), REFUSE,
         [UI + "the interface file is too large (5368709120 bytes; at most 1048576)"]),
    Case("MainWindow.json valid but huge", padded("MainWindow.json", 2 << 20), REFUSE,
         [UI + "the interface file is too large"]),
    Case("MainWindow.json cut short", cut("MainWindow.json"), REFUSE, [UI + "malformed JSON: parse error"]),
    Case("MainWindow.json is a PNG", copy("map2.png", "MainWindow.json"), REFUSE,
         [UI + "malformed JSON: parse error at line 1, column 1"]),
    Case("MainWindow.json is the information file", copy("Info.json", "MainWindow.json"), REFUSE,
         [UI + 'unknown key "mainInterfaceFile" at the top level']),
    Case("MainWindow.json objects not a list", interface('{"objects": {"class": "UIWindow"}}'), REFUSE,
         [UI + '"objects" must be a non-empty array']),
    Case("MainWindow.json unknown class", interface('{"objects": [{"id": "w", "class": "UIWindoe"}]}'), REFUSE,
         [UI + "object 'w': unknown class 'UIWindoe'"]),
    Case("MainWindow.json window beyond any screen", interface('{"objects": [{"class": "UIWindow", "frame": [0, 0, 100000, 100]}]}'),
         REFUSE, [UI + "the window's frame is 100000 x 100 points; a window may be at most 4096 a side"]),
    Case("MainWindow.json frame of 1e300", interface('{"objects": [{"class": "UIWindow", "frame": [0, 0, 1e300, 100]}]}'),
         REFUSE, [UI + "object 1: \"frame\" holds a number beyond 1000000 points"]),
    Case("MainWindow.json views nested deep", interface(nested_views(40)), REFUSE,
         ["views are nested more than 32 deep"]),
    Case("MainWindow.json asks for 300 drawing views", interface(many_views(300)), REFUSE,
         ["the file holds more than 256 objects"]),
    Case("MainWindow.json with a comment nested deep",
         lambda p: p.write("MainWindow.json", p.read("MainWindow.json").replace(
             b'"class": "QuorvelAppDelegate"}', b'"class": "QuorvelAppDelegate", "comment": ' + b"[" * 200000 +
             b"]" * 200000 + b"}", 1)), GOES_ON, [], {"triangles": 2048}),

    # ---- the models: a model that does not load draws nothing ----
    Case("map1.txt missing", lambda p: p.remove("map1.txt"), GOES_ON, ["Bad Open"], model_gone()),
    Case("map1.txt empty", lambda p: p.write("map1.txt", ""), GOES_ON, ["[{B}/map1.txt]"], model_gone()),
    Case("map1.txt is a folder", lambda p: p.folder("map1.txt"), GOES_ON, ["Bad Open"], model_gone()),
    Case("map1.txt unreadable", lambda p: p.unreadable("map1.txt"), GOES_ON, ["[{B}/map1.txt]", "Bad Open"], model_gone(),
         nonroot=True),
    Case("map1.txt is a PNG", copy("map1.png", "map1.txt"), GOES_ON, ["[{B}/map1.txt]"], model_gone()),
    # A short file loads, what it lacks as 0; counts whose arrays are over the
    # loader's budget are refused when the file cannot hold their numbers.
    Case("map1.txt counts more than it holds", lambda p: p.write("map1.txt", "2000000 10\n1 2 3\n"), GOES_ON,
         ["[{B}/map1.txt]", "Bad Open"], model_gone()),
    Case("map2c.txt missing", steps(lambda p: p.remove("map2c.txt"), with_script("press view\nstate\n")), GOES_ON,
         ["Bad Open"], {"vertices": 0, "flagView": 1}),
    Case("map2c.txt counts more than it holds",
         steps(lambda p: p.write("map2c.txt", "2000000 5\n0 1\n"), with_script("press view\nstate\n")), GOES_ON,
         ["[{B}/map2c.txt]", "Bad Open"], {"vertices": 0, "flagView": 1}),

    # ---- the images: a missing or bad one leaves the model unmapped ----
    Case("map1.png missing", lambda p: p.remove("map1.png"), GOES_ON,
         ["{B}/map1.png: missing; the model is drawn without this map"], {"triangles": 2048}),
    Case("map2.png empty", lambda p: p.write("map2.png", ""), GOES_ON, ["{B}/map2.png: empty file"], {"triangles": 2048}),
    Case("map1.png unreadable", lambda p: p.unreadable("map1.png"), GOES_ON,
         ["{B}/map1.png: cannot open: Permission denied"], {"triangles": 2048}, nonroot=True),
    Case("map1.png enormous", lambda p: p.sparse("map1.png"), GOES_ON, ["{B}/map1.png: not a PNG file"], {"triangles": 2048}),
    Case("map2.png is text", copy("map1.txt", "map2.png"), GOES_ON, ["{B}/map2.png: not a PNG file"], {"triangles": 2048}),
    Case("map2.png cut short", lambda p: p.write("map2.png", p.read("map2.png")[:5000]), GOES_ON,
         ["{B}/map2.png: truncated"], {"triangles": 2048}),
    Case("map1.png claims 100000 x 100000", lambda p: p.write("map1.png", png_header_only(100000, 100000)), GOES_ON,
         ["{B}/map1.png: image 100000 x 100000 is larger than the limit of 8192 pixels a side"], {"triangles": 2048}),
]


def state_line(stdout):
    for line in stdout.splitlines():
        if line.startswith("{"):
            return json.loads(line)
    return None


def check(case, result, place):
    """Answers the problems with one run, [] when it behaved."""
    fill = lambda text: text.format(B=place.bundle, S=place.script, W=place.root)
    problems = []
    if result.returncode != case.status:
        problems.append(f"exit status {result.returncode}, expected {case.status}")
    err_lines = result.stderr.splitlines()
    if case.status == REFUSE:
        if len(err_lines) != 1 or not err_lines[0].startswith("Pelmira: "):
            problems.append("expected one line 'Pelmira: ...' on stderr")
        if state_line(result.stdout) is not None:
            problems.append("something ran before the input was checked")
    for text in map(fill, case.messages):
        if not any(text in line for line in err_lines):
            problems.append(f"no line on stderr holds {text!r}")
    for text in map(fill, case.absent):
        if text in result.stderr:
            problems.append(f"stderr mentions {text!r}")
    if case.status == GOES_ON and case.state is not None:
        state = state_line(result.stdout)
        if state is None:
            problems.append("no state line")
        else:
            for key, value in case.state.items():
                if state.get(key) != value:
                    problems.append(f"state {key} is {state.get(key)!r}, expected {value!r}")
    if problems:
        problems.append("stderr: " + result.stderr[:600].replace("\n", "\n        "))
    return problems


def run_case(program, resources, case):
    place = Place(resources, tempfile.mkdtemp(prefix="pelmira-bad-"))
    try:
        command = case.spoil(place)
        if not isinstance(command, Command):
            command = ["--headless", "--bundle", place.bundle, "--script", place.script]
        try:
            result = subprocess.run([program] + command, capture_output=True, timeout=RUN_TIMEOUT,
                                    cwd=place.root, errors="replace", text=True)
        except subprocess.TimeoutExpired:
            return [f"still running after {RUN_TIMEOUT} s"]
        return check(case, result, place)
    finally:
        place.cleanup()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    program, resources = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    root = os.geteuid() == 0
    cases = [c for c in CASES if not (c.nonroot and root)]
    skipped = len(CASES) - len(cases)
    failed = 0
    workers = min(8, os.cpu_count() or 2)
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        runs = {c.name: pool.submit(run_case, program, resources, c) for c in cases}
        for case in cases:
            problems = runs[case.name].result()
            print(("ok    " if not problems else "FAIL  ") + case.name)
            for p in problems:
                print("      " + p)
            failed += bool(problems)
    for case in CASES:
        if case.nonroot and root:
            print("skip  " + case.name + " (running as root, which reads files whatever their mode)")
    print(f"{len(cases) - failed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
