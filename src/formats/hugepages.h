/*
    When asking the kernel for transparent huge pages cannot stall the
    thread that first touches the memory. A fault in advised memory takes a
    free 2 MiB page, or, where the kernel's defrag setting makes it
    ("always", "madvise", "defer+madvise"), reclaims or compacts memory to
    find one: under memory pressure that turned a 12 ms picture read into
    112 ms. So the advice is given where the setting never compacts on a
    fault ("defer", "never"), or while the kernel holds free huge pages for
    the memory several times over, which a fault takes without compacting.

    Standard C++ only, so that the plug-in's picture reader and the preview
    renderer's buffers follow one rule.
*/
#ifndef QMAYA_HUGEPAGES_H
#define QMAYA_HUGEPAGES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace QMayaFormats
{
namespace HugePages
{

constexpr std::size_t PageBytes = std::size_t(2) << 20;

#if defined(__linux__)
// The setting the kernel marks as chosen in one of its transparent huge page
// files, such as "madvise" out of "always [madvise] never".
inline std::string chosenSetting(const char *name)
{
    const std::string path = std::string("/sys/kernel/mm/transparent_hugepage/") + name;
    std::FILE *file = std::fopen(path.c_str(), "re");
    if (!file)
        return std::string();
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    const char *open = read ? std::strchr(line, '[') : nullptr;
    const char *close = open ? std::strchr(open + 1, ']') : nullptr;
    return close ? std::string(open + 1, close) : std::string();
}

// Free blocks of 2 MiB or more the kernel holds now, counted in 2 MiB
// pages, from /proc/buddyinfo: a line a zone, "Node 0, zone Normal" and
// then its free blocks by order, from 4 KiB (order 0) up.
inline std::uint64_t freeHugePages()
{
    std::FILE *file = std::fopen("/proc/buddyinfo", "re");
    if (!file)
        return 0;
    constexpr int HugeOrder = 9;
    constexpr int FirstCount = 4; // "Node", "0,", "zone", its name
    std::uint64_t pages = 0;
    char line[1024];
    for (int zone = 0; zone < 64 && std::fgets(line, sizeof line, file); ++zone) {
        const char *at = line;
        for (int field = 0;; ++field) {
            at += std::strspn(at, " \t\n");
            if (!*at)
                break;
            const int order = field - FirstCount;
            if (order >= HugeOrder && order < 32)
                pages += std::strtoull(at, nullptr, 10) << (order - HugeOrder);
            at += std::strcspn(at, " \t\n");
        }
    }
    std::fclose(file);
    return pages;
}

// Whether advising hugePages pages' worth of memory cannot stall; false
// where the advice would change nothing (huge pages off, or given without
// asking).
inline bool adviceCannotStall(std::uint64_t hugePages)
{
    enum Mode { Useless, Safe, WhileFree };
    static const Mode mode = [] {
        if (chosenSetting("enabled") != "madvise")
            return Useless;
        const std::string defrag = chosenSetting("defrag");
        return defrag == "defer" || defrag == "never" ? Safe : WhileFree;
    }();
    return mode == Safe || (mode == WhileFree && freeHugePages() >= 4 * hugePages);
}
#else
inline bool adviceCannotStall(std::uint64_t)
{
    return false;
}
#endif

} // namespace HugePages
} // namespace QMayaFormats

#endif
