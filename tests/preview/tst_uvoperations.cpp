// UV steps of the construction history through the operation table:
// projections whose UVs the test works out from each corner's position,
// cuts, sews and moves checked against what they must keep, and scenes
// whose UVs can be checked against what their author made of them.

#include "common/testsupport.h"

#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/binary/mayabinaryreader.h"
#include "mayapreview/evaluate/sceneevaluator.h"
#include "mayapreview/geometry/meshedit.h"
#include "mayapreview/geometry/operation.h"
#include "mayapreview/geometry/polymesh.h"

#if QMAYA_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/scene.h>
#endif

#include <QFile>
#include <QtTest>

#include <cmath>
#include <map>
#include <set>

using namespace MayaPreview;

namespace
{

// An n by n grid of unit faces in the plane z = 0 facing +z, with one UV
// per vertex (its place across the grid), or a closed box of n by n by n
// unit faces when box is set (no UVs). Vertices row by row.
PolyMesh grid(int n)
{
    // The builder collects positions and faces while the UV set is filled beside it. Both run row
    // by row with the same counter order, so UV i belongs to vertex i throughout.
    PolyMeshBuilder b;
    UVSet set;
    set.name = "map1";
    for (int r = 0; r <= n; ++r) {
        for (int c = 0; c <= n; ++c) {
            // Dividing by 2.0 centres the grid on the origin for odd n too: n = 2 gives
            // coordinates -1, 0, 1 and n = 1 gives -0.5, 0.5. The default projection centre then
            // falls in the middle of the mesh.
            b.addPoint({c - n / 2.0, r - n / 2.0, 0.0});
            set.uvs.push_back(float(c) / float(n));
            set.uvs.push_back(float(r) / float(n));
        }
    }
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            // A row holds n + 1 vertices, so a is the corner with the lowest x and y of face (r,
            // c). With n = 2, r = 1, c = 0 it is 3 and the face is 3, 4, 7, 6: counterclockwise
            // seen from +z, which makes the face look that way.
            const uint32_t a = uint32_t(r * (n + 1) + c);
            const uint32_t face[4] = {a, a + 1, a + uint32_t(n) + 2, a + uint32_t(n) + 1};
            b.addFace(face, 4);
            // The corner's UV index is its vertex index, so neighbouring faces share UVs: a 3x3
            // grid has 16 UVs for 36 corners. The cut and sew test counts on this sharing.
            for (uint32_t v : face)
                set.cornerUVs.push_back(int32_t(v));
        }
    }
    PolyMesh m = b.take();
    m.uvSets.push_back(set);
    return m;
}

// A ring of n quads round the y axis, radius 1, from y = -0.5 to 0.5,
// turned by offset radians: for round projections.
PolyMesh ring(int n, double offset)
{
    PolyMeshBuilder b;
    for (int level = 0; level < 2; ++level) {
        for (int i = 0; i < n; ++i) {
            // The angle runs from +z towards +x, the same angle that expectedUV gets back with
            // atan2(x, z). With offset 0 and an even n, vertex n / 2 lies on -z, where a round
            // projection has its seam.
            const double a = offset + 2 * Pi * i / n;
            b.addPoint({std::sin(a), level - 0.5, std::cos(a)});
        }
    }
    for (int i = 0; i < n; ++i) {
        // The last quad closes the ring by wrapping to vertex 0: with n = 12, i = 11 gives j = 0.
        // Going i, j along the bottom and back along the top winds the face to look outwards.
        const uint32_t j = uint32_t((i + 1) % n);
        const uint32_t face[4] = {uint32_t(i), j, j + uint32_t(n), uint32_t(i + n)};
        b.addFace(face, 4);
    }
    // No UV set is attached, so a projection of the ring has to make its set itself, and faces
    // left out of the projection have no earlier UVs to keep.
    return b.take();
}

// n triangles round vertex 0 at the origin (a disc, facing +z), every
// corner with a UV of its own at the same place on each vertex.
PolyMesh fan(int n)
{
    PolyMeshBuilder b;
    b.addPoint({0, 0, 0});
    for (int i = 0; i < n; ++i)
        b.addPoint({std::cos(2 * Pi * i / n), std::sin(2 * Pi * i / n), 0});
    UVSet set;
    set.name = "map1";
    for (int i = 0; i < n; ++i) {
        // The modulo joins the last triangle to rim vertex 1 again. Vertex 0 is a corner of all n
        // triangles and each rim vertex of two, so the centre is where the UVs crowd.
        const uint32_t face[3] = {0, uint32_t(1 + i), uint32_t(1 + (i + 1) % n)};
        b.addFace(face, 3);
        for (uint32_t v : face) {
            // The position is read back from the builder, so all the UVs on one vertex come from
            // the same numbers and are exactly equal. A merge by distance can then join them
            // whatever its small tolerance.
            const Vec3 p = b.mesh().point(v);
            set.uvs.push_back(float(p.x));
            set.uvs.push_back(float(p.y));
            // The pair just pushed is the last one, hence size / 2 - 1. Each corner adds a pair,
            // so n triangles hold 3n UVs on n + 1 vertices.
            set.cornerUVs.push_back(int32_t(set.uvs.size() / 2 - 1));
        }
    }
    PolyMesh m = b.take();
    m.uvSets.push_back(set);
    return m;
}

// One face of n corners round a circle, with a UV per vertex.
PolyMesh polygon(int n)
{
    PolyMeshBuilder b;
    UVSet set;
    set.name = "map1";
    std::vector<uint32_t> face;
    for (int i = 0; i < n; ++i) {
        // addPoint returns the new vertex's index, which is collected in order to form the single
        // face. Since UVs are added in step, corner i, vertex i and UV i all carry the same
        // number.
        face.push_back(b.addPoint({std::cos(2 * Pi * i / n), std::sin(2 * Pi * i / n), 0}));
        set.uvs.push_back(float(i) / float(n));
        set.uvs.push_back(0.5f);
        set.cornerUVs.push_back(i);
    }
    b.addFace(face);
    PolyMesh m = b.take();
    m.uvSets.push_back(set);
    return m;
}

using Values = std::map<std::string, QVariant>;

// Runs one operation the way the history would, on a node built from plain values, and checks what
// holds for any result. It returns a value without a mesh on failure, with the reason in why, so
// callers test out.mesh first. The matrix is optional.
ShapeValue applyStep(const PolyMesh &mesh, const char *type, const Values &values, std::string *why,
                     const Mat4 *meshMatrix = nullptr)
{
    const Operation *op = findOperation(type);
    if (!op) {
        *why = std::string(type) + " is not in the table";
        return {};
    }
    SceneNode node;
    node.type = type;
    // The kind of value decides how it is stored: a string becomes text, a list becomes several
    // numbers and a single value becomes one number. A single value gives an empty toList(), which
    // is why it is wrapped in a list of its own before the loop.
    for (const auto &v : values) {
        AttributeValue a;
        if (v.second.userType() == QMetaType::QString) {
            a.isText = true;
            a.text = v.second.toString().toStdString();
        } else {
            for (const QVariant &n : v.second.toList().isEmpty() ? QVariantList{v.second} : v.second.toList())
                a.numbers.push_back(n.toDouble());
        }
        node.attributes[v.first] = a;
    }
    OperationInput in(node);
    // Angles in the tests are given in degrees, as this factor tells the operation: an .ra of 90
    // stands for Pi / 2 radians.
    in.angleScale = Pi / 180.0;
    if (meshMatrix) {
        in.meshMatrix = *meshMatrix;
        in.hasMeshMatrix = true;
    }
    // The step gets a copy of the mesh, so the caller's mesh stays as it was and can be compared
    // with the result afterwards.
    in.inputs.push_back(ShapeValue{std::make_shared<PolyMesh>(mesh), nullptr, nullptr});
    // The bound is asked for before the step runs, from the input alone. It is compared below with
    // the bytes the result really takes, so a size estimate that is too low fails whichever test
    // used the step.
    const uint64_t bound = op->size(in);
    ShapeValue out;
    if (!op->apply(in, &out, why))
        return {};
    // Success reported by the step is not enough: a missing or inconsistent mesh counts as a
    // failure too. Later code can index faces, corners and UVs of the result relying on this
    // check.
    if (!out.mesh || !out.mesh->isConsistent()) {
        *why = "inconsistent result";
        return {};
    }
    if (out.mesh->bytes() > bound) {
        *why = "result larger than its size bound";
        return {};
    }
    return out;
}

// Returns the first set of that name, or null when the mesh has none. The pointer goes into the
// mesh's own list, so it holds only while that mesh lives and its sets are not added to or
// removed.
const UVSet *setNamed(const PolyMesh &m, const std::string &name)
{
    for (const UVSet &s : m.uvSets) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}

struct Expected {
    double u, v;
};

