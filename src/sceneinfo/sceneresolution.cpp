#include "sceneinfo/sceneresolution.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace SceneInfo {

namespace {

using QMayaFormats::AsciiSignature;
constexpr std::size_t asciiSignatureSize = QMayaFormats::SignatureLength;

// A statement is looked at only as far as its command, its flags and the
// first value; the rest of a long one (mesh data) is stepped over.
constexpr std::size_t MaxStatement = 1024;
constexpr std::size_t MaxTokens = 16;
constexpr std::size_t MaxNodeName = 256;
// Name leaves and value leaves of the binary form are short; longer ones are
// kept only as far as this.
constexpr std::size_t MaxLeafKept = 320;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Words and double-quoted strings, the quotes removed and escapes resolved.
std::vector<std::string> tokensOf(const std::string &statement)
{
    std::vector<std::string> tokens;
    std::size_t i = 0;
    const std::size_t n = statement.size();
    while (i < n && tokens.size() < MaxTokens) {
        while (i < n && isSpace(statement[i]))
            ++i;
        if (i >= n)
            break;
        std::string token;
        if (statement[i] == '"') {
            for (++i; i < n && statement[i] != '"'; ++i) {
                if (statement[i] == '\\' && i + 1 < n)
                    ++i;
                token += statement[i];
            }
            ++i;
        } else {
            while (i < n && !isSpace(statement[i]))
                token += statement[i++];
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

bool isFlag(const std::string &token)
{
    return token.size() > 1 && token[0] == '-' && !(token[1] >= '0' && token[1] <= '9') && token[1] != '.';
}

bool flagTakesValue(const std::string &flag, std::initializer_list<const char *> withValue)
{
    for (const char *f : withValue) {
        if (flag == f)
            return true;
    }
    return false;
}

// The tokens that are neither flags nor a flag's value.
std::vector<std::string> operandsOf(const std::vector<std::string> &tokens,
                                    std::initializer_list<const char *> withValue,
                                    std::vector<std::string> *flags = nullptr)
{
    std::vector<std::string> operands;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        if (isFlag(tokens[i])) {
            if (flags)
                flags->push_back(tokens[i]);
            if (flagTakesValue(tokens[i], withValue))
                ++i;
            continue;
        }
        operands.push_back(tokens[i]);
    }
    return operands;
}

// A node's name without the root namespace or the DAG path above it.
std::string nodeKey(const std::string &name)
{
    std::string key = name;
    const std::size_t bar = key.rfind('|');
    if (bar != std::string::npos)
        key.erase(0, bar + 1);
    if (!key.empty() && key[0] == ':')
        key.erase(0, 1);
    return key;
}

// "node.attr" into its parts; ".attr" leaves the node empty.
bool splitPlug(const std::string &plug, std::string *node, std::string *attribute)
{
    const std::size_t dot = plug.find('.');
    if (dot == std::string::npos)
        return false;
    *node = plug.substr(0, dot);
    *attribute = plug.substr(dot + 1);
    return true;
}

// A value as the preview renderer's reader takes a number: the longest
// decimal number at the start of the word, after an optional "+".
int edgeOf(const std::string &text)
{
    const char *begin = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
    double value = 0.0;
    const auto r = std::from_chars(begin, text.data() + text.size(), value);
    if (r.ec != std::errc())
        return 0;
    return QMayaFormats::sceneEdge(value);
}

std::uint64_t bigEndian(const char *data, int size)
{
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | std::uint8_t(data[i]);
    return value;
}

// The first of two bytes in [p, end), or end. Statements are short runs
// between quotes and semicolons, so a whole run is looked at in one step
// where the processor can.
const char *findEither(const char *p, const char *end, char a, char b)
{
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(a);
    const __m128i vb = _mm_set1_epi8(b);
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, va), _mm_cmpeq_epi8(bytes, vb)));
        if (mask != 0)
            return p + __builtin_ctz(unsigned(mask));
        p += 16;
    }
#endif
    while (p < end && *p != a && *p != b)
        ++p;
    return p;
}

