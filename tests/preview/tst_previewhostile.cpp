// The built mayapreview program on hostile scenes the test makes itself:
// each run ends within 10 s under a 1 GiB address-space limit, with a
// picture or with exit status 1 and a one-line reason, never by a signal.

#include "preview/mbwriter.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro of its own, clang through __has_feature. That second
// question sits in a nested #if, because a preprocessor without __has_feature could not parse it
// within the same condition.
#define HOSTILE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOSTILE_UNDER_ASAN 1
#endif
#endif

namespace
{

#ifdef HOSTILE_UNDER_ASAN
// The sanitizer run builds without optimisation and checks every access,
// which costs the renderer about ten times its speed.
const int TimeLimitMs = 80000;
#else
const int TimeLimitMs = 10000;
#endif
// 1073741824 bytes. The limit is on address space, not on memory touched, so a huge allocation
// counts in full even if it is never written to.
const qint64 AddressSpaceLimit = qint64(1) << 30;

// How the scene reaches the program.
enum class Setup { File, SparseFile, Fifo, Directory };

// Runs in the child process between fork and exec: the test program itself stays unlimited, while
// mayapreview inherits the limit across exec. Nothing here may allocate or take a lock, since
// another thread of the parent could have held that lock at the fork.
void limitAddressSpace()
{
#if defined(Q_OS_UNIX) && !defined(HOSTILE_UNDER_ASAN)
    // AddressSanitizer reserves terabytes of shadow memory up front and
    // cannot start under such a limit; there it catches memory faults itself.
    const rlimit limit{rlim_t(AddressSpaceLimit), rlim_t(AddressSpaceLimit)};
    // Soft and hard limit are the same number, so an unprivileged child cannot raise its limit
    // again.
    setrlimit(RLIMIT_AS, &limit);
#endif
}

// Puts the limit on the child through the hook that Qt offers: Qt 5 calls the virtual
// setupChildProcess(), which Qt 6 no longer lets a subclass override, so there a modifier function
// is registered instead.
class LimitedProcess : public QProcess
{
public:
    LimitedProcess()
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        setChildProcessModifier(limitAddressSpace);
#endif
    }

protected:
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    void setupChildProcess() override { limitAddressSpace(); }
#endif
};

const QByteArray Header = "//Maya ASCII 2020 scene\nrequires maya \"2020\";\ncurrentUnit -l centimeter -a degree;\n";

QByteArray number(qint64 n)
{
    return QByteArray::number(n);
}

// Writes the three nodes of one cube: for "r" they are r, rShape and rCube. The extra text comes
// right after the polyCube is created, so a setAttr in it that names no node applies to that
// polyCube, or to a node the extra text creates first.
QByteArray cube(const QByteArray &transform, const QByteArray &extra = QByteArray())
{
    return "createNode transform -n \"" + transform + "\";\ncreateNode mesh -n \"" + transform + "Shape\" -p \""
        + transform + "\";\ncreateNode polyCube -n \"" + transform + "Cube\";\n" + extra + "connectAttr \""
        + transform + "Cube.out\" \"" + transform + "Shape.i\";\n";
}

// r -> a -> b -> a: the cycle is reached from a root.
QByteArray cycleScene()
{
    // The transforms start as the chain r, a, b. In parent the last name is the new parent, so the
    // first statement repeats the link from a to b, and the second gives a the parent b besides r.
    // A walk down from r then meets a again below b.
    return Header + cube("r") + "createNode transform -n \"a\" -p \"r\";\ncreateNode transform -n \"b\" -p \"a\";\n"
        + "parent -add \"b\" \"a\";\nparent -add \"a\" \"b\";\n";
}

// A shape drawn under two parents whose history is itself: nothing to draw,
// asked for twice.
QByteArray selfFedInstanceScene()
{
    // With -s -add the shape m is instanced under b and stays under a. Its output feeds its own
    // input, so following the history leads back to m without meeting a node that makes geometry.
    return Header + "createNode transform -n \"a\";\ncreateNode transform -n \"b\";\n"
        + "createNode mesh -n \"m\" -p \"a\";\nparent -s -add \"m\" \"b\";\nconnectAttr \"m.o\" \"m.i\";\n";
}

