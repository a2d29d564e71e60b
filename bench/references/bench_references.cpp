// A shot referencing one large scene many times against that scene alone:
// a "chair" of inline grid meshes (about 20 MB of Maya ASCII by default)
// referenced 20 times, each copy moved by a reference edit. Reports the
// median time of reading, evaluating and drawing each in this process,
// then of whole runs of the mayapreview program with their peak memory,
// and the shot's cost as a multiple of the scene alone's. The file is read
// once and its meshes shared, so the shot costs the scene once plus what
// drawing twenty copies of it takes.
//
//   bench_references [chairMB] [copies] [rounds] [keep]
//
// With "keep" the scenes stay in the folder named at the end, to run the
// program on them by hand (/usr/bin/time -v mayapreview DIR/shot.ma).

#include "mayapreview/previewrenderer.h"
#include "mayapreview/references.h"
#include "preview/gridscene.h"
#include "common/timing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace MayaPreview;
using namespace BenchTiming;
namespace fs = std::filesystem;

namespace
{

// The chair: a group of grid meshes, strips of one n x n grid, under
// "chair" so that one edit moves it all.
std::string chairScene(int n, int meshes)
{
    std::string s = "//Maya ASCII 2022 scene\nrequires maya \"2022\";\ncurrentUnit -l centimeter -a degree -t film;\n"
                    "createNode transform -n \"chair\";\n";
    for (int k = 0; k < meshes; ++k) {
        const int first = int((long long)n * k / meshes), last = int((long long)n * (k + 1) / meshes);
        std::string mesh;
        const std::string name = "seat" + std::to_string(k);
        appendGridMesh(mesh, name, n, first, last - first, false);
        const std::string plain = "createNode transform -n \"" + name + "\";";
        mesh.replace(0, plain.size(), "createNode transform -n \"" + name + "\" -p \"chair\";");
        s += mesh;
    }
    return s;
}

// copies references of chair.ma in a grid of rows of five, each moved by
// an edit of its reference node.
std::string shotScene(int copies)
{
    std::string s = "//Maya ASCII 2022 scene\nrequires maya \"2022\";\n";
    for (int k = 0; k < copies; ++k) {
        const std::string ns = "chair" + std::to_string(k);
        s += "file -rdi 1 -ns \"" + ns + "\" -rfn \"" + ns + "RN\" -typ \"mayaAscii\" \"chair.ma\";\n";
    }
    for (int k = 0; k < copies; ++k)
        s += "file -r -ns \"chair" + std::to_string(k) + "\" -dr 1 -rfn \"chair" + std::to_string(k)
            + "RN\" -typ \"mayaAscii\" \"chair.ma\";\n";
    s += "currentUnit -l centimeter -a degree -t film;\n";
    for (int k = 0; k < copies; ++k) {
        const std::string ns = "chair" + std::to_string(k);
        char move[96];
        std::snprintf(move, sizeof move, "%g %g 0", 1.2 * (k % 5), -0.8 * (k / 5));
        s += "createNode reference -n \"" + ns + "RN\";\n\tsetAttr \".ed\" -type \"dataReferenceEdits\" \n\t\t\"" + ns
            + "RN\"\n\t\t\"" + ns + "RN\" 1\n\t\t2 \"|" + ns + ":chair\" \"translate\" \" -type \\\"double3\\\" "
            + move + "\";\n";
    }
    s += "select -ne :defaultResolution;\n\tsetAttr \".w\" 960;\n\tsetAttr \".h\" 540;\n";
    return s;
}

bool writeFile(const fs::path &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), std::streamsize(text.size()));
    return bool(out);
}

std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct InProcess {
    double seconds = 0.0;
    double read = 0.0, evaluate = 0.0, draw = 0.0;
    size_t items = 0;
};

