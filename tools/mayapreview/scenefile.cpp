/*
 * Opens a file and hands out its bytes in two steps. open() checks kind and size and fills m_head;
 * load(), called after open() has succeeded, points m_data at the whole contents: at m_head itself
 * for a small file, otherwise at a mapping, or at a heap buffer on Windows. A failed step leaves
 * its reason in *error and keeps what it had opened until close(), which the destructor and the
 * next open() both call. Pointers from data() therefore end with close().
 */
#include "mayapreview/scenefile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <sys/stat.h>
#endif

namespace MayaPreview
{

namespace
{

// The limit is shown in whole MiB, rounded down: 1572864 bytes read as 1 MiB.
std::string tooLarge(unsigned long long size, unsigned long long maxSize)
{
    return "scene file of " + std::to_string(size) + " bytes is larger than the renderer reads ("
        + std::to_string(maxSize >> 20) + " MiB)";
}

} // namespace

SceneFile::~SceneFile()
{
    close();
}

#ifndef _WIN32

bool SceneFile::open(const std::string &path, unsigned long long maxSize, std::string *error)
{
    // The object may be used again for another file; the head loop below counts up from
    // m_headSize, which has to start at zero.
    close();
    // Without O_NONBLOCK a FIFO would block here until someone writes to it.
    m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    struct stat info;
    // Asks the descriptor and not the path, so the checks concern the very file that was opened
    // even if the path is replaced meanwhile.
    if (::fstat(m_fd, &info) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = "not a regular file";
        return false;
    }
    m_size = (unsigned long long)info.st_size;
    // pread may return fewer bytes than asked for, so it is repeated until the head is full or the
    // file ends.
    while (m_headSize < HeadSize) {
        const ssize_t n = ::pread(m_fd, m_head + m_headSize, HeadSize - m_headSize, off_t(m_headSize));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = std::strerror(errno);
            return false;
        }
        if (n == 0)
            break;
        m_headSize += size_t(n);
    }
    // Judged after the head is read, so head() and headSize() stay filled for a file refused by
    // its size.
    if (m_size > maxSize) {
        *error = tooLarge(m_size, maxSize);
        return false;
    }
    return true;
}

bool SceneFile::load(std::string *error)
{
    if (m_size <= m_headSize) {
        // Small files are all in the head already; mmap refuses empty ones.
        m_data = m_head;
        // Takes the count of bytes really read, so that size() matches data() if the file shrank
        // after fstat.
        m_size = m_headSize;
        return true;
    }
    void *p = ::mmap(nullptr, size_t(m_size), PROT_READ, MAP_PRIVATE, m_fd, 0);
    if (p == MAP_FAILED) {
        *error = std::string("cannot map the file: ") + std::strerror(errno);
        return false;
    }
    m_mapping = p;
    m_data = static_cast<const char *>(p);
    // Readers go from front to back: read ahead, and drop what is behind.
    ::madvise(p, size_t(m_size), MADV_SEQUENTIAL);
    return true;
}

void SceneFile::releaseBefore(size_t offset)
{
    // A file served from the head has no mapping, and so nothing to give back.
    if (!m_mapping)
        return;
    // Only whole pages can be dropped, and the page holding offset must stay: with pages of 4096
    // bytes, offset 10000 gives 8192.
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t end = std::min<size_t>(offset, size_t(m_size)) / page * page;
    // m_released only grows until close(), so each call drops just the pages passed since the last
    // one, and a smaller offset does nothing.
    if (end <= m_released)
        return;
    ::madvise(static_cast<char *>(m_mapping) + m_released, end - m_released, MADV_DONTNEED);
    m_released = end;
}

void SceneFile::close()
{
    // munmap needs the mapped length, so this comes before m_size is reset.
    if (m_mapping)
        ::munmap(m_mapping, size_t(m_size));
    m_mapping = nullptr;
    m_released = 0;
    if (m_fd >= 0)
        ::close(m_fd);
    // With the descriptor at -1 and the mapping null, a second close() does nothing.
    m_fd = -1;
    m_data = nullptr;
    m_headSize = 0;
    m_size = 0;
}

#else

// Windows: read into a buffer sized from the file, allocated without
// throwing, after the size has been checked.
bool SceneFile::open(const std::string &path, unsigned long long maxSize, std::string *error)
{
    close();
    struct _stat64 info;
    if (::_stat64(path.c_str(), &info) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    if ((info.st_mode & _S_IFMT) != _S_IFREG) {
        *error = "not a regular file";
        return false;
    }
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *error = std::strerror(errno);
        return false;
    }
    m_file = file;
    m_size = (unsigned long long)info.st_size;
    // Leaves the file position just behind the head, where load() carries on.
    m_headSize = std::fread(m_head, 1, HeadSize, file);
    if (std::ferror(file)) {
        *error = std::strerror(errno);
        return false;
    }
    if (m_size > maxSize) {
        *error = tooLarge(m_size, maxSize);
        return false;
    }
    return true;
}

bool SceneFile::load(std::string *error)
{
    std::FILE *file = static_cast<std::FILE *>(m_file);
    if (m_size <= m_headSize) {
        m_data = m_head;
        m_size = m_headSize;
        return true;
    }
    m_buffer.reset(new (std::nothrow) char[size_t(m_size)]);
    if (!m_buffer) {
        *error = "not enough memory to read the file";
        return false;
    }
    // The head is copied because the file position is already past it: of 10000 bytes, 4096 come
    // from m_head and 5904 from fread.
    std::memcpy(m_buffer.get(), m_head, m_headSize);
    const size_t rest = size_t(m_size) - m_headSize;
    const size_t n = std::fread(m_buffer.get() + m_headSize, 1, rest, file);
    // A file that grew since open() is read up to m_size; one that shrank fails here.
    if (n != rest) {
        *error = std::ferror(file) ? std::strerror(errno) : "the file became shorter while it was read";
        return false;
    }
    m_data = m_buffer.get();
    return true;
}

void SceneFile::releaseBefore(size_t)
{
    // The buffer is one allocation, given back whole when the file closes.
}

void SceneFile::close()
{
    // fclose must not be given null, which m_file is before the first open() and after a close().
    if (m_file)
        std::fclose(static_cast<std::FILE *>(m_file));
    m_file = nullptr;
    m_buffer.reset();
    m_data = nullptr;
    m_headSize = 0;
    m_size = 0;
}

#endif

} // namespace MayaPreview
