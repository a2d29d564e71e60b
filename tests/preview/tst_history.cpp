// Construction history against Maya's own exports: each scene of
// ../shared/scenes/history is listed by `mayapreview --describe` and
// compared mesh by mesh with the OBJ or FBX file Maya wrote from it, read
// through assimp.
//
// Counting as Maya does through assimp: no post-processing step runs (no
// triangulation, no joining of vertices), so faces are Maya's polygons.
// Both importers give every face corner a vertex of its own, so a mesh's
// vertices are counted as its distinct positions: Maya's vertex count
// wherever no two vertices of the mesh coincide and every vertex is used.
// An OBJ file keeps Maya's vertices apart even where they coincide (its
// faces name them by their `v` line), so for an OBJ group the distinct
// `v` lines its faces name are counted instead, read from the file itself;
// an FBX mesh with coincident or unused vertices counts fewer and cannot
// agree. OBJ positions are in world space; FBX positions are
// in object space and are placed through the node transforms above them.
// Meshes are matched by the name of their transform (else of their shape):
// the FBX node name, or of an OBJ group's names the one no other group has
// (Maya writes the transform's parents beside it).

#include "common/testsupport.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/scene.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <tuple>

namespace
{

struct MeshFacts {
    QString name;
    QString shapeName; // described meshes: the shape's own name
    int vertices = 0;
    int faces = 0;
    std::array<double, 6> box{};
};

// Per OBJ group (its `g` line's names), the faces and the distinct `v`
// lines they name.
struct ObjGroupCounts {
    int faces = 0;
    std::set<long long> vertices;
};
using ObjCounts = std::map<QString, ObjGroupCounts>;

ObjCounts readObjCounts(const QString &path)
{
    ObjCounts counts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return counts;
    long long vLines = 0;
    QString group;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith("v ")) {
            ++vLines;
        } else if (line.startsWith("g ")) {
            group = QString::fromUtf8(line.mid(2)).simplified();
        } else if (line.startsWith("f ")) {
            ObjGroupCounts &c = counts[group];
            ++c.faces;
            const QList<QByteArray> corners = line.mid(2).simplified().split(' ');
            for (const QByteArray &corner : corners) {
                const long long index = corner.split('/').value(0).toLongLong();
                // Negative indices count back from the latest `v` line.
                c.vertices.insert(index < 0 ? vLines + index + 1 : index);
            }
        }
    }
    return counts;
}

QString program()
{
    return qEnvironmentVariable("QMAYA_BIN_DIR") + QLatin1String("/mayapreview");
}

void growBox(std::array<double, 6> *box, const aiVector3D &p)
{
    const double c[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i) {
        (*box)[size_t(i)] = std::min((*box)[size_t(i)], c[i]);
        (*box)[size_t(i) + 3] = std::max((*box)[size_t(i) + 3], c[i]);
    }
}

std::array<double, 6> emptyBox()
{
    const double inf = std::numeric_limits<double>::infinity();
    return {inf, inf, inf, -inf, -inf, -inf};
}

// An OBJ group named "polySurface1 pCube7": the name only this group has.
QString transformName(const QString &nodeName, const std::map<QString, int> &uses)
{
    const QStringList names = nodeName.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &name : names) {
        const auto it = uses.find(name);
        if (it != uses.end() && it->second == 1)
            return name;
    }
    return names.isEmpty() ? nodeName : names.front();
}

void countNames(const aiNode *node, std::map<QString, int> *uses)
{
    if (node->mNumMeshes > 0) {
        const QStringList names = QString::fromUtf8(node->mName.C_Str()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString &name : QSet<QString>(names.begin(), names.end()))
            ++(*uses)[name];
    }
    for (unsigned c = 0; c < node->mNumChildren; ++c)
        countNames(node->mChildren[c], uses);
}

