// The readers against the memory they read, and the whole mayapreview
// program against its scene: for twin scenes (the same meshes in Maya
// ASCII and Maya binary) of about 1, 10, 100 and 400 MB of ASCII, the parse
// rates as a multiple of a plain read of the same bytes, and each run's
// time, kernel time, page faults and peak memory (resident set, the mapped
// file included) per MB of scene, and the peak of reading alone, as the
// program reads: the file mapped and given back as the reader moves on.
// Runs are repeated and the median reported.

#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/binary/mayabinaryreader.h"
#include "mayapreview/math/previewbudget.h"
#include "mayapreview/previewrenderer.h"
#include "mayapreview/scenefile.h"
#include "preview/twinscenes.h"
#include "common/timing.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace MayaPreview;
using namespace BenchTiming;

namespace
{

// Every byte once, eight at a time: what reading the scene costs at least.
double memoryReadSeconds(const std::string &bytes, int rounds)
{
    // One time per round, each a full pass over the bytes; callers divide parse and run times by
    // the median to get their multiples.
    std::vector<double> times;
    // Volatile, so that the sums count as used and the compiler cannot drop the loops being timed.
    volatile uint64_t sink = 0;
    for (int r = 0; r < rounds; ++r) {
        const Clock::time_point start = Clock::now();
        uint64_t sum = 0;
        size_t i = 0;
        // Whole words first, then the rest byte by byte: 19 bytes are read as two words and three
        // single bytes. Writing the test as i + 8 <= size keeps it right for fewer than 8 bytes,
        // where size - 8 would wrap around. The memcpy allows any alignment.
        for (; i + 8 <= bytes.size(); i += 8) {
            uint64_t w;
            std::memcpy(&w, bytes.data() + i, 8);
            sum += w;
        }
        for (; i < bytes.size(); ++i)
            sum += uint8_t(bytes[i]);
        sink = sink + sum;
        times.push_back(secondsSince(start));
    }
    return median(times);
}

// Median time of parsing bytes already in memory, with no file reading in it. Each round gets an
// empty scene, made before the clock starts and destroyed after the time is taken, so neither is
// counted. A failed parse ends the bench, as no rate could be given for it.
template<typename Parse>
double parseSeconds(const std::string &bytes, int rounds, Parse parse)
{
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        MayaScene scene;
        std::string error;
        const Clock::time_point start = Clock::now();
        if (!parse(bytes.data(), bytes.size(), &scene, &error)) {
            std::fprintf(stderr, "parse failed: %s\n", error.c_str());
            std::exit(1);
        }
        times.push_back(secondsSince(start));
    }
    return median(times);
}

struct Run {
    double seconds = 0.0;
    double peakMB = 0.0;
    double kernelSeconds = 0.0;
    double faults = 0.0; // minor and major
};

// What serve sends back for a run, as raw doubles: 0 for success or 1 for failure, then seconds,
// peak MB, kernel seconds and page faults. run and serve must agree on this order.
const int ReplyNumbers = 5;

// Runs of the program start from a small process forked before the scenes
// are made: a child's peak resident set starts from its parent's, so runs
// started from the bench itself, which holds both scenes, would report
// the bench's memory rather than the program's.
class Launcher
{
public:
    // Call once, before anything large is allocated and before run. The forked child stays in
    // serve until the request pipe closes and never returns to main.
    bool start()
    {
        int requests[2], replies[2];
        if (pipe(requests) != 0 || pipe(replies) != 0)
            return false;
        m_pid = fork();
        if (m_pid < 0)
            return false;
        // The child drops the ends it doesn't use. If it kept the writing end of the request pipe,
        // it would hold that pipe open itself and never see its end when the bench closes it.
        if (m_pid == 0) {
            ::close(requests[1]);
            ::close(replies[0]);
            serve(requests[0], replies[1]);
            // _exit rather than exit, so that the child neither runs the bench's exit handlers nor
            // flushes stdio buffers copied from it.
            _exit(0);
        }
        ::close(requests[0]);
        ::close(replies[1]);
        m_requests = requests[1];
        m_replies = replies[0];
        return true;
    }

    // The pipes are closed before the wait: the end of the request pipe is what makes serve
    // return, so waiting first would block for good. A copy would do the same on its own
    // destruction, so pass a Launcher by reference, as medianRun does.
    ~Launcher()
    {
        if (m_pid > 0) {
            ::close(m_requests);
            ::close(m_replies);
            waitpid(m_pid, nullptr, 0);
        }
    }

