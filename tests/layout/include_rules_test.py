#!/usr/bin/env python3
"""The include check finds each kind of broken rule: it runs on a copy of the
tree's layout with one offending include added per case."""
import os
import shutil
import subprocess
import sys
import tempfile

script = sys.argv[1]
root = os.path.dirname(os.path.dirname(os.path.abspath(script)))

# (file, include added, a part of the line the check must print)
CASES = [
    ("Classes/EAGLView.cpp", "Import.h", "Classes/EAGLView.cpp"),
    ("Classes/BundleCheck.cpp", "fast_scan.h", "Classes/BundleCheck.cpp"),
    ("platform/host/Options.cpp", "BundleCheck.h", "platform/host/Options.cpp"),
    ("platform/kit/ui/View.cpp", "AppSession.h", "platform/kit/ui/View.cpp"),
    ("tools/bundle/Gdal.cpp", "data.h", "tools/bundle/Gdal.cpp"),
    ("tools/model/model_tool.cpp", "EAGLView.h", "tools/model/model_tool.cpp"),
    ("tools/model/model_tool.cpp", "BundleCheck.h", "tools/model/model_tool.cpp"),
    ("tools/web/Site.cpp", "Options.h", "tools/web/Site.cpp"),
    ("tools/web/Site.cpp", "EAGLView.h", "tools/web/Site.cpp"),
    ("modelfile/src/Load.cpp", "UIKit.h", "modelfile/src/Load.cpp"),
]

failures = 0
with tempfile.TemporaryDirectory() as tmp:
    for folder in ("scripts", "Classes", "modelfile", "georef", "platform", "tools"):
        shutil.copytree(os.path.join(root, folder), os.path.join(tmp, folder))
    for f in ("main.cpp", "data.cpp", "data.h"):
        shutil.copy(os.path.join(root, f), tmp)
    copy = os.path.join(tmp, "scripts", os.path.basename(script))
    clean = subprocess.run([sys.executable, copy], capture_output=True, text=True)
    if clean.returncode != 0:
        print("the tree itself breaks a rule:\n" + clean.stdout)
        failures += 1
    for path, header, expected in CASES:
        target = os.path.join(tmp, path)
        with open(target, encoding="utf-8") as f:
            kept = f.read()
        with open(target, "a", encoding="utf-8") as f:
            f.write(f'#include "{header}"\n')
        run = subprocess.run([sys.executable, copy], capture_output=True, text=True)
        with open(target, "w", encoding="utf-8") as f:
            f.write(kept)
        if run.returncode != 1 or expected not in run.stdout or f'"{header}"' not in run.stdout:
            print(f"{path} including {header}: exit {run.returncode}, said:\n{run.stdout}")
            failures += 1
sys.exit(1 if failures else 0)
