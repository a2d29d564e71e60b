#!/usr/bin/python3
"""Programs nobody here wrote, opening scenes through the installed project.

Run by ctest, one host per test:
  desktop_hosts.py install | uninstall     fixture: the install prefix
  desktop_hosts.py pyqt 5|6 | gnome | tumbler | host-command-lines | cinnamon-sandbox | qimgv

The prefix holds this build and a build for the other Qt major version side
by side, so that both plug-ins are checked in the same place. It lies below
/usr/local where that is writable, because GNOME's sandbox shows a
thumbnailer nothing but /usr. Exit status 77 means skipped.
"""
import glob
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

SKIP = 77

# A red cube filling the middle of the frame: any red in a picture comes
# from the rendered scene.
SCENE = b"""//Maya ASCII 2020 scene
requires maya "2020";
createNode transform -n "pCube1";
createNode mesh -n "pCubeShape1" -p "pCube1";
createNode polyCube -n "polyCube1";
\tsetAttr ".w" 4;
\tsetAttr ".h" 4;
\tsetAttr ".d" 4;
createNode lambert -n "red";
\tsetAttr ".c" -type "float3" 1 0 0;
createNode shadingEngine -n "redSG";
connectAttr "polyCube1.out" "pCubeShape1.i";
connectAttr "red.oc" "redSG.ss";
connectAttr "pCubeShape1.iog" "redSG.dsm" -na;
"""
SCENE_NAME = "red cube.ma"
MIME_TYPES = ["application/x-maya-ascii", "application/x-maya-binary"]


class Skip(Exception):
    pass


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# --- where things are -------------------------------------------------------

def build_dir():
    return os.environ["QMAYA_BUILD_DIR"]


def this_qt():
    return int(os.environ["QMAYA_QT_MAJOR"])


def other_qt():
    return 11 - this_qt()


def build_of(qt):
    if qt == this_qt():
        return build_dir()
    return os.path.join(build_dir(), "desktop", "other-qt%d" % qt)


def prefix():
    if os.access("/usr/local", os.W_OK):
        digest = hashlib.sha1(build_dir().encode()).hexdigest()[:12]
        return "/usr/local/qmaya-desktop-test-" + digest
    return os.path.join(build_dir(), "desktop", "prefix")


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            if line.startswith(name + ":"):
                return line.rstrip("\n").split("=", 1)[1]
    raise Failure("%s not in %s/CMakeCache.txt" % (name, build))


def plugin_dir(qt):
    return os.path.join(prefix(), cache_value(build_of(qt), "QMAYA_QT_PLUGIN_INSTALL_DIR"))


def module_path(qt):
    return os.path.join(plugin_dir(qt), "imageformats", "libqmaya.so")


def converter():
    return os.path.join(prefix(), "bin", "scene2png")


def cmake():
    return os.environ.get("QMAYA_CMAKE", "cmake")


def require_prefix():
    for qt in (5, 6):
        if not os.path.exists(module_path(qt)):
            raise Failure("nothing installed at %s: run the desktop_install test first" % prefix())


def require_program(name, package):
    path = shutil.which(name)
    if not path:
        raise Skip("%s not found (Debian package %s)" % (name, package))
    return path