    // One run of program on scene, its picture left in pictureDir.
    bool run(const std::string &program, const std::string &scene, const std::string &pictureDir, Run *out)
    {
        // Three lines, in the order serve reads them. A newline ends a field, so none of the paths
        // may contain one.
        const std::string request = program + '\n' + scene + '\n' + pictureDir + '\n';
        if (write(m_requests, request.data(), request.size()) != ssize_t(request.size()))
            return false;
        // Blocks until the run is over. There is one reply for each request, for failed runs too,
        // which keeps the two sides in step.
        double reply[ReplyNumbers];
        if (!readAll(m_replies, reply, sizeof reply) || reply[0] != 0.0)
            return false;
        out->seconds = reply[1];
        out->peakMB = reply[2];
        out->kernelSeconds = reply[3];
        out->faults = reply[4];
        return true;
    }

private:
    // Reads exactly size bytes, since a pipe may hand over fewer at a time. The end of the pipe
    // and a read error both give false.
    static bool readAll(int fd, void *to, size_t size)
    {
        char *p = static_cast<char *>(to);
        while (size > 0) {
            const ssize_t n = read(fd, p, size);
            if (n <= 0)
                return false;
            p += n;
            size -= size_t(n);
        }
        return true;
    }

    // Takes one byte at a time so as not to read past the newline into the next field, which would
    // be lost to the next call. A last line without a newline counts as no line.
    static bool readLine(int fd, std::string *line)
    {
        line->clear();
        char c = 0;
        while (readAll(fd, &c, 1)) {
            if (c == '\n')
                return true;
            line->push_back(c);
        }
        return false;
    }

    // The small process's loop: one request, one run, one reply, until the request pipe ends or a
    // reply cannot be written.
    static void serve(int requests, int replies)
    {
        std::string program, scene, pictureDir;
        while (readLine(requests, &program) && readLine(requests, &scene) && readLine(requests, &pictureDir)) {
            // Starts as a failure; only a run that was forked, waited for and exited with 0
            // overwrites it.
            double reply[ReplyNumbers] = {1.0, 0.0, 0.0, 0.0, 0.0};
            // Taken before the fork, so the time covers starting the program and its exit as well
            // as its work.
            const Clock::time_point start = Clock::now();
            const pid_t pid = fork();
            if (pid == 0) {
                // Warnings of scenes past the geometry budget would drown the table.
                const int null = open("/dev/null", O_WRONLY);
                // Only standard error is silenced. If /dev/null cannot be opened the run goes
                // ahead with its warnings showing.
                if (null >= 0)
                    dup2(null, 2);
                // The five arguments after the program's name make argc 6, the form main sends to
                // readOnly when the bench itself is the program. execl does not search PATH, so
                // program has to be a path.
                execl(program.c_str(), program.c_str(), "-rd", pictureDir.c_str(), "-im", "picture", scene.c_str(),
                      static_cast<char *>(nullptr));
                // Reached only if execl failed; the non-zero status turns into a failed reply.
                _exit(127);
            }
            int status = 0;
            struct rusage usage;
            // wait4 gives the resource usage of this one child, where getrusage would add up the
            // children waited for so far. WIFEXITED leaves out runs ended by a signal.
            if (pid > 0 && wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                reply[0] = 0.0;
                reply[1] = secondsSince(start);
                // Linux gives ru_maxrss in units of 1024 bytes, while the bench counts MB as 1e6
                // bytes: 100000 becomes 102.4 MB.
                reply[2] = double(usage.ru_maxrss) * 1024.0 / 1e6;
                reply[3] = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
                reply[4] = double(usage.ru_minflt + usage.ru_majflt);
            }
            if (write(replies, reply, sizeof reply) != ssize_t(sizeof reply))
                return;
        }
    }

    pid_t m_pid = -1;
    int m_requests = -1;
    int m_replies = -1;
};