// Many cubes, each smoothed ten levels, showing its smooth mesh preview at
// a huge level, with creases on every edge: the geometry budget stops it.
QByteArray smoothedCubesScene(int cubes)
{
    // A level of smoothing splits each quad into four, so one cube grows from 6 faces to 6 * 4^10
    // = 6291456. The row with 50 cubes asks for 314572800 faces.
    QByteArray s = Header;
    for (int i = 0; i < cubes; ++i) {
        const QByteArray name = "c" + number(i);
        s += cube(name, "createNode polySmoothFace -n \"" + name + "Smooth\";\n\tsetAttr \".dv\" 10;\n\tsetAttr \".sdt\" 2;\n"
                            + "connectAttr \"" + name + "Cube.out\" \"" + name + "Smooth.ip\";\n");
        // cube() has already connected the cube straight to the shape. This redirects that
        // connection, so that the history runs Cube, Smooth, Shape. The names are matched with
        // their quotes, so the replacement for c1 leaves c11 alone.
        s.replace("connectAttr \"" + name + "Cube.out\" \"" + name + "Shape.i\"",
                  "connectAttr \"" + name + "Smooth.out\" \"" + name + "Shape.i\"");
        // The node created last is the Smooth node, so the shape must be selected before
        // attributes are set without a node name.
        s += "select -ne " + name + "Shape;\n\tsetAttr \".dsm\" 2;\n\tsetAttr \".lev\" 1000000;\n";
    }
    return s;
}

QByteArray rootlessCycleScene()
{
    // Without -add, parent moves a: it leaves the top level and hangs under b, its own child.
    // Neither has a root above it, so a walk from the roots finds just the cube c. That is why
    // this row expects exit status 0 where cycleScene() expects 1.
    return Header + cube("c") + "createNode transform -n \"a\";\ncreateNode transform -n \"b\" -p \"a\";\n"
        + "parent \"a\" \"b\";\n";
}

// Layers of two transforms, each under both of the layer above: paths
// double with every layer; the last layer holds one mesh when asked.
QByteArray latticeScene(int layers, bool withMesh = true)
{
    // Both nodes of layer 0 are roots with one path each. A later node has two parents, so a node
    // of layer i is reached by 2^i paths: 1, 2, 4 for layers 0 to 2. The number of layers must be
    // at least 1.
    QByteArray s = Header + "createNode transform -n \"l0a\";\ncreateNode transform -n \"l0b\";\n";
    for (int i = 1; i < layers; ++i) {
        const QByteArray up = "l" + number(i - 1), here = "l" + number(i);
        s += "createNode transform -n \"" + here + "a\" -p \"" + up + "a\";\n";
        s += "createNode transform -n \"" + here + "b\" -p \"" + up + "b\";\n";
        // So far each node hangs under the one of the same letter; these statements add the
        // crossed parents.
        s += "parent -add \"" + here + "a\" \"" + up + "b\";\nparent -add \"" + here + "b\" \"" + up + "a\";\n";
    }
    if (!withMesh)
        return s;
    // The mesh hangs under both nodes of the last layer, which makes 2^layers instances: 4096 for
    // 12 layers, 1073741824 for 30.
    const QByteArray last = "l" + number(layers - 1);
    s += "createNode mesh -n \"m\" -p \"" + last + "a\";\nparent -s -add \"m\" \"" + last + "b\";\n";
    // Two rows in hostileScene_data() replace this exact createNode text by a dense polySphere, so
    // a change of its wording has to be made there too.
    s += "createNode polyCube -n \"pc\";\nconnectAttr \"pc.out\" \"m.i\";\n";
    return s;
}

// The attributes follow the createNode of the maker, so their setAttr lines need no node name and
// apply to it. Each primitive stands 3 units further along x than the one before.
QByteArray primitivesScene(const QByteArray &type, const QByteArray &attributes, int count)
{
    QByteArray s = Header;
    for (int i = 0; i < count; ++i) {
        const QByteArray t = "p" + number(i);
        s += "createNode transform -n \"" + t + "\";\n\tsetAttr \".t\" -type \"double3\" " + number(i * 3)
            + " 0 0 ;\ncreateNode mesh -n \"" + t + "Shape\" -p \"" + t + "\";\ncreateNode " + type + " -n \"" + t
            + "Maker\";\n" + attributes + "connectAttr \"" + t + "Maker.out\" \"" + t + "Shape.i\";\n";
    }
    return s;
}