// What each kind of projection must give a point, worked out here from
// its definition: the point in the frame (pc, then ro turned back Z, Y,
// X), (s, t) by kind, then ic + is * (s, t) turned by -ra about ic.
Expected expectedUV(const QString &kind, const Vec3 &world, const Values &values)
{
    // Reads component i of an attribute. A missing attribute gives the fallback, a single number
    // answers for any i, and a list too short for i gives 0 rather than the fallback.
    auto num = [&](const char *key, int i, double fallback) {
        const auto it = values.find(key);
        if (it == values.end())
            return fallback;
        const QVariantList list = it->second.toList();
        return list.isEmpty() ? it->second.toDouble() : list.value(i).toDouble();
    };
    const double deg = Pi / 180.0;
    // The centre is taken off first, because the frame turns about its own centre. Undoing the
    // turn before the move would turn the point about the origin instead.
    Vec3 p{world.x - num("pc", 0, 0), world.y - num("pc", 1, 0), world.z - num("pc", 2, 0)};
    // Undo Z, then Y, then X (the frame turns X first).
    const double rz = -num("ro", 2, 0) * deg, ry = -num("ro", 1, 0) * deg, rx = -num("ro", 0, 0) * deg;
    p = {p.x * std::cos(rz) - p.y * std::sin(rz), p.x * std::sin(rz) + p.y * std::cos(rz), p.z};
    p = {p.x * std::cos(ry) + p.z * std::sin(ry), p.y, -p.x * std::sin(ry) + p.z * std::cos(ry)};
    p = {p.x, p.y * std::cos(rx) - p.z * std::sin(rx), p.y * std::sin(rx) + p.z * std::cos(rx)};
    double s = 0, t = 0;
    if (kind == QLatin1String("planar")) {
        // The width and height map to one unit of s and t. On a 2x2 grid with .ps 2 2, x runs from
        // -1 to 1, s from -0.5 to 0.5, and the default image centre brings u to 0..1.
        s = p.x / num("ps", 0, 1);
        t = p.y / num("ps", 1, 1);
    } else if (kind == QLatin1String("cylindrical")) {
        // .ps holds the sweep in degrees and the height.
        s = std::atan2(p.x, p.z) / (num("phs", 0, num("ps", 0, 180)) * deg);
        // The height comes from .ph, else from the second number of .ps, else 1; the sweep above
        // falls back the same way through .phs and .ps to 180. With .ps 270 1.5, y = 0.5 gives t =
        // 1/3 and, at the default centre, v = 0.833.
        t = p.y / num("ph", 0, num("ps", 1, 1));
    } else {
        s = std::atan2(p.x, p.z) / (num("phs", 0, num("ps", 0, 180)) * deg);
        // The latitude is the angle above the frame's horizontal plane, divided by the vertical
        // sweep. A ring point at y = 0.5 and radius 1 is 26.57 degrees up; over the default 90
        // that is t = 0.295, so v = 0.795.
        t = std::atan2(p.y, std::sqrt(p.x * p.x + p.z * p.z)) / (num("pvs", 0, num("ps", 1, 90)) * deg);
    }
    // The scale works on (s, t) before the turn and before the image centre is added. With unequal
    // scales, as in the row with .is 0.5 2, turning first would give other UVs.
    s *= num("is", 0, 1);
    t *= num("is", 1, 1);
    const double a = -num("ra", 0, 0) * deg;
    return {num("ic", 0, 0.5) + s * std::cos(a) - t * std::sin(a), num("ic", 1, 0.5) + s * std::sin(a) + t * std::cos(a)};
}

// Vertices each face of the list uses, and the faces.
std::set<uint32_t> verticesOf(const PolyMesh &m, const std::set<uint32_t> &faces)
{
    // The set counts a vertex once however many of the faces meet there: f[0:1] of a 2x2 grid has
    // 8 corners but 6 vertices. The projection test compares this number with the number of new
    // UVs.
    std::set<uint32_t> out;
    for (uint32_t f : faces) {
        for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k)
            out.insert(m.faceVertices[k]);
    }
    return out;
}

std::set<int32_t> usedUVs(const UVSet &set)
{
    // A negative index marks a corner without a UV and is left out. Comparing the size of this set
    // with the number of UVs stored shows whether any are left that no corner uses.
    std::set<int32_t> out;
    for (int32_t uv : set.cornerUVs) {
        if (uv >= 0)
            out.insert(uv);
    }
    return out;
}

QString sharedDir()
{
    // Empty when the variable is unset. The tests that read scenes then skip, so the rest of the
    // suite runs without the shared files.
    return qEnvironmentVariable("QMAYA_SHARED_DIR");
}

bool evaluateFile(const QString &path, EvaluatedScene *evaluated, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open ") + path;
        return false;
    }
    const QByteArray text = file.readAll();
    // The two stages share one reason string, and evaluation is not tried when parsing fails, so
    // the error is that of the stage that stopped.
    MayaScene parsed;
    std::string why;
    if (!parseMayaAscii(text.constData(), size_t(text.size()), &parsed, &why)
        || !evaluateScene(parsed, std::string(), evaluated, &why)) {
        *error = QString::fromStdString(why);
        return false;
    }
    return true;
}


// One OBJ group's faces: world-space corner positions and their `vt` UVs
// (none where a corner names no `vt`).
struct ObjFace {
    std::vector<Vec3> points;
    std::vector<std::pair<double, double>> uvs;
    // Cleared as soon as one corner lacks a UV. The uvs list still gets an entry for that corner,
    // which keeps it parallel to points.
    bool hasUVs = true;
};
using ObjGroups = std::map<QString, std::vector<ObjFace>>;

ObjGroups readObj(const QString &path)
{
    // An empty map stands for failure: the file cannot be opened, or a face names a vertex not yet
    // read. Faces that come before the first group line are filed under an empty name.
    ObjGroups groups;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return groups;
    std::vector<Vec3> points;
    std::vector<std::pair<double, double>> uvs;
    QString group;
    while (!file.atEnd()) {
        // simplified() trims the line, its line ending included, and folds runs of blanks into
        // single spaces. Without it, split(' ') would give empty fields and shift the numbers.
        const QByteArray line = file.readLine().simplified();
        const QList<QByteArray> p = line.split(' ');
        // The blank in the prefix matters: it keeps "vt " and "vn " lines from being read as
        // positions. Line kinds not tested for here are passed over.
        if (line.startsWith("v ")) {
            points.push_back({p.value(1).toDouble(), p.value(2).toDouble(), p.value(3).toDouble()});
        } else if (line.startsWith("vt ")) {
            uvs.emplace_back(p.value(1).toDouble(), p.value(2).toDouble());
        } else if (line.startsWith("g ")) {
            // The rest of the line is kept whole, since an OBJ group line may give several names.
            // The export test splits it again when it looks for a transform's name.
            group = QString::fromUtf8(line.mid(2));
        } else if (line.startsWith("f ")) {
            ObjFace face;
            for (int i = 1; i < p.size(); ++i) {
                const QList<QByteArray> refs = p[i].split('/');
                // OBJ counts from 1, so "7/3/2" gives vertex 6 and UV 2. In "7//2" the UV part is
                // empty, reads as 0 and becomes -1, which means no UV. Relative, negative vertex
                // references also end up below 0 and are refused below.
                const long long v = refs.value(0).toLongLong() - 1, t = refs.value(1).toLongLong() - 1;
                if (v < 0 || size_t(v) >= points.size())
                    return {};
                face.points.push_back(points[size_t(v)]);
                if (t < 0 || size_t(t) >= uvs.size()) {
                    face.hasUVs = false;
                    face.uvs.emplace_back(0.0, 0.0);
                } else {
                    face.uvs.push_back(uvs[size_t(t)]);
                }
            }
            // Faces are appended in file order, so a face's place in its group serves as its
            // number. The comparison with the drawn mesh pairs faces by that number.
            groups[group].push_back(face);
        }
    }
    return groups;
}

// A drawn mesh's faces as corner positions (world space) and UVs, by
// Maya's face numbering.
struct DrawnFace {
    std::vector<Vec3> points;
    std::vector<std::pair<double, double>> uvs;
};

// Gathers the triangles back into the faces they came from. A quad drawn as two triangles gets six
// corners here, two of them repeated; sameFaceUVs copes, as it looks up the nearest corner and
// does not count them.
std::vector<DrawnFace> drawnFaces(const DrawItem &item)
{
    const Geometry &g = *item.geometry;
    std::vector<DrawnFace> faces;
    for (size_t t = 0; t < g.triangleFaces.size(); ++t) {
        const uint32_t f = g.triangleFaces[t];
        // The list grows to the highest face number met, in whatever order the triangles come. A
        // face number without triangles leaves an entry with no points, which sameFaceUVs takes as
        // not matching.
        if (faces.size() <= f)
            faces.resize(size_t(f) + 1);
        for (int i = 0; i < 3; ++i) {
            const uint32_t v = g.triangles[t * 3 + size_t(i)];
            faces[f].points.push_back(item.world.mapPoint({g.positions[v * 3], g.positions[v * 3 + 1], g.positions[v * 3 + 2]}));
            // A mesh drawn without UVs gets NaN, which fails each later comparison. Using 0 here
            // could agree by accident with an export whose UV is (0, 0).
            faces[f].uvs.emplace_back(g.uvs.empty() ? NAN : g.uvs[v * 2], g.uvs.empty() ? NAN : g.uvs[v * 2 + 1]);
        }
    }
    return faces;
}

// Whether every corner of the export's face has, at the drawn corner
// nearest it (within the export's six decimals), the export's UV.
bool sameFaceUVs(const ObjFace &expected, const DrawnFace &drawn, double size)
{
    if (drawn.points.empty())
        return false;
    for (size_t i = 0; i < expected.points.size(); ++i) {
        // Corners are paired by position because the drawn corners come in triangle order, not in
        // the export's. The strict comparison below keeps the first of several equally near
        // corners.
        size_t best = 0;
        double bestDistance = INFINITY;
        for (size_t j = 0; j < drawn.points.size(); ++j) {
            const double d = length(drawn.points[j] - expected.points[i]);
            if (d < bestDistance) {
                bestDistance = d;
                best = j;
            }
        }
        // The tolerance grows with the mesh but not below that of size 1: size 10 allows 0.02 and
        // size 0.1 still allows 0.002. Writing the test as !(a < b) also rejects a NaN or infinite
        // distance.
        if (!(bestDistance < 2e-3 * std::max(1.0, size)))
            return false;
        const double du = drawn.uvs[best].first - expected.uvs[i].first, dv = drawn.uvs[best].second - expected.uvs[i].second;
        // UVs have a fixed tolerance of 0.002, whatever the mesh's size. The negated form again
        // turns NaN UVs into a mismatch.
        if (!(std::hypot(du, dv) < 2e-3))
            return false;
    }
    return true;
}

