#!/usr/bin/env python3
"""Refuses an include that goes against the layers.

The layers are the CMake targets and what each links: a file may include a
header of its own target or of a target it depends on, nothing else. Both
come from CMake's file API, so the build files stay the one statement of the
layering. Quoted includes must name their layer, rooted at one of the
target's include directories ("mayapreview/scene/mayascene.h",
"formats/tgaformat.h"), never relative to the including file and never
through "..".

    scripts/check-layers.py [BUILD_DIR]    (default build/layers)

The build directory is configured with every optional part switched on, so
that tests, benchmarks and fuzz targets are checked too.
"""
import glob
import json
import os
import re
import shutil
import subprocess
import sys

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def configure(build):
    query = os.path.join(build, ".cmake", "api", "v1", "query")
    os.makedirs(query, exist_ok=True)
    open(os.path.join(query, "codemodel-v2"), "w").close()
    command = ["cmake", "-S", SOURCE, "-B", build, "-DQMAYA_BUILD_TESTS=ON", "-DQMAYA_BUILD_BENCHMARKS=ON"]
    if shutil.which("clang++"):
        command += ["-DQMAYA_BUILD_FUZZERS=ON", "-DCMAKE_CXX_COMPILER=clang++"]
    return subprocess.run(command, stdout=subprocess.DEVNULL).returncode == 0


def load_targets(build):
    reply = os.path.join(build, ".cmake", "api", "v1", "reply")
    index = json.load(open(sorted(glob.glob(os.path.join(reply, "index-*.json")))[-1]))
    model = json.load(open(os.path.join(reply, index["reply"]["codemodel-v2"]["jsonFile"])))
    targets = {}
    for entry in model["configurations"][0]["targets"]:
        target = json.load(open(os.path.join(reply, entry["jsonFile"])))
        if target["name"].endswith("_autogen") or target["type"] == "UTILITY":
            continue
        roots = set()
        for group in target.get("compileGroups", []):
            for include in group.get("includes", []):
                path = os.path.realpath(include["path"])
                if path.startswith(SOURCE + os.sep):
                    roots.add(os.path.relpath(path, SOURCE))
        sources = {os.path.normpath(s["path"]) for s in target.get("sources", [])
                   if not os.path.isabs(s["path"]) and not s["path"].startswith("build")}
        depends = {d["id"].split("::")[0] for d in target.get("dependencies", [])}
        targets[target["name"]] = {"roots": roots, "sources": sources, "depends": depends}
    return targets


def reachable(targets, name):
    seen, todo = set(), [name]
    while todo:
        current = todo.pop()
        if current in seen or current not in targets:
            continue
        seen.add(current)
        todo.extend(targets[current]["depends"])
    return seen


def check(targets):
    owners = {}
    for name, target in targets.items():
        for source in target["sources"]:
            owners.setdefault(source, set()).add(name)
    faults = []
    for path in sorted(owners):
        if not path.endswith((".h", ".cpp")):
            continue
        mine = owners[path]
        roots = set().union(*(targets[t]["roots"] for t in mine))
        if not roots:
            # A header-only library compiles nothing of its own, so CMake
            # names no include directories for it: any root will do, as
            # what it may reach is still checked below.
            roots = set().union(*(t["roots"] for t in targets.values()))
        below = set().union(*(reachable(targets, t) for t in mine))
        with open(os.path.join(SOURCE, path), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match or match.group(1).endswith(".moc"):
                    continue
                named = match.group(1)
                where = "%s:%d: \"%s\"" % (path, number, named)
                if ".." in named.split("/"):
                    faults.append(where + " climbs out of its directory")
                    continue
                found = [os.path.normpath(os.path.join(r, named)) for r in sorted(roots)
                         if os.path.isfile(os.path.join(SOURCE, r, named))]
                if not found:
                    faults.append(where + " is not rooted at an include directory of its target")
                    continue
                header = found[0]
                if header not in owners:
                    if os.path.dirname(header) != os.path.dirname(path):
                        faults.append(where + " belongs to no target")
                elif not owners[header] & below:
                    faults.append(where + " reaches into %s, which %s does not link"
                                  % ("/".join(sorted(owners[header])), "/".join(sorted(mine))))
    return faults


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "build", "layers"))
    if not configure(build):
        print("check-layers: CMake could not configure %s, so the targets are unknown" % build)
        return 1
    targets = load_targets(build)
    faults = check(targets)
    for fault in faults:
        print(fault)
    files = sum(len(t["sources"]) for t in targets.values())
    print("%d targets, %d files: %s" % (len(targets), files,
                                        "%d includes against the layers" % len(faults) if faults else "includes keep to the layers"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