bool contains(const char *s, std::size_t size, const char *word)
{
    const std::size_t n = std::strlen(word);
    for (std::size_t i = 0; i + n <= size; ++i) {
        if (s[i] == word[0] && std::memcmp(s + i, word, n) == 0)
            return true;
    }
    return false;
}

bool isResolutionName(const std::string &name)
{
    return nodeKey(name) == QMayaFormats::DefaultResolutionNode;
}

} // namespace

ResolutionScanner::ResolutionScanner()
{
    m_nodes.push_back(Node{QMayaFormats::DefaultResolutionNode});
    m_nodeIndex.emplace(m_nodes[0].name, 0);
}

Resolution ResolutionScanner::resolution() const
{
    Resolution r;
    if (m_exhausted)
        return r;
    const Node &node = m_nodes[std::size_t(m_connected >= 0 ? m_connected : 0)];
    if (node.width > 0)
        r.width = node.width;
    if (node.height > 0)
        r.height = node.height;
    return r;
}

bool ResolutionScanner::feed(const char *data, std::size_t size)
{
    if (m_done || size == 0)
        return m_done;
    charge(size);
    if (m_done)
        return m_done;
    const char *end = data + size;
    if (m_kind == Kind::Unknown)
        detectKind(data, end);
    if (m_kind == Kind::Ascii)
        feedAscii(data, end);
    else if (m_kind == Kind::Binary)
        feedBinary(data, end);
    return m_done;
}

void ResolutionScanner::charge(std::uint64_t work)
{
    m_work += work;
    if (m_work > MaxScanWork && !m_done) {
        m_exhausted = true;
        m_done = true;
    }
}

// Collects the first bytes until they say which kind of scene this is, then
// hands them to that kind's reader.
void ResolutionScanner::detectKind(const char *&data, const char *end)
{
    while (data < end && m_head.size() < asciiSignatureSize)
        m_head += *data++;
    const std::size_t n = m_head.size();
    const bool binary = n >= 4 && (m_head.compare(0, 4, "FOR4") == 0 || m_head.compare(0, 4, "FOR8") == 0);
    if (binary) {
        m_kind = Kind::Binary;
        m_wide = m_head[3] == '8';
        std::string replay;
        replay.swap(m_head);
        feedBinary(replay.data(), replay.data() + replay.size());
        return;
    }
    if (m_head.compare(0, n, AsciiSignature, n) != 0
        && m_head.compare(0, std::min<std::size_t>(n, 4), "FOR4", std::min<std::size_t>(n, 4)) != 0
        && m_head.compare(0, std::min<std::size_t>(n, 4), "FOR8", std::min<std::size_t>(n, 4)) != 0) {
        m_kind = Kind::Other;
        m_done = true;
        return;
    }
    if (n == asciiSignatureSize) {
        m_kind = Kind::Ascii;
        std::string replay;
        replay.swap(m_head);
        feedAscii(replay.data(), replay.data() + replay.size());
    }
}

// Maya ASCII ---------------------------------------------------------------

void ResolutionScanner::appendToStatement(const char *data, std::size_t size)
{
    const std::size_t room = MaxStatement - std::min(MaxStatement, m_statement.size());
    m_statement.append(data, std::min(room, size));
}