#if QMAYA_HAVE_ASSIMP
// The meshes of an FBX export by node name: each face's corners placed
// through the node transforms above it, with their first UV set's UVs.
void collectFbxFaces(const aiScene *scene, const aiNode *node, const aiMatrix4x4 &parent,
                     std::map<QString, std::vector<ObjFace>> *out)
{
    // The parent's matrix stands on the left, so the node's own transformation is applied to a
    // point first. The walk starts at the root with the identity matrix, which makes the result
    // world space.
    const aiMatrix4x4 world = parent * node->mTransformation;
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        const aiMesh *mesh = scene->mMeshes[node->mMeshes[i]];
        // Faces are filed by node name. A node with several meshes, or several nodes of the same
        // name, add to one list, so the order of faces there need not be that of the Maya mesh.
        std::vector<ObjFace> &faces = (*out)[QString::fromUtf8(node->mName.C_Str())];
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            ObjFace face;
            face.hasUVs = mesh->HasTextureCoords(0);
            for (unsigned c = 0; c < mesh->mFaces[f].mNumIndices; ++c) {
                // In assimp one index serves positions and texture coordinates alike, so v reads
                // both. Without a first UV set the entries are zeros and hasUVs tells them from
                // real ones.
                const unsigned v = mesh->mFaces[f].mIndices[c];
                const aiVector3D p = world * mesh->mVertices[v];
                face.points.push_back({p.x, p.y, p.z});
                face.uvs.emplace_back(face.hasUVs ? mesh->mTextureCoords[0][v].x : 0.0,
                                      face.hasUVs ? mesh->mTextureCoords[0][v].y : 0.0);
            }
            faces.push_back(face);
        }
    }
    for (unsigned c = 0; c < node->mNumChildren; ++c)
        collectFbxFaces(scene, node->mChildren[c], world, out);
}
#endif

Vec3 centreOf(const std::vector<Vec3> &points)
{
    Vec3 sum;
    for (const Vec3 &p : points)
        sum = sum + p;
    // The plain mean of the corners given. The test on empty avoids dividing by zero, which
    // matters because drawnFaces can return faces without points.
    return points.empty() ? sum : sum * (1.0 / double(points.size()));
}

} // namespace

// Qt Test calls each private slot as a test, once for each row that the slot of the same name
// ending in _data adds. The slots share no members: meshes are built or read afresh in each run,
// so they can be run singly and in any order.
class tst_UVOperations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void projections_data();
    void projections();
    void planeFromAbove_data();
    void planeFromAbove();
    void seamCorrection_data();
    void seamCorrection();
    void cutAndSew_data();
    void cutAndSew();
    void moves_data();
    void moves();
    void hostile_data();
    void hostile();
    void largeMeshes_data();
    void largeMeshes();
    void extrudedSides_data();
    void extrudedSides();
    void tiledPlane();
    void exportedUVs_data();
    void exportedUVs();
    void exportedFbxUVs_data();
    void exportedFbxUVs();
};

void tst_UVOperations::projections_data()
{
    // QFETCH finds these columns by name and type, and the rows stream their values in this order.
    // A column added or moved here has to be followed in the row lambda and in projections().
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("size");       // grid faces per side; 0: a ring of 12
    QTest::addColumn<QString>("faces");  // .ics, empty: every face
    QTest::addColumn<QVariantMap>("attributes");
    // The mesh's matrix (moving it by (1, 2, 3)) is passed to every step;
    // moved: the step projects through it (.ws on).
    QTest::addColumn<bool>("moved");

    // Fixes the order of the values and turns the literals into the column types. moved stays
    // false unless given, although projections() still passes a matrix for such rows.
    auto row = [](const char *name, const char *type, const char *kind, int size, const char *faces, QVariantMap a,
                  bool moved = false) {
        QTest::newRow(name) << QString::fromLatin1(type) << QString::fromLatin1(kind) << size << QString::fromLatin1(faces)
                            << a << moved;
    };
    const QVariantList zero3{0, 0, 0};
    row("planar, one face", "polyPlanarProj", "planar", 1, "", {});
    row("planar, 2x2", "polyPlanarProj", "planar", 2, "", {{"ps", QVariantList{2, 2}}});
    row("planar, 3x3 off centre", "polyPlanarProj", "planar", 3, "",
        {{"pc", QVariantList{0.5, -0.25, 0}}, {"ps", QVariantList{3, 1.5}}});
    row("planar, turned frame", "polyPlanarProj", "planar", 2, "", {{"ro", QVariantList{10, 20, 30}}, {"ps", QVariantList{2, 2}}});
    row("planar, image centre, scale and angle", "polyPlanarProj", "planar", 2, "",
        {{"ic", QVariantList{0.25, 0.75}}, {"is", QVariantList{0.5, 2}}, {"ra", 30}});
    // With only some faces projected, the test also checks that the others keep their UVs. Face 0
    // shares three of its four vertices with its neighbours, so those vertices need a new UV
    // beside the old one.
    row("planar, first face only", "polyPlanarProj", "planar", 2, "f[0]", {});
    row("planar, last two faces", "polyPlanarProj", "planar", 3, "f[7:8]", {});
    // A 2x2 grid has faces 0 to 3, so the range names only face 3. Its huge end must be cut to the
    // mesh, not walked through.
    row("planar, past the last face", "polyPlanarProj", "planar", 2, "f[3:4000000000]", {});
    // In world space, through the mesh's matrix (.mp, else .ix); without
    // .ws in the mesh's own space.
    row("planar, moved mesh", "polyPlanarProj", "planar", 2, "", {{"pc", QVariantList{1, 2, 3}}, {"ws", 1}}, true);
    // The matrix is handed to the step here as well, yet .ws 0 means it must not be used: the
    // centre (1, 2, 3) counts in the mesh's own space. Corner (-1, -1, 0) then lands at (-1.5,
    // -2.5).
    row("planar, moved mesh, own space", "polyPlanarProj", "planar", 2, "", {{"pc", QVariantList{1, 2, 3}}, {"ws", 0}}, false);
    row("planar, matrix stored", "polyPlanarProj", "planar", 2, "",
        {{"pc", QVariantList{1, 2, 3}}, {"ws", 1}, {"ix", QVariantList{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}}}, true);
    // The grid has no set of this name, so the step must add one. The test then looks the result
    // up under "second" and not under map1.
    row("planar, into a new set", "polyPlanarProj", "planar", 2, "", {{"uvs", QStringLiteral("second")}});
    // For polyProjection the kind is chosen by .t: in these rows 1 is planar, 2 spherical and 3
    // cylindrical.
    row("polyProjection planar", "polyProjection", "planar", 2, "", {{"t", 1}});
    // The seam correction is switched off in rows whose faces reach the back of the ring.
    // expectedUV works from each point alone and knows no correction, so a corner moved across the
    // seam would not match it.
    row("cylindrical, ring", "polyCylProj", "cylindrical", 0, "", {{"phs", 360}, {"sc", 0}});
    row("cylindrical, half sweep, height", "polyCylProj", "cylindrical", 0, "", {{"ph", 2}, {"sc", 0}});
    // As Maya writes them: sweep (degrees) and height in .ps.
    row("cylindrical, as files write it", "polyCylProj", "cylindrical", 0, "",
        {{"ps", QVariantList{270, 1.5}}, {"sc", 0}});
    row("spherical, as files write it", "polySphProj", "spherical", 0, "",
        {{"ps", QVariantList{300, 120}}, {"sc", 0}});
    // This row leaves .sc at its default. Faces 2 to 5 span 65.7 to 185.7 degrees, and in the
    // frame turned by 45 that is 20.7 to 140.7, clear of the seam at 180, so a correction has
    // nothing to change.
    row("cylindrical, turned", "polyCylProj", "cylindrical", 0, "f[2:5]", {{"ro", QVariantList{0, 45, 0}}, {"phs", 360}});
    row("spherical, ring", "polySphProj", "spherical", 0, "", {{"phs", 360}, {"sc", 0}});
    // The raised centre makes the ring lopsided: its edges are 0.3 above and 0.7 below. Over 45
    // degrees the lower edge gets v = -0.278, which the test expects as it is, not clamped to
    // 0..1.
    row("spherical, vertical sweep", "polySphProj", "spherical", 0, "", {{"pvs", 45}, {"pc", QVariantList{0, 0.2, 0}}, {"sc", 0}});
    row("polyProjection spherical", "polyProjection", "spherical", 0, "", {{"t", 2}, {"sc", 0}});
    row("polyProjection cylindrical", "polyProjection", "cylindrical", 0, "", {{"t", 3}, {"phs", 360}, {"sc", 0}});
}

