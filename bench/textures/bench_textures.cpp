// File textures in the preview renderer: a quad grid of two million
// triangles drawn at 960 x 540 with and without a texture on it (target:
// textured at most 1.5 times the untextured time), and a scene of 100
// pictures of 4096 x 4096 texels, read in a process of its own whose peak
// memory and the texture layer's own count show the texture memory bound
// holding.
//
// bench_textures [grid size, default 1000] [rounds, default 3]
// bench_textures --read SCENE   (the process the memory benchmark starts)

#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/evaluate/sceneevaluator.h"
#include "mayapreview/previewrenderer.h"
#include "mayapreview/raster/rasterizer.h"
#include "mayapreview/texture/texturefiles.h"

#include "common/timing.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

using namespace MayaPreview;
using namespace BenchTiming;

namespace
{

void appendNumbers(std::string &s, const char *format, double a, double b, double c = 0.0)
{
    char buffer[96];
    const int n = std::snprintf(buffer, sizeof(buffer), format, a, b, c);
    s.append(buffer, size_t(n));
}

const char *const Header = "//Maya ASCII 2022 scene\nrequires maya \"2022\";\n"
                           "currentUnit -l centimeter -a degree -t film;\n";

// Rows [first, first + rows) of an n x n grid of quads in the xy plane
// filling a 16:9 view as one mesh, its edges soft, UVs over [0, 1] across
// the whole grid, one UV to each vertex.
void appendStrip(std::string &s, const std::string &name, int n, int first, int rows)
{
    s += "createNode transform -n \"" + name + "\";\ncreateNode mesh -n \"" + name + "Shape\" -p \"" + name
        + "\";\n\tsetAttr \".uvst[0].uvsn\" -type \"string\" \"map1\";\n";
    const int v = n + 1, rv = rows + 1;
    const long long vertices = (long long)v * rv;
    s += "\tsetAttr -s " + std::to_string(vertices) + " \".uvst[0].uvsp[0:" + std::to_string(vertices - 1)
        + "]\" -type \"float2\"";
    for (int j = first; j <= first + rows; ++j) {
        for (int i = 0; i < v; ++i)
            appendNumbers(s, " %.7g %.7g", double(i) / n, double(j) / n);
        s += "\n\t\t";
    }
    s += ";\n\tsetAttr -s " + std::to_string(vertices) + " \".vt[0:" + std::to_string(vertices - 1) + "]\"";
    for (int j = first; j <= first + rows; ++j) {
        for (int i = 0; i < v; ++i) {
            const double z = 0.01 * ((i * 7 + j * 13) % 17) / 17.0;
            appendNumbers(s, " %.7g %.7g %.7g", double(i) / n - 0.5, (double(j) / n - 0.5) * 0.5625, z);
        }
        s += "\n\t\t";
    }
    // Horizontal edges first (rv * n), then vertical ones (rows * v).
    const long long horizontal = (long long)rv * n, edges = horizontal + (long long)rows * v;
    s += ";\n\tsetAttr -s " + std::to_string(edges) + " \".ed[0:" + std::to_string(edges - 1) + "]\"";
    for (int j = 0; j < rv; ++j) {
        for (int i = 0; i < n; ++i)
            s += " " + std::to_string(j * v + i) + " " + std::to_string(j * v + i + 1) + " 1";
        s += "\n\t\t";
    }
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < v; ++i)
            s += " " + std::to_string(j * v + i) + " " + std::to_string((j + 1) * v + i) + " 1";
        s += "\n\t\t";
    }
    const long long faces = (long long)rows * n;
    s += ";\n\tsetAttr -s " + std::to_string(faces) + " -ch " + std::to_string(faces * 4) + " \".fc[0:"
        + std::to_string(faces - 1) + "]\" -type \"polyFaces\" ";
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < n; ++i) {
            const long long bottom = (long long)j * n + i, top = (long long)(j + 1) * n + i;
            const long long left = horizontal + (long long)j * v + i, right = left + 1;
            // Corners (j, i), (j, i + 1), (j + 1, i + 1), (j + 1, i): UVs numbered as the vertices.
            const long long c0 = (long long)j * v + i, c3 = c0 + v;
            s += "\n\t\tf 4 " + std::to_string(bottom) + " " + std::to_string(right) + " " + std::to_string(-top - 1)
                + " " + std::to_string(-left - 1) + " mu 0 4 " + std::to_string(c0) + " " + std::to_string(c0 + 1)
                + " " + std::to_string(c3 + 1) + " " + std::to_string(c3);
        }
    }
    s += ";\nconnectAttr \"" + name + "Shape.iog\" \"sg.dsm\" -na;\n";
}