// Many meshes, each asking for a vertex and an edge, or a face corner's
// normal, far beyond its data.
QByteArray sparseIndicesScene(int meshes, qint64 index, bool normals = false)
{
    // A dense array would need 40001 entries to hold index 40000, and 2000 such meshes 80002000
    // entries. With normals set, the meshes get neither vertices nor edges.
    QByteArray s = Header;
    for (int i = 0; i < meshes; ++i) {
        const QByteArray t = "m" + number(i);
        s += "createNode transform -n \"" + t + "\";\ncreateNode mesh -n \"" + t + "Shape\" -p \"" + t + "\";\n";
        if (normals)
            s += "\tsetAttr \".n[" + number(index) + "]\" -type \"float3\" 0 0 1;\n";
        else
            s += "\tsetAttr \".vt[" + number(index) + "]\" 1 2 3;\n\tsetAttr \".ed[" + number(index) + "]\" 0 1 0;\n";
    }
    return s;
}

// Meshes whose statements announce far more elements (index ranges, -ch)
// than they hold, ahead of a long tail of other bytes.
QByteArray announcedCountsScene(int meshes, qint64 count, int tailBytes)
{
    QByteArray s = Header;
    // For a count of 1000000000 the range reads [0:999999999], while the data holds three
    // vertices, three edges and one triangle.
    const QByteArray range = "[0:" + number(count - 1) + "]";
    for (int i = 0; i < meshes; ++i) {
        const QByteArray t = "m" + number(i);
        s += "createNode transform -n \"" + t + "\";\ncreateNode mesh -n \"" + t + "Shape\" -p \"" + t + "\";\n"
            + "\tsetAttr -s " + number(count) + " \".vt" + range + "\" 0 0 0 1 0 0 0 1 0;\n"
            + "\tsetAttr -s " + number(count) + " \".ed" + range + "\" 0 1 0 1 2 0 2 0 0;\n"
            + "\tsetAttr -s " + number(count) + " -ch " + number(count) + " \".fc" + range
            + "\" -type \"polyFaces\" f 3 0 1 2;\n";
    }
    // The tail is one comment line, which adds bytes but no statement. A reader that bounds
    // announced counts by the size of the file gets a loose bound from it: 20 << 20 is 20971520
    // bytes.
    return s + "// " + QByteArray(tailBytes, 'x') + "\n";
}

// One face of many corners whose fan triangles each cover most of the
// picture: corner 0 below, the others alternating between two far points.
// One face of about the given number of corners going back and forth
// over the same large triangle: 0 1 2 1 2 ... 1 2 0.
QByteArray overdrawScene(int corners)
{
    // Edge 0 runs from vertex 0 to 1, edge 1 from 1 to 2, edge 2 back from 2 to 1, and edge 3 from
    // 2 to 0. With an edge of its own for the way back, the face needs none of Maya's negative
    // indices for reversed edges.
    QByteArray s = Header + "createNode transform -n \"cam\";\n\tsetAttr \".t\" -type \"double3\" 0 0 10 ;\n"
        + "createNode camera -n \"camShape\" -p \"cam\";\ncreateNode transform -n \"f\";\n"
        + "createNode mesh -n \"fShape\" -p \"f\";\n"
        + "\tsetAttr -s 3 \".vt[0:2]\" 0 -100 0 -100 100 0 100 100 0;\n"
        + "\tsetAttr -s 4 \".ed[0:3]\" 0 1 0 1 2 0 2 1 0 2 0 0;\n";
    // The face gets 3 + 2 * pairs corners: 50000 gives 24998 pairs and 49999 corners. Fewer than
    // five corners leave a plain triangle.
    const int pairs = std::max(0, (corners - 3) / 2);
    s += "\tsetAttr -s 1 \".fc[0]\" -type \"polyFaces\" f " + number(3 + 2 * pairs) + " 0";
    for (int i = 0; i < pairs; ++i)
        s += " 1 2";
    return s + " 1 3;\n";
}

// Groups |g0|x, |g1|x, ... all addressed by path.
QByteArray sameNamesScene(int count)
{
    // The cube gives the scene something to draw. Each group has a child called x, so a lookup by
    // the last name alone meets as many candidates as there are groups; doing that for 100000
    // paths would take 10^10 steps.
    QByteArray s = Header + cube("c");
    for (int i = 0; i < count; ++i) {
        const QByteArray g = "g" + number(i);
        s += "createNode transform -n \"" + g + "\";\ncreateNode transform -n \"x\" -p \"" + g + "\";\n"
            + "setAttr \"|" + g + "|x.tx\" 1;\n";
    }
    return s;
}