void tst_UVOperations::projections()
{
    QFETCH(QString, type);
    QFETCH(QString, kind);
    QFETCH(int, size);
    QFETCH(QString, faces);
    QFETCH(QVariantMap, attributes);
    QFETCH(bool, moved);
    // Size 0 picks the ring. Its turn of 0.1 radians keeps vertices off -z, where the sign of a
    // rounding error would decide between the two ends of the map.
    const PolyMesh input = size > 0 ? grid(size) : ring(12, 0.1);
    Values values;
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        values[it.key().toStdString()] = it.value();
    // An empty column leaves .ics out altogether, so these rows also test that a step without a
    // component list takes the whole mesh.
    if (!faces.isEmpty())
        values["ics"] = faces;
    const Mat4 matrix = Mat4::translation({1, 2, 3});
    std::string why;
    // A stored .ix stands for the mesh's matrix: none is passed then.
    const bool stored = attributes.contains(QStringLiteral("ix"));
    // The matrix is passed even when the row does not project through it, to show that a step
    // without .ws leaves it alone. When .ix is stored none is passed, so the right result can only
    // come from the attribute.
    const ShapeValue out = applyStep(input, type.toLatin1().constData(), values, &why, stored ? nullptr : &matrix);
    QVERIFY2(out.mesh, why.c_str());
    const PolyMesh &m = *out.mesh;
    const std::string setName = attributes.contains(QStringLiteral("uvs")) ? attributes.value(QStringLiteral("uvs")).toString().toStdString() : "map1";
    const UVSet *set = setNamed(m, setName);
    QVERIFY(set);
    QCOMPARE(set->cornerUVs.size(), m.cornerCount());

    // The faces named: every face, or those of the list in range.
    std::set<uint32_t> projected;
    // The list is resolved against the input mesh, which drops indices past its faces. An empty
    // set would let the loops below pass with nothing projected, hence the check that follows.
    for (uint32_t f : selectComponents(faces.isEmpty() ? std::string("f[*]") : faces.toStdString(), input).faces)
        projected.insert(f);
    QVERIFY(!projected.empty());
    for (uint32_t f = 0; f < m.faceCount(); ++f) {
        for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k) {
            const int32_t uv = set->cornerUVs[k];
            if (!projected.count(f)) {
                // Untouched faces keep their UVs' places (a new set: none).
                const UVSet *old = setNamed(input, setName);
                if (!old) {
                    QCOMPARE(uv, -1);
                    continue;
                }
                QVERIFY(uv >= 0);
                // UVs may be renumbered when unused ones are dropped, so the old and new indices
                // are not compared. What must stay is the place each of them holds.
                const int32_t was = old->cornerUVs[k];
                QCOMPARE(set->uvs[size_t(uv) * 2], old->uvs[size_t(was) * 2]);
                QCOMPARE(set->uvs[size_t(uv) * 2 + 1], old->uvs[size_t(was) * 2 + 1]);
                continue;
            }
            QVERIFY(uv >= 0);
            // The expected UV starts from the point as the projection sees it: through the matrix
            // when the row projects in world space, else straight from the mesh.
            const Vec3 world = moved ? matrix.mapPoint(m.point(m.faceVertices[k])) : m.point(m.faceVertices[k]);
            const Expected want = expectedUV(kind, world, values);
            const double du = set->uvs[size_t(uv) * 2] - want.u, dv = set->uvs[size_t(uv) * 2 + 1] - want.v;
            QVERIFY2(std::hypot(du, dv) < 1e-5,
                     qPrintable(QStringLiteral("face %1 corner %2: (%3, %4), not (%5, %6)").arg(f).arg(k - m.faceBegin(f))
                                    .arg(set->uvs[size_t(uv) * 2]).arg(set->uvs[size_t(uv) * 2 + 1]).arg(want.u).arg(want.v)));
        }
    }
    // One UV per vertex of the projected faces, after those the others keep.
    const std::set<uint32_t> touched = verticesOf(m, projected);
    // The distinct UVs on projected corners must be as many as the vertices there. More would mean
    // corners of one vertex were given separate UVs, fewer that different vertices share one.
    std::set<int32_t> newUVs;
    for (uint32_t f : projected) {
        for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k)
            newUVs.insert(set->cornerUVs[k]);
    }
    QCOMPARE(newUVs.size(), touched.size());
    // No stored UV may be left without a corner: those that only projected faces used have to be
    // gone.
    QCOMPARE(usedUVs(*set).size(), set->uvs.size() / 2);
    // New UVs follow the kept ones without a gap. Projecting f[0] of a 2x2 grid drops UV 0 and
    // keeps 8, then adds 4, so there are 12 and the first new one is 12 - 4 = 8.
    QCOMPARE(int(*newUVs.begin()), int(set->uvs.size() / 2 - touched.size()));
}

void tst_UVOperations::planeFromAbove_data()
{
    QTest::addColumn<int>("divisions");
    for (int n : {1, 2, 3, 10})
        QTest::newRow(qPrintable(QStringLiteral("%1x%1").arg(n))) << n;
}

// polyPlane's own UVs (u along +x, v towards -z, 0..1 across) are what a
// planar projection from above gives it, turned as Maya turns one that
// looks down Y (.ro -90 0 0, as files write it) and as wide as the plane:
// the frame's axes land as Maya's do.
void tst_UVOperations::planeFromAbove()
{
    // The same count goes to .sw and .sh, giving a square plane. It is made by the polyPlane
    // operation itself, since its UVs are the reference here and those of grid() would prove
    // nothing.
    QFETCH(int, divisions);
    SceneNode node;
    node.type = "polyPlane";
    for (const char *key : {"sw", "sh"}) {
        AttributeValue a;
        a.numbers.push_back(divisions);
        node.attributes[key] = a;
    }
    OperationInput in(node);
    ShapeValue plane;
    std::string why;
    QVERIFY(findOperation("polyPlane")->apply(in, &plane, &why));
    // Turning back -90 about X makes the frame's height -z: a point (x, 0, z) gets u = x + 0.5 and
    // v = 0.5 - z. Over a plane one unit wide both run from 0 to 1.
    const ShapeValue out = applyStep(*plane.mesh, "polyPlanarProj", {{"ro", QVariantList{-90, 0, 0}}, {"ps", QVariantList{1, 1}}}, &why);
    QVERIFY2(out.mesh, why.c_str());
    const UVSet &own = plane.mesh->uvSets.front(), &projected = out.mesh->uvSets.front();
    QCOMPARE(projected.uvs.size(), own.uvs.size());
    // Compared corner by corner, each through its own set's indices. The two sets must hold
    // equally many UVs but may number them differently.
    for (size_t k = 0; k < plane.mesh->cornerCount(); ++k) {
        for (int c = 0; c < 2; ++c)
            QVERIFY(std::abs(projected.uvs[size_t(projected.cornerUVs[k]) * 2 + size_t(c)] - own.uvs[size_t(own.cornerUVs[k]) * 2 + size_t(c)]) < 1e-5f);
    }
}

void tst_UVOperations::seamCorrection_data()
{
    QTest::addColumn<int>("sides");
    QTest::addColumn<double>("offset");
    QTest::addColumn<bool>("correct");
    // The seam behind (-z) falls across one face of the ring, or on a
    // vertex when a vertex sits on it.
    QTest::newRow("3 sides, corrected") << 3 << 0.1 << true;
    QTest::newRow("12 sides, corrected") << 12 << 0.1 << true;
    QTest::newRow("12 sides, vertex on the seam") << 12 << 0.0 << true;
    QTest::newRow("13 sides, corrected") << 13 << 0.05 << true;
    // With the correction off, one face joins vertices at 155.7 and -174.3 degrees. Its u runs
    // from -0.484 to 0.433 about the centre, 11/12 of the map, which the test recognises as wider
    // than half.
    QTest::newRow("12 sides, left across") << 12 << 0.1 << false;
}

void tst_UVOperations::seamCorrection()
{
    QFETCH(int, sides);
    QFETCH(double, offset);
    QFETCH(bool, correct);
    std::string why;
    // Both round projections are run with a full sweep, so the same limits on a face's width hold
    // for the cylinder and for the sphere.
    for (const char *type : {"polyCylProj", "polySphProj"}) {
        const ShapeValue out = applyStep(ring(sides, offset), type, {{"phs", 360}, {"sc", correct ? 1 : 0}}, &why);
        QVERIFY2(out.mesh, why.c_str());
        const PolyMesh &m = *out.mesh;
        // The ring comes without UV sets, so the first set is the one the projection made.
        const UVSet &set = m.uvSets.front();
        // Widest face in u: a face across the map spans most of it.
        double widest = 0.0;
        for (size_t f = 0; f < m.faceCount(); ++f) {
            double lo = INFINITY, hi = -INFINITY;
            for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k) {
                lo = std::min<double>(lo, set.uvs[size_t(set.cornerUVs[k]) * 2]);
                hi = std::max<double>(hi, set.uvs[size_t(set.cornerUVs[k]) * 2]);
            }
            widest = std::max(widest, hi - lo);
        }
        // Over a full sweep the map is one unit wide, so each of 12 sides takes 0.083 of it. The
        // hundredth added when comparing allows for rounding only.
        const double faceWidth = 1.0 / sides;
        if (correct)
            QVERIFY2(widest < faceWidth * 1.01, qPrintable(QStringLiteral("%1: a face spans %2").arg(type).arg(widest)));
        else
            QVERIFY2(widest > 0.5, qPrintable(QStringLiteral("%1: widest face %2").arg(type).arg(widest)));
        // Corrected, the seam's vertices hold a UV on each side of it.
        const size_t expectedUVs = size_t(2 * sides) + (correct ? 2 : 0);
        // Uncorrected, a ring of 12 has 24 UVs, one per vertex. Corrected there are 26: one vertex
        // on the lower edge and one on the upper need a second UV at the other end of the map,
        // also when a vertex lies right on the seam.
        QCOMPARE(set.uvs.size() / 2, expectedUVs);
    }
}

void tst_UVOperations::cutAndSew_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("edges");  // cut; "inner": every edge between two faces
    QTest::addColumn<int>("uvsAfterCut");
    for (int n : {1, 2, 3, 5}) {
        // Cutting every inner edge gives every face UVs of its own.
        QTest::newRow(qPrintable(QStringLiteral("%1x%1, every inner edge").arg(n))) << n << QStringLiteral("inner") << 4 * n * n;
    }
    // Open-border edges and a single inner edge reaching no border split nothing.
    QTest::newRow("3x3, border edges") << 3 << QStringLiteral("border") << 16;
    // A 3x3 grid has 24 edges, so this list names none of them. The 16 UVs must come through
    // unchanged.
    QTest::newRow("3x3, edges past the last") << 3 << QStringLiteral("e[100:4294967295]") << 16;
}