def require_sandbox():
    """bubblewrap, able to make the sandbox thumbnail hosts run thumbnailers
    in. A container or chroot that forbids unprivileged namespaces has bwrap
    but no sandbox ("bwrap: No permissions to create a new namespace"): what
    would fail there is the environment, not this project."""
    bwrap = require_program("bwrap", "bubblewrap")
    probe = subprocess.run([bwrap, "--ro-bind", "/", "/", "--unshare-all", "--die-with-parent", "true"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if probe.returncode != 0:
        reason = probe.stdout.decode(errors="replace").strip() or "exit status %d" % probe.returncode
        raise Skip("bubblewrap cannot make a sandbox here: %s" % reason)
    return bwrap


def run(args, **kwargs):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kwargs)
    output = result.stdout.decode(errors="replace")
    if result.returncode != 0:
        raise Failure("%s exited with %d:\n%s" % (" ".join(args), result.returncode, output))
    return output


# --- pictures -------------------------------------------------------------

def is_scene_red(r, g, b, a):
    return a >= 200 and r >= 100 and g <= 40 and b <= 40


def red_fraction(data, width, height, stride, channels, offsets):
    """offsets: positions of r, g, b, a in a pixel (a None: opaque)."""
    ro, go, bo, ao = offsets
    red = 0
    for y in range(height):
        row = data[y * stride:y * stride + width * channels]
        rs, gs, bs = row[ro::channels], row[go::channels], row[bo::channels]
        alphas = row[ao::channels] if ao is not None else bytes([255]) * width
        red += sum(1 for p in zip(rs, gs, bs, alphas) if is_scene_red(*p))
    return red / float(width * height)


def load_pixbuf(path):
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    return GdkPixbuf.Pixbuf.new_from_file(path)


def pixbuf_red_fraction(pixbuf):
    channels = pixbuf.get_n_channels()
    return red_fraction(pixbuf.get_pixels(), pixbuf.get_width(), pixbuf.get_height(),
                        pixbuf.get_rowstride(), channels,
                        (0, 1, 2, 3 if pixbuf.get_has_alpha() else None))


def check_thumbnail(path, size, uri=None, mtime=None):
    """A thumbnail as a host stores or reads it: PNG, longest edge `size`, the
    rendered scene in it, and the source recorded where the host records it."""
    check(os.path.isfile(path) and os.path.getsize(path) > 0, "no thumbnail at %s" % path)
    with open(path, "rb") as png:
        check(png.read(8) == b"\x89PNG\r\n\x1a\n", "%s is not a PNG" % path)
    pixbuf = load_pixbuf(path)
    check(max(pixbuf.get_width(), pixbuf.get_height()) == size,
          "%s is %dx%d, not %d on its longest edge" % (path, pixbuf.get_width(), pixbuf.get_height(), size))
    fraction = pixbuf_red_fraction(pixbuf)
    check(fraction >= 0.1, "%s shows no rendered scene (%.3f of it scene red)" % (path, fraction))
    if uri is not None:
        check(pixbuf.get_option("tEXt::Thumb::URI") == uri, "Thumb::URI is %r" % pixbuf.get_option("tEXt::Thumb::URI"))
        # Tumbler writes the modification time with its fraction of a second.
        stored_mtime = pixbuf.get_option("tEXt::Thumb::MTime") or ""
        check(stored_mtime.split(".")[0] == str(mtime), "Thumb::MTime is %r, not %d" % (stored_mtime, mtime))


def stored_thumbnail(cache_home, flavour, uri):
    name = hashlib.md5(uri.encode()).hexdigest() + ".png"
    return os.path.join(cache_home, "thumbnails", flavour, name)


# --- a private session ----------------------------------------------------

class Session:
    """Home, cache, runtime and temporary directories of one check, and the
    environment a desktop session would give its programs. Sandboxed hosts
    get no TMPDIR: their thumbnailers see only /tmp, so a session TMPDIR
    elsewhere would be missing there."""

    def __init__(self, private_tmp=True):
        self.root = tempfile.mkdtemp(prefix="qmaya-desktop-")
        for name in ("home", "cache", "runtime", "tmp", "work", "data"):
            os.makedirs(os.path.join(self.root, name), mode=0o700)
        self.scene = self.path("work", SCENE_NAME)
        with open(self.scene, "wb") as scene:
            scene.write(SCENE)
        self.env = dict(os.environ)
        for name in ("QT_PLUGIN_PATH", "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY",
                     "DBUS_SESSION_BUS_ADDRESS", "QMAYA_PLUGIN_MODULE"):
            self.env.pop(name, None)
        self.env.update({
            "HOME": self.path("home"),
            "XDG_CACHE_HOME": self.path("cache"),
            "XDG_CONFIG_HOME": self.path("home", ".config"),
            "XDG_DATA_HOME": self.path("data"),
            "XDG_RUNTIME_DIR": self.path("runtime"),
            "XDG_DATA_DIRS": os.path.join(prefix(), "share") + ":/usr/local/share:/usr/share",
            "QMAYA_DESKTOP_SESSION": self.root,
        })
        if private_tmp:
            self.env["TMPDIR"] = self.path("tmp")
        else:
            self.env.pop("TMPDIR", None)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def processes(self):
        """Processes still running in this session's environment."""
        marker = ("QMAYA_DESKTOP_SESSION=" + self.root).encode() + b"\0"
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/environ" % pid, "rb") as environ:
                    if marker in environ.read() + b"\0" and int(pid) != os.getpid():
                        found.append(int(pid))
            except OSError:
                pass
        return found

    def finish(self):
        """Everything the session started has ended and left nothing in its
        temporary directory; then the session goes."""
        try:
            deadline = time.monotonic() + 20
            while self.processes() and time.monotonic() < deadline:
                time.sleep(0.2)
            left = self.processes()
            for pid in left:
                os.kill(pid, 9)
            check(not left, "processes left running: %s" % left)
            leftovers = os.listdir(self.path("tmp"))
            check(not leftovers, "left in TMPDIR: %s" % leftovers)
        finally:
            shutil.rmtree(self.root, ignore_errors=True)


def file_facts(path):
    """URI, MIME type and mtime of a file as GIO, and so file managers, see them."""
    from gi.repository import Gio
    gfile = Gio.File.new_for_path(path)
    info = gfile.query_info("standard::content-type,time::modified", 0, None)
    return gfile.get_uri(), info.get_content_type(), info.get_attribute_uint64("time::modified")


def child(session, args, wrapper=()):
    """Runs this script again in the session's environment: libraries that
    read XDG variables read them once, at start."""
    output = run(list(wrapper) + [sys.executable, os.path.abspath(__file__)] + args, env=session.env, timeout=240)
    sys.stdout.write(output)
    lines = [line for line in output.splitlines() if line.startswith("{")]
    check(lines, "no answer from %s" % args[0])
    return json.loads(lines[-1])


# --- install and uninstall --------------------------------------------------

def manifest_copy(qt):
    return os.path.join(build_dir(), "desktop", "manifest-qt%d.txt" % qt)


def install_tree(build, qt):
    # A test install must not replace the manifest of the user's own install.
    manifest = os.path.join(build, "install_manifest.txt")
    saved = None
    if os.path.exists(manifest):
        with open(manifest, "rb") as f:
            saved = f.read()
    try:
        print(run([cmake(), "--install", build, "--prefix", prefix()]))
        shutil.copyfile(manifest, manifest_copy(qt))
    finally:
        if saved is None:
            os.remove(manifest)
        else:
            with open(manifest, "wb") as f:
                f.write(saved)


def install():
    os.makedirs(os.path.join(build_dir(), "desktop"), exist_ok=True)
    if os.path.exists(prefix()):
        shutil.rmtree(prefix())
    other = build_of(other_qt())
    jobs = str(os.cpu_count() or 2)
    run([cmake(), "-S", os.environ["QMAYA_SOURCE_DIR"], "-B", other, "-DQT_MAJOR_VERSION=%d" % other_qt(),
         "-DQMAYA_BUILD_TESTS=OFF", "-DCMAKE_BUILD_TYPE=" + cache_value(build_dir(), "CMAKE_BUILD_TYPE")])
    run([cmake(), "--build", other, "-j", jobs])
    # This build last, so that the programs in bin/ are the ones under test.
    install_tree(other, other_qt())
    install_tree(build_dir(), this_qt())

    share = os.path.join(prefix(), "share")
    entry = os.path.join(share, "thumbnailers", "qmaya-imageformat.thumbnailer")
    with open(entry, encoding="utf-8") as f:
        lines = f.read().splitlines()
    check("TryExec=" + converter() in lines and "Exec=%s -s %%s %%u %%o" % converter() in lines,
          "%s does not name %s:\n%s" % (entry, converter(), "\n".join(lines)))
    check(os.access(converter(), os.X_OK), "%s is not installed" % converter())
    check(os.path.isfile(os.path.join(share, "mime", "packages", "qmaya-imageformat.xml")), "no MIME package")
    renderer = os.path.join(prefix(), "bin", "mayapreview")
    check(os.access(renderer, os.X_OK), "%s is not installed" % renderer)
    for qt in (5, 6):
        config = os.path.join(plugin_dir(qt), "imageformats", "mayaconfig.ini")
        with open(config, encoding="utf-8") as f:
            check(renderer in f.read().splitlines(), "%s does not name %s" % (config, renderer))

    # Installing again keeps a configuration the user has edited.
    config = os.path.join(plugin_dir(this_qt()), "imageformats", "mayaconfig.ini")
    with open(config, "a", encoding="utf-8") as f:
        f.write("// edited\n")
    install_tree(build_dir(), this_qt())
    with open(config, encoding="utf-8") as f:
        check(f.read().endswith("// edited\n"), "installing again replaced %s" % config)

    env = dict(os.environ, XDG_DATA_DIRS=share + ":/usr/share")
    run(["update-mime-database", os.path.join(share, "mime")], env=env)
    print("installed Qt 5 and Qt 6 builds side by side in", prefix())


def uninstall():
    """The README's uninstall line, then the prefix itself."""
    if not os.path.exists(prefix()):
        return
    try:
        for qt in (5, 6):
            if os.path.exists(manifest_copy(qt)):
                with open(manifest_copy(qt), encoding="utf-8") as f:
                    for path in f.read().split("\n"):
                        if path and os.path.lexists(path):
                            os.remove(path)
                os.remove(manifest_copy(qt))
        # Kept on purpose: configurations; generated: the MIME cache.
        mime = os.path.join(prefix(), "share", "mime") + os.sep
        left = [os.path.join(d, f) for d, _, files in os.walk(prefix()) for f in files]
        left = [p for p in left if os.path.basename(p) != "mayaconfig.ini" and not p.startswith(mime)]
        check(not left, "the manifests left files behind: %s" % left)
    finally:
        shutil.rmtree(prefix(), ignore_errors=True)
    check(not os.path.exists(prefix()), "%s is still there" % prefix())


# --- PyQt ---------------------------------------------------------------------

def pyqt(qt):
    require_prefix()
    module = "PyQt%d" % qt
    try:
        __import__(module + ".QtGui")
    except ImportError:
        raise Skip("%s is not installed for %s (Debian package python3-pyqt%d)" % (module, sys.executable, qt))
    session = Session()
    try:
        session.env["QT_PLUGIN_PATH"] = plugin_dir(qt)
        session.env["QT_QPA_PLATFORM"] = "offscreen"
        answer = child(session, ["pyqt-child", module, session.path("work"), module_path(qt)])
        check(answer.get("ok"), "PyQt check failed: %s" % answer)
    finally:
        session.finish()


def pyqt_child(module, work, expected_module):
    QtCore = __import__(module + ".QtCore", fromlist=["QtCore"])
    QtGui = __import__(module + ".QtGui", fromlist=["QtGui"])
    app = QtCore.QCoreApplication([])
    QImage, QImageReader = QtGui.QImage, QtGui.QImageReader
    argb = QImage.Format.Format_ARGB32

    def pixels(image):
        image = image.convertToFormat(argb)
        bits = image.constBits()
        bits.setsize(image.sizeInBytes())
        return bytes(bits), image

    formats = [bytes(f).decode() for f in QImageReader.supportedImageFormats()]
    mimes = [bytes(m).decode() for m in QImageReader.supportedMimeTypes()]
    check("ma" in formats and "mb" in formats, "formats: %s" % formats)
    check(all(m in mimes for m in MIME_TYPES), "MIME types: %s" % mimes)

    # By name, and by content alone.
    scene = os.path.join(work, SCENE_NAME)
    bare = os.path.join(work, "scene-without-suffix")
    shutil.copyfile(scene, bare)
    for path in (scene, bare):
        reader = QImageReader(path)
        image = reader.read()
        check(not image.isNull(), "%s: %s" % (path, reader.errorString()))
        data, image = pixels(image)
        fraction = red_fraction(data, image.width(), image.height(), image.bytesPerLine(), 4, (2, 1, 0, 3))
        check(fraction >= 0.1, "%s: no rendered scene in the picture (%.3f scene red)" % (path, fraction))
        print("%s: %dx%d, %.2f scene red" % (os.path.basename(path), image.width(), image.height(), fraction))
    with open("/proc/self/maps", encoding="utf-8", errors="replace") as maps:
        check(expected_module in maps.read(), "%s was not the plug-in loaded" % expected_module)

    # Other pictures still load, misnamed ones included.
    green = QImage(16, 8, argb)
    green.fill(0xff00c000)
    check(green.save(os.path.join(work, "green.png"), "PNG") and green.save(os.path.join(work, "green.jpg"), "JPEG"),
          "cannot write the sample pictures")
    for source, name in (("green.png", "green.png"), ("green.png", "png-named.jpg"), ("green.jpg", "jpeg-named.png"),
                         ("green.png", "png-named.ma"), ("green.png", "png-named.mb"), ("green.png", "png-no-suffix")):
        if source != name:
            shutil.copyfile(os.path.join(work, source), os.path.join(work, name))
        reader = QImageReader(os.path.join(work, name))
        image = reader.read()
        check(not image.isNull() and image.width() == 16 and image.height() == 8,
              "%s: %s" % (name, reader.errorString()))
        rgb = image.pixel(8, 4)
        check((rgb >> 8) & 0xff > 150 and (rgb >> 16) & 0xff < 60, "%s: pixel %08x is not green" % (name, rgb))
        print("%s: loads" % name)
    del app
    print(json.dumps({"ok": True}))


# --- thumbnail hosts --------------------------------------------------------

def require_gi(namespace, version, package):
    try:
        import gi
        gi.require_version(namespace, version)
        __import__("gi.repository." + namespace)
    except (ImportError, ValueError):
        raise Skip("%s %s introspection not available (Debian package %s)" % (namespace, version, package))


def gnome():
    require_prefix()
    require_gi("GnomeDesktop", "3.0", "gir1.2-gnomedesktop-3.0")
    if not prefix().startswith("/usr/"):
        raise Skip("GNOME's sandbox shows thumbnailers only /usr; installing below /usr/local needs root")
    require_sandbox()
    session = Session(private_tmp=False)
    host_dirs = set(glob.glob("/tmp/gnome-desktop-thumbnailer-*"))
    try:
        answer = child(session, ["gnome-child", session.scene])
        left = set(glob.glob("/tmp/gnome-desktop-thumbnailer-*")) - host_dirs
        check(not left, "left in /tmp: %s" % sorted(left))
        check(answer["mime"] == MIME_TYPES[0], "GIO types the scene %s" % answer["mime"])
        check(answer["can"], "the factory has no thumbnailer for %s" % answer["mime"])
        check(answer["stored"] == stored_thumbnail(session.path("cache"), "normal", answer["uri"]),
              "the factory stored %s" % answer["stored"])
        check_thumbnail(answer["stored"], 128, answer["uri"], answer["mtime"])
        print("GNOME stored", answer["stored"])
    finally:
        session.finish()


def gnome_child(scene):
    import gi
    gi.require_version("GnomeDesktop", "3.0")
    from gi.repository import GnomeDesktop
    uri, mime, mtime = file_facts(scene)
    factory = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.NORMAL)
    can = factory.can_thumbnail(uri, mime, mtime)
    stored = None
    if can:
        pixbuf = factory.generate_thumbnail(uri, mime, None)
        factory.save_thumbnail(pixbuf, uri, mtime, None)
        stored = factory.lookup(uri, mtime)
    print(json.dumps({"uri": uri, "mime": mime, "mtime": mtime, "can": can, "stored": stored}))


