#include "mayapreview/binary/mayabinaryreader.h"

#include "mayapreview/binary/iffreader.h"
#include "mayapreview/scene/attributenames.h"
#include "mayapreview/binary/mayatypeids.h"
#include "mayapreview/scene/sparsepadding.h"

#include <charconv>
#include <cstring>
#include <iterator>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace MayaPreview
{

namespace
{

// Plain values are short (MaxGenericNumbers); see maxValueNumbers for
// those kept whole. Animation keys are counted against the same ceiling.
const size_t MaxGenericNumbers = 64;
const size_t MaxKeyNumbers = size_t(1) << 22;

// Sequential reads from one leaf; each read checks what is left first.
class ByteCursor
{
public:
    ByteCursor(const char *data, size_t size)
        : m_p(data)
        , m_end(data + size)
    {
    }

    size_t left() const { return size_t(m_end - m_p); }
    const char *position() const { return m_p; }

    bool byte(uint8_t *value)
    {
        if (m_p >= m_end)
            return false;
        *value = uint8_t(*m_p++);
        return true;
    }

    bool u32(uint32_t *value)
    {
        if (left() < 4)
            return false;
        *value = readU32(m_p);
        m_p += 4;
        return true;
    }

    // A NUL-terminated string; fails when the leaf ends before the NUL.
    bool cString(std::string_view *value)
    {
        const void *nul = std::memchr(m_p, '\0', left());
        if (!nul)
            return false;
        const char *end = static_cast<const char *>(nul);
        *value = std::string_view(m_p, size_t(end - m_p));
        m_p = end + 1;
        return true;
    }

    // Hands out count 4-byte words, after checking they are all there.
    bool words(uint32_t count, const char **start)
    {
        if (uint64_t(count) * 4 > left())
            return false;
        *start = m_p;
        m_p += size_t(count) * 4;
        return true;
    }

private:
    const char *m_p;
    const char *m_end;
};

float readF32(const char *p)
{
    const uint32_t bits = readU32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

double readF64(const char *p)
{
    const uint64_t bits = uint64_t(readU32(p)) << 32 | readU32(p + 4);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

int32_t readEdgeVertex(const char *p)
{
    // Bit 31 marks a hard edge; it is read on its own.
    return int32_t(readU32(p) & 0x7fffffffu);
}

int32_t readUVIndex(const char *p)
{
    const uint32_t uv = readU32(p);
    return uv > uint32_t(INT32_MAX) ? -1 : int32_t(uv);
}

// The 4-byte words of an array as values, decoded as a vector is built
// from them: assign() then writes each element once, where resize() and a
// loop would write the whole array twice (zeros first).
template<typename T, T (*Decode)(const char *)>
class WordIterator
{
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T *;
    using reference = T;

    explicit WordIterator(const char *p)
        : m_p(p)
    {
    }

    T operator*() const { return Decode(m_p); }
    T operator[](difference_type i) const { return Decode(m_p + 4 * i); }
    WordIterator &operator++()
    {
        m_p += 4;
        return *this;
    }
    WordIterator operator++(int)
    {
        const WordIterator before = *this;
        m_p += 4;
        return before;
    }
    WordIterator &operator--()
    {
        m_p -= 4;
        return *this;
    }
    WordIterator &operator+=(difference_type n)
    {
        m_p += 4 * n;
        return *this;
    }
    WordIterator operator+(difference_type n) const { return WordIterator(m_p + 4 * n); }
    difference_type operator-(const WordIterator &other) const { return (m_p - other.m_p) / 4; }
    bool operator==(const WordIterator &other) const { return m_p == other.m_p; }
    bool operator!=(const WordIterator &other) const { return m_p != other.m_p; }
    bool operator<(const WordIterator &other) const { return m_p < other.m_p; }

private:
    const char *m_p;
};

// Replaces out with the count words at words, decoded.
template<typename T, T (*Decode)(const char *)>
void assignWords(const char *words, size_t count, std::vector<T> *out)
{
    out->assign(WordIterator<T, Decode>(words), WordIterator<T, Decode>(words + 4 * count));
}

// An attribute chunk's name, split the way the ASCII reader splits the
// name of a setAttr: "t", "pt[0:848]", "iog[0].og[1].gcl".
struct AttributeKey {
    std::string name;
    bool compound = false; // a child of an element, kept under its path
    bool hasIndex = false;
    uint64_t first = 0;
    uint64_t last = 0;
    std::string path; // the normalised path of a child of an element, if it can be kept
    std::string leaf; // the last name of that path
};

bool parseIndexNumber(std::string_view v, uint64_t *out)
{
    const auto r = std::from_chars(v.data(), v.data() + v.size(), *out);
    return r.ec == std::errc() && r.ptr == v.data() + v.size();
}

AttributeKey splitAttribute(const std::string &nodeType, std::string_view full)
{
    AttributeKey a;
    const size_t dot = full.find('.');
    if (dot != std::string_view::npos) {
        a.compound = true;
        // As in ASCII: a range below elements only in the last index,
        // no wildcards.
        std::string leaf;
        if (dot > 0 && !elementValueKey(nodeType, std::string(full), &a.path, &leaf))
            a.path.clear();
        a.leaf = leaf;
        full = full.substr(0, dot);
    }
    const size_t bracket = full.find('[');
    if (bracket != std::string_view::npos) {
        const size_t close = full.find(']', bracket);
        std::string_view index;
        if (close != std::string_view::npos)
            index = full.substr(bracket + 1, close - bracket - 1);
        const size_t colon = index.find(':');
        if (colon == std::string_view::npos) {
            a.hasIndex = parseIndexNumber(index, &a.first);
            a.last = a.first;
        } else {
            a.hasIndex = parseIndexNumber(index.substr(0, colon), &a.first)
                && parseIndexNumber(index.substr(colon + 1), &a.last) && a.last >= a.first;
        }
        if (!a.hasIndex)
            a.compound = true; // "[*]" and the like name no element we keep
        full = full.substr(0, bracket);
    }
    a.name = shortAttributeName(nodeType, std::string(full));
    return a;
}

class BinaryParser
{
public:
    BinaryParser(const char *data, size_t size, MayaScene *scene, const BytesDone &done,
                 const ReferenceHook &onReference)
        : m_onReference(onReference)
        , m_done(done)
        , m_data(data)
        , m_size(size)
        , m_scene(scene)
        , m_padding(size)
    {
    }

    bool run(std::string *error)
    {
        if (!isMayaIff(m_data, m_size, &m_flavour)) {
            *error = "not a Maya binary scene";
            return false;
        }
        // Binary scenes hold Maya's internal units whatever units the
        // header names: radians and centimetres.
        m_scene->angleUnit = AngleUnit::Radian;
        m_scene->linearUnit = "cm";

        IffWalker file(m_data, m_data, m_data + m_size, m_flavour);
        IffChunk top;
        if (file.next(&top) != IffWalker::Step::Chunk) {
            *error = file.error();
            return false;
        }
        return forEachChunk(top, error, [&](const IffChunk &chunk) {
            if (chunk.isGroup && !readTopGroup(chunk, error))
                return false;
            reportDone(size_t(chunk.data + chunk.size - m_data));
            return true;
        });
    }

private:
    void reportDone(size_t offset)
    {
        if (m_done && offset - m_reported >= BytesDoneStep) {
            m_done(offset);
            m_reported = offset;
        }
    }

    IffWalker walkerOf(const IffChunk &group) const
    {
        return IffWalker(m_data, group.data, group.data + group.size, m_flavour);
    }

    bool isForm(const IffChunk &chunk) const
    {
        return chunk.id == (m_flavour == IffFlavour::Iff32 ? fourCC("FOR4") : fourCC("FOR8"));
    }

    bool readTopGroup(const IffChunk &group, std::string *error)
    {
        switch (group.groupType) {
        case fourCC("HEAD"):
            return readHeader(group, error);
        case fourCC("SLCT"):
            return readNode(group, error, true);
        case fourCC("CONS"):
        case fourCC("CONN"):
            return readConnections(group, error, 0);
        case fourCC("FRDI"):
            return forEachLeaf(group, error, [this](const IffChunk &leaf) {
                if (leaf.id == fourCC("FRDI"))
                    readDepthRecord(leaf);
            });
        case fourCC("FREF"):
            return forEachLeaf(group, error, [this](const IffChunk &leaf) {
                if (leaf.id == fourCC("FREF"))
                    readReference(leaf);
            });
        default:
            if (isForm(group))
                return readNode(group, error, false);
            return checkChildren(group, error);
        }
    }

    // Visits a group's children in order; visit returns false to stop, having
    // set *error. A broken chunk stops the walk with the walker's reason.
    template<typename Visit>
    bool forEachChunk(const IffChunk &group, std::string *error, Visit visit)
    {
        IffWalker walker = walkerOf(group);
        IffChunk chunk;
        for (;;) {
            const IffWalker::Step step = walker.next(&chunk);
            if (step == IffWalker::Step::End)
                return true;
            if (step == IffWalker::Step::Broken) {
                *error = walker.error();
                return false;
            }
            if (!visit(chunk))
                return false;
        }
    }

    // FREF and FRDI leaves, the counterparts of file -r and file -rdi:
    // NUL-ended path and namespace, two flag bytes, the reference node,
    // then options and the file type ("mayaAscii" or "mayaBinary") among
    // strings left empty; an FRDI leaf starts with its depth (u32). The
    // second flag byte is -dr: 1 in every FREF of a loaded reference, as
    // file -r is always deferred in ASCII, 0 in the FRDI record of one;
    // the first was 1 in all seen. False where the leaf is too short.
    static bool parseReferenceLeaf(const char *data, size_t size, FileReference *ref)
    {
        size_t at = 0;
        const auto text = [&](std::string *out) {
            const void *nul = std::memchr(data + at, '\0', size - at);
            if (!nul)
                return false;
            const size_t end = size_t(static_cast<const char *>(nul) - data);
            out->assign(data + at, end - at);
            at = end + 1;
            return true;
        };
        if (!text(&ref->path) || ref->path.empty() || !text(&ref->nameSpace) || size - at < 2)
            return false;
        ref->deferred = data[at + 1] != 0;
        at += 2;
        if (!text(&ref->referenceNode))
            return false;
        for (int strings = 0; at < size && strings < 16; ++strings) {
            std::string s;
            if (!text(&s))
                break;
            if (s == "mayaAscii" || s == "mayaBinary")
                ref->type = s;
        }
        return true;
    }

    // A top-level reference's state as saved, for its FREF to take.
    void readDepthRecord(const IffChunk &leaf)
    {
        FileReference ref;
        if (leaf.size < 4 || !parseReferenceLeaf(leaf.data + 4, leaf.size - 4, &ref))
            return;
        const uint32_t depth = (uint32_t(uint8_t(leaf.data[0])) << 24) | (uint32_t(uint8_t(leaf.data[1])) << 16)
            | (uint32_t(uint8_t(leaf.data[2])) << 8) | uint32_t(uint8_t(leaf.data[3]));
        if (depth == 1 && !ref.referenceNode.empty() && m_savedStates.size() < MaxSavedStates)
            m_savedStates[ref.referenceNode] = ref.deferred;
    }

    void readReference(const IffChunk &leaf)
    {
        FileReference ref;
        if (!m_onReference || !parseReferenceLeaf(leaf.data, leaf.size, &ref))
            return;
        if (const auto saved = m_savedStates.find(ref.referenceNode); saved != m_savedStates.end())
            ref.deferred = saved->second;
        m_onReference(ref);
    }

    // A group the renderer has no use for still has to be sound.
    bool checkChildren(const IffChunk &group, std::string *error)
    {
        return forEachChunk(group, error, [](const IffChunk &) { return true; });
    }

    template<typename Leaf>
    bool forEachLeaf(const IffChunk &group, std::string *error, Leaf leaf)
    {
        return forEachChunk(group, error, [&](const IffChunk &chunk) {
            // Node forms hold no groups; one that does is skipped whole.
            if (!chunk.isGroup)
                leaf(chunk);
            return true;
        });
    }

    bool readHeader(const IffChunk &group, std::string *error)
    {
        return forEachLeaf(group, error, [this](const IffChunk &leaf) {
            if (leaf.id == fourCC("PLUG"))
                readPlugin(leaf);
            else if (leaf.id == fourCC("TUNI"))
                readTimeUnit(leaf);
            else if (leaf.id == fourCC("TDUR"))
                readTicksPerSecond(leaf);
        });
    }

    static std::string_view leafText(const IffChunk &leaf)
    {
        std::string_view text(leaf.data, leaf.size);
        const size_t nul = text.find('\0');
        return nul == std::string_view::npos ? text : text.substr(0, nul);
    }

    // Frames per second of the scene's time unit: the ASCII reader keeps
    // time values in frames, the binary file in ticks.
    void readTimeUnit(const IffChunk &leaf)
    {
        static const struct {
            const char *name;
            double fps;
        } units[] = {{"game", 15}, {"film", 24}, {"pal", 25}, {"ntsc", 30}, {"show", 48}, {"palf", 50},
                     {"ntscf", 60}, {"millisec", 1000}, {"sec", 1}, {"min", 1.0 / 60.0}, {"hour", 1.0 / 3600.0}};
        const std::string_view text = leafText(leaf);
        for (const auto &unit : units) {
            if (text == unit.name) {
                m_framesPerSecond = unit.fps;
                m_scene->framesPerSecond = unit.fps;
                return;
            }
        }
        // "23.976fps" and the like.
        double fps = 0.0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), fps);
        if (r.ec == std::errc() && std::string_view(r.ptr, size_t(text.data() + text.size() - r.ptr)) == "fps"
            && fps > 0.0 && fps < 1e6) {
            m_framesPerSecond = fps;
            m_scene->framesPerSecond = fps;
        }
    }

    void readTicksPerSecond(const IffChunk &leaf)
    {
        const std::string_view text = leafText(leaf);
        uint64_t ticks = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), ticks);
        if (r.ec == std::errc() && ticks > 0)
            m_ticksPerSecond = double(ticks);
    }

    // plugin\0 version\0 [requires flags\0] then (type name\0, id) pairs:
    // the one place where plug-in type ids are named.
    void readPlugin(const IffChunk &leaf)
    {
        ByteCursor c(leaf.data, leaf.size);
        std::string_view plugin, version, text;
        if (!c.cString(&plugin) || !c.cString(&version))
            return;
        bool first = true;
        while (c.left() > 0) {
            if (!c.cString(&text))
                return;
            if (first && (text.empty() || text[0] == ' ' || text[0] == '-')) {
                first = false;
                continue;
            }
            first = false;
            uint32_t id = 0;
            if (!c.u32(&id))
                return;
            m_pluginTypes[id] = std::string(text);
        }
    }

    std::string typeName(uint32_t id) const
    {
        if (const char *name = builtInNodeType(id))
            return name;
        const auto it = m_pluginTypes.find(id);
        // A type without a name still takes part in the hierarchy and
        // passes geometry through, as an unknown type does in ASCII.
        return it == m_pluginTypes.end() ? std::string() : it->second;
    }

    bool readNode(const IffChunk &form, std::string *error, bool selection)
    {
        int node = -1;
        bool named = false;
        return forEachLeaf(form, error, [&](const IffChunk &leaf) {
            if (!named) {
                if (selection && leaf.id == fourCC("SLCT")) {
                    named = true;
                    node = selectNode(leaf);
                    return;
                }
                if (!selection && leaf.id == fourCC("CREA")) {
                    named = true;
                    node = createNode(form.groupType, leaf);
                    return;
                }
            }
            if (node >= 0)
                readAttribute(size_t(node), leaf);
        });
    }

    // flag(1) name\0, then the parent\0 unless flag 0x80 says there is
    // none, then perhaps a 16-byte UUID, which the renderer has no use for.
    int createNode(uint32_t typeId, const IffChunk &leaf)
    {
        ByteCursor c(leaf.data, leaf.size);
        uint8_t flags = 0;
        std::string_view nameText, parentText;
        if (!c.byte(&flags) || !c.cString(&nameText))
            return -1;
        if (!(flags & 0x80) && c.left() > 0 && !c.cString(&parentText))
            parentText = std::string_view();
        const std::string name = nodeNameOf(nameText);
        const std::string type = typeName(typeId);
        if (name.empty())
            return -1;
        int parent = -1;
        if (!parentText.empty()) {
            const std::string parentName = nodeNameOf(parentText);
            parent = m_scene->findNode(parentName);
            if (parent < 0)
                m_scene->warnings.push_back("parent \"" + parentName + "\" of \"" + name + "\" not found");
        }
        if (flags & 0x01) {
            const int existing = m_scene->findNode(name);
            if (existing >= 0)
                return existing;
        }
        return m_scene->addNode(type, name, parent);
    }

    // "select -ne :defaultResolution": a default node, created on first use.
    int selectNode(const IffChunk &leaf)
    {
        std::string_view text(leaf.data, leaf.size);
        const size_t nul = text.find('\0');
        if (nul != std::string_view::npos)
            text = text.substr(0, nul);
        const std::string name = nodeNameOf(text);
        if (name.empty())
            return -1;
        const int node = m_scene->findNode(name);
        return node >= 0 ? node : m_scene->addNode(std::string(), name, -1);
    }

    // name\0 flag(1) [u32 array size when flag 0x08] value.
    void readAttribute(size_t node, const IffChunk &leaf)
    {
        ByteCursor c(leaf.data, leaf.size);
        std::string_view nameText;
        uint8_t flags = 0;
        uint32_t arraySize = 0;
        if (!c.cString(&nameText) || !c.byte(&flags) || ((flags & 0x08) && !c.u32(&arraySize)))
            return;
        SceneNode &n = m_scene->nodes[node];
        const AttributeKey a = splitAttribute(n.type, nameText);
        if (a.compound && n.type == "mesh" && readUVSetAttribute(n, a, nameText, leaf.id, c))
            return;
        if (a.compound) {
            if (!a.path.empty())
                readElementAttribute(n, a.path, maxValueNumbers(a.leaf), leaf.id, c);
            return;
        }
        std::string key = a.name;
        if (a.hasIndex)
            key += '[' + std::to_string(a.first) + ']';
        const bool mesh = n.type == "mesh";
        AttributeValue value;
        switch (leaf.id) {
        case fourCC("MESH"):
            if (mesh && !a.hasIndex && (a.name == "o" || a.name == "ci"))
                readMesh(n, c);
            return;
        case fourCC("NRBC"):
            if (n.type == "nurbsCurve" && !a.hasIndex && a.name == "cc")
                readNurbsCurve(n, c);
            return;
        case fourCC("FLT3"):
        case fourCC("DBL3"):
            if (mesh && (a.name == "pt" || a.name == "vt")) {
                readPoints(n, a, c, leaf.id == fourCC("FLT3") ? 4 : 8);
                return;
            }
            break;
        case fourCC("CMP#"):
            if (!readComponentList(c, &value))
                return;
            n.attributes[key] = std::move(value);
            return;
        case fourCC("CMPD"):
            if (a.name == "ktv") {
                if (!readKeys(c, a, &value))
                    return;
                n.attributes[key] = std::move(value);
                return;
            }
            break;
        case fourCC("DBLE"):
        case fourCC("DBL2"):
        case fourCC("MATR"):
        case fourCC("FLT2"):
        case fourCC("STR "):
            break;
        default:
            return; // arrays, curves, flags-only chunks
        }
        if (!readPlainValue(c, leaf.id, maxValueNumbers(a.name), &value))
            return;
        n.attributes[key] = std::move(value);
    }

    // nurbsCurve data: i32 degree, spans, form, u8 rational, i32 dimension,
    // i32 knot count and f64 knots, i32 CV count and f64 coordinates
    // (dimension, and a weight when rational, per CV); the numbers of the
    // .ma's text in the same order.
    void readNurbsCurve(SceneNode &n, ByteCursor &c)
    {
        std::vector<double> numbers;
        uint32_t degree = 0, spans = 0, form = 0, dimension = 0, knots = 0, cvs = 0;
        uint8_t rational = 0;
        const char *data = nullptr;
        bool ok = c.u32(&degree) && c.u32(&spans) && c.u32(&form) && c.byte(&rational) && c.u32(&dimension)
            && c.u32(&knots) && knots < (1u << 28) && uint64_t(knots) * 8 <= c.left();
        if (ok) {
            numbers = {double(int32_t(degree)), double(int32_t(spans)), double(int32_t(form)), double(rational),
                       double(int32_t(dimension)), double(knots)};
            c.words(knots * 2, &data);
            for (uint32_t i = 0; i < knots; ++i)
                numbers.push_back(readF64(data + 8 * size_t(i)));
            const uint64_t perCV = uint64_t(dimension <= 3 ? dimension : 0) + (rational ? 1 : 0);
            ok = c.u32(&cvs) && uint64_t(cvs) * perCV * 8 == c.left() && c.left() / 4 <= UINT32_MAX
                && c.words(uint32_t(c.left() / 4), &data);
            if (ok) {
                numbers.push_back(double(cvs));
                for (uint64_t i = 0; i < uint64_t(cvs) * perCV; ++i)
                    numbers.push_back(readF64(data + 8 * size_t(i)));
            }
        }
        const char *why = "data shorter than its counts";
        n.nurbs = ok ? nurbsDataFromNumbers(numbers, false, &why) : nullptr;
        if (!n.nurbs)
            m_scene->warnings.push_back("curve data of \"" + n.name + "\" not read: " + why);
    }

    // Numbers or a string, as a setAttr without bulk data gives them.
    bool readPlainValue(ByteCursor &c, uint32_t id, size_t maxNumbers, AttributeValue *value) const
    {
        if (id == fourCC("STR ")) {
            std::string_view text;
            if (!c.cString(&text))
                return false;
            value->isText = true;
            value->text = std::string(text);
            return true;
        }
        if (id == fourCC("DBLE") && readTime(c, value))
            return true;
        return readNumbers(c, id == fourCC("FLT2") || id == fourCC("FLT3") ? 4 : 8, maxNumbers, value);
    }

    // ".iog[0].og[1].gcl" and the like, under the normalised path ASCII
    // keeps them by; bulk data below elements is not drawn.
    // A mesh's "uvst[k].uvsn" (STR) and "uvst[k].uvsp[i:j]" (FLT2), as in
    // ASCII; false for anything else.
    bool readUVSetAttribute(SceneNode &n, const AttributeKey &a, std::string_view full, uint32_t id, ByteCursor &c)
    {
        const uint64_t MaxUVSets = 64;
        if (a.name != "uvst" || !a.hasIndex || a.first >= MaxUVSets)
            return false;
        const size_t dot = full.find('.');
        const AttributeKey child = splitAttribute(n.type, full.substr(dot + 1));
        const bool name = child.name == "uvsn" && !child.compound && id == fourCC("STR ");
        const bool points = child.name == "uvsp" && !child.compound && id == fourCC("FLT2");
        if (!name && !points)
            return false;
        MeshData &mesh = meshOf(n);
        if (mesh.uvSets.size() <= a.first)
            mesh.uvSets.resize(size_t(a.first) + 1);
        MeshUVSet &set = mesh.uvSets[size_t(a.first)];
        if (name) {
            std::string_view text;
            if (c.cString(&text))
                set.name = std::string(text);
            return true;
        }
        const uint64_t first = child.hasIndex ? child.first : 0;
        // No UV costs less than 8 bytes of the file.
        if (first > m_size / 8)
            return true;
        const size_t at = size_t(first) * 2, count = c.left() / 4 - c.left() / 4 % 2;
        if (!m_padding.charge(set.uvs.size(), at, m_scene))
            return true;
        if (set.uvs.size() < at + count)
            set.uvs.resize(at + count, 0.0f);
        const char *p = c.position();
        for (size_t i = 0; i < count; ++i, p += 4)
            set.uvs[at + i] = readF32(p);
        return true;
    }

    void readElementAttribute(SceneNode &n, const std::string &path, size_t maxNumbers, uint32_t id, ByteCursor &c)
    {
        AttributeValue value;
        switch (id) {
        case fourCC("CMP#"):
            if (!readComponentList(c, &value))
                return;
            break;
        case fourCC("DBLE"):
        case fourCC("DBL2"):
        case fourCC("DBL3"):
        case fourCC("FLT2"):
        case fourCC("FLT3"):
        case fourCC("MATR"):
        case fourCC("CMPD"):
        case fourCC("STR "):
            if (!readPlainValue(c, id, std::max(MaxGenericNumbers, maxNumbers), &value))
                return;
            break;
        default:
            return;
        }
        n.attributes[path] = std::move(value);
    }

    // u32 groups, each tag(4) u32 ranges and (i32 first, i32 last) pairs,
    // written as the items ASCII has: "f[0:2] f[5]", "vtx[*]".
    static bool readComponentList(ByteCursor &c, AttributeValue *value)
    {
        uint32_t groups = 0;
        if (!c.u32(&groups))
            return false;
        value->isText = true;
        for (uint32_t g = 0; g < groups; ++g) {
            uint32_t tag = 0, ranges = 0;
            const char *words = nullptr;
            if (!c.u32(&tag) || !c.u32(&ranges) || uint64_t(ranges) * 2 > 0xffffffffu
                || !c.words(ranges * 2, &words))
                return false;
            const char *kind = componentKind(tag);
            if (!kind)
                return false;
            for (uint32_t r = 0; r < ranges; ++r) {
                const int32_t first = int32_t(readU32(words + 8 * r));
                const int32_t last = int32_t(readU32(words + 8 * r + 4));
                if (!value->text.empty())
                    value->text += ' ';
                value->text += kind;
                if (first < 0)
                    value->text += "[*]";
                else if (last <= first)
                    value->text += '[' + std::to_string(first) + ']';
                else
                    value->text += '[' + std::to_string(first) + ':' + std::to_string(last) + ']';
            }
        }
        return true;
    }

    static const char *componentKind(uint32_t tag)
    {
        switch (tag) {
        case fourCC("CMDV"):
            return "vtx";
        case fourCC("CMDE"):
            return "e";
        case fourCC("CMDF"):
            return "f";
        default:
            return nullptr; // a kind no sample shows: the list is not kept
        }
    }

    // Animation keys: (time, value) pairs, the time in ticks of 8 bytes
    // (4 in files without TDUR), kept as ASCII has them, in frames.
    bool readKeys(ByteCursor &c, const AttributeKey &a, AttributeValue *value) const
    {
        const uint64_t keys = a.hasIndex ? a.last - a.first + 1 : 1;
        if (keys == 0 || keys > MaxKeyNumbers / 2 || c.left() % keys != 0)
            return false;
        const size_t width = c.left() / size_t(keys);
        if (width != 16 && width != 12)
            return false;
        const size_t tickBytes = width - 8;
        value->numbers.reserve(size_t(keys) * 2);
        for (const char *p = c.position(); p < c.position() + c.left(); p += width) {
            const int64_t ticks = tickBytes == 8 ? int64_t(uint64_t(readU32(p)) << 32 | readU32(p + 4))
                                                 : int64_t(int32_t(readU32(p)));
            value->numbers.push_back(double(ticks) * m_framesPerSecond / m_ticksPerSecond);
            value->numbers.push_back(readF64(p + tickBytes));
        }
        return true;
    }

    // A time value is integer ticks: 4 bytes in older files, 8 in newer
    // ones, where only the bit pattern tells it from a double: as a double
    // it would be denormal (positive ticks) or NaN (negative ones), which
    // no attribute Maya writes holds.
    bool readTime(const ByteCursor &c, AttributeValue *value) const
    {
        int64_t ticks = 0;
        if (c.left() == 4) {
            ticks = int32_t(readU32(c.position()));
        } else if (c.left() == 8) {
            const uint64_t bits = uint64_t(readU32(c.position())) << 32 | readU32(c.position() + 4);
            ticks = int64_t(bits);
            const int64_t limit = int64_t(1) << 52;
            if (ticks == 0 || ticks >= limit || ticks <= -limit)
                return false;
        } else {
            return false;
        }
        value->numbers.push_back(double(ticks) * m_framesPerSecond / m_ticksPerSecond);
        return true;
    }

    // A payload of whole numbers of the given width, a handful of them.
    static bool readNumbers(ByteCursor &c, size_t width, size_t maxNumbers, AttributeValue *value)
    {
        const size_t count = c.left() / width;
        if (count == 0 || c.left() % width != 0 || count > maxNumbers)
            return false;
        value->numbers.reserve(count);
        for (const char *p = c.position(); value->numbers.size() < count; p += width)
            value->numbers.push_back(width == 4 ? double(readF32(p)) : readF64(p));
        return true;
    }

    MeshData &meshOf(SceneNode &n)
    {
        if (!n.mesh)
            n.mesh = std::make_unique<MeshData>();
        return *n.mesh;
    }

    // .pt tweaks (or .vt points) from the given element on, as in ASCII.
    void readPoints(SceneNode &n, const AttributeKey &a, ByteCursor &c, size_t width)
    {
        const uint64_t first = a.hasIndex ? a.first : 0;
        // No vertex costs less than 12 bytes of the file, so an index beyond
        // that names nothing and would only allocate.
        if (first > m_size / 12)
            return;
        const size_t count = c.left() / width;
        MeshData &mesh = meshOf(n);
        std::vector<float> &out = a.name == "vt" ? mesh.points : mesh.tweaks;
        const size_t at = size_t(first) * 3;
        if (!m_padding.charge(out.size(), at, m_scene))
            return;
        if (at == out.size() && width == 4) {
            // The usual case, the whole array at once: written once.
            out.insert(out.end(), WordIterator<float, readF32>(c.position()),
                       WordIterator<float, readF32>(c.position() + 4 * count));
        } else {
            if (out.size() < at + count)
                out.resize(at + count, 0.0f);
            const char *p = c.position();
            for (size_t i = 0; i < count; ++i, p += width)
                out[at + i] = width == 4 ? readF32(p) : float(readF64(p));
        }
        if (out.size() % 3)
            out.resize(out.size() - out.size() % 3);
    }

    // The inline polygon blob: points, edges, face-edge lists, normals and
    // UV sets.
    void readMesh(SceneNode &n, ByteCursor &c)
    {
        uint32_t count = 0;
        const char *words = nullptr;
        MeshData decoded;
        if (!c.u32(&count) || !c.words(count, &words)) {
            meshCutOff(n);
            return;
        }
        assignWords<float, readF32>(words, count - count % 3, &decoded.points);

        if (!c.u32(&count) || !c.words(count, &words)) {
            meshCutOff(n);
            return;
        }
        // Bit 31 of an edge's first vertex marks it hard, the .ed third
        // value 0 of ASCII. Two simple passes keep both loops vectorised.
        assignWords<int32_t, readEdgeVertex>(words, count - count % 2, &decoded.edges);
        decoded.edgeSoft.resize(decoded.edges.size() / 2);
        for (size_t e = 0; e < decoded.edgeSoft.size(); ++e)
            decoded.edgeSoft[e] = uint8_t(~readU32(words + 8 * e) >> 31);

        if (!c.u32(&count) || !c.words(count, &words)) {
            meshCutOff(n);
            return;
        }
        // Counted first: grown by doubling, the offsets would take up to
        // twice their size, and be copied on every doubling.
        size_t faces = 0;
        for (size_t i = 0; i < count; ++i)
            faces += (uint8_t(words[4 * i]) & 0x60u) == 0x60u; // the flags' byte of each big-endian word
        decoded.faceEdges.reserve(count);
        decoded.faceStarts.reserve(faces + 1);
        decoded.faceStarts.push_back(0);
        for (size_t i = 0; i < count; ++i) {
            const uint32_t entry = readU32(words + 4 * i);
            const int32_t edge = int32_t(entry & 0x1fffffffu);
            decoded.faceEdges.push_back((entry & 0x80000000u) ? ~edge : edge);
            if ((entry & 0x60000000u) == 0x60000000u)
                decoded.faceStarts.push_back(uint32_t(decoded.faceEdges.size()));
        }
        // A loop that never closes is no face.
        decoded.faceEdges.resize(decoded.faceStarts.back());

        // Per face corner, as .n in ASCII: the unlocked ones hold 1e20.
        // A blob cut off here still has its polygons.
        bool more = c.u32(&count);
        if (more && count > 0) {
            more = c.words(count, &words);
            if (more) {
                assignWords<float, readF32>(words, count - count % 3, &decoded.normals);
            }
            // A word after the normals, 0 in every file seen.
            more = more && c.u32(&count);
        }
        if (more)
            readMeshUVSets(c, &decoded);

        MeshData &mesh = meshOf(n);
        mesh.points = std::move(decoded.points);
        mesh.edges = std::move(decoded.edges);
        mesh.faceStarts = std::move(decoded.faceStarts);
        mesh.faceEdges = std::move(decoded.faceEdges);
        mesh.edgeSoft = std::move(decoded.edgeSoft);
        mesh.normals = std::move(decoded.normals);
        mesh.uvSets = std::move(decoded.uvSets);
    }

    // u32 sets, u32 current set, then per set: name\0, u32 floats, the
    // (u, v) pairs, u32 corners, a UV index per face-edge entry (ffffffff:
    // none). Sets before a cut-off one are kept.
    static void readMeshUVSets(ByteCursor &c, MeshData *mesh)
    {
        uint32_t sets = 0, current = 0;
        if (!c.u32(&sets) || !c.u32(&current))
            return;
        for (uint32_t s = 0; s < sets; ++s) {
            MeshUVSet set;
            std::string_view name;
            uint32_t count = 0;
            const char *words = nullptr;
            if (!c.cString(&name) || !c.u32(&count) || !c.words(count, &words))
                return;
            set.name = std::string(name);
            assignWords<float, readF32>(words, count - count % 2, &set.uvs);
            if (!c.u32(&count) || !c.words(count, &words))
                return;
            assignWords<int32_t, readUVIndex>(words, count, &set.cornerUVs);
            mesh->uvSets.push_back(std::move(set));
        }
    }

    void meshCutOff(const SceneNode &n)
    {
        m_scene->warnings.push_back("mesh \"" + n.name + "\": polygon data cut off; skipped");
    }

    // LIS CONS > FORM CONN > CWFL leaves, one connectAttr each.
    bool readConnections(const IffChunk &group, std::string *error, int depth)
    {
        return forEachChunk(group, error, [&](const IffChunk &chunk) {
            // The list holds forms, the forms hold leaves; deeper is no
            // scene Maya wrote.
            if (chunk.isGroup)
                return depth >= 2 || readConnections(chunk, error, depth + 1);
            if (chunk.id == fourCC("CWFL"))
                readConnection(chunk);
            else if (chunk.id == fourCC("RELA"))
                readRelationship(chunk);
            return true;
        });
    }

    // flag(1) source\0 destination\0, the plugs exactly as connectAttr has them.
    void readConnection(const IffChunk &leaf)
    {
        ByteCursor c(leaf.data, leaf.size);
        uint8_t flags = 0;
        std::string_view plugs[2];
        if (!c.byte(&flags) || !c.cString(&plugs[0]) || !c.cString(&plugs[1]))
            return;
        Connection connection;
        if (!splitPlug(*m_scene, plugs[0], &connection.sourceNode, &connection.sourceAttribute)
            || !splitPlug(*m_scene, plugs[1], &connection.destinationNode, &connection.destinationAttribute))
            return;
        // ":name" is a default node of every session, such as
        // :initialShadingGroup, which scenes connect to without creating.
        for (size_t i = 0; i < 2; ++i) {
            const std::string &node = i == 0 ? connection.sourceNode : connection.destinationNode;
            if (plugs[i][0] == ':' && m_scene->findNode(node) < 0)
                m_scene->addNode(std::string(), node, -1);
        }
        m_scene->connections.push_back(std::move(connection));
    }

    // kind\0 node\0 u32 count, count x plug\0: a relationship statement.
    void readRelationship(const IffChunk &leaf)
    {
        ByteCursor c(leaf.data, leaf.size);
        std::string_view kind, node;
        uint32_t count = 0;
        if (!c.cString(&kind) || !c.cString(&node) || !c.u32(&count))
            return;
        std::vector<std::string_view> words{kind, node};
        // A plug cut off leaves the relationship out; those past the ones
        // kept are not read.
        for (uint32_t i = 0; i < count && i < MaxRelationshipPlugs; ++i) {
            std::string_view plug;
            if (!c.cString(&plug))
                return;
            words.push_back(plug);
        }
        Relationship r;
        if (relationshipOf(*m_scene, words, &r))
            m_scene->relationships.push_back(std::move(r));
    }

    const ReferenceHook &m_onReference;
    // Whether each top-level reference was unloaded when saved, by its
    // reference node, from the FRDI records ahead of the FREFs.
    std::unordered_map<std::string, bool> m_savedStates;
    static constexpr size_t MaxSavedStates = 1 << 16;
    const BytesDone &m_done;
    size_t m_reported = 0;
    const char *m_data;
    size_t m_size;
    MayaScene *m_scene;
    SparsePadding m_padding;
    IffFlavour m_flavour = IffFlavour::Iff32;
    std::unordered_map<uint32_t, std::string> m_pluginTypes;
    double m_framesPerSecond = 24.0;
    // Files without TDUR count 6000 ticks a second.
    double m_ticksPerSecond = 6000.0;
};

} // namespace

bool parseMayaBinary(const char *data, size_t size, MayaScene *scene, std::string *error, const BytesDone &done,
                     const ReferenceHook &onReference)
{
    // Every count is checked against the bytes behind it, so memory stays
    // a small multiple of the scene's size; running out of it anyway is
    // reported like any other scene that cannot be read.
    try {
        BinaryParser parser(data, size, scene, done, onReference);
        return parser.run(error);
    } catch (const std::bad_alloc &) {
        *error = "out of memory";
        return false;
    }
}

} // namespace MayaPreview