void tst_UVOperations::cutAndSew()
{
    QFETCH(int, size);
    QFETCH(QString, edges);
    QFETCH(int, uvsAfterCut);
    const PolyMesh input = grid(size);
    // The list for edge e runs from offsets[e] to offsets[e + 1], so the difference is the number
    // of faces on it: two inside the grid and one on its border.
    const EdgeFaces around = edgeFaces(input);
    QStringList list;
    for (size_t e = 0; e < input.edgeCount(); ++e) {
        const uint32_t faces = around.offsets[e + 1] - around.offsets[e];
        if ((edges == QLatin1String("inner") && faces == 2) || (edges == QLatin1String("border") && faces == 1))
            list << QStringLiteral("e[%1]").arg(e);
    }
    // When no edge was collected the column's text goes through as it is. That serves the rows
    // with a written list, and also the 1x1 grid, which has no inner edge: there the word "inner"
    // is passed and 4 UVs are expected.
    const QString ics = list.isEmpty() ? edges : list.join(QLatin1Char(' '));
    std::string why;
    const ShapeValue cut = applyStep(input, "polyMapCut", {{"ics", ics}}, &why);
    QVERIFY2(cut.mesh, why.c_str());
    const UVSet &set = cut.mesh->uvSets.front();
    // The number stored and the number used must both match, so a cut may not leave behind a UV
    // that no corner points to.
    QCOMPARE(int(set.uvs.size() / 2), uvsAfterCut);
    QCOMPARE(int(usedUVs(set).size()), uvsAfterCut);
    // Every corner keeps its place, and every old UV stays on one of its
    // corners: only copies are new.
    const UVSet &old = input.uvSets.front();
    std::set<int32_t> keptOld;
    for (size_t k = 0; k < input.cornerCount(); ++k) {
        QCOMPARE(set.uvs[size_t(set.cornerUVs[k]) * 2], old.uvs[size_t(old.cornerUVs[k]) * 2]);
        QCOMPARE(set.uvs[size_t(set.cornerUVs[k]) * 2 + 1], old.uvs[size_t(old.cornerUVs[k]) * 2 + 1]);
        // A corner that still has its old index shows that the old UV was not replaced. Over all
        // corners each old index must turn up at least once; tweaks stored by UV index depend on
        // this numbering.
        if (set.cornerUVs[k] == old.cornerUVs[k])
            keptOld.insert(set.cornerUVs[k]);
    }
    QCOMPARE(keptOld.size(), old.uvs.size() / 2);
    // Sewn along the same edges, the UVs are shared again as they were.
    const ShapeValue sewn = applyStep(*cut.mesh, "polyMapSew", {{"ics", ics}}, &why);
    QVERIFY2(sewn.mesh, why.c_str());
    const UVSet &again = sewn.mesh->uvSets.front();
    // Equal counts mean the copies are gone and not merely unused. The loop that follows checks
    // that no corner was moved to another place on the way.
    QCOMPARE(again.uvs.size(), old.uvs.size());
    for (size_t k = 0; k < input.cornerCount(); ++k) {
        QCOMPARE(again.uvs[size_t(again.cornerUVs[k]) * 2], old.uvs[size_t(old.cornerUVs[k]) * 2]);
        QCOMPARE(again.uvs[size_t(again.cornerUVs[k]) * 2 + 1], old.uvs[size_t(old.cornerUVs[k]) * 2 + 1]);
    }
    // Merged by distance instead, the same.
    const ShapeValue merged = applyStep(*cut.mesh, "polyMergeUV", {{"d", 1e-4}}, &why);
    // The copies a cut makes lie exactly on their originals, while different UVs of the largest
    // grid are 0.2 apart. A distance of 1e-4 therefore joins the copies and nothing else.
    QVERIFY2(merged.mesh, why.c_str());
    QCOMPARE(merged.mesh->uvSets.front().uvs.size(), old.uvs.size());
}

void tst_UVOperations::moves_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariantMap>("attributes");
    QTest::addColumn<QString>("expect"); // how a selected UV (u, v) moves: translate, rotate, flipU, flipV, normalize, tweak, delete

    QTest::newRow("move 1x1") << 1 << "polyMoveUV" << QVariantMap{{"t", QVariantList{0.25, -0.5}}} << "translate";
    // A 4x4 grid has 25 UVs, so the list picks 3 to 7 and 20. The remaining 19 must stay where
    // they are, which is checked in the same loop.
    QTest::newRow("move 4x4, some UVs") << 4 << "polyMoveUV" << QVariantMap{{"t", QVariantList{1, 2}}, {"ics", QStringLiteral("map[3:7] map[20]")}} << "translate";
    QTest::newRow("move, turned and scaled about a pivot") << 2 << "polyMoveUV"
        << QVariantMap{{"ra", 90}, {"s", QVariantList{2, 2}}, {"pvt", QVariantList{0.5, 0.5}}} << "rotate";
    QTest::newRow("flip u, 2x2") << 2 << "polyFlipUV" << QVariantMap{{"ft", 0}} << "flipU";
    // Face 4 is the middle of the 3x3 grid, with v from 1/3 to 2/3. The flip has to mirror within
    // that span, so v = 1/3 becomes 2/3.
    QTest::newRow("flip v, one face") << 3 << "polyFlipUV" << QVariantMap{{"ft", 1}, {"ics", QStringLiteral("f[4]")}} << "flipV";
    QTest::newRow("normalize, 3x3 scaled") << 3 << "polyNormalizeUV" << QVariantMap{} << "normalize";
    QTest::newRow("tweak, ranges") << 2 << "polyTweakUV" << QVariantMap{} << "tweak";
    QTest::newRow("delete, first face") << 2 << "polyMapDel" << QVariantMap{{"ics", QStringLiteral("f[0]")}} << "delete";
    QTest::newRow("delete, every face") << 3 << "polyMapDel" << QVariantMap{{"ics", QStringLiteral("f[*]")}} << "delete";
}

void tst_UVOperations::moves()
{
    QFETCH(int, size);
    QFETCH(QString, type);
    QFETCH(QVariantMap, attributes);
    QFETCH(QString, expect);
    PolyMesh input = grid(size);
    // A reference into the input mesh: changing start here changes what the step is given, and the
    // expected places are worked out from the same numbers.
    UVSet &start = input.uvSets.front();
    // Even entries are u and odd ones v, so u is stretched to 2..7 and v to 2..5. With unequal
    // spans the test can tell scaling by the longer side from scaling each axis to fit.
    if (expect == QLatin1String("normalize")) {
        for (size_t i = 0; i < start.uvs.size(); ++i)
            start.uvs[i] = start.uvs[i] * (i % 2 ? 3.0f : 5.0f) + 2.0f;
    }
    Values values;
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        values[it.key().toStdString()] = it.value();
    // Tweaks: UV i moved by (i, -i) / 100, set as a range from 1 and one more.
    const size_t count = start.uvs.size() / 2;
    // One attribute holds the whole run from index 1, two numbers per UV. A 2x2 grid has 9 UVs, so
    // 16 numbers move UVs 1 to 8, UV 3 by (0.03, -0.03), and UV 0 stays.
    if (expect == QLatin1String("tweak")) {
        QVariantList range;
        for (size_t i = 1; i < count; ++i)
            range << double(i) / 100 << -double(i) / 100;
        values["uvtk[1]"] = range;
    }
    std::string why;
    const ShapeValue out = applyStep(input, type.toLatin1().constData(), values, &why);
    QVERIFY2(out.mesh, why.c_str());
    const UVSet &set = out.mesh->uvSets.front();

    // The UVs the list names.
    std::vector<char> selected(count, attributes.contains(QStringLiteral("ics")) ? 0 : 1);
    // The list may name UVs directly or faces, and a face stands for the UVs on its corners.
    // Without a list the vector starts out all selected.
    if (attributes.contains(QStringLiteral("ics"))) {
        const ComponentSelection s = selectComponents(attributes.value(QStringLiteral("ics")).toString().toStdString(), input);
        for (uint32_t uv : s.uvs)
            selected[uv] = 1;
        for (uint32_t f : s.faces) {
            for (uint32_t k = input.faceBegin(f); k < input.faceEnd(f); ++k)
                selected[size_t(start.cornerUVs[k])] = 1;
        }
    }
    if (expect == QLatin1String("delete")) {
        const std::set<uint32_t> faces = [&] {
            std::set<uint32_t> f;
            for (uint32_t i : selectComponents(attributes.value(QStringLiteral("ics")).toString().toStdString(), input).faces)
                f.insert(i);
            return f;
        }();
        // Places can stand in for UVs when counting, because no two UVs of the grid coincide.
        // Deleting f[0] of a 2x2 grid leaves 8 of 9, and deleting every face leaves none.
        std::set<std::pair<float, float>> kept;
        for (size_t f = 0; f < input.faceCount(); ++f) {
            for (uint32_t k = input.faceBegin(f); k < input.faceEnd(f); ++k) {
                const int32_t uv = set.cornerUVs[k];
                if (faces.count(uint32_t(f))) {
                    QCOMPARE(uv, -1);
                } else {
                    QVERIFY(uv >= 0);
                    QCOMPARE(set.uvs[size_t(uv) * 2], start.uvs[size_t(start.cornerUVs[k]) * 2]);
                    kept.insert({set.uvs[size_t(uv) * 2], set.uvs[size_t(uv) * 2 + 1]});
                }
            }
        }
        // Only the UVs still used remain.
        QCOMPARE(set.uvs.size() / 2, kept.size());
        return;
    }
    // Apart from the delete rows, which have returned by now, these steps only move UVs. Equal
    // counts are needed before old and new can be compared by index.
    QCOMPARE(set.uvs.size(), start.uvs.size());
    // The box is that of the selected UVs alone, since a flip or a normalize of part of the mesh
    // goes by what it moves and not by the whole map.
    double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    for (size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 2; ++c) {
            if (selected[i]) {
                lo[c] = std::min<double>(lo[c], start.uvs[i * 2 + size_t(c)]);
                hi[c] = std::max<double>(hi[c], start.uvs[i * 2 + size_t(c)]);
            }
        }
    }
    // Both axes are divided by the longer side, so proportions are kept: spans of 5 and 3 come out
    // as 0..1 for u and 0..0.6 for v.
    const double longest = std::max(hi[0] - lo[0], hi[1] - lo[1]);
    for (size_t i = 0; i < count; ++i) {
        const double u = start.uvs[i * 2], v = start.uvs[i * 2 + 1];
        // The expected place starts as the old one, so UVs that are not selected are checked for
        // having stayed put.
        double wu = u, wv = v;
        if (selected[i]) {
            if (expect == QLatin1String("translate")) {
                const QVariantList t = attributes.value(QStringLiteral("t")).toList();
                wu += t.value(0).toDouble();
                wv += t.value(1).toDouble();
            } else if (expect == QLatin1String("rotate")) {
                // Doubled, then a quarter turn counterclockwise about (0.5, 0.5).
                wu = 0.5 - 2 * (v - 0.5);
                // For example (1, 0.5) is 0.5 to the right of the pivot; doubled and turned it
                // lies 1 above it, at (0.5, 1.5). Both lines read the old u and v, so neither uses
                // a value the other has changed.
                wv = 0.5 + 2 * (u - 0.5);
            } else if (expect == QLatin1String("flipU")) {
                wu = lo[0] + hi[0] - u;
            } else if (expect == QLatin1String("flipV")) {
                wv = lo[1] + hi[1] - v;
            } else if (expect == QLatin1String("normalize")) {
                wu = (u - lo[0]) / longest;
                wv = (v - lo[1]) / longest;
            }
        }
        if (expect == QLatin1String("tweak") && i >= 1) {
            wu += double(i) / 100;
            wv -= double(i) / 100;
        }
        QVERIFY2(std::hypot(set.uvs[i * 2] - wu, set.uvs[i * 2 + 1] - wv) < 1e-5,
                 qPrintable(QStringLiteral("UV %1 at (%2, %3), not (%4, %5)").arg(i).arg(set.uvs[i * 2]).arg(set.uvs[i * 2 + 1]).arg(wu).arg(wv)));
    }
}