// Namesakes at every level but the top (|gN|x|xShape) and one root of the
// same names, drawn and named by path by every statement that takes one:
// each path has thousands of nodes sharing its last name, and just as many
// sharing its first.
QByteArray namesakesScene(int count)
{
    QByteArray s = Header;
    for (int i = 0; i < count; ++i) {
        const QByteArray g = "g" + number(i);
        s += "createNode transform -n \"" + g + "\";\ncreateNode transform -n \"x\" -p \"" + g + "\";\n"
            + "createNode mesh -n \"xShape\" -p \"|" + g + "|x\";\n";
    }
    // The one mesh here with an input, and so with geometry. It is created behind all its
    // namesakes.
    s += "createNode transform -n \"x\";\ncreateNode mesh -n \"xShape\" -p \"|x\";\n"
         "createNode polyCube -n \"pc\";\nconnectAttr \"pc.out\" \"|x|xShape.i\";\n";
    // This second pass starts when every namesake exists, so each path is resolved among all of
    // them. The parent statement puts x under the group it is already in, so the paths stay as
    // they are.
    for (int i = 0; i < count; ++i) {
        const QByteArray g = "|g" + number(i);
        s += "connectAttr \"|x.tx\" \"" + g + "|x.ty\";\nselect -ne \"|x|xShape\";\n\tsetAttr \".v\" yes;\n"
            + "setAttr \"|x|xShape.v\" yes;\nparent -r \"" + g + "|x\" \"" + g + "\";\n";
    }
    return s;
}

// The same in a Maya binary file, whose nodes name their parents by path.
QByteArray binaryNamesakesScene(int count)
{
    const MbWriter w(false);
    QList<QByteArray> nodes;
    for (int i = 0; i < count; ++i) {
        const QByteArray g = "g" + number(i);
        nodes << w.node("XFRM", g) << w.node("XFRM", "x", g) << w.node("DMSH", "xShape", "|" + g + "|x");
    }
    nodes << w.node("XFRM", "x") << w.node("DMSH", "xShape", "|x") << w.node("PCUB", "pc");
    QList<QPair<QByteArray, QByteArray>> plugs{{"pc.out", "|x|xShape.i"}};
    for (int i = 0; i < count; ++i) {
        const QByteArray g = "|g" + number(i);
        // g starts with a bar here, so mid(1) + "b" gives a plain name such as g7b, while the
        // parent is given as the path |x.
        nodes << w.node("XFRM", g.mid(1) + "b", "|x") << w.select("|x|xShape", {});
        plugs << qMakePair(QByteArray("|x.tx"), g + "|x.ty") << qMakePair(QByteArray("|x|xShape.v"), g + "|x.v");
    }
    nodes << w.connections(plugs);
    return w.scene(nodes);
}

// Many binary meshes, each with one tweak as far beyond its data as the
// whole file, padded to the given size, could fill.
QByteArray binarySparseTweaksScene(int meshes, int fileBytes)
{
    const MbWriter w(false);
    // Builds the scene for a given tweak index. It runs twice: with index 0 to learn the size of
    // the file, then with the index that size allows.
    const auto scene = [&](qint64 index) {
        QList<QByteArray> nodes;
        for (int i = 0; i < meshes; ++i) {
            const QByteArray t = "m" + number(i);
            nodes << w.node("XFRM", t)
                  << w.node("DMSH", t + "Shape", t, {w.floats("FLT3", "pt[" + number(index) + "]", {1, 2, 3})});
        }
        // A longer index takes more bytes, but the padding shrinks by as much, so both builds come
        // out at about the same size. Eight bytes are kept back for the header of the padding
        // chunk. Meshes that already fill the file get no padding.
        const int filled = w.scene(nodes).size() + 8;
        if (filled < fileBytes)
            nodes << w.leaf("FILL", QByteArray(fileBytes - filled, '\0'));
        return w.scene(nodes);
    };
    // An index is plausible up to one vertex per 12 bytes of the file.
    const QByteArray small = scene(0);
    // Twelve bytes are the three floats of one vertex. A file of 1 << 20 bytes gives 1048576 / 12
    // = 87381 as the index on each mesh.
    return scene(qint64(small.size()) / 12);
}

