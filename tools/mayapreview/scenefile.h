/*
    A scene file's bytes, mapped rather than copied.

    The first bytes are read on their own so that a file which is not a
    Maya ASCII scene is turned away before the rest is touched, and a file
    larger than the renderer reads is refused by its size alone.
*/
#ifndef MAYAPREVIEW_SCENEFILE_H
#define MAYAPREVIEW_SCENEFILE_H

#include <cstddef>
#include <memory>
#include <string>

namespace MayaPreview
{

class SceneFile
{
public:
    // Bytes read before the file is judged; the format probe needs no more.
    static const size_t HeadSize = 4096;

    SceneFile() = default;
    ~SceneFile();
    SceneFile(const SceneFile &) = delete;
    SceneFile &operator=(const SceneFile &) = delete;

    // Opens a regular file and reads its first bytes. Fails with a
    // one-line reason for anything else (a directory, a device, a FIFO)
    // and for a file larger than maxSize.
    bool open(const std::string &path, unsigned long long maxSize, std::string *error);
    const char *head() const { return m_head; }
    size_t headSize() const { return m_headSize; }
    unsigned long long size() const { return m_size; }

    // Makes the whole file available at data().
    bool load(std::string *error);
    const char *data() const { return m_data; }
    // Gives back the memory of the bytes before offset, which are not
    // looked at again: a reader done with them would otherwise keep the
    // whole file resident on top of the scene it builds.
    void releaseBefore(size_t offset);
    void close();

private:

    char m_head[HeadSize] = {};
    size_t m_headSize = 0;
    unsigned long long m_size = 0;
    const char *m_data = nullptr;
#ifdef _WIN32
    void *m_file = nullptr; // FILE *
    std::unique_ptr<char[]> m_buffer;
#else
    int m_fd = -1;
    void *m_mapping = nullptr;
    size_t m_released = 0;
#endif
};

} // namespace MayaPreview

#endif