// Statements run to a ';' outside strings. One pass over the bytes finds
// their ends; a statement's text is copied once, when it ends or the piece
// does, and only as far as its first MaxStatement bytes. "//" at a
// statement's start comments out the rest of the line.
void ResolutionScanner::feedAscii(const char *p, const char *end)
{
    bool inQuote = m_inQuote;
    bool escape = m_escape;
    const char *run = p; // bytes of the statement not copied yet

    while (p < end) {
        if (m_comment) {
            const void *newline = std::memchr(p, '\n', std::size_t(end - p));
            if (!newline) {
                p = end;
                run = end;
                break;
            }
            p = static_cast<const char *>(newline) + 1;
            run = p;
            m_comment = false;
            m_statement.clear();
            continue;
        }
        if (inQuote) {
            if (escape) {
                escape = false;
                ++p;
                continue;
            }
            p = findEither(p, end, '"', '\\');
            if (p == end)
                break;
            if (*p == '\\')
                escape = true;
            else
                inQuote = false;
            ++p;
            continue;
        }
        if (run == p) {
            // A statement's start: blanks before it are dropped, and a
            // comment is told apart, also across pieces.
            if (m_statement.empty() && isSpace(*p)) {
                run = ++p;
                continue;
            }
            const bool secondSlash = m_statement.size() == 1 && m_statement[0] == '/' && *p == '/';
            const bool twoSlashes = m_statement.empty() && *p == '/' && p + 1 < end && p[1] == '/';
            if (secondSlash || twoSlashes) {
                m_comment = true;
                p += secondSlash ? 1 : 2;
                continue;
            }
        }
        const std::size_t head = m_statement.size() + std::size_t(p - run);
        if (head >= MaxStatement) {
            // The long tail of a statement (mesh data): only its end and its
            // strings, which may hold a ';', matter.
            appendToStatement(run, std::size_t(p - run));
            const void *semicolon = std::memchr(p, ';', std::size_t(end - p));
            const char *stop = semicolon ? static_cast<const char *>(semicolon) : end;
            const void *quote = std::memchr(p, '"', std::size_t(stop - p));
            if (quote) {
                p = static_cast<const char *>(quote) + 1;
                run = p;
                inQuote = true;
                continue;
            }
            p = stop;
            run = p;
            if (!semicolon)
                break;
        } else {
            const std::size_t room = MaxStatement - head;
            const char *limit = std::size_t(end - p) > room ? p + room : end;
            p = findEither(p, limit, '"', ';');
            if (p == limit)
                continue;
            if (*p == '"') {
                inQuote = true;
                ++p;
                continue;
            }
        }
        if (m_statement.empty()) {
            // Whole in this piece: looked at where it lies.
            endStatement(run, std::size_t(p - run));
        } else {
            appendToStatement(run, std::size_t(p - run));
            endStatement(m_statement.data(), m_statement.size());
        }
        run = ++p;
        if (m_done)
            return;
    }
    appendToStatement(run, std::size_t(p - run));
    m_inQuote = inQuote;
    m_escape = escape;
}

// Most statements cannot matter, and are told so from their first words
// without being taken apart.
bool ResolutionScanner::mayMatter(const char *s, std::size_t size)
{
    auto isCommand = [s, size](const char *name, std::size_t n) {
        return size >= n && std::memcmp(s, name, n) == 0 && (size == n || isSpace(s[n]));
    };
    if (size < 6)
        return false;
    if (s[0] == 's') {
        if (isCommand("setAttr", 7)) {
            if (m_current >= 0)
                return true;
            // ".attr" of no node that counts; only "node.attr" may name one.
            const void *quote = std::memchr(s, '"', size);
            if (!quote)
                return true;
            const std::size_t at = std::size_t(static_cast<const char *>(quote) - s);
            return at + 1 >= size || s[at + 1] != '.';
        }
        return isCommand("select", 6);
    }
    if (s[0] == 'c') {
        if (isCommand("createNode", 10)) {
            if (contains(s, size, QMayaFormats::ResolutionNodeType))
                return true;
            // Any other node ends what a preceding resolution node collected.
            m_current = -1;
            return false;
        }
        return isCommand("connectAttr", 11) && contains(s, size, QMayaFormats::RenderGlobalsNode);
    }
    return false;
}

