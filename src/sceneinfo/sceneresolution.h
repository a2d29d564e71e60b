#ifndef SCENERESOLUTION_H
#define SCENERESOLUTION_H

#include "formats/scenefacts.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace SceneInfo {

// The resolution rule and its defaults and limits are the shared ones.
constexpr int DefaultWidth = QMayaFormats::DefaultPictureWidth;
constexpr int DefaultHeight = QMayaFormats::DefaultPictureHeight;

// The most work a scan does, counted in bytes looked at, each chunk of a
// binary scene as ChunkWork bytes: enough for the whole of a scene the
// preview renderer takes, little enough to answer within a fraction of a
// second. A scene that needs more (a sparse file of many GiB of empty
// chunks, say) is answered the defaults.
constexpr std::uint64_t MaxScanWork = std::uint64_t(1) << 30;
constexpr std::uint64_t ChunkWork = 64;
// Resolution nodes a Maya ASCII scan keeps apart; the render globals'
// connection may name any of them, and only comes after all of them.
constexpr std::size_t MaxResolutionNodes = 4096;

struct Resolution
{
    int width = DefaultWidth;
    int height = DefaultHeight;
};

// Finds the picture size a scene asks its renderer for: the resolution node
// the render globals use (a resolution node connected to
// defaultRenderGlobals.res, else defaultResolution), its width and height,
// defaults for whatever the scene leaves out. Works on Maya ASCII and Maya
// binary scenes, recognised from their first bytes; anything else answers the
// defaults at once.
//
// Bytes are pushed in pieces of any size, so that any source can drive it
// and stop reading as soon as done() says the rest cannot change the answer.
// Memory stays bounded whatever the input: statements and chunks are looked
// at only as far as their first kilobyte.
class ResolutionScanner
{
public:
    ResolutionScanner();

    // Takes the next bytes of the scene; answers done().
    bool feed(const char *data, std::size_t size);

    // Bytes right ahead that the scanner will not look at. A random-access
    // source may step over them and say so with skip() instead of feeding
    // them.
    std::uint64_t skippable() const;
    void skip(std::uint64_t count);

    // No further byte can change the answer.
    bool done() const { return m_done; }

    // The scan stopped at MaxScanWork before the scene said enough.
    bool exhausted() const { return m_exhausted; }

    // The answer from what was fed so far; at the end of the scene, the
    // scene's answer.
    Resolution resolution() const;

    struct Node
    {
        std::string name;
        int width = 0; // 0: not set in the scene
        int height = 0;
    };

private:
    enum class Kind { Unknown, Ascii, Binary, Other };

    void detectKind(const char *&data, const char *end);
    void feedAscii(const char *data, const char *end);
    void feedBinary(const char *data, const char *end);

    // Maya ASCII
    void appendToStatement(const char *data, std::size_t size);
    bool mayMatter(const char *text, std::size_t size);
    void endStatement(const char *text, std::size_t size);
    void setAttribute(const std::string &plug, const std::string &value);
    void createNode(const std::string &type, const std::string &name);
    void selectNode(const std::string &name);
    void connect(const std::string &source, const std::string &destination);
    int nodeIndex(const std::string &name, bool add);
    void checkAsciiDone();
    void charge(std::uint64_t work);

    // Maya binary
    void startChunk();
    void startGroup();
    void endLeaf();
    void closeGroups();
    void binaryAttribute(const std::string &data);

    Kind m_kind = Kind::Unknown;
    bool m_done = false;
    bool m_exhausted = false;
    std::uint64_t m_work = 0;
    std::string m_head; // first bytes, to tell the kind apart

    // Maya ASCII: the statement being read, as far as its first bytes.
    std::string m_statement;
    bool m_inQuote = false;
    bool m_escape = false;
    bool m_comment = false;
    std::vector<Node> m_nodes; // [0] is defaultResolution
    std::unordered_map<std::string, int> m_nodeIndex;
    int m_current = -1; // node the last createNode or select made current
    int m_connected = -1; // node connected as the render globals' resolution

    // Maya binary: where the walk through the nested chunks stands.
    enum class BinaryStep { Header, GroupType, Leaf, Skip };
    struct Group
    {
        std::uint64_t end = 0;
        char type[4] = {};
        bool isNode = false;      // a node or SLCT form directly in the scene
        bool resolution = false;  // the form of defaultResolution
        bool first = true;        // its first child not seen yet
    };
    static constexpr int MaxDepth = 8;
    Group m_groups[MaxDepth];
    int m_depth = 0;
    bool m_wide = false; // FOR8: 16-byte headers, 8-byte padding
    BinaryStep m_step = BinaryStep::Header;
    std::uint64_t m_pos = 0;      // bytes of the scene consumed so far
    std::uint64_t m_stepEnd = 0;  // where the current step ends
    std::uint64_t m_leafEnd = 0;  // the current leaf's data ends, padding excluded
    std::string m_chunk;          // header, type or the kept part of a leaf
    char m_leafId[4] = {};
    bool m_keepLeaf = false;
};

} // namespace SceneInfo

#endif // SCENERESOLUTION_H
