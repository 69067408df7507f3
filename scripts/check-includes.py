#!/usr/bin/env python3
"""Checks the include graph against the layer rules in docs/layout.md.

Every quoted #include of every C++ file is resolved as the compiler would:
the including file's folder first, then the include folders its layer may
see. A header found nowhere it may look is a broken rule. Prints one line a
broken rule ("FILE:LINE: includes "X": WHY") and exits 1, or exits 0."""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')

KIT_INCLUDE = "platform/kit/include"
# The kit modules the program's bundle check reads through (the resource
# check's registry and the PNG reader).
KIT_FOR_PROGRAM = {"ui/ResourceCheck.h", "image/Png.h"}
MODEL_INCLUDE = "modelfile/include"
DATA_INCLUDE = "."  # data.h, alone
GEOREF_INCLUDE = "georef/include"
TOOL_LIBRARIES = ["tools/meshkit", "tools/contain/include", "tools/overlay/include", "tools/options/include"]
# The site tool refuses what the viewer would refuse to open: it reads a
# bundle with the host's reader and the program's bundle check, and nothing
# else of theirs.
SITE_TOOL = "tools/web/"
VIEWER_FOR_SITE = {"platform/host/Bundle.h", "Classes/BundleCheck.h"}

# Where each layer may find the headers it includes, besides its own folder.
SEARCH = {
    "program": [KIT_INCLUDE, "platform/kit", MODEL_INCLUDE, GEOREF_INCLUDE, DATA_INCLUDE, "Classes"],
    "modelfile": [MODEL_INCLUDE, "modelfile/src"],
    "georef": [GEOREF_INCLUDE],
    "kit": [KIT_INCLUDE, "platform/kit"],
    "host": [KIT_INCLUDE, "platform/kit", "platform/host"],
    "sdl": [KIT_INCLUDE, "platform/kit", "platform/host", "platform/sdl"],
    "tools": [MODEL_INCLUDE, GEOREF_INCLUDE, KIT_INCLUDE, "platform/kit"] + TOOL_LIBRARIES,
}


def layer(path):
    if path.startswith(("Classes/", "main.cpp", "data.")):
        return "program"
    # The back-ends (window, video, the template) sit on the platform alike.
    for prefix, name in (("modelfile/", "modelfile"), ("georef/", "georef"), ("platform/kit/", "kit"),
                         ("platform/host/", "host"), ("platform/sdl/", "sdl"), ("platform/video/", "sdl"),
                         ("platform/template/", "sdl"), ("tools/", "tools")):
        if path.startswith(prefix):
            return name
    return None  # tests, benchmarks, fuzzing: free to include what they test


def allowed(source, header):
    """Why source may not include the resolved header, or None."""
    where = layer(source)
    if header == "data.h" and where != "program":
        return "only the program includes data.h; others use the model file library"
    if header.startswith("modelfile/src/") and where != "modelfile":
        return "the model file library's own sources are private; include modelfile/include"
    if where == "program":
        if header.startswith(("Classes/", KIT_INCLUDE + "/", MODEL_INCLUDE + "/", GEOREF_INCLUDE + "/")):
            return None
        if header == "data.h":
            return None
        if header.startswith("platform/kit/") and header[len("platform/kit/"):] in KIT_FOR_PROGRAM:
            return None
        return "the program includes only kit/include, the model file and place libraries and its own headers"
    if where == "modelfile":
        return None if header.startswith("modelfile/") else "the model file library stands alone"
    if where == "georef":
        return None if header.startswith("georef/") else "the place library stands alone"
    if where == "kit":
        return None if header.startswith("platform/kit/") else "the kit includes only itself"
    if where == "host":
        return None if header.startswith(("platform/kit/", "platform/host/")) else "host includes only kit and host"
    if where == "sdl":
        return None if header.startswith("platform/") else "the back-end includes only the platform"
    if where == "tools":
        if source.startswith(SITE_TOOL) and header in VIEWER_FOR_SITE:
            return None
        own = "/".join(source.split("/")[:2]) + "/"
        if header.startswith((own, MODEL_INCLUDE + "/", GEOREF_INCLUDE + "/", KIT_INCLUDE + "/", "platform/kit/")):
            return None
        if any(header.startswith(lib + "/") for lib in TOOL_LIBRARIES):
            return None
        return "a tool includes its own folder, the shared tool libraries, the model file library and the kit"
    return None


def resolve(source, name):
    here = os.path.dirname(source)
    folders = [here] + SEARCH.get(layer(source), [])
    if source.startswith(SITE_TOOL):
        folders += sorted({os.path.dirname(h) for h in VIEWER_FOR_SITE})
    if layer(source) is None:  # tests and benchmarks: anything in the tree, by the first match
        folders = [here]
    for folder in folders:
        candidate = os.path.normpath(os.path.join(folder, name))
        if os.path.isfile(os.path.join(ROOT, candidate)):
            return candidate
    return None


def sources():
    for top in ("main.cpp", "data.cpp", "data.h", "Classes", "modelfile", "georef", "platform", "tools"):
        path = os.path.join(ROOT, top)
        if os.path.isfile(path):
            yield top
            continue
        for folder, _, files in os.walk(path):
            for f in sorted(files):
                if f.endswith((".cpp", ".h")):
                    yield os.path.relpath(os.path.join(folder, f), ROOT)


def main():
    broken = []
    for source in sources():
        with open(os.path.join(ROOT, source), encoding="utf-8") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                header = resolve(source, match.group(1))
                why = "not found where this layer may look" if header is None else allowed(source, header)
                if why:
                    broken.append(f'{source}:{number}: includes "{match.group(1)}": {why}')
    for line in broken:
        print(line)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