void ResolutionScanner::endStatement(const char *text, std::size_t size)
{
    m_inQuote = false;
    m_escape = false;
    if (!mayMatter(text, size)) {
        m_statement.clear();
        return;
    }
    const std::vector<std::string> tokens = tokensOf(std::string(text, size));
    m_statement.clear();
    if (tokens.empty())
        return;
    const std::string &command = tokens[0];
    if (command == "setAttr") {
        std::vector<std::string> flags;
        const std::vector<std::string> operands = operandsOf(
            tokens, {"-k", "-keyable", "-l", "-lock", "-s", "-size", "-type", "-typ", "-cb", "-channelBox", "-ch", "-capacityHint"},
            &flags);
        for (const std::string &flag : flags) {
            if (flag == "-type" || flag == "-typ")
                return;
        }
        if (operands.size() >= 2)
            setAttribute(operands[0], operands[1]);
    } else if (command == "createNode") {
        std::string name;
        for (std::size_t i = 1; i + 1 < tokens.size(); ++i) {
            if (tokens[i] == "-n" || tokens[i] == "-name")
                name = tokens[i + 1];
        }
        const std::vector<std::string> operands = operandsOf(tokens, {"-n", "-name", "-p", "-parent"});
        createNode(operands.empty() ? std::string() : operands[0], name);
    } else if (command == "select") {
        const std::vector<std::string> operands = operandsOf(tokens, {});
        m_current = -1;
        if (!operands.empty())
            selectNode(operands.back());
    } else if (command == "connectAttr") {
        const std::vector<std::string> operands = operandsOf(tokens, {});
        if (operands.size() >= 2)
            connect(operands[0], operands[1]);
    }
}

int ResolutionScanner::nodeIndex(const std::string &name, bool add)
{
    const std::string key = nodeKey(name);
    if (key.empty() || key.size() > MaxNodeName)
        return -1;
    const auto known = m_nodeIndex.find(key);
    if (known != m_nodeIndex.end())
        return known->second;
    // A scene with more resolution nodes than this is left to its default
    // resolution's answer.
    if (!add || m_nodes.size() == MaxResolutionNodes)
        return -1;
    m_nodes.push_back(Node{key});
    m_nodeIndex.emplace(key, int(m_nodes.size() - 1));
    return int(m_nodes.size() - 1);
}

void ResolutionScanner::createNode(const std::string &type, const std::string &name)
{
    m_current = type == QMayaFormats::ResolutionNodeType ? nodeIndex(name, true) : -1;
}

void ResolutionScanner::selectNode(const std::string &name)
{
    m_current = nodeIndex(name, false);
}

void ResolutionScanner::setAttribute(const std::string &plug, const std::string &value)
{
    std::string nodeName, attribute;
    if (!splitPlug(plug, &nodeName, &attribute))
        return;
    const int node = nodeName.empty() ? m_current : nodeIndex(nodeName, false);
    if (node < 0)
        return;
    const int edge = edgeOf(value);
    if (edge == 0)
        return;
    if (QMayaFormats::isWidthPlug(attribute))
        m_nodes[node].width = edge;
    else if (QMayaFormats::isHeightPlug(attribute))
        m_nodes[node].height = edge;
    checkAsciiDone();
}

// Maya writes every setAttr of a node before the connections, so the
// render globals' connection settles the answer; without other resolution
// nodes, so does a defaultResolution with both edges.
void ResolutionScanner::checkAsciiDone()
{
    if (m_nodes.size() == 1 && m_nodes[0].width > 0 && m_nodes[0].height > 0)
        m_done = true;
}

void ResolutionScanner::connect(const std::string &source, const std::string &destination)
{
    std::string sourceNode, sourceAttribute, destinationNode, destinationAttribute;
    if (!splitPlug(source, &sourceNode, &sourceAttribute) || !splitPlug(destination, &destinationNode, &destinationAttribute))
        return;
    if (nodeKey(destinationNode) != QMayaFormats::RenderGlobalsNode
        || !QMayaFormats::isGlobalsResolutionPlug(destinationAttribute)
        || !QMayaFormats::isMessagePlug(sourceAttribute))
        return;
    m_connected = nodeIndex(sourceNode, true);
    m_done = true;
}

// Maya binary --------------------------------------------------------------
//
// Nested chunks: groups (FORM, LIST, CAT) hold a type and children, leaves
// hold data. Only the forms directly inside the scene's FORM are opened, and
// of those only the one of defaultResolution is read beyond its name; the
// scene's connections follow every node and SLCT form, so they end the walk.

std::uint64_t ResolutionScanner::skippable() const
{
    if (m_kind != Kind::Binary || m_done)
        return 0;
    if (m_step == BinaryStep::Skip || (m_step == BinaryStep::Leaf && !m_keepLeaf))
        return m_stepEnd - m_pos;
    return 0;
}