// Every mesh a member of the one default shading group, which has no
// shader connection of its own in the file.
QByteArray oneShadingGroupScene(int meshes)
{
    // One polyCube feeds all the meshes. Since -na appends each shape at the next free index of
    // .dsm, the group ends up with as many members as there are meshes, and a search through them
    // for each mesh would take quadratic time.
    QByteArray s = Header + "createNode polyCube -n \"pc\";\n";
    for (int i = 0; i < meshes; ++i) {
        const QByteArray t = "t" + number(i), m = "m" + number(i);
        s += "createNode transform -n \"" + t + "\";\ncreateNode mesh -n \"" + m + "\" -p \"" + t + "\";\n"
            + "connectAttr \"pc.out\" \"" + m + ".i\";\nconnectAttr \"" + m + ".iog\" \":initialShadingGroup.dsm\" -na;\n";
    }
    return s;
}

QByteArray deepScene(int depth)
{
    // Each node is the only child of the one before, with the mesh at the far end. Code that
    // recursed once per level would need 20000 nested calls for the row using this. The depth must
    // be at least 1.
    QByteArray s = Header + "createNode transform -n \"d0\";\n";
    for (int i = 1; i < depth; ++i)
        s += "createNode transform -n \"d" + number(i) + "\" -p \"d" + number(i - 1) + "\";\n";
    return s + "createNode mesh -n \"m\" -p \"d" + number(depth - 1) + "\";\ncreateNode polyCube -n \"pc\";\n"
        + "connectAttr \"pc.out\" \"m.i\";\n";
}

QByteArray extremeValuesScene()
{
    // 1e300 fits in a double but not in a float, which ends at about 3.4e38. 1e308 is close to the
    // double limit of about 1.8e308, so twice that value is already infinite. Both are text, so
    // that a minus sign can be put in front.
    const QByteArray big = "1e300", huge = "1e308";
    QByteArray s = Header + "createNode transform -n \"cam\";\n\tsetAttr \".t\" -type \"double3\" 0 0 " + big
        + " ;\n\tsetAttr \".ro\" " + big + ";\n\tsetAttr \".r\" -type \"double3\" " + huge + " -" + huge
        + " inf ;\ncreateNode camera -n \"camShape\" -p \"cam\";\n\tsetAttr \".ff\" " + big + ";\n"
        + "\tsetAttr \".fl\" 1e-300;\n\tsetAttr \".cap\" -type \"double2\" " + big + " -" + big + " ;\n"
        + "\tsetAttr \".ncp\" -" + big + ";\n\tsetAttr \".fcp\" nan;\n\tsetAttr \".o\" " + big + ";\n"
        + "\tsetAttr \".ow\" " + huge + ";\n";
    s += cube("c", "\tsetAttr \".sw\" " + big + ";\n\tsetAttr \".sh\" -" + big + ";\n\tsetAttr \".w\" " + huge
                 + ";\n");
    s += "\tsetAttr \".ro\" -" + big + ";\n";
    s += "createNode transform -n \"s\";\n\tsetAttr \".s\" -type \"double3\" " + huge + " " + huge + " -" + huge
        + " ;\n\tsetAttr \".sh\" -type \"double3\" " + huge + " 0 0 ;\ncreateNode mesh -n \"sShape\" -p \"s\";\n"
        + "createNode polySphere -n \"ps\";\n\tsetAttr \".sa\" " + big + ";\n\tsetAttr \".r\" " + huge + ";\n"
        + "\tsetAttr \".ax\" -type \"double3\" " + huge + " " + huge + " 0 ;\nconnectAttr \"ps.out\" \"sShape.i\";\n";
    s += "createNode lambert -n \"hot\";\n\tsetAttr \".c\" -type \"float3\" " + big + " -" + big + " " + huge
        + " ;\ncreateNode shadingEngine -n \"hotSG\";\nconnectAttr \"hot.oc\" \"hotSG.ss\";\n"
        + "connectAttr \"cShape.iog\" \"hotSG.dsm\" -na;\n";
    // Matters when the command line gives no size, so the scene has two rows, one with -x and -y
    // and one without.
    s += "select -ne :defaultResolution;\n\tsetAttr \".w\" " + big + ";\n\tsetAttr \".h\" -" + big + ";\n";
    return s;
}

// Node names holding line breaks end up quoted in warnings.
QByteArray lineBreakNamesScene()
{
    // The doubled backslash puts a backslash and an n into the file, which MEL reads as a line
    // break inside the name. The row looks for the same two characters in the output: a warning
    // has to show the break escaped.
    return Header + cube("c") + "createNode transform -n \"a\\nb\" -p \"no\\nsuch\\r\\nparent\";\n"
        + "createNode mesh -n \"empty\\n\\nshape\";\n";
}