// The grid as a strip of rows instanced down the view, as Maya instances
// a shape under several transforms: the renderer builds its triangles
// once, so that 2 n^2 triangles with UVs are drawn within the geometry
// budget, under a lambert whose colour a file texture gives when picture
// is not empty. Each instance's UVs span a band of [0, 1] in V.
std::string gridScene(int n, const std::string &picture, int instances = 4)
{
    instances = std::max(1, std::min(instances, n));
    const int rows = n / instances;
    std::string s = Header;
    s.reserve(size_t(n) * size_t(rows) * 140);
    s += "createNode transform -n \"cam\";\n\tsetAttr \".t\" -type \"double3\" 0 0 1.8 ;\n"
         "createNode camera -n \"camShape\" -p \"cam\";\n\tsetAttr \".fl\" 35;\n"
         "createNode lambert -n \"mat\";\n\tsetAttr \".c\" -type \"float3\" 0.8 0.6 0.4 ;\n"
         "createNode shadingEngine -n \"sg\";\nconnectAttr \"mat.oc\" \"sg.ss\";\n";
    appendStrip(s, "grid0", n, 0, rows);
    for (int k = 1; k < instances; ++k) {
        const std::string name = "grid" + std::to_string(k);
        s += "createNode transform -n \"" + name + "\";\n";
        appendNumbers(s, "\tsetAttr \".t\" -type \"double3\" 0 %.9g %.9g ;\n", double(k * rows) / n * 0.5625, 0.0);
        s += "parent -s -nc -r -add \"|grid0|grid0Shape\" \"" + name + "\";\n";
    }
    if (!picture.empty())
        s += "createNode file -n \"tex\";\n\tsetAttr \".ftn\" -type \"string\" \"" + picture
            + "\";\nconnectAttr \"tex.oc\" \"mat.c\";\n";
    s += "select -ne :defaultResolution;\n\tsetAttr \".w\" 960;\n\tsetAttr \".h\" 540;\n";
    return s;
}

// count unit squares side by side, each with a lambert of its own whose
// colour the picture tex<k>.png gives.
std::string manyTexturesScene(int count)
{
    std::string s = Header;
    for (int k = 0; k < count; ++k) {
        const std::string i = std::to_string(k);
        std::string corners;
        const double x = (k % 10) * 1.1, y = (k / 10) * 1.1;
        appendNumbers(corners, "%g %g 0 ", x, y);
        appendNumbers(corners, "%g %g 0 ", x + 1, y);
        appendNumbers(corners, "%g %g 0 ", x + 1, y + 1);
        appendNumbers(corners, "%g %g 0", x, y + 1);
        s += "createNode transform -n \"p" + i + "\";\ncreateNode mesh -n \"p" + i + "Shape\" -p \"p" + i + "\";\n"
            + "\tsetAttr \".uvst[0].uvsn\" -type \"string\" \"map1\";\n"
              "\tsetAttr -s 4 \".uvst[0].uvsp[0:3]\" -type \"float2\" 0 0 1 0 1 1 0 1;\n"
              "\tsetAttr -s 4 \".vt[0:3]\" " + corners + ";\n"
            + "\tsetAttr -s 4 \".ed[0:3]\" 0 1 0 1 2 0 2 3 0 3 0 0;\n"
              "\tsetAttr -s 1 \".fc[0]\" -type \"polyFaces\" f 4 0 1 2 3 mu 0 4 0 1 2 3;\n"
              "createNode lambert -n \"m" + i + "\";\ncreateNode file -n \"t" + i
            + "\";\n\tsetAttr \".ftn\" -type \"string\" \"tex" + i + ".png\";\n"
            + "createNode shadingEngine -n \"sg" + i + "\";\nconnectAttr \"m" + i + ".oc\" \"sg" + i + ".ss\";\n"
            + "connectAttr \"p" + i + "Shape.iog\" \"sg" + i + ".dsm\" -na;\nconnectAttr \"t" + i + ".oc\" \"m" + i
            + ".c\";\n";
    }
    s += "select -ne :defaultResolution;\n\tsetAttr \".w\" 960;\n\tsetAttr \".h\" 540;\n";
    return s;
}