// Each row gives extreme or senseless attributes and says which of two outcomes is right: a
// refusal with a reason, or a result whose UVs are all finite numbers.
void tst_UVOperations::hostile_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariantMap>("attributes");
    QTest::addColumn<bool>("evaluates");
    const double nan = std::nan("");
    QTest::newRow("planar, no width") << "polyPlanarProj" << QVariantMap{{"ps", QVariantList{0, 1}}} << false;
    QTest::newRow("planar, NaN centre") << "polyPlanarProj" << QVariantMap{{"pc", QVariantList{nan, 0, 0}}} << true;
    QTest::newRow("planar, huge scale") << "polyPlanarProj" << QVariantMap{{"ps", QVariantList{1e300, 1e300}}} << true;
    // Dividing by a height of 1e-300 gives values far beyond the range of a float, so the step has
    // to refuse. The huge width in the row before only shrinks the map and evaluates.
    QTest::newRow("planar, vanishing height") << "polyPlanarProj" << QVariantMap{{"ps", QVariantList{1, 1e-300}}} << false;
    QTest::newRow("cylindrical, no sweep") << "polyCylProj" << QVariantMap{{"phs", 0}} << false;
    QTest::newRow("spherical, no vertical sweep") << "polySphProj" << QVariantMap{{"pvs", 0}} << false;
    // Mixes a range far past the last face, all faces and a range that runs backwards. The grid's
    // 16 faces are all named, so the step still has work to do.
    QTest::newRow("spherical, huge face list") << "polySphProj" << QVariantMap{{"ics", QStringLiteral("f[0:4294967295] f[*] f[5:3]")}} << true;
    QTest::newRow("auto, singular frame") << "polyAutoProj" << QVariantMap{{"s", QVariantList{0, 0, 0}}} << false;
    QTest::newRow("auto, NaN frame") << "polyAutoProj" << QVariantMap{{"t", QVariantList{nan, nan, nan}}} << true;
    QTest::newRow("cut, every edge many times") << "polyMapCut" << QVariantMap{{"ics", QStringLiteral("e[*] e[*] e[0:4294967295]")}} << true;
    QTest::newRow("cut, missing set") << "polyMapCut" << QVariantMap{{"uvs", QStringLiteral("nowhere")}} << false;
    // The name with a line break would carry over into a reason that quotes it. The test requires
    // reasons to be a single line.
    QTest::newRow("sew, missing set named over lines") << "polyMapSew" << QVariantMap{{"uvs", QStringLiteral("no\nwhere")}} << false;
    QTest::newRow("move, NaN") << "polyMoveUV" << QVariantMap{{"t", QVariantList{nan, nan}}, {"ra", nan}} << true;
    QTest::newRow("move, huge map list") << "polyMoveUV" << QVariantMap{{"ics", QStringLiteral("map[0:4294967295] map[*] map[4294967295]")}, {"t", QVariantList{1, 1}}} << true;
    // The square of 1e300 is infinite in a double. The UVs must stay finite even if the limit is
    // compared in that form.
    QTest::newRow("merge, huge distance") << "polyMergeUV" << QVariantMap{{"d", 1e300}} << true;
    // The grid has 25 UVs, so the index names none of them. The step must neither fail nor make
    // room for so many entries.
    QTest::newRow("tweak, index past the end") << "polyTweakUV" << QVariantMap{{"uvtk[4294967295]", QVariantList{1, 1}}} << true;
}

void tst_UVOperations::hostile()
{
    QFETCH(QString, type);
    QFETCH(QVariantMap, attributes);
    QFETCH(bool, evaluates);
    Values values;
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        values[it.key().toStdString()] = it.value();
    std::string why;
    const ShapeValue out = applyStep(grid(4), type.toLatin1().constData(), values, &why);
    if (!evaluates) {
        // A refusal has to leave the output without a mesh and also give a reason. A step that
        // fails silently does not pass.
        QVERIFY(!out.mesh);
        QVERIFY(!why.empty());
        QVERIFY2(why.find('\n') == std::string::npos, why.c_str());
        return;
    }
    QVERIFY2(out.mesh, why.c_str());
    // All sets are looked at, not just the first, so a NaN written to any of them is found.
    for (const UVSet &set : out.mesh->uvSets) {
        for (float c : set.uvs)
            QVERIFY(std::isfinite(c));
    }
}

void tst_UVOperations::largeMeshes_data()
{
    QTest::addColumn<QString>("mesh");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariantMap>("attributes");
    QTest::addColumn<bool>("evaluates");
    // A vertex's UVs are merged pairwise up to a bound: 2^26 pairs, some
    // 11586 UVs on one vertex.
    QTest::newRow("merge, fan of 3000") << "fan" << 3000 << "polyMergeUV" << QVariantMap{{"d", 1e-3}} << true;
    // Pairs on the centre vertex number n(n - 1) / 2. For 11000 that is 60,494,500, below 2^26 =
    // 67,108,864; for 12000 it is 71,994,000 and the merge must refuse. The two rows lie on either
    // side of the bound.
    QTest::newRow("merge, fan of 11000") << "fan" << 11000 << "polyMergeUV" << QVariantMap{{"d", 1e-3}} << true;
    QTest::newRow("merge, fan of 12000") << "fan" << 12000 << "polyMergeUV" << QVariantMap{{"d", 1e-3}} << false;
    // The fan has a UV for each corner already, 300000 in all, so cutting all its edges must add
    // none. What is tried is the cost of a vertex where 100000 faces meet.
    QTest::newRow("cut, fan of 100000") << "fan" << 100000 << "polyMapCut" << QVariantMap{{"ics", QStringLiteral("e[*]")}} << true;
    QTest::newRow("sew, fan of 100000") << "fan" << 100000 << "polyMapSew" << QVariantMap{{"ics", QStringLiteral("e[*]")}} << true;
    QTest::newRow("normalize each, fan of 100000") << "fan" << 100000 << "polyNormalizeUV" << QVariantMap{{"nt", 1}} << true;
    QTest::newRow("cut, polygon of 200000") << "polygon" << 200000 << "polyMapCut" << QVariantMap{{"ics", QStringLiteral("e[*]")}} << true;
    // Names the corner each of the 200000 vertices has in face 0, which is the only face. That is
    // the whole polygon, so every u must move by 1.
    QTest::newRow("corners, polygon of 200000") << "polygon" << 200000 << "polyMoveUV"
        << QVariantMap{{"ics", QStringLiteral("vtxFace[0:199999][0]")}, {"t", QVariantList{1, 0}}} << true;
    QTest::newRow("auto, fan of 100000") << "fan" << 100000 << "polyAutoProj" << QVariantMap{} << true;
}

// Large or crowded meshes: each step is bounded, and where it would cost
// too much refuses with its reason.
void tst_UVOperations::largeMeshes()
{
    QFETCH(QString, mesh);
    QFETCH(int, count);
    QFETCH(QString, type);
    QFETCH(QVariantMap, attributes);
    QFETCH(bool, evaluates);
    // The fan puts very many faces on one vertex, the polygon very many corners in one face. Work
    // that grows with the square of either would show here.
    const PolyMesh input = mesh == QLatin1String("fan") ? fan(count) : polygon(count);
    Values values;
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        values[it.key().toStdString()] = it.value();
    std::string why;
    const ShapeValue out = applyStep(input, type.toLatin1().constData(), values, &why);
    if (!evaluates) {
        QVERIFY(!out.mesh);
        QVERIFY(!why.empty());
        return;
    }
    QVERIFY2(out.mesh, why.c_str());
    const UVSet &set = out.mesh->uvSets.front();
    // The check depends on the operation, for its result follows from the mesh alone: a merged fan
    // of 3000 goes from 9000 UVs to 3001.
    if (type == QLatin1String("polyMergeUV")) {
        // The fan's UVs on one vertex meet: one UV a vertex after.
        QCOMPARE(set.uvs.size() / 2, input.vertexCount());
    } else if (type == QLatin1String("polyMapCut")) {
        // Every edge cut: a UV for every corner.
        QCOMPARE(set.uvs.size() / 2, input.cornerCount());
    } else if (type == QLatin1String("polyMoveUV")) {
        // The same index is read before and after, so the move must also keep the order of the
        // UVs.
        for (size_t i = 0; i < set.uvs.size() / 2; ++i)
            QCOMPARE(set.uvs[i * 2], input.uvSets.front().uvs[i * 2] + 1.0f);
    } else {
        // Sewing, normalizing and automatic projection are only held to a sound mesh with an entry
        // for each corner. How many UVs they leave is not fixed here.
        QVERIFY(out.mesh->isConsistent());
        QCOMPARE(set.cornerUVs.size(), input.cornerCount());
    }
}