def tumbler():
    require_prefix()
    require_gi("Gio", "2.0", "gir1.2-glib-2.0")
    dbus = require_program("dbus-run-session", "dbus-daemon")
    if not os.path.exists("/usr/share/dbus-1/services/org.xfce.Tumbler.Thumbnailer1.service"):
        raise Skip("tumbler is not installed (Debian package tumbler)")
    session = Session()
    try:
        answer = child(session, ["tumbler-child", session.scene], wrapper=[dbus, "--"])
        check(answer["mime"] == MIME_TYPES[0], "GIO types the scene %s" % answer["mime"])
        check(answer["ready"] == [answer["uri"]] and not answer["errors"], "tumbler answered %s" % answer)
        check_thumbnail(stored_thumbnail(session.path("cache"), "normal", answer["uri"]), 128,
                        answer["uri"], answer["mtime"])
        print("tumbler stored a thumbnail for", answer["uri"])
    finally:
        session.finish()


def tumbler_child(scene):
    from gi.repository import Gio, GLib
    uri, mime, mtime = file_facts(scene)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    loop = GLib.MainLoop()
    answer = {"uri": uri, "mime": mime, "mtime": mtime, "ready": [], "errors": [], "finished": False}
    path = "/org/freedesktop/thumbnails/Thumbnailer1"
    name = "org.freedesktop.thumbnails.Thumbnailer1"

    def on_signal(_conn, _sender, _path, _iface, signal, params, _data):
        values = params.unpack()
        if signal == "Ready":
            answer["ready"] += values[1]
        elif signal == "Error":
            answer["errors"].append(values[1:])
        elif signal == "Finished":
            answer["finished"] = True
            loop.quit()

    bus.signal_subscribe(name, name, None, path, None, Gio.DBusSignalFlags.NONE, on_signal, None)
    bus.call_sync(name, path, name, "Queue", GLib.Variant("(asasssu)", ([uri], [mime], "normal", "foreground", 0)),
                  GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 60000, None)
    # A guard against a host that never answers, not a measurement.
    GLib.timeout_add_seconds(180, loop.quit)
    loop.run()
    print(json.dumps(answer))