// A picture whose texels change everywhere, so that every level of its
// mipmap differs, yet compresses well.
bool writePicture(const QString &path, int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            row[x] = qRgb((x / 16 + y / 16) % 2 ? 230 : 40, (x * 255) / side, (y * 255) / side);
    }
    return image.save(path, "PNG", 0);
}

bool writeText(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out.flush());
}

long peakKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

struct Times {
    double parse = 0.0, evaluate = 0.0, textures = 0.0, draw = 0.0, whole = 0.0;
    size_t covered = 0;
};

bool timeScene(const std::string &text, const std::string &sceneFile, int rounds, Times *best)
{
    std::vector<double> parse, evaluate, textures, draw, whole;
    for (int round = 0; round < rounds; ++round) {
        MayaScene scene;
        std::string error;
        Clock::time_point start = Clock::now();
        if (!parseMayaAscii(text.data(), text.size(), &scene, &error)) {
            std::fprintf(stderr, "parse failed: %s\n", error.c_str());
            return false;
        }
        parse.push_back(secondsSince(start));
        start = Clock::now();
        EvaluatedScene evaluated;
        evaluateScene(scene, std::string(), &evaluated, &error);
        evaluate.push_back(secondsSince(start));
        start = Clock::now();
        std::vector<std::string> warnings;
        loadTextureFiles(evaluated.textures, sceneFile, TextureLimits(), &warnings);
        textures.push_back(secondsSince(start));
        for (const std::string &w : warnings)
            std::fprintf(stderr, "warning: %s\n", w.c_str());
        Rasterizer rasterizer(evaluated.width, evaluated.height);
        rasterizer.setCamera(evaluated.camera);
        rasterizer.setLights(evaluated.lights);
        start = Clock::now();
        for (const DrawItem &item : evaluated.items)
            rasterizer.draw(item);
        draw.push_back(secondsSince(start));
        const Image image = rasterizer.resolve();
        best->covered = 0;
        for (uint32_t p : image.pixels)
            best->covered += (p >> 24) != 0;

        // The program's own path, on all cores.
        start = Clock::now();
        RenderSettings settings;
        settings.sceneFile = sceneFile;
        Image picture;
        if (!renderScene(text.data(), text.size(), settings, &picture, nullptr, &error)) {
            std::fprintf(stderr, "render failed: %s\n", error.c_str());
            return false;
        }
        whole.push_back(secondsSince(start));
    }
    *best = Times{median(parse), median(evaluate), median(textures), median(draw), median(whole), best->covered};
    return true;
}

int drawTextured(int n, int rounds, const QString &folder)
{
    const std::string picture = "grid.png";
    if (!writePicture(QDir(folder).filePath(QString::fromStdString(picture)), 1024)) {
        std::fprintf(stderr, "cannot write the picture\n");
        return 1;
    }
    const std::string sceneFile = QDir(folder).filePath("grid.ma").toStdString();
    std::printf("a %d x %d quad grid (%lld triangles) at 960x540, median of %d rounds\n", n, n,
                2LL * n * (n / 4 * 4), rounds);
    Times plain, textured;
    if (!timeScene(gridScene(n, std::string()), sceneFile, rounds, &plain)
        || !timeScene(gridScene(n, picture), sceneFile, rounds, &textured))
        return 1;
    const auto line = [](const char *name, const Times &t) {
        std::printf("  %-10s parse %.3f s  evaluate %.3f s  textures %.3f s  draw %.3f s  whole %.3f s  (%zu pixels)\n",
                    name, t.parse, t.evaluate, t.textures, t.draw, t.whole, t.covered);
    };
    line("untextured", plain);
    line("textured", textured);
    std::printf("  textured / untextured: draw %.2fx, whole %.2fx (target at most 1.5x)\n", textured.draw / plain.draw,
                textured.whole / plain.whole);
    return 0;
}

