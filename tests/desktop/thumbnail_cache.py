#!/usr/bin/python3
"""The thumbnail cache as GNOME's thumbnail factory reads it.

    thumbnail_cache.py        (QMAYA_THUMBNAILSTORE names the helper program)

Entries this project stores must be the ones GNOME looks up for the same file
and modification time, in every size, whatever the file's name, and a stale
entry must be one GNOME passes over. Exit status 77 means skipped.
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

from desktop_hosts import SKIP, Failure, Skip, check, require_gi

# Names a user gives scenes: blanks, letters beyond ASCII, and characters
# that URIs escape or keep.
NAMES = ["red cube.ma", "Würfel ü.mb", "100%.ma", "#1.ma", "a;b[1].ma", "it's (1)+&=,$!@~.ma",
         "sub dir/é #%?.ma"]
FLAVOURS = [("normal", "NORMAL", 128), ("large", "LARGE", 256), ("x-large", "XLARGE", 512),
            ("xx-large", "XXLARGE", 1024)]


def helper(*args):
    result = subprocess.run([os.environ["QMAYA_THUMBNAILSTORE"]] + list(args),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    return result.returncode, result.stdout.decode().strip(), result.stderr.decode().strip()


def store(root, path, flavour, edge):
    status, out, err = helper(root, "store", path, flavour, str(edge))
    check(status == 0, "storing %s (%s): %s" % (path, flavour, err))
    return out


def is_current(root, path, flavour):
    return helper(root, "current", path, flavour)[0] == 0


def facts(path):
    from gi.repository import Gio, GLib
    gfile = Gio.File.new_for_path(path)
    uri = gfile.get_uri()
    check(uri == GLib.filename_to_uri(path, None), "GIO and GLib spell %s differently" % path)
    return uri, gfile.query_info("time::modified", 0, None).get_attribute_uint64("time::modified")


def main():
    require_gi("GnomeDesktop", "3.0", "gir1.2-gnomedesktop-3.0")
    work = tempfile.mkdtemp(prefix="qmaya-thumbnail-cache-")
    try:
        # GLib reads XDG_CACHE_HOME once, at its first use: set it before.
        os.environ["XDG_CACHE_HOME"] = os.path.join(work, "cache")
        root = os.path.join(work, "cache", "thumbnails")
        import gi
        gi.require_version("GnomeDesktop", "3.0")
        gi.require_version("GdkPixbuf", "2.0")
        from gi.repository import GdkPixbuf, GnomeDesktop
        factories = {f: GnomeDesktop.DesktopThumbnailFactory.new(getattr(GnomeDesktop.DesktopThumbnailSize, e))
                     for f, e, _ in FLAVOURS}

        for name in NAMES:
            path = os.path.join(work, "scenes", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as scene:
                scene.write("//Maya ASCII 2020 scene\n")
            uri, mtime = facts(path)
            for flavour, enum, edge in FLAVOURS:
                stored = store(root, path, flavour, edge)
                found = factories[flavour].lookup(uri, mtime)
                check(found == stored, "%s, %s: GNOME looks up %s, the entry is %s" % (name, flavour, found, stored))
                check(is_current(root, path, flavour), "%s, %s: not current after storing" % (name, flavour))
            print("%s: GNOME finds every size" % uri)

        # The scene changes: GNOME and the cache both pass over the old entry,
        # and storing again makes one GNOME takes.
        path = os.path.join(work, "scenes", NAMES[0])
        uri, mtime = facts(path)
        os.utime(path, (mtime + 100, mtime + 100))
        uri, changed = facts(path)
        check(factories["normal"].lookup(uri, changed) is None, "GNOME takes a stale entry")
        check(not is_current(root, path, "normal"), "a stale entry is current")
        stored = store(root, path, "normal", 100)
        check(factories["normal"].lookup(uri, changed) == stored, "GNOME does not take the replaced entry")
        print("stale entry replaced")

        # A failure: a record GNOME's own check accepts. GNOME keeps its own
        # failures under its name; a copy of ours there is one it reads.
        path = os.path.join(work, "scenes", NAMES[1])
        uri, mtime = facts(path)
        status, _, err = helper(root, "fail", path, "the renderer ended with status 1")
        check(status == 0, "storing a failure: %s" % err)
        name = hashlib.md5(uri.encode()).hexdigest() + ".png"
        failure = os.path.join(root, "fail", "qmaya-imageformat", name)
        check(os.path.isfile(failure), "no failure at %s" % failure)
        pixbuf = GdkPixbuf.Pixbuf.new_from_file(failure)
        check(GnomeDesktop.desktop_thumbnail_is_valid(pixbuf, uri, mtime), "GNOME finds the failure invalid")
        check(not GnomeDesktop.desktop_thumbnail_is_valid(pixbuf, uri, mtime + 1), "GNOME ignores the failure's mtime")
        gnome_failures = os.path.join(root, "fail", "gnome-thumbnail-factory")
        os.makedirs(gnome_failures)
        shutil.copy(failure, gnome_failures)
        check(factories["normal"].has_valid_failed_thumbnail(uri, mtime), "GNOME does not see the failure")
        check(not factories["normal"].has_valid_failed_thumbnail(uri, mtime + 1), "GNOME sees a stale failure")
        print("failure recorded")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    try:
        main()
    except Skip as skip:
        print("SKIP:", skip)
        sys.exit(SKIP)
    except Failure as failure:
        print("FAIL:", failure)
        sys.exit(1)