QByteArray manyWarningsScene(int count)
{
    // Each transform names a parent that does not exist. The row wants a note that further
    // warnings are not shown, so the program has to stop listing them at some point.
    QByteArray s = Header + cube("c");
    for (int i = 0; i < count; ++i)
        s += "createNode transform -n \"t" + number(i) + "\" -p \"missing" + number(i) + "\";\n";
    return s;
}

// Filled from top to bottom by runLimited(). When started or finished is false, the members after
// it keep their defaults.
struct Outcome {
    bool started = false;
    bool finished = false;
    bool crashed = false;
    int exitCode = -1;
    QStringList errorLines;
};

// Starts the program and blocks until it ends or its time is up. It judges nothing; hostileScene()
// does that from the Outcome.
Outcome runLimited(const QStringList &arguments)
{
    LimitedProcess process;
    process.start(qEnvironmentVariable("QMAYA_BIN_DIR") + QLatin1String("/mayapreview"), arguments);
    Outcome o;
    o.started = process.waitForStarted();
    if (!o.started)
        return o;
    o.finished = process.waitForFinished(TimeLimitMs);
    // After kill() the child still has to be waited for, so that it is gone before the QProcess is
    // destroyed. Its output is not collected.
    if (!o.finished) {
        process.kill();
        process.waitForFinished();
        return o;
    }
    // On Unix, QProcess reports a child ended by a signal as CrashExit; the exit code then has no
    // meaning.
    o.crashed = process.exitStatus() != QProcess::NormalExit;
    o.exitCode = process.exitCode();
    const QString text = QString::fromLocal8Bit(process.readAllStandardError());
    o.errorLines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return o;
}

// Width and height from a TGA header; 0 x 0 when the file is not one.
QSize tgaSize(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QSize();
    // A TGA header is 18 bytes long, and its third byte is the image type, 2 being uncompressed
    // true colour. Anything else gives QSize(), for which isEmpty() is true.
    const QByteArray h = file.read(18);
    if (h.size() < 18 || h[2] != 2)
        return QSize();
    // Low byte first. The uchar keeps bytes above 127 from turning negative: the width 160 is
    // stored as A0 00, and a signed char would read A0 as -96.
    const auto u16 = [&](int at) { return int(uchar(h[at])) | (int(uchar(h[at + 1])) << 8); };
    return QSize(u16(12), u16(14));
}

} // namespace

class tst_PreviewHostile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hostileScene_data();
    void hostileScene();
};