// Read (with its references), evaluate and draw, as the program does.
bool renderOnce(const fs::path &scenePath, InProcess *out)
{
    const std::string bytes = readFile(scenePath);
    const Clock::time_point start = Clock::now();
    MayaScene scene;
    std::string error;
    {
        ReferenceLoader references(scenePath.string(), 0);
        if (!readScene(bytes.data(), bytes.size(), &scene, &error, 0, BytesDone(), &references)) {
            std::fprintf(stderr, "%s: %s\n", scenePath.c_str(), error.c_str());
            return false;
        }
    }
    out->read = secondsSince(start);
    EvaluatedScene evaluated;
    if (!evaluateScene(scene, std::string(), &evaluated, &error, 0)) {
        std::fprintf(stderr, "%s: %s\n", scenePath.c_str(), error.c_str());
        return false;
    }
    out->evaluate = secondsSince(start) - out->read;
    RenderSettings settings;
    settings.width = evaluated.width;
    settings.height = evaluated.height;
    const Image image = drawScene(evaluated, settings);
    out->seconds = secondsSince(start);
    out->draw = out->seconds - out->read - out->evaluate;
    out->items = evaluated.items.size();
    return image.width > 0;
}

// The run of median total time, its phases with it.
InProcess medianInProcess(const fs::path &scene, int rounds)
{
    std::vector<InProcess> runs;
    for (int r = 0; r < rounds; ++r) {
        InProcess run;
        if (!renderOnce(scene, &run))
            std::exit(1);
        runs.push_back(run);
    }
    std::sort(runs.begin(), runs.end(), [](const InProcess &a, const InProcess &b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
}

void printRun(const char *label, const InProcess &run)
{
    std::printf("  %-12s %8.3f s (read %.3f, evaluate %.3f, draw %.3f)  %zu items", label, run.seconds, run.read,
                run.evaluate, run.draw, run.items);
}

// Runs of the program start from a process forked before any scene is
// made, so that a run's peak resident set is the program's own rather
// than what it inherits from the bench.
class Launcher
{
public:
    bool start()
    {
        int requests[2], replies[2];
        if (pipe(requests) != 0 || pipe(replies) != 0)
            return false;
        m_pid = fork();
        if (m_pid < 0)
            return false;
        if (m_pid == 0) {
            ::close(requests[1]);
            ::close(replies[0]);
            serve(fdopen(requests[0], "r"), fdopen(replies[1], "w"));
            _exit(0);
        }
        ::close(requests[0]);
        ::close(replies[1]);
        m_requests = fdopen(requests[1], "w");
        m_replies = fdopen(replies[0], "r");
        return m_requests && m_replies;
    }

    ~Launcher()
    {
        if (m_pid > 0) {
            std::fclose(m_requests);
            std::fclose(m_replies);
            waitpid(m_pid, nullptr, 0);
        }
    }

    // Seconds and peak resident MB of one run; false when it failed.
    bool run(const std::string &program, const std::string &scene, const std::string &pictureDir, double *seconds,
             double *peakMB)
    {
        std::fprintf(m_requests, "%s\n%s\n%s\n", program.c_str(), scene.c_str(), pictureDir.c_str());
        std::fflush(m_requests);
        int status = 1;
        return std::fscanf(m_replies, "%d %lf %lf", &status, seconds, peakMB) == 3 && status == 0;
    }

private:
    static bool readLine(std::FILE *in, std::string *line)
    {
        line->clear();
        for (int c; (c = std::fgetc(in)) != EOF;) {
            if (c == '\n')
                return true;
            line->push_back(char(c));
        }
        return false;
    }

    static void serve(std::FILE *in, std::FILE *out)
    {
        std::string program, scene, dir;
        while (readLine(in, &program) && readLine(in, &scene) && readLine(in, &dir)) {
            const Clock::time_point start = Clock::now();
            const pid_t child = fork();
            if (child == 0) {
                execl(program.c_str(), program.c_str(), "-rd", dir.c_str(), "-im", "picture", scene.c_str(),
                      static_cast<char *>(nullptr));
                _exit(127);
            }
            int status = 1;
            struct rusage usage = {};
            if (child > 0)
                wait4(child, &status, 0, &usage);
            const int exitCode = child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
            std::fprintf(out, "%d %.6f %.3f\n", exitCode, secondsSince(start), double(usage.ru_maxrss) / 1024.0);
            std::fflush(out);
        }
    }

    pid_t m_pid = -1;
    std::FILE *m_requests = nullptr;
    std::FILE *m_replies = nullptr;
};

bool medianProgram(Launcher &launcher, const std::string &program, const fs::path &scene, const fs::path &dir,
                   int rounds, double *seconds, double *peakMB)
{
    std::vector<double> times, peaks;
    for (int r = 0; r < rounds; ++r) {
        double s = 0, mb = 0;
        if (!launcher.run(program, scene.string(), dir.string(), &s, &mb))
            return false;
        times.push_back(s);
        peaks.push_back(mb);
    }
    *seconds = median(times);
    *peakMB = *std::max_element(peaks.begin(), peaks.end());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const double chairMB = argc > 1 ? std::max(0.1, std::atof(argv[1])) : 20.0;
    const int copies = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const bool keep = argc > 4 && std::string(argv[4]) == "keep";
    Launcher launcher;
    if (!launcher.start()) {
        std::fprintf(stderr, "cannot start the process that runs the program\n");
        return 1;
    }
    const std::string program = (fs::path(argv[0]).parent_path() / "mayapreview").string();
    if (!fs::exists(program)) {
        std::fprintf(stderr, "%s not found beside the bench\n", program.c_str());
        return 1;
    }
    const fs::path dir = fs::temp_directory_path() / ("bench_references." + std::to_string(getpid()));
    fs::create_directories(dir);
    // A grid quad takes about 83 bytes of Maya ASCII.
    const int n = std::max(8, int(std::sqrt(chairMB * 1e6 / 83.0)));
    {
        const std::string chair = chairScene(n, 8);
        const std::string shot = shotScene(copies);
        if (!writeFile(dir / "chair.ma", chair) || !writeFile(dir / "shot.ma", shot)) {
            std::fprintf(stderr, "cannot write the scenes in %s\n", dir.c_str());
            return 1;
        }
        std::printf("chair.ma: %.1f MB, %d x %d quads in 8 meshes; shot.ma: %zu bytes, %d references\n",
                    double(chair.size()) / 1e6, n, n, shot.size(), copies);
    }
    const InProcess alone = medianInProcess(dir / "chair.ma", rounds);
    const InProcess shot = medianInProcess(dir / "shot.ma", rounds);
    std::printf("in process (read, evaluate, draw; median of %d):\n", rounds);
    printRun("scene alone", alone);
    std::printf("\n");
    printRun("shot", shot);
    std::printf("  %.2fx the scene alone\n", shot.seconds / alone.seconds);
    double aloneRun = 0, aloneMB = 0, shotRun = 0, shotMB = 0;
    if (!medianProgram(launcher, program, dir / "chair.ma", dir, rounds, &aloneRun, &aloneMB)
        || !medianProgram(launcher, program, dir / "shot.ma", dir, rounds, &shotRun, &shotMB)) {
        std::fprintf(stderr, "mayapreview failed on the scenes in %s\n", dir.c_str());
        return 1;
    }
    std::printf("mayapreview runs (median of %d, largest peak):\n", rounds);
    std::printf("  scene alone  %8.3f s  peak %7.1f MB\n", aloneRun, aloneMB);
    std::printf("  shot         %8.3f s  peak %7.1f MB  %.2fx the time, %.2fx the memory\n", shotRun, shotMB,
                shotRun / aloneRun, shotMB / aloneMB);
    if (keep)
        std::printf("scenes kept in %s\n", dir.c_str());
    else
        fs::remove_all(dir);
    return 0;
}