void collectMeshes(const aiScene *scene, const aiNode *node, const aiMatrix4x4 &parent,
                   const std::map<QString, int> &uses, const ObjCounts &objCounts, QVector<MeshFacts> *out)
{
    const aiMatrix4x4 world = parent * node->mTransformation;
    if (node->mNumMeshes > 0) {
        MeshFacts facts;
        const QString nodeName = QString::fromUtf8(node->mName.C_Str());
        facts.name = transformName(nodeName, uses);
        facts.box = emptyBox();
        std::set<std::tuple<float, float, float>> positions;
        for (unsigned i = 0; i < node->mNumMeshes; ++i) {
            const aiMesh *mesh = scene->mMeshes[node->mMeshes[i]];
            facts.faces += int(mesh->mNumFaces);
            for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
                const aiVector3D &p = mesh->mVertices[v];
                if (positions.insert({p.x, p.y, p.z}).second)
                    growBox(&facts.box, world * p);
            }
        }
        facts.vertices = int(positions.size());
        // The group's own vertices where the file's group is this mesh.
        const auto group = objCounts.find(nodeName.simplified());
        if (group != objCounts.end() && group->second.faces == facts.faces)
            facts.vertices = int(group->second.vertices.size());
        out->append(facts);
    }
    for (unsigned c = 0; c < node->mNumChildren; ++c)
        collectMeshes(scene, node->mChildren[c], world, uses, objCounts, out);
}

bool readExport(const QString &path, QVector<MeshFacts> *meshes, QString *error)
{
    Assimp::Importer importer;
    // Pivots folded into the node transforms: no nodes of assimp's own between a
    // mesh and the transform Maya names.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    const aiScene *scene = importer.ReadFile(path.toStdString(), 0);
    if (!scene || !scene->mRootNode) {
        *error = QString::fromUtf8(importer.GetErrorString());
        return false;
    }
    std::map<QString, int> uses;
    countNames(scene->mRootNode, &uses);
    const ObjCounts objCounts = path.endsWith(QLatin1String(".obj"), Qt::CaseInsensitive) ? readObjCounts(path)
                                                                                           : ObjCounts();
    collectMeshes(scene, scene->mRootNode, aiMatrix4x4(), uses, objCounts, meshes);
    return true;
}

bool describe(const QString &scenePath, QVector<MeshFacts> *meshes, QStringList *skipped, QString *error)
{
    QProcess process;
    process.start(program(), {QStringLiteral("--describe"), scenePath});
    if (!process.waitForStarted() || !process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        *error = QStringLiteral("mayapreview --describe failed: ") + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        QJsonParseError parse;
        const QJsonObject object = QJsonDocument::fromJson(line, &parse).object();
        if (parse.error != QJsonParseError::NoError) {
            *error = QStringLiteral("not JSON: ") + QString::fromUtf8(line);
            return false;
        }
        if (object.contains(QLatin1String("skipped"))) {
            for (const QJsonValue &v : object.value(QLatin1String("skipped")).toArray())
                skipped->append(v.toString());
            continue;
        }
        MeshFacts facts;
        const QStringList path = object.value(QLatin1String("path")).toString().split(QLatin1Char('|'),
                                                                                    Qt::SkipEmptyParts);
        // The shape's transform, or the shape itself at the root.
        facts.name = path.size() >= 2 ? path[path.size() - 2] : path.value(0);
        facts.shapeName = path.value(path.size() - 1);
        facts.vertices = object.value(QLatin1String("vertices")).toInt();
        facts.faces = object.value(QLatin1String("faces")).toInt();
        const QJsonArray box = object.value(QLatin1String("bbox")).toArray();
        for (int i = 0; i < 6; ++i)
            facts.box[size_t(i)] = box.at(i).isDouble() ? box.at(i).toDouble() : std::nan("");
        meshes->append(facts);
    }
    return true;
}

// The exports print six decimals of single-precision positions; a box edge
// within a thousandth of the box's size (and of a unit) is the same edge.
bool sameBox(const std::array<double, 6> &a, const std::array<double, 6> &b)
{
    double size = 1.0;
    for (int i = 0; i < 3; ++i)
        size = std::max(size, std::abs(b[size_t(i) + 3] - b[size_t(i)]));
    for (size_t i = 0; i < 6; ++i) {
        if (!(std::abs(a[i] - b[i]) <= 1e-3 * size))
            return false;
    }
    return true;
}

QString boxText(const std::array<double, 6> &b)
{
    return QStringLiteral("[%1 %2 %3 | %4 %5 %6]")
        .arg(b[0], 0, 'f', 3).arg(b[1], 0, 'f', 3).arg(b[2], 0, 'f', 3)
        .arg(b[3], 0, 'f', 3).arg(b[4], 0, 'f', 3).arg(b[5], 0, 'f', 3);
}

} // namespace

class tst_History : public QObject
{
    Q_OBJECT

private slots:
    void agreesWithExport_data();
    void agreesWithExport();
};