def sandbox_command(name, scene, size, inner):
    """bubblewrap as GNOME and Cinnamon run thumbnailers, with their names."""
    return ["bwrap", "--ro-bind", "/usr", "/usr", "--ro-bind-try", "/etc/ld.so.cache", "/etc/ld.so.cache",
            "--symlink", "/usr/bin", "/bin", "--symlink", "/usr/lib64", "/lib64", "--symlink", "/usr/lib", "/lib",
            "--symlink", "/usr/sbin", "/sbin", "--ro-bind-try", "/etc/alternatives", "/etc/alternatives",
            "--proc", "/proc", "--dev", "/dev", "--chdir", "/", "--setenv", "GIO_USE_VFS", "local",
            "--unshare-all", "--die-with-parent", "--bind", inner, "/tmp",
            "--ro-bind", scene, "/tmp/%s-desktop-file-to-thumbnail.ma" % name,
            converter(), "-s", str(size), "file:///tmp/%s-desktop-file-to-thumbnail.ma" % name,
            "/tmp/%s-desktop-thumbnailer.png" % name]


def host_command_lines():
    """Hosts that cannot run here, by the command lines they run: MATE's
    factory (Caja) and Cinnamon's (Nemo) without its sandbox."""
    require_prefix()
    require_gi("GdkPixbuf", "2.0", "gir1.2-gdkpixbuf-2.0")
    session = Session()
    try:
        uri = "file://" + urllib.parse.quote(session.scene)
        rows = [("Caja, normal", ".mate_desktop_thumbnail.", 128), ("Caja, large", ".mate_desktop_thumbnail.", 256),
                ("Nemo without bubblewrap", ".cinnamon_desktop_thumbnail.", 128)]
        for row, stem, size in rows:
            # The host makes an empty file, runs the converter, reads the file by name.
            fd, out = tempfile.mkstemp(prefix=stem, dir=session.path("tmp"))
            os.close(fd)
            try:
                run([converter(), "-s", str(size), uri, out], env=session.env, cwd="/")
                check_thumbnail(out, size)
            finally:
                os.remove(out)
            print(row, "ok")

        # A file that is no scene: the host sees the failure and an empty file.
        broken = session.path("work", "not a scene.ma")
        with open(broken, "w") as f:
            f.write("just words\n")
        fd, out = tempfile.mkstemp(prefix=".mate_desktop_thumbnail.", dir=session.path("tmp"))
        os.close(fd)
        try:
            status = subprocess.run([converter(), "-s", "128", "file://" + urllib.parse.quote(broken), out],
                                    env=session.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
            check(status == 1, "a file that is no scene: exit status %d" % status)
            check(os.path.getsize(out) == 0, "a failed conversion wrote into the host's file")
        finally:
            os.remove(out)
        print("failure reported ok")
    finally:
        session.finish()


def cinnamon_sandbox():
    """Cinnamon's factory (Nemo) by the command line it runs in bubblewrap."""
    require_prefix()
    require_gi("GdkPixbuf", "2.0", "gir1.2-gdkpixbuf-2.0")
    if not prefix().startswith("/usr/"):
        raise Skip("Cinnamon's sandbox shows thumbnailers only /usr; installing below /usr/local needs root")
    require_sandbox()
    session = Session()
    try:
        inner = tempfile.mkdtemp(prefix="cinnamon-desktop-thumbnailer-", dir=session.path("tmp"))
        try:
            sandbox_env = dict(session.env)
            del sandbox_env["TMPDIR"]
            run(sandbox_command("cinnamon", session.scene, 128, inner), env=sandbox_env)
            check_thumbnail(os.path.join(inner, "cinnamon-desktop-thumbnailer.png"), 128)
            # bwrap leaves an empty stub where it bound the scene.
            expected = ["cinnamon-desktop-file-to-thumbnail.ma", "cinnamon-desktop-thumbnailer.png"]
            check(sorted(os.listdir(inner)) == expected, "left in the sandbox's /tmp: %s" % os.listdir(inner))
        finally:
            shutil.rmtree(inner)
        print("Nemo in bubblewrap ok")
    finally:
        session.finish()


# --- a Qt image viewer --------------------------------------------------------

def qimgv():
    require_prefix()
    viewer = require_program("qimgv", "qimgv")
    xvfb = require_program("Xvfb", "xvfb")
    grab = require_program("import", "imagemagick")
    require_gi("GdkPixbuf", "2.0", "gir1.2-gdkpixbuf-2.0")
    session = Session()
    server = app = None
    shot = session.path("work", "screen.png")
    kept = os.path.join(build_dir(), "desktop", "qimgv-screen.png")
    try:
        read_end, write_end = os.pipe()
        server = subprocess.Popen([xvfb, "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                  pass_fds=[write_end], env=session.env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as display:
            number = display.readline().strip()
        check(number.isdigit(), "Xvfb did not start")
        session.env["DISPLAY"] = ":" + number
        session.env["QT_PLUGIN_PATH"] = plugin_dir(5)
        app = subprocess.Popen([viewer, session.scene], env=session.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        # The viewer needs a moment to map its window and render the scene;
        # the deadline guards against it never showing.
        fraction, deadline = 0.0, time.monotonic() + 90
        while fraction < 0.05 and time.monotonic() < deadline and app.poll() is None:
            time.sleep(0.5)
            if subprocess.run([grab, "-window", "root", shot], env=session.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
                fraction = pixbuf_red_fraction(load_pixbuf(shot))
        check(app.poll() is None, "qimgv ended with status %s" % app.returncode)
        if os.path.exists(shot):
            shutil.copyfile(shot, kept)
        check(fraction >= 0.05, "the screen shows no rendered scene (%.3f scene red; see %s)" % (fraction, kept))
        with open("/proc/%d/maps" % app.pid, encoding="utf-8", errors="replace") as maps:
            check(module_path(5) in maps.read(), "qimgv did not load %s" % module_path(5))
        print("qimgv shows the scene: %.2f of the screen scene red; screenshot %s" % (fraction, kept))
    finally:
        for process in (app, server):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(20)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        session.finish()
        if server and "DISPLAY" in session.env:
            lock = "/tmp/.X%s-lock" % session.env["DISPLAY"][1:]
            check(not os.path.exists(lock), "Xvfb left %s" % lock)


def main(argv):
    commands = {
        "install": install, "uninstall": uninstall, "gnome": gnome, "tumbler": tumbler,
        "host-command-lines": host_command_lines, "cinnamon-sandbox": cinnamon_sandbox, "qimgv": qimgv,
        "pyqt": lambda qt: pyqt(int(qt)), "pyqt-child": pyqt_child,
        "gnome-child": gnome_child, "tumbler-child": tumbler_child,
    }
    if len(argv) < 2 or argv[1] not in commands:
        print(__doc__)
        return 2
    try:
        commands[argv[1]](*argv[2:])
    except Skip as skip:
        print("SKIP:", skip)
        return SKIP
    except Failure as failure:
        print("FAIL:", failure)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