void tst_UVOperations::extrudedSides_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("components");
    QTest::addColumn<int>("divisions");
    for (int n : {1, 2, 3}) {
        for (int d : {1, 2, 3}) {
            QTest::newRow(qPrintable(QStringLiteral("faces, %1x%1 whole, %2 divisions").arg(n).arg(d)))
                << n << "polyExtrudeFace" << "f[*]" << d;
            QTest::newRow(qPrintable(QStringLiteral("edges, %1x%1 all, %2 divisions").arg(n).arg(d)))
                << n << "polyExtrudeEdge" << "e[*]" << d;
        }
    }
    // Face 4 is surrounded by other faces, so its sides rise between it and its neighbours. In the
    // next row faces 0 and 1 lie side by side and are extruded together in two divisions.
    QTest::newRow("faces, 3x3 centre") << 3 << "polyExtrudeFace" << "f[4]" << 1;
    QTest::newRow("faces, 3x3 corner pair") << 3 << "polyExtrudeFace" << "f[0:1]" << 2;
    QTest::newRow("edges, 2x2 first edge") << 2 << "polyExtrudeEdge" << "e[0]" << 1;
}

// Sides of extruded faces are flat in UV space, each corner holding the
// UV its vertex has in the extruded face; an extruded edge's fin is a
// unit square of its own, v rising a division at a time.
void tst_UVOperations::extrudedSides()
{
    QFETCH(int, size);
    QFETCH(QString, type);
    QFETCH(QString, components);
    QFETCH(int, divisions);
    const PolyMesh input = grid(size);
    std::string why;
    const ShapeValue out = applyStep(input, type.toLatin1().constData(),
                                     {{"ics", components}, {"d", divisions}, {"ltz", 1.0}, {"tz", 1.0}}, &why);
    QVERIFY2(out.mesh, why.c_str());
    const PolyMesh &m = *out.mesh;
    const UVSet &set = m.uvSets.front();
    const UVSet &old = input.uvSets.front();
    // Returns the UV as a pair of floats, so that two corners can be compared by place even when
    // their indices differ. Exact comparison is meant: the sides are to hold copies of the grid's
    // values.
    auto uvAt = [&](uint32_t k) { return std::make_pair(set.uvs[size_t(set.cornerUVs[k]) * 2], set.uvs[size_t(set.cornerUVs[k]) * 2 + 1]); };
    const bool faces = type == QLatin1String("polyExtrudeFace");
    const size_t selected = faces ? selectComponents(components.toStdString(), input).faces.size()
                                  : selectComponents(components.toStdString(), input).edges.size();
    // The faces the step appended: sides (or fins), after the input's and,
    // for a whole grid, its bottom.
    const size_t whole = faces && components == QLatin1String("f[*]") ? input.faceCount() : 0;
    size_t sides = 0;
    std::set<std::pair<float, float>> oldUVs;
    for (size_t i = 0; i < old.uvs.size() / 2; ++i)
        oldUVs.insert({old.uvs[i * 2], old.uvs[i * 2 + 1]});
    // New faces come after the input's, and after as many again when the whole grid is extruded:
    // for 2x2 the sides start at face 8. The loop also counts them in sides.
    for (size_t f = input.faceCount() + whole; f < m.faceCount(); ++f, ++sides) {
        QCOMPARE(m.faceSize(f), 4u);
        for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k)
            QVERIFY(set.cornerUVs[k] >= 0);
        const uint32_t k = m.faceBegin(f);
        if (faces) {
            // (a0 c0 c1 a1): a's corners alike, c's alike, both UVs of the grid.
            QVERIFY(uvAt(k) == uvAt(k + 3));
            QVERIFY(uvAt(k + 1) == uvAt(k + 2));
            QVERIFY(oldUVs.count(uvAt(k)) && oldUVs.count(uvAt(k + 1)));
            QVERIFY(uvAt(k) != uvAt(k + 1));
        } else {
            // The quads of one fin are stored together from the edge upwards, so the remainder
            // gives the level. With 3 divisions, new face 4 is level 1 of the second edge and its
            // v runs from 1/3 to 2/3.
            const size_t level = (f - input.faceCount()) % size_t(divisions);
            const float low = float(level) / divisions, high = float(level + 1) / divisions;
            QVERIFY(std::abs(uvAt(k).first - 0.0f) < 1e-6f && std::abs(uvAt(k).second - low) < 1e-6f);
            QVERIFY(std::abs(uvAt(k + 1).first - 1.0f) < 1e-6f && std::abs(uvAt(k + 1).second - low) < 1e-6f);
            QVERIFY(std::abs(uvAt(k + 2).first - 1.0f) < 1e-6f && std::abs(uvAt(k + 2).second - high) < 1e-6f);
            QVERIFY(std::abs(uvAt(k + 3).first - 0.0f) < 1e-6f && std::abs(uvAt(k + 3).second - high) < 1e-6f);
        }
    }
    if (!faces) {
        QCOMPARE(sides, selected * size_t(divisions));
        // A fin's UVs are its own: two per level.
        QCOMPARE(set.uvs.size() / 2, old.uvs.size() / 2 + selected * size_t(divisions + 1) * 2);
    } else {
        QVERIFY(sides > 0);
        // The caps keep the grid's UVs.
        for (uint32_t f : selectComponents(components.toStdString(), input).faces) {
            // An extruded face keeps its number and the order of its corners, which lets k and i
            // step through result and input together.
            for (uint32_t k = m.faceBegin(f), i = input.faceBegin(f); k < m.faceEnd(f); ++k, ++i)
                QVERIFY(uvAt(k) == std::make_pair(old.uvs[size_t(old.cornerUVs[i]) * 2], old.uvs[size_t(old.cornerUVs[i]) * 2 + 1]));
        }
    }
}

// A 2x2 plane cut along its edges into four pieces, then tweaked by UV
// index so that its pieces lie in the tiles its three pictures are for
// (the scene's file node reads them by UDIM tile): under Maya's numbering
// of the cut's new UVs, no face straddles a tile.
void tst_UVOperations::tiledPlane()
{
    const QString path = sharedDir() + QLatin1String("/scenes/textured/UsdExportImportUDIMTest/UsdExportUDIMTest.ma");
    if (sharedDir().isEmpty() || !QFile::exists(path))
        QSKIP("QMAYA_SHARED_DIR is unset or lacks the UDIM scene");
    EvaluatedScene evaluated;
    QString error;
    QVERIFY2(evaluateFile(path, &evaluated, &error), qPrintable(error));
    // Evaluation can succeed and still leave a history out with a warning. The UVs would then not
    // come from the cut and the tweak, so such a warning fails the test.
    for (const std::string &w : evaluated.warnings)
        QVERIFY2(w.find("history not evaluated") == std::string::npos, w.c_str());
    QCOMPARE(evaluated.items.size(), size_t(1));
    const Geometry &g = *evaluated.items.front().geometry;
    QVERIFY(!g.uvs.empty());
    std::map<uint32_t, std::set<int>> tilesOfFace;
    for (size_t t = 0; t < g.triangleFaces.size(); ++t) {
        // The mean u of a triangle lies inside its tile, while a corner with u = 1 could belong to
        // tile 0 or 1. Corners at 1, 1 and 1.9 have the mean 1.3 and so tile 1.
        double centreU = 0.0;
        for (int i = 0; i < 3; ++i)
            centreU += g.uvs[size_t(g.triangles[t * 3 + size_t(i)]) * 2] / 3.0;
        const int tile = int(std::floor(centreU));
        for (int i = 0; i < 3; ++i) {
            const double u = g.uvs[size_t(g.triangles[t * 3 + size_t(i)]) * 2];
            // The slack of 0.02 lets corners sit on a tile's edge or slightly across. A face with
            // a wrongly numbered UV would reach much further.
            QVERIFY2(u >= tile - 0.02 && u <= tile + 1.02,
                     qPrintable(QStringLiteral("face %1 reaches u = %2 out of tile %3").arg(g.triangleFaces[t]).arg(u).arg(tile)));
        }
        tilesOfFace[g.triangleFaces[t]].insert(tile);
    }
    QCOMPARE(tilesOfFace.size(), size_t(4));
    std::set<int> tiles;
    for (const auto &f : tilesOfFace) {
        // The triangles of one face must agree on the tile. Four faces then fill three tiles, so
        // two of the pieces share one.
        QCOMPARE(f.second.size(), size_t(1));
        tiles.insert(*f.second.begin());
    }
    // Three pictures, three tiles.
    QCOMPARE(tiles.size(), size_t(3));
}

void tst_UVOperations::exportedUVs_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("obj");
    // Faces with the export's UVs over all meshes, at least; raised as
    // more of the UV history is evaluated.
    QTest::addColumn<int>("minimumAgreeing");
    // Scenes whose meshes are extruded (the sides' and fins' UVs); the
    // lofted meshes of the guitar and the hat are left out, their NURBS
    // tessellated without UVs yet.
    QTest::newRow("ballred95-spaceceilinggun") << "Spaceceilinggun.ma" << "spaceceilinggun.obj" << 1200;
    QTest::newRow("kaden-fantasygun") << "FantasyGun.ma" << "FantasyGun.obj" << 483;
    QTest::newRow("kaden-draftingtools") << "DraftingTools.ma" << "Drafting Tools.obj" << 328;
    QTest::newRow("kaden-hand") << "hand.ma" << "Hand.obj" << 410;
}

