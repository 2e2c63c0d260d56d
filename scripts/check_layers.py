#!/usr/bin/env python3
"""Fails when a file includes a file of a folder it may not use.

The program's folders stand in layers from the ground up; each may include its own files
and those of the folders listed for it below, never one above. The engine library and
fakedrive stand apart and include nothing of ours. Tests, benchmarks and fuzz targets may
include anything.
"""
import pathlib
import re
import sys

# folder: the folders it may use (every one of them lower than itself).
LAYERS = {
    "ground": [],
    "platform/system": ["ground"],
    "platform/qt": ["ground", "platform/system"],
    "script": ["ground", "platform/system"],
    "http": ["ground", "platform/system", "script"],
    "remote": ["ground", "platform/system", "script", "http"],
    "engine_binding": ["ground", "platform/system"],
    "service": ["ground", "platform/system", "script", "http"],
    "transfers": ["ground", "platform/system", "script", "http", "remote", "engine_binding", "service"],
    "windows": ["ground", "platform/system", "platform/qt", "script", "http", "remote", "engine_binding", "service",
                "transfers"],
    "behaviours": ["ground", "platform/system", "platform/qt", "script", "http", "remote", "engine_binding",
                   "service", "transfers", "windows"],
    "app": ["ground", "platform/system", "platform/qt", "script", "http", "remote", "engine_binding", "service",
            "transfers", "windows", "behaviours"],
    "cli": ["ground", "platform/system", "script", "http", "remote", "engine_binding", "service", "transfers"],
    "signin": ["ground", "platform/system", "platform/qt", "script", "http", "service"],
    "engine": [],
    "fakedrive": [],
}
FREE = ("tests", "bench", "fuzz")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path: str):
    """The layer a repository path belongs to: the longest folder of LAYERS it lies in."""
    best = None
    for folder in LAYERS:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def main() -> int:
    root = pathlib.Path(__file__).resolve().parent.parent
    faults = []
    for source in sorted(root.rglob("*")):
        if source.suffix not in (".h", ".cpp") or not source.is_file():
            continue
        rel = source.relative_to(root).as_posix()
        if rel.startswith(FREE) or rel.startswith("build") or "/" not in rel:
            continue
        own = folder_of(rel)
        if own is None:
            faults.append(f"{rel}: in no known layer (add its folder to scripts/check_layers.py)")
            continue
        for number, line in enumerate(source.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match or "/" not in match.group(1):
                continue
            target = folder_of(match.group(1))
            if target is None or target == own or target in LAYERS[own]:
                continue
            faults.append(f"{rel}:{number}: {own} may not include {match.group(1)} ({target})")
    for fault in faults:
        print(fault)
    print(f"layers: {len(faults)} include(s) out of place" if faults else "layers: every include keeps its layer")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