void tst_History::agreesWithExport_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("exported");
    // Meshes whose vertex and face counts and world box agree with the
    // export, at least; raised as more of the history is evaluated.
    QTest::addColumn<int>("minimumAgreeing");

    QTest::newRow("ballred95-alienhead") << "AlienHead.ma" << "alienhead.obj" << 1;
    QTest::newRow("ballred95-seahorse") << "seahorse.ma" << "SeahorseUV.obj" << 0;
    QTest::newRow("ballred95-spaceceilinggun") << "Spaceceilinggun.ma" << "spaceceilinggun.obj" << 6;
    QTest::newRow("kaden-fantasygun") << "FantasyGun.ma" << "FantasyGun.obj" << 10;
    QTest::newRow("kaden-hand") << "hand.ma" << "Hand.obj" << 6;
    QTest::newRow("kaden-guitar") << "guitarVer2.ma" << "GuitarVer2.obj" << 1;
    QTest::newRow("kaden-draftingtools") << "DraftingTools.ma" << "Drafting Tools.obj" << 4;
    QTest::newRow("ruby-robot2") << "Robot2.mb" << "RubyJohnsonRobot2.fbx" << 41;
    QTest::newRow("ruby-boat") << "RubyJohnsonBoat.mb" << "RubyJohnsonBoat2.fbx" << 6;
    QTest::newRow("ruby-turtle") << "RubyTurtle.ma" << "RubyJohnsonTurtle.fbx" << 6;
    QTest::newRow("kaden-hat") << "Hat.ma" << "Hat.obj" << 2;
}

void tst_History::agreesWithExport()
{
    QFETCH(QString, scene);
    QFETCH(QString, exported);
    QFETCH(int, minimumAgreeing);
    const QString folder = TestSupport::sharedPath(QStringLiteral("scenes/history/") + QString::fromUtf8(QTest::currentDataTag()));
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        QSKIP("the shared scenes with construction history (../shared/scenes/history beside the source tree) are absent");

    QVector<MeshFacts> truth, ours;
    QStringList skipped;
    QString error;
    QVERIFY2(readExport(folder + QLatin1Char('/') + exported, &truth, &error), qPrintable(error));
    QVERIFY2(describe(folder + QLatin1Char('/') + scene, &ours, &skipped, &error), qPrintable(error));
    QVERIFY2(!truth.isEmpty(), "the export holds no mesh");

    int agreeing = 0, countsAgreeing = 0, boxesAgreeing = 0;
    qInfo("%-24s %14s %14s  box", "mesh", "export V/F", "drawn V/F");
    for (const MeshFacts &expected : truth) {
        auto found = std::find_if(ours.begin(), ours.end(),
                                  [&](const MeshFacts &m) { return m.name == expected.name; });
        if (found == ours.end())
            found = std::find_if(ours.begin(), ours.end(),
                                 [&](const MeshFacts &m) { return m.shapeName == expected.name; });
        QString verdict;
        QString drawn = QStringLiteral("-");
        if (found == ours.end()) {
            verdict = QStringLiteral("not drawn");
        } else {
            drawn = QStringLiteral("%1/%2").arg(found->vertices).arg(found->faces);
            const bool counts = found->vertices == expected.vertices && found->faces == expected.faces;
            const bool box = sameBox(found->box, expected.box);
            countsAgreeing += counts;
            boxesAgreeing += box;
            if (counts && box)
                ++agreeing;
            verdict = QString::fromLatin1(counts && box ? "agrees" : box ? "counts differ" : counts ? "box differs"
                                                                                                  : "differs");
            if (!box)
                verdict += QStringLiteral(" ") + boxText(found->box) + QStringLiteral(" vs ") + boxText(expected.box);
        }
        qInfo("%-24s %14s %14s  %s", qPrintable(expected.name),
              qPrintable(QStringLiteral("%1/%2").arg(expected.vertices).arg(expected.faces)), qPrintable(drawn),
              qPrintable(verdict));
    }
    qInfo("%s: %d of %d meshes agree (counts %d, boxes %d); %lld skipped lines", QTest::currentDataTag(), agreeing,
          int(truth.size()), countsAgreeing, boxesAgreeing, (long long)skipped.size());
    for (const QString &line : skipped)
        qInfo("  skipped: %s", qPrintable(line));
    QVERIFY2(agreeing >= minimumAgreeing,
             qPrintable(QStringLiteral("%1 of %2 meshes agree, fewer than the %3 that did")
                            .arg(agreeing).arg(truth.size()).arg(minimumAgreeing)));
}

QTEST_GUILESS_MAIN(tst_History)
#include "tst_history.moc"
