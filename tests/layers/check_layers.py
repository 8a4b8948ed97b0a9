#!/usr/bin/env python3
"""The layers hold: no folder includes a header of a layer above it, only the
window includes SDL or Xlib, and the tools' programs need neither library.

    check_layers.py SOURCE_DIR BUILD_DIR
"""
import os
import re
import subprocess
import sys

# What each folder may include from the project, by folder: itself and the
# layers below it.
ORDER = ["platform", "support", "cpu", "devices", "machine", "terminal", "window", "host"]
ALLOWED = {layer: set(ORDER[: i + 1]) for i, layer in enumerate(ORDER)}
ALLOWED["tools"] = {"platform", "support", "tools"}
# The assembler's library (tools/as) stands between support/ and the
# processor: it includes only support/ and itself, and the machine's console
# assembles a deposit -m and reads a load's tape with it. Its headers are
# open to the machine and the layers above; the rest of tools/ is not.
ASSEMBLER = "tools/as/"
ASSEMBLER_USERS = set(ORDER[ORDER.index("machine"):])
ASSEMBLER_MAY_INCLUDE = {"support", "tools"}

# Headers of the window system: the window's alone. The program's entry
# includes SDL's header for its entry wrapper (SDL renames main on some
# hosts), and nothing of it else.
WINDOW_SYSTEM = re.compile(r"#\s*include\s*<(SDL[^>]*|X11/[^>]*)>")
ENTRY = os.path.join("host", "main.cpp")
PROJECT = re.compile(r'#\s*include\s*"(([a-z_]+)/[^"]+)"')

TOOLS = ["tavro-as", "tavro-dis", "tavro-disk"]
GUI_LIBS = re.compile(r"libSDL|libX11|libxcb|libXext")


def sources(folder):
    for root, _, files in os.walk(folder):
        for f in sorted(files):
            if f.endswith((".cpp", ".h", ".c")):
                yield os.path.join(root, f)


def check_includes(src):
    faults = []
    for folder, allowed in ALLOWED.items():
        for path in sources(os.path.join(src, folder)):
            rel = os.path.relpath(path, src)
            with open(path, encoding="utf-8", errors="replace") as f:
                for n, line in enumerate(f, 1):
                    m = PROJECT.search(line)
                    if m and m.group(2) not in allowed:
                        if not (folder in ASSEMBLER_USERS and m.group(1).startswith(ASSEMBLER)):
                            faults.append(f"{rel}:{n}: {folder}/ includes {m.group(2)}/, a layer above it")
                    if m and rel.startswith(ASSEMBLER) and m.group(2) not in ASSEMBLER_MAY_INCLUDE:
                        faults.append(f"{rel}:{n}: the assembler's library includes {m.group(2)}/, "
                                      "but it stands below the machine")
                    if WINDOW_SYSTEM.search(line) and folder != "window" and rel != ENTRY:
                        faults.append(f"{rel}:{n}: {folder}/ includes the window system: {line.strip()}")
    return faults


def check_tools(build):
    faults = []
    for tool in TOOLS:
        path = os.path.join(build, tool)
        if not os.path.exists(path):
            faults.append(f"{tool}: not built in {build}")
            continue
        out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True, check=True).stdout
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)
        if not needed:
            faults.append(f"{tool}: readelf shows no needed library at all (not a dynamic program?)")
        for lib in needed:
            if GUI_LIBS.search(lib):
                faults.append(f"{tool}: links {lib}")
    return faults


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    faults = check_includes(sys.argv[1]) + check_tools(sys.argv[2])
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} fault(s) in the layering")
        return 1
    print("layers hold: no include points up, SDL and Xlib only in window/, tools without them")
    return 0


if __name__ == "__main__":
    sys.exit(main())
