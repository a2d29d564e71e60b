#!/usr/bin/python3
"""The Debian packages scripts/package.sh built, as dpkg and apt will see them.

  inspect_packages.py DIR      DIR holds the .deb files (build/deb)

Checks, without installing anything: each package's file list against the
files it must own (and nothing else), that no file belongs to two packages
(so the Qt 6 and the Qt 5 package install side by side), the Depends lines,
the conffiles, the link from beside each plug-in to its configuration, what
the configuration and the thumbnailer entry name, and which Qt each binary
was linked against. Exit status 1 on any failure, with every failure listed.
"""
import os
import re
import subprocess
import sys
import tempfile

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CONFIG_DIR = "/etc/qmaya-imageformat"
MIME_TYPES = ["application/x-maya-ascii", "application/x-maya-binary"]

failures = []


# mayapreview's texture reader, loaded only when a scene has file textures.
PICTURE_MODULE = "/usr/lib/x86_64-linux-gnu/qmaya-imageformat/mayapreview-pictures.so"

def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def output(*args):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE).stdout.decode()


def project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as cmake:
        match = re.search(r"^project\(qmaya-imageformat VERSION (\S+)", cmake.read(), re.M)
    return match.group(1)


def depends(deb):
    """Depends as {package name: version constraint}, alternatives included."""
    names = {}
    for item in output("dpkg-deb", "--field", deb, "Depends").replace("\n", " ").split(","):
        for alternative in item.split("|"):
            match = re.match(r"\s*([a-z0-9.+-]+)\s*(\(.*\))?", alternative)
            if match:
                names[match.group(1)] = (match.group(2) or "").strip("()").strip()
    return names


def contents(deb):
    """{path: link target or None} of everything but directories."""
    entries = {}
    for line in output("dpkg-deb", "--contents", deb).splitlines():
        fields = line.split(None, 5)
        mode, owner, path = fields[0], fields[1], fields[5]
        check(owner == "root/root", "%s: %s is owned by %s" % (os.path.basename(deb), path, owner))
        if mode.startswith("d"):
            continue
        target = None
        if mode.startswith("l"):
            path, target = path.split(" -> ", 1)
        entries[path[1:] if path.startswith("./") else path] = target
    return entries


def needed_libraries(path):
    dynamic = output("readelf", "-d", path)
    check("RPATH" not in dynamic and "RUNPATH" not in dynamic, "%s has a run path:\n%s" % (path, dynamic))
    return re.findall(r"\(NEEDED\).*\[(.+)\]", dynamic)


def read_text(root, path):
    with open(os.path.join(root, path.lstrip("/")), encoding="utf-8") as f:
        return f.read()


def expected_packages(multiarch, version):
    def plugin_dir(qt):
        return "/usr/lib/%s/qt%d/plugins/imageformats" % (multiarch, qt)

    def plugin_package(qt):
        return {
            "files": {plugin_dir(qt) + "/libqmaya.so": None,
                      plugin_dir(qt) + "/mayaconfig.ini": "%s/qt%d/mayaconfig.ini" % (CONFIG_DIR, qt),
                      "%s/qt%d/mayaconfig.ini" % (CONFIG_DIR, qt): None},
            "conffiles": ["%s/qt%d/mayaconfig.ini" % (CONFIG_DIR, qt)],
            "depends": {"libqt%dgui%d" % (qt, qt): None, "qmaya-imageformat-common": "= " + version},
            "not_depends": ["libqt%dgui%d" % (11 - qt, 11 - qt)],
            "qt_library": "libQt%dGui.so.%d" % (qt, qt),
        }

    qt6 = plugin_package(6)
    qt6["files"].update({"/usr/bin/scene2png": None,
                         "/usr/share/thumbnailers/qmaya-imageformat.thumbnailer": None})
    return {
        "qmaya-imageformat-common": {
            "files": {"/usr/bin/mayapreview": None, "/usr/share/mime/packages/qmaya-imageformat.xml": None,
                      PICTURE_MODULE: None},
            "conffiles": [],
            # OpenSubdiv's CPU library smooths meshes, OpenImageIO reads file
            # textures in the picture module; dpkg-shlibdeps finds both.
            "depends": {"shared-mime-info": None, "libosdcpu3.5.0": None, "libopenimageio2.4": None},
            "not_depends": ["libqt6gui6", "libqt5gui5"],
            "qt_library": None,
        },
        "qmaya-imageformat-qt6": qt6,
        "qmaya-imageformat-qt5": plugin_package(5),
    }