void tst_UVOperations::exportedUVs()
{
    QFETCH(QString, scene);
    QFETCH(QString, obj);
    QFETCH(int, minimumAgreeing);
    // The row's name is also the folder's name below scenes/history/. Renaming a row without its
    // folder makes the test skip instead of fail.
    const QString folder = sharedDir() + QLatin1String("/scenes/history/") + QString::fromUtf8(QTest::currentDataTag()) + QLatin1Char('/');
    if (sharedDir().isEmpty() || !QFile::exists(folder + scene) || !QFile::exists(folder + obj))
        QSKIP("QMAYA_SHARED_DIR is unset or lacks scenes/history/; Maya's exports are not available");
    const ObjGroups groups = readObj(folder + obj);
    QVERIFY(!groups.empty());
    QFile file(folder + scene);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    MayaScene parsed;
    std::string error;
    QVERIFY2(parseMayaAscii(text.constData(), size_t(text.size()), &parsed, &error), error.c_str());
    EvaluatedScene evaluated;
    QVERIFY2(evaluateScene(parsed, std::string(), &evaluated, &error, 1, true), error.c_str());
    // Items and their descriptions are read by the same index below, so the two lists must be
    // equally long.
    QCOMPARE(evaluated.described.size(), evaluated.items.size());
    int agreeing = 0, compared = 0;
    size_t facesAgreeing = 0;
    for (size_t i = 0; i < evaluated.items.size(); ++i) {
        // The path ends in the shape, and its parent transform is the name wanted:
        // "|group|pCube1|pCubeShape1" gives pCube1. A path with a single part gives that part.
        const QStringList path = QString::fromStdString(evaluated.described[i].path).split(QLatin1Char('|'), Qt::SkipEmptyParts);
        const QString name = path.size() >= 2 ? path[path.size() - 2] : path.value(0);
        const std::vector<DrawnFace> drawn = drawnFaces(evaluated.items[i]);
        // The group naming this transform with as many faces.
        const std::vector<ObjFace> *expected = nullptr;
        // Both the name and the number of faces must fit, since faces are compared by number. If
        // several groups fit, the last one counts. A mesh without a fitting group is passed over
        // and is not part of the totals.
        for (const auto &g : groups) {
            if (g.first.split(QLatin1Char(' ')).contains(name) && g.second.size() == drawn.size())
                expected = &g.second;
        }
        if (!expected)
            continue;
        const Vec3 size = evaluated.described[i].boxMax - evaluated.described[i].boxMin;
        size_t same = 0, withUVs = 0;
        QString firstDiffering;
        for (size_t f = 0; f < drawn.size(); ++f) {
            withUVs += (*expected)[f].hasUVs;
            // A face the export gives no UVs counts as not agreeing, so the zeros readObj puts in
            // for it are not compared. The largest side of the mesh's box sets the position
            // tolerance.
            const bool agrees = (*expected)[f].hasUVs && sameFaceUVs((*expected)[f], drawn[f], std::max({size.x, size.y, size.z}));
            same += agrees;
            // Only the first difference of a mesh is written out, to keep the log readable while
            // still giving a face to start from.
            if (!agrees && firstDiffering.isEmpty()) {
                QStringList want, got;
                for (const auto &uv : (*expected)[f].uvs)
                    want << QStringLiteral("(%1 %2)").arg(uv.first, 0, 'f', 3).arg(uv.second, 0, 'f', 3);
                for (const auto &uv : drawn[f].uvs)
                    got << QStringLiteral("(%1 %2)").arg(uv.first, 0, 'f', 3).arg(uv.second, 0, 'f', 3);
                firstDiffering = QStringLiteral("; face %1: %2 drawn, %3 exported").arg(f).arg(got.join(QLatin1Char(' '))).arg(want.join(QLatin1Char(' ')));
            }
        }
        ++compared;
        facesAgreeing += same;
        agreeing += same == drawn.size();
        qInfo("%-24s UVs of %zu of %zu faces agree (%zu with UVs in the export)%s", qPrintable(name), same, drawn.size(),
              withUVs, qPrintable(firstDiffering));
    }
    qInfo("%s: %d of %d meshes compared agree, %zu faces", QTest::currentDataTag(), agreeing, compared, facesAgreeing);
    // The limit is on faces over all meshes, not on whole meshes, so a mesh that agrees in part
    // still counts. Meshes that find no group lower the sum and can bring it under the limit.
    QVERIFY2(facesAgreeing >= size_t(minimumAgreeing),
             qPrintable(QStringLiteral("%1 faces agree, fewer than the %2 that did").arg(facesAgreeing).arg(minimumAgreeing)));
}

void tst_UVOperations::exportedFbxUVs_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("fbx");
    // Exported faces with a drawn face of their UVs over all meshes, at
    // least (the faces found by their centres: the FBX reader may order
    // them by material).
    QTest::addColumn<int>("minimumAgreeing");
    // Scenes whose histories tweak UVs (polyTweakUV after polyMirror).
    QTest::newRow("ruby-robot2") << "Robot2.mb" << "RubyJohnsonRobot2.fbx" << 12724;
    QTest::newRow("ruby-boat") << "RubyJohnsonBoat.mb" << "RubyJohnsonBoat2.fbx" << 4563;
}

void tst_UVOperations::exportedFbxUVs()
{
#if !QMAYA_HAVE_ASSIMP
    QSKIP("built without assimp: the FBX exports cannot be read");
#else
    QFETCH(QString, scene);
    QFETCH(QString, fbx);
    QFETCH(int, minimumAgreeing);
    const QString folder = sharedDir() + QLatin1String("/scenes/history/") + QString::fromUtf8(QTest::currentDataTag()) + QLatin1Char('/');
    if (sharedDir().isEmpty() || !QFile::exists(folder + scene) || !QFile::exists(folder + fbx))
        QSKIP("QMAYA_SHARED_DIR is unset or lacks scenes/history/; Maya's exports are not available");
    Assimp::Importer importer;
    // With this off, assimp works pivots and offsets into the transformations where it can, in
    // place of extra nodes for them. The collected faces then hang directly on nodes with the
    // exported names.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    // The flags are 0, so faces are not split into triangles or otherwise processed. The importer
    // owns the scene it returns and must stay alive until the faces are collected.
    const aiScene *imported = importer.ReadFile((folder + fbx).toStdString(), 0);
    QVERIFY2(imported && imported->mRootNode, importer.GetErrorString());
    std::map<QString, std::vector<ObjFace>> exported;
    collectFbxFaces(imported, imported->mRootNode, aiMatrix4x4(), &exported);

    QFile file(folder + scene);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    MayaScene parsed;
    std::string error;
    const bool binary = scene.endsWith(QLatin1String(".mb"));
    QVERIFY2(binary ? parseMayaBinary(data.constData(), size_t(data.size()), &parsed, &error)
                    : parseMayaAscii(data.constData(), size_t(data.size()), &parsed, &error),
             error.c_str());
    EvaluatedScene evaluated;
    QVERIFY2(evaluateScene(parsed, std::string(), &evaluated, &error, 1, true), error.c_str());
    int agreeing = 0, compared = 0;
    size_t facesAgreeing = 0;
    for (size_t i = 0; i < evaluated.items.size(); ++i) {
        const QStringList path = QString::fromStdString(evaluated.described[i].path).split(QLatin1Char('|'), Qt::SkipEmptyParts);
        const QString name = path.size() >= 2 ? path[path.size() - 2] : path.value(0);
        // Meshes are matched by name alone, without comparing face counts, because the faces are
        // looked up by place below. Meshes the export does not have are passed over.
        const auto found = exported.find(name);
        if (found == exported.end() || found->second.empty())
            continue;
        const std::vector<DrawnFace> drawn = drawnFaces(evaluated.items[i]);
        const Vec3 box = evaluated.described[i].boxMax - evaluated.described[i].boxMin;
        // The 1.0 in the list keeps the size, and with it the cell width, from becoming tiny or
        // zero for small or empty meshes.
        const double size = std::max({box.x, box.y, box.z, 1.0});
        // Drawn faces by their centres, on a grid of a thousandth of the size.
        std::multimap<std::array<long long, 3>, size_t> byCentre;
        auto cellOf = [&](const Vec3 &c) {
            // A mesh of size 50 gets cells 0.05 wide. Rounding to the nearest cell gives whole
            // numbers, which compare exactly as keys where the coordinates would not.
            const double step = 1e-3 * size;
            return std::array<long long, 3>{llround(c.x / step), llround(c.y / step), llround(c.z / step)};
        };
        for (size_t f = 0; f < drawn.size(); ++f)
            byCentre.emplace(cellOf(centreOf(drawn[f].points)), f);
        size_t same = 0;
        for (const ObjFace &face : found->second) {
            const std::array<long long, 3> cell = cellOf(centreOf(face.points));
            bool agrees = false;
            // Two nearly equal centres can round to different cells: at size 1, 0.01249 falls in
            // cell 12 and 0.01251 in 13. The neighbours in all three directions, 27 cells in all,
            // are therefore searched until a face agrees.
            for (long long dx = -1; dx <= 1 && !agrees; ++dx) {
                for (long long dy = -1; dy <= 1 && !agrees; ++dy) {
                    for (long long dz = -1; dz <= 1 && !agrees; ++dz) {
                        const auto range = byCentre.equal_range({cell[0] + dx, cell[1] + dy, cell[2] + dz});
                        for (auto it = range.first; it != range.second && !agrees; ++it)
                            agrees = face.hasUVs && sameFaceUVs(face, drawn[it->second], size);
                    }
                }
            }
            same += agrees;
        }
        ++compared;
        facesAgreeing += same;
        // Measured against the exported faces, since these are what was searched for. Drawn faces
        // without a counterpart in the export do not count against the mesh.
        agreeing += same == found->second.size();
        qInfo("%-24s UVs of %zu of %zu exported faces agree", qPrintable(name), same, found->second.size());
    }
    qInfo("%s: %d of %d meshes compared agree, %zu faces", QTest::currentDataTag(), agreeing, compared, facesAgreeing);
    QVERIFY2(facesAgreeing >= size_t(minimumAgreeing),
             qPrintable(QStringLiteral("%1 faces agree, fewer than the %2 that did").arg(facesAgreeing).arg(minimumAgreeing)));
#endif
}

// Makes a main() with a QCoreApplication, so the tests run without a display. The include after it
// brings in the code moc writes for the class, which is needed here because the class is declared
// in a source file.
QTEST_GUILESS_MAIN(tst_UVOperations)
#include "tst_uvoperations.moc"