// The whole table is built before the first row runs, so the scenes of all rows are in memory
// together. A row with exit status 0 must yield a picture, one with status 1 must not.
void tst_PreviewHostile::hostileScene_data()
{
    QTest::addColumn<int>("setup");
    QTest::addColumn<QByteArray>("scene");
    QTest::addColumn<qint64>("fileSize"); // sparse files: size on record
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // in the reason, or in a warning

    // The enum travels as an int, a type the meta-type system already knows, and is cast back in
    // hostileScene().
    const int file = int(Setup::File);
    const QStringList none;
    // hostileScene() reads the picture size from places 1 and 3 of this list, so -x has to come
    // first and -y second.
    const QStringList small{QStringLiteral("-x"), QStringLiteral("160"), QStringLiteral("-y"), QStringLiteral("90")};

    QTest::newRow("instancing cycle") << file << cycleScene() << qint64(0) << none << 1 << "instancing cycle";
    QTest::newRow("cycle no root reaches") << file << rootlessCycleScene() << qint64(0) << none << 0 << QString();
    QTest::newRow("instanced shape fed by itself") << file << selfFedInstanceScene() << qint64(0) << none << 0
                                                   << "nothing to draw";
    QTest::newRow("smoothing past the budget") << file << smoothedCubesScene(50) << qint64(0) << small << 0
                                               << "geometry budget";
    // Nothing can be drawn here, yet 30 layers still hold 2 + 4 + ... + 2^30 = 2147483646 paths
    // for a walk to visit.
    QTest::newRow("instancing lattice, 5 KB") << file << latticeScene(30, false) << qint64(0) << small << 0
                                              << "instancing paths";
    QTest::newRow("instancing lattice over a mesh") << file << latticeScene(30) << qint64(0) << small << 0
                                                    << "objects to draw";
    QTest::newRow("deep hierarchy") << file << deepScene(20000) << qint64(0) << small << 0 << QString();
    // Six sides of 2048 * 2048 quads make 25165824 faces from a single node.
    QTest::newRow("giant primitive") << file
                                     << primitivesScene("polyCube", "\tsetAttr \".sw\" 2048;\n\tsetAttr \".sh\" "
                                                                    "2048;\n\tsetAttr \".sd\" 2048;\n", 1)
                                     << qint64(0) << small << 0 << "MiB of geometry";
    QTest::newRow("many subdivided primitives")
        << file << primitivesScene("polySphere", "\tsetAttr \".sa\" 2048;\n\tsetAttr \".sh\" 2048;\n", 64)
        << qint64(0) << small << 0 << "MiB of geometry";
    // 12 layers give 4096 instances of a sphere with 400 * 400 = 160000 faces, so 655360000 faces
    // to draw come from one stored mesh.
    QTest::newRow("many instances of a dense primitive")
        << file << latticeScene(12).replace("createNode polyCube -n \"pc\";", "createNode polySphere -n \"pc\";\n"
                                                                             "\tsetAttr \".sa\" 400;\n\tsetAttr "
                                                                             "\".sh\" 400;")
        << qint64(0) << small << 0 << "triangles to draw";
    // 8192 * 8192 pixels of four bytes take 256 MiB, a quarter of the address space, on top of the
    // geometry.
    QTest::newRow("many instances of a dense primitive, large picture")
        << file << latticeScene(12).replace("createNode polyCube -n \"pc\";", "createNode polySphere -n \"pc\";\n"
                                                                             "\tsetAttr \".sa\" 400;\n\tsetAttr "
                                                                             "\".sh\" 400;")
        << qint64(0)
        << QStringList{QStringLiteral("-x"), QStringLiteral("8192"), QStringLiteral("-y"), QStringLiteral("8192")}
        << 0 << "too many objects for a picture this large";
    QTest::newRow("huge indices on many meshes") << file << sparseIndicesScene(2000, 40000) << qint64(0) << small
                                                 << 0 << "sparse mesh indices";
    QTest::newRow("counts announced far beyond the data") << file << announcedCountsScene(40, 1000000000, 20 << 20)
                                                          << qint64(0) << small << 0 << QString();
    QTest::newRow("huge normal indices on many meshes") << file << sparseIndicesScene(2000, 40000, true) << qint64(0)
                                                        << small << 0 << "sparse mesh indices";
    QTest::newRow("huge tweak indices on many binary meshes")
        << file << binarySparseTweaksScene(4000, 1 << 20) << qint64(0) << small << 0 << "sparse mesh indices";
    QTest::newRow("huge tweak indices on a thousand binary meshes")
        << file << binarySparseTweaksScene(1010, 1 << 20) << qint64(0) << small << 0 << "sparse mesh indices";
    QTest::newRow("overdraw, 50000 corners") << file << overdrawScene(50000) << qint64(0) << none << 0
                                             << "pixels of triangles";
    QTest::newRow("overdraw in a large picture")
        << file << overdrawScene(50000) << qint64(0)
        << QStringList{QStringLiteral("-x"), QStringLiteral("4096"), QStringLiteral("-y"), QStringLiteral("4096")}
        << 0 << "pixels of triangles";
    QTest::newRow("many nodes sharing a name") << file << sameNamesScene(100000) << qint64(0) << small << 0
                                               << QString();
    QTest::newRow("many namesakes named by path") << file << namesakesScene(40000) << qint64(0) << small << 0
                                                  << QString();
    QTest::newRow("many namesakes named by path, binary")
        << file << binaryNamesakesScene(40000) << qint64(0) << small << 0 << QString();
    QTest::newRow("many meshes in one shading group") << file << oneShadingGroupScene(40000) << qint64(0) << small
                                                      << 0 << QString();
    QTest::newRow("extreme values") << file << extremeValuesScene() << qint64(0) << small << 0 << QString();
    QTest::newRow("extreme values, own resolution") << file << extremeValuesScene() << qint64(0) << none << 0
                                                    << QString();
    QTest::newRow("8192 x 8192 picture")
        << file << Header + cube("c") << qint64(0)
        << QStringList{QStringLiteral("-x"), QStringLiteral("8192"), QStringLiteral("-y"), QStringLiteral("8192")}
        << 0 << QString();
    // One line more than the row before, so the pair pins the limit: 8192 is drawn, 8193 refused.
    QTest::newRow("picture over the limit")
        << file << Header + cube("c") << qint64(0)
        << QStringList{QStringLiteral("-x"), QStringLiteral("8192"), QStringLiteral("-y"), QStringLiteral("8193")}
        << 1 << "larger than the renderer draws";
    // Found by fuzzing the whole pipeline: messages quoting such names ran
    // over several lines, and a damaged file warned once per statement.
    QTest::newRow("names with line breaks") << file << lineBreakNamesScene() << qint64(0) << small << 0
                                            << "\\n";
    QTest::newRow("thousands of warnings") << file << manyWarningsScene(20000) << qint64(0) << small << 0
                                           << "more warnings not shown";
    // The cast comes before the shift because 3 << 30 does not fit in an int.
    QTest::newRow("sparse 3 GiB file") << int(Setup::SparseFile) << Header << (qint64(3) << 30) << small << 1
                                       << "larger than the renderer reads";
    // 536870912 bytes are within the size limit, so the content decides: the header, spaces, then
    // zero bytes. The message is left empty, so the wording of the reason is not checked.
    QTest::newRow("sparse file within the size limit")
        << int(Setup::SparseFile) << Header + QByteArray(4096, ' ') << (qint64(512) << 20) << small << 1
        << QString();
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // program that simply opened its scene would run into the time limit.
    QTest::newRow("FIFO") << int(Setup::Fifo) << QByteArray() << qint64(0) << small << 1 << "not a regular file";
    QTest::newRow("directory") << int(Setup::Directory) << QByteArray() << qint64(0) << small << 1
                               << "not a regular file";
}