void ResolutionScanner::skip(std::uint64_t count)
{
    const std::uint64_t allowed = skippable();
    if (count > allowed)
        count = allowed;
    if (count == 0)
        return;
    charge(ChunkWork);
    if (m_done)
        return;
    m_pos += count;
    if (m_pos == m_stepEnd) {
        if (m_step == BinaryStep::Leaf)
            endLeaf();
        else {
            m_step = BinaryStep::Header;
            closeGroups();
        }
    }
}

void ResolutionScanner::feedBinary(const char *p, const char *end)
{
    const std::size_t headerSize = m_wide ? 16 : 8;
    while (p < end && !m_done) {
        switch (m_step) {
        case BinaryStep::Header:
        case BinaryStep::GroupType: {
            const std::size_t wanted = m_step == BinaryStep::Header ? headerSize : 4;
            while (p < end && m_chunk.size() < wanted) {
                m_chunk += *p++;
                ++m_pos;
            }
            if (m_chunk.size() < wanted)
                return;
            if (m_step == BinaryStep::Header)
                startChunk();
            else
                startGroup();
            break;
        }
        case BinaryStep::Leaf: {
            const std::uint64_t left = m_stepEnd - m_pos;
            const std::size_t n = std::size_t(std::min<std::uint64_t>(left, std::uint64_t(end - p)));
            if (m_keepLeaf && m_pos < m_leafEnd) {
                const std::uint64_t data = std::min<std::uint64_t>(m_leafEnd - m_pos, n);
                const std::size_t room = MaxLeafKept - std::min(MaxLeafKept, m_chunk.size());
                m_chunk.append(p, std::size_t(std::min<std::uint64_t>(data, room)));
            }
            p += n;
            m_pos += n;
            if (m_pos == m_stepEnd)
                endLeaf();
            break;
        }
        case BinaryStep::Skip: {
            const std::uint64_t left = m_stepEnd - m_pos;
            const std::size_t n = std::size_t(std::min<std::uint64_t>(left, std::uint64_t(end - p)));
            p += n;
            m_pos += n;
            if (m_pos == m_stepEnd) {
                m_step = BinaryStep::Header;
                closeGroups();
            }
            break;
        }
        }
    }
}

void ResolutionScanner::startChunk()
{
    charge(ChunkWork);
    if (m_done)
        return;
    const std::uint64_t size = m_wide ? bigEndian(m_chunk.data() + 8, 8) : bigEndian(m_chunk.data() + 4, 4);
    const std::uint64_t parentEnd = m_depth > 0 ? m_groups[m_depth - 1].end : UINT64_MAX;
    std::memcpy(m_leafId, m_chunk.data(), 4);
    m_chunk.clear();
    const char *id = m_leafId;
    if (size > parentEnd - m_pos) {
        // A chunk larger than what holds it: nothing after it can be trusted.
        m_done = true;
        return;
    }
    const char width = m_wide ? '8' : '4';
    const bool group = id[3] == width
        && (std::memcmp(id, "FOR", 3) == 0 || std::memcmp(id, "LIS", 3) == 0 || std::memcmp(id, "CAT", 3) == 0);
    if (m_depth == 0 && !group) {
        m_done = true;
        return;
    }
    if (group) {
        if (size < 4) {
            m_done = true;
            return;
        }
        m_stepEnd = m_pos + size;
        m_step = BinaryStep::GroupType;
        return;
    }

    m_leafEnd = m_pos + size;
    const std::uint64_t alignment = m_wide ? 8 : 4;
    const std::uint64_t padding = (alignment - size % alignment) % alignment;
    m_stepEnd = parentEnd - m_leafEnd >= padding ? m_leafEnd + padding : parentEnd;
    m_step = BinaryStep::Leaf;

    Group &parent = m_groups[m_depth - 1];
    const bool nameLeaf = parent.isNode && parent.first
        && (std::memcmp(id, "CREA", 4) == 0 || std::memcmp(id, "SLCT", 4) == 0);
    if (parent.isNode && parent.first && !nameLeaf) {
        // A form that does not begin with its name is not one to read.
        m_step = BinaryStep::Skip;
        m_stepEnd = parent.end;
    }
    parent.first = false;
    m_keepLeaf = nameLeaf || (parent.resolution && std::memcmp(id, "DBLE", 4) == 0);
    if (m_pos == m_stepEnd) {
        if (m_step == BinaryStep::Leaf)
            endLeaf();
        else {
            m_step = BinaryStep::Header;
            closeGroups();
        }
    }
}