// The memory benchmark's process: reads and draws the scene as the program
// does, then tells what the textures took.
int readScene(const char *path)
{
    const long before = peakKilobytes();
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    MayaScene scene;
    std::string error;
    if (!parseMayaAscii(text.data(), text.size(), &scene, &error)) {
        std::fprintf(stderr, "parse failed: %s\n", error.c_str());
        return 1;
    }
    EvaluatedScene evaluated;
    evaluateScene(scene, std::string(), &evaluated, &error);
    const TextureLimits limits;
    TextureStats stats;
    std::vector<std::string> warnings;
    const Clock::time_point start = Clock::now();
    loadTextureFiles(evaluated.textures, path, limits, &warnings, &stats);
    const double seconds = secondsSince(start);
    const Image image = drawScene(evaluated, RenderSettings());
    const long after = peakKilobytes();
    std::printf("  %zu textures: %zu pictures read, %zu left in their material's colour, in %.2f s\n",
                evaluated.textures.size(), stats.pictures, stats.unread, seconds);
    for (const std::string &w : warnings)
        std::printf("  warning: %s\n", w.c_str());
    std::printf("  decoded pictures and mipmaps: %.1f MB (bound %.1f MB)\n", double(stats.bytes) / 1048576.0,
                double(limits.maxTotalBytes) / 1048576.0);
    // Besides the pictures kept, the reader's cache of file tiles, and the
    // largest source picture it reads whole to make a mipmap level, four
    // float channels a texel at most.
    const double keptMB = double(limits.maxTotalBytes) / 1048576.0;
    const double sourceMB = double(limits.maxSourceTexels) * 4 * sizeof(float) / 1048576.0;
    const double boundMB = keptMB + limits.cacheMegabytes + sourceMB;
    const double moreMB = (after - before) / 1024.0;
    std::printf("  peak resident: %.1f MB at start, %.1f MB at the end: %.1f MB more\n", before / 1024.0,
                after / 1024.0, moreMB);
    std::printf("  bound: %.0f MB of pictures + %d MB of cache + %.0f MB for one source picture = %.0f MB: %s\n",
                keptMB, limits.cacheMegabytes, sourceMB, boundMB, moreMB <= boundMB ? "within" : "OVER");
    return stats.bytes <= limits.maxTotalBytes && moreMB <= boundMB && image.width > 0 ? 0 : 1;
}

int manyTextures(const QString &folder, const char *self)
{
    const int count = 100, side = 4096;
    std::printf("%d pictures of %d x %d texels, each a file of its own:\n", count, side, side);
    const QString first = QDir(folder).filePath("tex0.png");
    if (!writePicture(first, side)) {
        std::fprintf(stderr, "cannot write the pictures\n");
        return 1;
    }
    for (int k = 1; k < count; ++k) {
        if (!QFile::copy(first, QDir(folder).filePath(QStringLiteral("tex%1.png").arg(k)))) {
            std::fprintf(stderr, "cannot copy the pictures\n");
            return 1;
        }
    }
    std::printf("  files of %.1f MB each\n", double(QFile(first).size()) / 1048576.0);
    const std::string sceneFile = QDir(folder).filePath("many.ma").toStdString();
    if (!writeText(sceneFile, manyTexturesScene(count)))
        return 1;
    std::fflush(stdout);
    const std::string command = "'" + std::string(self) + "' --read '" + sceneFile + "'";
    return std::system(command.c_str()) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--read")
        return readScene(argv[2]);
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    if (drawTextured(n, rounds, folder.path()) != 0)
        return 1;
    // The program's own path: the shell would take /proc/self/exe as its own.
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0)
        return 1;
    self[length] = '\0';
    return manyTextures(folder.path(), self);
}