void tst_PreviewHostile::hostileScene()
{
    QFETCH(int, setup);
    QFETCH(QByteArray, scene);
    QFETCH(qint64, fileSize);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString scenePath
        = dir.filePath(scene.startsWith("FOR") ? QStringLiteral("hostile.mb") : QStringLiteral("hostile.ma"));
    switch (Setup(setup)) {
    case Setup::File:
    case Setup::SparseFile: {
        // Goes out of scope at the end of this block, which closes the file and flushes it before
        // the program starts.
        QFile f(scenePath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(scene), qint64(scene.size()));
        if (fileSize > 0)
            QVERIFY2(f.resize(fileSize), "the file system cannot hold sparse files");
        break;
    }
    case Setup::Fifo:
#ifdef Q_OS_UNIX
        QCOMPARE(mkfifo(QFile::encodeName(scenePath).constData(), 0600), 0);
#else
        QSKIP("FIFOs are a POSIX matter");
#endif
        break;
    case Setup::Directory:
        QVERIFY(QDir(dir.path()).mkdir(QFileInfo(scenePath).fileName()));
        break;
    }

    const Outcome o = runLimited(arguments + QStringList{QStringLiteral("-rd"), dir.path(), QStringLiteral("-im"),
                                                         QStringLiteral("out"), scenePath});
    // The checks follow the order of Outcome, and each one leaves the test when it fails. So the
    // exit code is compared only for a run that started, finished and was not ended by a signal.
    QVERIFY2(o.started, "mayapreview did not start");
    QVERIFY2(o.finished, qPrintable(QStringLiteral("did not end within %1 s").arg(TimeLimitMs / 1000)));
    QVERIFY2(!o.crashed, "ended by a signal");
    QCOMPARE(o.exitCode, exitCode);
    QStringList reasons;
    // A line break passed on unescaped from a node name would leave a line without the program's
    // prefix. Warnings are set aside, so that reasons holds just the fatal messages.
    for (const QString &line : o.errorLines) {
        QVERIFY2(line.startsWith(QLatin1String("mayapreview: ")), qPrintable(line));
        if (!line.contains(QLatin1String(": warning: ")))
            reasons << line;
    }
    // A failed run owes exactly one reason; a successful one may warn but gives none.
    QCOMPARE(reasons.size(), exitCode == 0 ? 0 : 1);
    if (!message.isEmpty())
        QVERIFY2(o.errorLines.join(QLatin1Char('\n')).contains(message), qPrintable(o.errorLines.join('\n')));
    const QString picture = dir.filePath(QStringLiteral("out.1.tga"));
    if (exitCode == 0) {
        const QSize size = tgaSize(picture);
        QVERIFY2(!size.isEmpty(), "no picture written");
        // Rows without a size option are checked just for having a picture, whatever its size.
        if (arguments.size() >= 4)
            QCOMPARE(size, QSize(arguments[1].toInt(), arguments[3].toInt()));
    } else {
        QVERIFY(!QFile::exists(picture));
    }
}

QTEST_GUILESS_MAIN(tst_PreviewHostile)
#include "tst_previewhostile.moc"