void ResolutionScanner::startGroup()
{
    Group group;
    group.end = m_stepEnd;
    std::memcpy(group.type, m_chunk.data(), 4);
    m_chunk.clear();
    m_step = BinaryStep::Header;
    const bool list = std::memcmp(m_leafId, "FOR", 3) != 0;

    if (m_depth == 0) {
        if (list || std::memcmp(group.type, "Maya", 4) != 0) {
            m_done = true;
            return;
        }
    } else if (m_depth == 1) {
        if (list) {
            // The connections: every node and SLCT form lies behind.
            m_done = true;
            return;
        }
        group.isNode = std::memcmp(group.type, "HEAD", 4) != 0 && std::memcmp(group.type, "FRDI", 4) != 0
            && std::memcmp(group.type, "FREF", 4) != 0;
    }
    if ((m_depth >= 1 && !group.isNode) || m_depth == MaxDepth) {
        m_step = BinaryStep::Skip;
        m_stepEnd = group.end;
        if (m_pos == m_stepEnd) {
            m_step = BinaryStep::Header;
            closeGroups();
        }
        return;
    }
    m_groups[m_depth++] = group;
    closeGroups();
}

void ResolutionScanner::endLeaf()
{
    m_step = BinaryStep::Header;
    if (m_keepLeaf && m_depth > 0) {
        Group &parent = m_groups[m_depth - 1];
        if (std::memcmp(m_leafId, "DBLE", 4) == 0 && parent.resolution) {
            binaryAttribute(m_chunk);
        } else {
            // SLCT holds the bare name; CREA a flag byte and the name.
            const std::size_t from = std::memcmp(m_leafId, "CREA", 4) == 0 ? 1 : 0;
            std::string name = m_chunk.size() > from ? m_chunk.substr(from) : std::string();
            const std::size_t nul = name.find('\0');
            if (nul != std::string::npos)
                name.erase(nul);
            if (isResolutionName(name)) {
                parent.resolution = true;
            } else {
                m_step = BinaryStep::Skip;
                m_stepEnd = parent.end;
            }
        }
    }
    m_chunk.clear();
    m_keepLeaf = false;
    if (m_step == BinaryStep::Skip && m_pos < m_stepEnd)
        return;
    m_step = BinaryStep::Header;
    closeGroups();
}

// name\0 flag [u32 count when flag & 0x08] then big-endian doubles.
void ResolutionScanner::binaryAttribute(const std::string &data)
{
    const std::size_t nul = data.find('\0');
    if (nul == std::string::npos)
        return;
    const std::string name = data.substr(0, nul);
    std::size_t at = nul + 1;
    if (at >= data.size())
        return;
    const std::uint8_t flag = std::uint8_t(data[at++]);
    if (flag & 0x08)
        at += 4;
    if (data.size() < at + 8)
        return;
    const std::uint64_t bits = bigEndian(data.data() + at, 8);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    const int edge = QMayaFormats::sceneEdge(value);
    if (edge == 0)
        return;
    if (QMayaFormats::isWidthPlug(name))
        m_nodes[0].width = edge;
    else if (QMayaFormats::isHeightPlug(name))
        m_nodes[0].height = edge;
}

void ResolutionScanner::closeGroups()
{
    while (m_depth > 0 && m_pos >= m_groups[m_depth - 1].end) {
        if (m_groups[m_depth - 1].resolution) {
            m_done = true;
            return;
        }
        --m_depth;
    }
    if (m_depth == 0 && m_kind == Kind::Binary && m_pos > 0 && m_step == BinaryStep::Header && m_chunk.empty()) {
        // The scene's own FORM has ended.
        m_done = true;
    }
}

} // namespace SceneInfo