// Each figure gets its own median, so the four may come from different runs. One failed run fails
// the whole call and leaves *out as it was.
bool medianRun(Launcher &launcher, const std::string &program, const std::string &scene, const std::string &pictureDir,
               int rounds, Run *out)
{
    std::vector<double> seconds, peaks, kernel, faults;
    for (int r = 0; r < rounds; ++r) {
        Run run;
        if (!launcher.run(program, scene, pictureDir, &run))
            return false;
        seconds.push_back(run.seconds);
        peaks.push_back(run.peakMB);
        kernel.push_back(run.kernelSeconds);
        faults.push_back(run.faults);
    }
    out->seconds = median(seconds);
    out->peakMB = median(peaks);
    out->kernelSeconds = median(kernel);
    out->faults = median(faults);
    return true;
}

// The bench run as "bench -rd DIR -im NAME SCENE" reads SCENE the way the
// program does and stops there, so that its peak is the reading's own.
int readOnly(const char *path)
{
    SceneFile file;
    MayaScene scene;
    std::string error;
    // The callback is handed offsets as the reader moves on and lets the file give back what lies
    // before them; without it the peak would include more of the mapped file.
    if (!file.open(path, Budget::MaxSceneFileBytes, &error) || !file.load(&error)
        || !readScene(file.data(), size_t(file.size()), &scene, &error, 0,
                      [&file](size_t offset) { file.releaseBefore(offset); })) {
        std::fprintf(stderr, "%s: %s\n", path, error.c_str());
        return 1;
    }
    // A scene without nodes counts as a failure, so that a read that found nothing is not reported
    // as a fast one.
    return scene.nodes.empty() ? 1 : 0;
}

bool writeFile(const std::string &path, const std::string &bytes)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    const bool ok = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The close is part of the check because buffered bytes may be written only then, and a full
    // disk can show up there first. The file is closed even after a short write.
    return (file ? std::fclose(file) == 0 : false) && ok;
}

} // namespace