def inspect(deb, name, expected, version, root):
    label = os.path.basename(deb)
    check(output("dpkg-deb", "--field", deb, "Package").strip() == name, "%s: not package %s" % (label, name))
    check(output("dpkg-deb", "--field", deb, "Version").strip() == version,
          "%s: version is not the project's %s" % (label, version))

    entries = contents(deb)
    docs = "/usr/share/doc/%s/" % name
    owned = {path: target for path, target in entries.items() if not path.startswith(docs)}
    check(set(owned) == set(expected["files"]),
          "%s: files %s, expected %s" % (label, sorted(owned), sorted(expected["files"])))
    for path, target in expected["files"].items():
        if path not in entries:
            continue
        if target is None:
            check(entries[path] is None, "%s: %s is a link to %s, not a file" % (label, path, entries[path]))
        else:
            actual = entries[path]
            if actual is not None and not actual.startswith("/"):
                actual = os.path.normpath(os.path.join(os.path.dirname(path), actual))
            check(actual == target, "%s: %s links to %s, not %s" % (label, path, entries[path], target))

    control = os.path.join(root, "control-" + name)
    subprocess.run(["dpkg-deb", "--control", deb, control], check=True)
    conffiles = []
    if os.path.exists(os.path.join(control, "conffiles")):
        with open(os.path.join(control, "conffiles"), encoding="utf-8") as f:
            conffiles = f.read().split()
    check(conffiles == expected["conffiles"], "%s: conffiles %s, expected %s" % (label, conffiles, expected["conffiles"]))

    deps = depends(deb)
    for dependency, constraint in expected["depends"].items():
        if check(dependency in deps, "%s: Depends lacks %s: %s" % (label, dependency, deps)) and constraint:
            check(deps[dependency] == constraint,
                  "%s: Depends on %s (%s), not (%s)" % (label, dependency, deps[dependency], constraint))
    for dependency in expected["not_depends"]:
        check(dependency not in deps, "%s: Depends on %s" % (label, dependency))

    files = os.path.join(root, "files-" + name)
    subprocess.run(["dpkg-deb", "--extract", deb, files], check=True)
    for path in owned:
        local = os.path.join(files, path.lstrip("/"))
        if owned[path] is None and (path.endswith(".so") or path.startswith("/usr/bin/")):
            needed = needed_libraries(local)
            qt = [lib for lib in needed if lib.startswith("libQt")]
            if path.endswith("/mayapreview") or path == PICTURE_MODULE:
                check(not qt, "%s: %s needs Qt: %s" % (label, path, qt))
                if path == PICTURE_MODULE:
                    check(any(lib.startswith("libOpenImageIO") for lib in needed),
                          "%s: %s does not link OpenImageIO: %s" % (label, path, needed))
            else:
                check(expected["qt_library"] in needed,
                      "%s: %s needs %s, not %s" % (label, path, needed, expected["qt_library"]))
    for config in expected["conffiles"]:
        if config not in owned:
            continue
        lines = [line.strip() for line in read_text(files, config).splitlines()]
        check("<MayaRender>" in lines and "/usr/bin/mayapreview" in lines[lines.index("<MayaRender>"):],
              "%s: %s does not name /usr/bin/mayapreview" % (label, config))
        check("@" not in "".join(lines), "%s: %s has an unreplaced place marker" % (label, config))
    entry = "/usr/share/thumbnailers/qmaya-imageformat.thumbnailer"
    if entry in owned:
        lines = read_text(files, entry).splitlines()
        check("TryExec=/usr/bin/scene2png" in lines and "Exec=/usr/bin/scene2png -s %s %u %o" in lines,
              "%s: the thumbnailer entry does not run /usr/bin/scene2png:\n%s" % (label, "\n".join(lines)))
        check(all(t in "".join(lines) for t in MIME_TYPES), "%s: the thumbnailer entry lacks the scene types" % label)
    mime = "/usr/share/mime/packages/qmaya-imageformat.xml"
    if mime in owned:
        text = read_text(files, mime)
        check(all('type="%s"' % t in text for t in MIME_TYPES), "%s: %s lacks the scene types" % (label, mime))
    return set(owned)


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    directory = argv[1]
    version = project_version()
    arch = output("dpkg", "--print-architecture").strip()
    multiarch = output("dpkg-architecture", "-qDEB_HOST_MULTIARCH").strip()
    expected = expected_packages(multiarch, version)

    debs = sorted(f for f in os.listdir(directory) if f.endswith(".deb"))
    names = ["%s_%s_%s.deb" % (name, version, arch) for name in expected]
    check(sorted(names) == debs, "%s holds %s, expected %s" % (directory, debs, sorted(names)))

    owners = {}
    with tempfile.TemporaryDirectory(prefix="qmaya-packages-") as root:
        for name, deb in zip(expected, names):
            path = os.path.join(directory, deb)
            if not os.path.exists(path):
                continue
            for owned in inspect(path, name, expected[name], version, root):
                owners.setdefault(owned, []).append(name)
    shared = {path: who for path, who in owners.items() if len(who) > 1}
    check(not shared, "files in more than one package: %s" % shared)

    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print("%s: %s inspected" % (directory, ", ".join(names)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