// bench_previewprocess [quads a mesh side, default 100] [rounds, default 3] [largest size in MB, default 400]
int main(int argc, char **argv)
{
    // Must come before the launcher starts: in this form the process is itself a measured run and
    // should do nothing but read.
    if (argc == 6 && std::strcmp(argv[1], "-rd") == 0)
        return readOnly(argv[5]);
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int largest = argc > 3 ? std::max(1, std::atoi(argv[3])) : 400;
    Launcher launcher;
    if (!launcher.start()) {
        std::fprintf(stderr, "cannot start the process that runs the program\n");
        return 1;
    }
    namespace fs = std::filesystem;
    const std::string program = (fs::path(argv[0]).parent_path() / "mayapreview").string();
    const std::string self = fs::absolute(fs::path(argv[0])).string();
    if (!fs::exists(program)) {
        std::fprintf(stderr, "%s not found beside the bench\n", program.c_str());
        return 1;
    }
    std::error_code ec;
    // The process id keeps benches running at the same time in separate directories.
    const fs::path dir = fs::temp_directory_path(ec) / ("bench_previewprocess." + std::to_string(getpid()));
    if (ec || !fs::create_directories(dir, ec)) {
        std::fprintf(stderr, "cannot make a directory in the temp dir\n");
        return 1;
    }
    // One mesh is generated just to learn its size in ASCII, from which the number of meshes for
    // each target follows.
    const double perMesh = double(TwinScenes::generate(1, n, false).ascii.size()) / 1e6;
    std::printf("meshes of %d x %d quads, %.2f MB of ASCII each; %d rounds, medians\n", n, n, perMesh, rounds);
    std::printf("%6s %9s %9s | %11s %11s | %8s %8s %8s | %8s %8s %8s\n", "MB", "ascii MB", "binary MB", "ascii parse",
                "binary parse", "ascii s", "x read", "MB/MB", "binary s", "x read", "MB/MB");
    int status = 0;
    for (int target : {1, 10, 100, 400}) {
        // The targets rise, so the first one above the limit ends the table.
        if (target > largest)
            break;
        // Rounded to the nearest count and at least one: at 0.3 MB a mesh, a 1 MB target gives
        // 3.33 + 0.5, cut to 3 meshes. The target is the ASCII size; the binary twin has the same
        // meshes and whatever size they come to.
        const int meshes = std::max(1, int(double(target) / perMesh + 0.5));
        // Both files, the two scenes in memory and the program's picture.
        const double needMB = 2.2 * double(target) + 10;
        const fs::space_info space = fs::space(dir, ec);
        // For the 100 MB target 230 MB must be free. A size without room is skipped and leaves the
        // exit status alone, unlike a failed write or run.
        if (ec || double(space.available) / 1e6 < needMB) {
            std::printf("%6d   skipped: %.0f MB free in %s, %.0f MB needed\n", target, double(space.available) / 1e6,
                        dir.string().c_str(), needMB);
            continue;
        }
        const TwinScenes::Scenes scenes = TwinScenes::generate(meshes, n, false);
        const std::string asciiPath = (dir / "twin.ma").string(), binaryPath = (dir / "twin.mb").string();
        const std::string picture = dir.string();
        if (!writeFile(asciiPath, scenes.ascii) || !writeFile(binaryPath, scenes.binary)) {
            std::fprintf(stderr, "cannot write the scenes to %s\n", dir.string().c_str());
            status = 1;
            break;
        }
        const double asciiMB = double(scenes.ascii.size()) / 1e6, binaryMB = double(scenes.binary.size()) / 1e6;
        const double asciiRead = memoryReadSeconds(scenes.ascii, rounds);
        const double binaryRead = memoryReadSeconds(scenes.binary, rounds);
        const double asciiParse = parseSeconds(scenes.ascii, rounds, [](const char *d, size_t s, MayaScene *m, std::string *e) {
            return parseMayaAscii(d, s, m, e);
        });
        const double asciiOneThread = parseSeconds(scenes.ascii, rounds, [](const char *d, size_t s, MayaScene *m, std::string *e) {
            // The last argument holds the parser to one thread; the call above leaves it at its
            // default.
            return parseMayaAscii(d, s, m, e, 1);
        });
        const double binaryParse = parseSeconds(scenes.binary, rounds, [](const char *d, size_t s, MayaScene *m, std::string *e) {
            return parseMayaBinary(d, s, m, e);
        });
        // The first two are whole runs of mayapreview; the last two run the bench itself, which
        // stops after reading, so their peaks leave out evaluating and drawing.
        Run ascii, binary, asciiReading, binaryReading;
        if (!medianRun(launcher, program, asciiPath, picture, rounds, &ascii)
            || !medianRun(launcher, program, binaryPath, picture, rounds, &binary)
            || !medianRun(launcher, self, asciiPath, picture, rounds, &asciiReading)
            || !medianRun(launcher, self, binaryPath, picture, rounds, &binaryReading)) {
            std::fprintf(stderr, "mayapreview failed on the %d MB scenes\n", target);
            status = 1;
            break;
        }
        // Every ratio is taken against the same format's own figures: a run's time over the plain
        // read of that file's bytes, its peak over that file's size.
        std::printf("%6d %9.1f %9.1f | %6.0f MB/s %6.0f MB/s | %8.3f %8.1f %8.2f | %8.3f %8.1f %8.2f\n", target, asciiMB,
                    binaryMB, asciiMB / asciiParse, binaryMB / binaryParse, ascii.seconds, ascii.seconds / asciiRead,
                    ascii.peakMB / asciiMB, binary.seconds, binary.seconds / binaryRead, binary.peakMB / binaryMB);
        std::printf("%6s parse as a multiple of reading the bytes: ascii %.1f (%.0f MB/s, %.1f on one thread), binary %.1f; "
                    "whole run from binary %.2f times as fast as from ASCII\n",
                    "", asciiParse / asciiRead, asciiMB / asciiOneThread, asciiOneThread / asciiRead, binaryParse / binaryRead,
                    ascii.seconds / binary.seconds);
        std::printf("%6s kernel time and page faults a run: ascii %.3f s, %.0f faults (%.0f per MB); "
                    "binary %.3f s, %.0f faults (%.0f per MB)\n",
                    "", ascii.kernelSeconds, ascii.faults, ascii.faults / asciiMB, binary.kernelSeconds, binary.faults,
                    binary.faults / binaryMB);
        std::printf("%6s reading alone: ascii %.3f s, peak %.2f MB per MB; binary %.3f s, peak %.2f MB per MB\n", "",
                    asciiReading.seconds, asciiReading.peakMB / asciiMB, binaryReading.seconds,
                    binaryReading.peakMB / binaryMB);
        std::fflush(stdout);
        // Removed before the next size is made, so that the disk never holds more than one pair of
        // scenes.
        fs::remove(asciiPath, ec);
        fs::remove(binaryPath, ec);
    }
    fs::remove_all(dir, ec);
    return status;
}
