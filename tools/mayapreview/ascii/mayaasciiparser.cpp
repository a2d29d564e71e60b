// The statements of Maya ASCII that describe the scene, read into the
// scene model; every other statement is skipped unexecuted.

#include "mayapreview/ascii/mayaasciiparser.h"

#include "mayapreview/scene/attributenames.h"
#include "mayapreview/ascii/mellexer.h"
#include "mayapreview/ascii/parallelruns.h"
#include "mayapreview/math/parallel.h"
#include "mayapreview/math/previewbudget.h"
#include "mayapreview/scene/sparsepadding.h"
#include "formats/scenesignature.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <string_view>
#include <tuple>
#include <unordered_map>

namespace MayaPreview
{

namespace
{

using Mel::isNumberStart;
using Mel::Lexer;
using Mel::Token;
using Mel::TokenKind;

// One attribute path taken apart: "pCube1.vt[0:7]" gives node "pCube1", name "vt", hasIndex true,
// first 0 and last 7.
struct AttributeName {
    std::string node;      // empty: the selected node
    std::string name;      // the first component's name as written
    // Also set when a bracket holds an index that cannot be parsed. applyValues then offers the
    // whole text to applyCompound instead of using the name alone.
    bool compound = false; // more than one component: not used by the renderer
    bool hasIndex = false;
    // Meaningful only while hasIndex is true: a failed parse of "3:x" still leaves 3 here.
    int64_t first = 0;
    // Equal to first for a single index. The mesh readers go by the numbers present, not by this
    // end.
    int64_t last = 0;
};

// Takes the text between the brackets. The result is false unless every part is a plain
// non-negative integer, and the outputs may then be half written.
bool parseIndex(std::string_view s, int64_t *first, int64_t *last)
{
    // "[3]" or "[0:7]"; "[*]" and expressions are not data we draw.
    const size_t colon = s.find(':');
    // from_chars stops at the first character it cannot use, so the pointer check is what refuses
    // "3a". Empty and overflowing text fail through the error code.
    auto parse = [](std::string_view v, int64_t *out) {
        const auto r = std::from_chars(v.data(), v.data() + v.size(), *out);
        return r.ec == std::errc() && r.ptr == v.data() + v.size() && *out >= 0;
    };
    if (colon == std::string_view::npos) {
        if (!parse(s, first))
            return false;
        *last = *first;
        return true;
    }
    // A reversed range such as "7:0" is refused; "4:4" is accepted as one element.
    return parse(s.substr(0, colon), first) && parse(s.substr(colon + 1), last) && *last >= *first;
}

AttributeName splitAttributeName(std::string_view full)
{
    AttributeName a;
    // Text without a dot is taken whole as an attribute name, which leaves node empty and so means
    // the selected node.
    const size_t dot = full.find('.');
    if (dot == std::string_view::npos) {
        a.name = std::string(full);
        return a;
    }
    a.node = std::string(full.substr(0, dot));
    // One leading colon is dropped, so ":defaultResolution" is looked up as "defaultResolution".
    if (!a.node.empty() && a.node[0] == ':')
        a.node.erase(0, 1);
    std::string_view rest = full.substr(dot + 1);
    // A second dot marks a nested path. For ".iog[0].og[1].gcl" only "iog[0]" is analysed below,
    // and applyCompound works from the full text instead.
    const size_t nextDot = rest.find('.');
    if (nextDot != std::string_view::npos) {
        a.compound = true;
        rest = rest.substr(0, nextDot);
    }
    const size_t bracket = rest.find('[');
    if (bracket != std::string_view::npos) {
        // An unclosed bracket leaves hasIndex false, which makes the attribute compound just as
        // "[*]" does.
        const size_t close = rest.find(']', bracket);
        if (close != std::string_view::npos)
            a.hasIndex = parseIndex(rest.substr(bracket + 1, close - bracket - 1), &a.first, &a.last);
        if (!a.hasIndex)
            a.compound = true; // an index we cannot place
        rest = rest.substr(0, bracket);
    }
    a.name = std::string(rest);
    return a;
}

// Turns a time unit into frames per second by table first, then as a number followed by "fps".
// Anything else yields 24.
double framesPerSecondOf(std::string_view unit)
{
    // The units longer than a frame are rates too: one "min" lasts sixty seconds, hence 1/60 of a
    // unit per second.
    static const struct {
        const char *name;
        double fps;
    } units[] = {{"game", 15}, {"film", 24}, {"pal", 25}, {"ntsc", 30}, {"show", 48}, {"palf", 50}, {"ntscf", 60},
                 {"sec", 1}, {"min", 1.0 / 60}, {"hour", 1.0 / 3600}, {"millisec", 1000}};
    for (const auto &u : units) {
        if (unit == u.name)
            return u.fps;
    }
    // "23.976fps", "120fps" and the like.
    double fps = 0.0;
    const auto r = std::from_chars(unit.data(), unit.data() + unit.size(), fps);
    // What follows the number must be exactly "fps", so a bare "30" falls through to 24. The range
    // test also turns away zero, negative, infinite and NaN rates.
    if (r.ec == std::errc() && std::string_view(r.ptr, size_t(unit.data() + unit.size() - r.ptr)) == "fps"
        && fps > 0.0 && fps < 1e6)
        return fps;
    return 24.0;
}

bool wordIs(std::string_view w, const char *shortForm, const char *longForm)
{
    return w == shortForm || (longForm && w == longForm);
}

// Whether bytes hold nothing but words and blanks: no string, comment or
// concatenation that could hide a ";" or reach over a chunk's end.
bool plainWords(const char *begin, const char *end)
{
    const size_t size = size_t(end - begin);
    return !std::memchr(begin, '"', size) && !std::memchr(begin, '/', size) && !std::memchr(begin, '(', size);
}

// Words start where a blank is followed by anything else; each byte is
// looked at on its own, so the loop vectorises.
size_t countWords(const char *begin, const char *end)
{
    if (begin >= end)
        return 0;
    size_t words = Mel::isSpace(*begin) ? 0 : 1;
    for (const char *p = begin + 1; p < end; ++p)
        words += size_t(Mel::isSpace(p[-1]) && !Mel::isSpace(*p));
    return words;
}

const char *skipSpaces(const char *p, const char *end)
{
    while (p < end && Mel::isSpace(*p))
        ++p;
    return p;
}

// Cut points of [begin, end) into `chunks` pieces of about equal size, each
// cut moved on by nextCut(p) to where a reader can start afresh.
template <typename NextCut>
std::vector<const char *> chunkBounds(const char *begin, const char *end, size_t chunks, const NextCut &nextCut)
{
    std::vector<const char *> bounds(chunks + 1, end);
    bounds[0] = begin;
    for (size_t i = 1; i < chunks; ++i)
        bounds[i] = nextCut(std::max(bounds[i - 1], begin + size_t(end - begin) / chunks * i));
    return bounds;
}

// Cuts moved on to the next blank, so that no word is cut.
std::vector<const char *> wordChunks(const char *begin, const char *end, size_t chunks)
{
    return chunkBounds(begin, end, chunks, [end](const char *p) {
        while (p < end && !Mel::isSpace(*p))
            ++p;
        return p;
    });
}

// Cuts moved on to the next face key "f", where a reader of polyFaces
// starts afresh.
std::vector<const char *> faceChunks(const char *begin, const char *end, size_t chunks)
{
    return chunkBounds(begin, end, chunks, [begin, end](const char *p) {
        for (;;) {
            const void *f = std::memchr(p, 'f', size_t(end - p));
            if (!f)
                return end;
            p = static_cast<const char *>(f);
            if (p > begin && Mel::isSpace(p[-1]) && p + 1 < end && Mel::isSpace(p[1]))
                return p;
            ++p;
        }
    });
}

// Reads up to count numbers of [begin, end) into out; returns how many
// were numbers before the first word that is not.
size_t parseFloats(const char *begin, const char *end, float *out, size_t count)
{
    const char *p = begin;
    for (size_t i = 0; i < count; ++i) {
        p = Mel::parseFloat(skipSpaces(p, end), end, &out[i]);
        if (!p)
            return i;
    }
    return count;
}

// The number a word of a plain value stands for: yes/on/true and
// no/off/false as 1 and 0, numbers by their leading digits.
bool wordNumber(std::string_view w, double *d)
{
    if (w == "yes" || w == "on" || w == "true") {
        *d = 1.0;
        return true;
    }
    if (w == "no" || w == "off" || w == "false") {
        *d = 0.0;
        return true;
    }
    const char *s = w.data() + (w[0] == '+' ? 1 : 0);
    return std::from_chars(s, w.data() + w.size(), *d).ec == std::errc();
}

template<typename Visit>
void forEachWord(const char *begin, const char *end, Visit visit)
{
    const char *p = skipSpaces(begin, end);
    while (p < end) {
        const char *w = p;
        while (p < end && !Mel::isSpace(*p))
            ++p;
        visit(std::string_view(w, size_t(p - w)));
        p = skipSpaces(p, end);
    }
}

int32_t edgeVertex(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, -1, INT32_MAX));
}

// UV sets (and colour sets) a mesh may have; a file naming more is hostile.
const int64_t MaxUVSets = 64;

// The UV indices of the face corners read, one list per UV set, each as
// long as the corners up to the last face that set names; -1 elsewhere.
using CornerUVLists = std::vector<std::vector<int32_t>>;

// A "mu SET COUNT uv..." item: the UVs of the corners of the face read
// last, in the order its "f" item lists them. Corners of earlier faces
// that name no UV of the set are filled with -1, no more of them in all
// than *padding allows (a set first named at the last of many faces would
// otherwise fill the mesh's corners once for each set); beyond it the
// item's UVs are left out.
bool readFaceUVs(Lexer &lex, const std::vector<int32_t> &faceEdges, const std::vector<uint32_t> &faceStarts,
                 CornerUVLists &cornerUVs, size_t *padding)
{
    int64_t set = 0, count = 0;
    if (!lex.readInt(&set) || !lex.readInt(&count) || count < 0)
        return false;
    bool placed = set >= 0 && set < MaxUVSets && faceStarts.size() >= 2;
    if (placed) {
        const size_t have = size_t(set) < cornerUVs.size() ? cornerUVs[size_t(set)].size() : 0;
        const size_t gap = size_t(faceStarts[faceStarts.size() - 2]) - std::min<size_t>(have, faceStarts[faceStarts.size() - 2]);
        placed = gap <= *padding;
        if (placed)
            *padding -= gap;
    }
    std::vector<int32_t> *corners = nullptr;
    uint32_t begin = 0, end = 0;
    if (placed) {
        if (cornerUVs.size() <= size_t(set))
            cornerUVs.resize(size_t(set) + 1);
        corners = &cornerUVs[size_t(set)];
        corners->resize(faceEdges.size(), -1);
        begin = faceStarts[faceStarts.size() - 2];
        end = faceStarts.back();
    }
    int64_t uv = 0;
    for (int64_t i = 0; i < count; ++i) {
        if (!lex.readInt(&uv))
            return false;
        if (corners && begin + uint64_t(i) < end)
            (*corners)[begin + size_t(i)] = int32_t(std::clamp<int64_t>(uv, -1, INT32_MAX));
    }
    return true;
}

// The "f", "mu", "mc", "h" and "fc" items of polyFaces data, read until the
// statement ends, an item is broken (true) or, at an item's start, the
// lexer reaches stopAt. "mc SET COUNT colour..." lists the colours of a
// face's corners as "mu" lists their UVs.
bool readFaceItems(Lexer &lex, const char *stopAt, std::vector<int32_t> &faceEdges, std::vector<uint32_t> &faceStarts,
                   CornerUVLists &cornerUVs, CornerUVLists &cornerColors, size_t *uvPadding)
{
    const auto skipInts = [&lex](int64_t count) {
        int64_t v = 0;
        for (int64_t i = 0; i < count; ++i) {
            if (!lex.readInt(&v))
                return false;
        }
        return true;
    };
    for (;;) {
        if (lex.atStatementEnd() || (stopAt && lex.position() >= stopAt))
            return false;
        Token key = lex.next();
        if (key.kind != TokenKind::Word)
            return true;
        int64_t count = 0;
        if (key.text == "f") {
            if (!lex.readInt(&count) || count < 0)
                return true;
            int64_t e = 0;
            int64_t i = 0;
            for (; i < count && lex.readInt(&e); ++i)
                faceEdges.push_back(int32_t(std::clamp<int64_t>(e, INT32_MIN, INT32_MAX)));
            if (i < count) {
                faceEdges.resize(faceStarts.back());
                return true;
            }
            faceStarts.push_back(uint32_t(faceEdges.size()));
        } else if (key.text == "mu") {
            if (!readFaceUVs(lex, faceEdges, faceStarts, cornerUVs, uvPadding))
                return true;
        } else if (key.text == "mc") {
            if (!readFaceUVs(lex, faceEdges, faceStarts, cornerColors, uvPadding))
                return true;
        } else if (isNumberStart(key.text)) {
            continue; // numbers of a key we do not know
        } else {
            // "h" holes are not cut, "fc" face colours are not used;
            // any other key is assumed to carry a count as well.
            if (!lex.readInt(&count) || !skipInts(count))
                continue;
        }
    }
}

// Faces read apart from a mesh's, counting corners from their first.
struct FaceChunk {
    std::vector<int32_t> faceEdges;
    std::vector<uint32_t> faceStarts{0};
    CornerUVLists cornerUVs;
    CornerUVLists cornerColors;
    bool broken = false;
    bool sound = true; // ended where the next chunk starts, or broken
};

// The data a statement read on another thread adds to: a list of a mesh's.
enum class DeferredKind { Points, Tweaks, Normals, Edges, Faces, UVs, Colors };

struct DeferredTarget {
    int node = -1;
    DeferredKind kind = DeferredKind::Points;
    size_t set = 0; // of UVs and colours
};

struct Deferred {
    DeferredTarget target;
    size_t width = 3;
    const char *statementStart = nullptr;
    size_t bytes = 0;
    size_t ticket = 0;
    std::vector<float> floats;
    std::vector<int32_t> edges;
    std::vector<uint8_t> edgeSoft;
    FaceChunk faces;
    bool outOfMemory = false;
    bool waited = false;
};

class Parser
{
public:
    Parser(const char *data, size_t size, MayaScene *scene, unsigned threads, const BytesDone &done,
           const ReferenceHook &onReference)
        : m_onReference(onReference)
        , m_data(data)
        , m_done(done)
        , m_lex(data, size)
        , m_scene(scene)
        , m_inputSize(size)
        , m_padding(size)
        , m_runner(threads > 0 ? threads : unsigned(availableCores()))
        , m_deferredQueue(m_runner.threads() - 1)
    {
    }

    bool run(std::string *error)
    {
        for (;;) {
            Token t = m_lex.next();
            if (m_lex.failed())
                break;
            if (t.kind == TokenKind::Eof)
                break;
            if (t.kind == TokenKind::End)
                continue;
            m_statementStart = m_lex.position() - t.text.size();
            reportDone();
            if (t.kind != TokenKind::Word) {
                finishStatement();
                continue;
            }
            dispatch(t.text);
        }
        joinAllDeferred();
        if (m_lex.failed()) {
            if (error)
                *error = m_lex.error();
            return false;
        }
        return true;
    }

private:
    // Bytes before the oldest statement still being read on another
    // thread are not yet done with: the caller may give them back.
    void reportDone()
    {
        const char *done = m_deferred.empty() ? m_statementStart : m_deferred.begin()->second.statementStart;
        const size_t offset = size_t(done - m_data);
        if (m_done && offset - m_reported >= BytesDoneStep) {
            m_done(offset);
            m_reported = offset;
        }
    }

    void dispatch(std::string_view command)
    {
        if (command == "createNode")
            createNode();
        else if (command == "setAttr")
            setAttr();
        else if (command == "connectAttr")
            connectAttr();
        else if (command == "relationship")
            relationship();
        else if (command == "select")
            select();
        else if (command == "parent")
            parent();
        else if (command == "currentUnit")
            currentUnit();
        else if (command == "addAttr")
            addAttr();
        else if (command == "file")
            fileStatement();
        else
            finishStatement();
    }

    // Statements the renderer does not use, and the rest of those it does,
    // end here; a statement cut off by the end of the input is an error.
    void finishStatement()
    {
        // skipStatement() returning false without a failure means the input ran out before the
        // ";". The second test keeps an error that is already recorded from being replaced.
        if (!m_lex.skipStatement() && !m_lex.failed())
            m_lex.fail(m_statementStart, "statement not terminated by \";\"");
    }

    // Collects the remaining tokens of a small statement.
    bool collect(std::vector<Token> *tokens, std::vector<std::string> *storage)
    {
        // On success the terminator has been consumed, so callers must not call finishStatement()
        // afterwards. A false result means the lexer has already failed, and callers just return.
        for (;;) {
            Token t = m_lex.next();
            if (m_lex.failed())
                return false;
            if (t.kind == TokenKind::Eof) {
                m_lex.fail(m_statementStart, "statement not terminated by \";\"");
                return false;
            }
            if (t.kind == TokenKind::End)
                break;
            // The text is copied at once, but the views are set only after the loop: growing this
            // vector moves the strings, and the characters of a short string can move with it. The
            // caller has to keep storage alive as long as it uses the tokens.
            storage->emplace_back(t.text);
            tokens->push_back(t);
        }
        // Views into the scratch buffer do not survive the next token.
        for (size_t i = 0; i < tokens->size(); ++i)
            (*tokens)[i].text = (*storage)[i];
        return true;
    }

    void createNode()
    {
        std::vector<Token> tokens;
        std::vector<std::string> storage;
        storage.reserve(16);
        if (!collect(&tokens, &storage))
            return;
        std::string type, name, parentName;
        bool shared = false;
        for (size_t i = 0; i < tokens.size(); ++i) {
            const std::string_view w = tokens[i].text;
            if (tokens[i].kind == TokenKind::Word && !w.empty() && w[0] == '-') {
                if (wordIs(w, "-n", "-name") && i + 1 < tokens.size())
                    name = nodeNameOf(tokens[++i].text);
                else if (wordIs(w, "-p", "-parent") && i + 1 < tokens.size())
                    parentName = nodeNameOf(tokens[++i].text);
                else if (wordIs(w, "-s", "-shared"))
                    shared = true;
                continue;
            }
            if (type.empty())
                type = std::string(w);
        }
        if (type.empty()) {
            m_current = -1;
            return;
        }
        if (name.empty())
            name = type + "1";
        int parent = -1;
        if (!parentName.empty()) {
            parent = m_scene->findNode(parentName);
            if (parent < 0)
                m_scene->warnings.push_back("parent \"" + parentName + "\" of \"" + name + "\" not found");
        }
        if (shared) {
            const int existing = m_scene->findNode(name);
            if (existing >= 0) {
                m_current = existing;
                return;
            }
        }
        m_current = m_scene->addNode(type, name, parent);
        m_scene->nodes[size_t(m_current)].shared = shared;
    }

    // file -r [-ns NS] [-rfn RN] [-typ TYPE] [-dr 1] ... "path": a
    // reference of this file. Maya writes each reference twice: first as
    // "file -rdi DEPTH ..." holding the state it was saved in (-dr 1 there
    // when it was unloaded), then as "file -r ... -dr 1 ...", always
    // deferred, to be loaded as the first statement says. So a reference
    // whose node a depth 1 statement named takes that statement's state;
    // one without takes its own -dr. Deeper statements record how nested
    // references stood; each referenced file states its own.
    void fileStatement()
    {
        std::vector<Token> tokens;
        std::vector<std::string> storage;
        if (!collect(&tokens, &storage))
            return;
        FileReference ref;
        bool reference = false;
        int depthInfo = 0;
        for (size_t i = 0; i < tokens.size(); ++i) {
            const std::string_view w = tokens[i].text;
            const bool hasValue = i + 1 < tokens.size();
            if (tokens[i].kind == TokenKind::Word && !w.empty() && w[0] == '-') {
                if (wordIs(w, "-r", "-reference"))
                    reference = true;
                else if (wordIs(w, "-rdi", "-referenceDepthInfo") && hasValue)
                    depthInfo = tokens[++i].text == "1" ? 1 : 2;
                else if (wordIs(w, "-ns", "-namespace") && hasValue)
                    ref.nameSpace = std::string(tokens[++i].text);
                else if (wordIs(w, "-rpr", "-renamingPrefix") && hasValue)
                    ref.renamePrefix = std::string(tokens[++i].text);
                else if (wordIs(w, "-rfn", "-referenceNode") && hasValue)
                    ref.referenceNode = nodeNameOf(tokens[++i].text);
                else if (wordIs(w, "-typ", "-type") && hasValue)
                    ref.type = std::string(tokens[++i].text);
                else if (wordIs(w, "-dr", "-deferReference") && hasValue)
                    ref.deferred = tokens[++i].text != "0" && tokens[i].text != "false" && tokens[i].text != "off";
                else if (hasValue && tokens[i + 1].kind != TokenKind::Word)
                    ++i; // a flag's string value, such as -op "v=0;"
                continue;
            }
            if (tokens[i].kind == TokenKind::String)
                ref.path = std::string(w);
        }
        if (depthInfo == 1 && !ref.referenceNode.empty()) {
            if (m_savedStates.size() < MaxSavedStates)
                m_savedStates[ref.referenceNode] = ref.deferred;
            return;
        }
        if (depthInfo != 0)
            return;
        if (const auto saved = m_savedStates.find(ref.referenceNode); saved != m_savedStates.end())
            ref.deferred = saved->second;
        if (reference && !ref.path.empty() && m_onReference)
            m_onReference(ref);
    }

    // A reference node's edits: every item of the statement, in order.
    void readReferenceEdits(int node)
    {
        std::vector<std::string> items;
        size_t bytes = 0;
        for (;;) {
            Token t = m_lex.next();
            if (m_lex.failed())
                return;
            if (t.kind == TokenKind::Eof) {
                m_lex.fail(m_statementStart, "statement not terminated by \";\"");
                return;
            }
            if (t.kind == TokenKind::End)
                break;
            bytes += t.text.size() + sizeof(std::string);
            // Edits cost what their text does, twice at most.
            if (bytes > MaxReferenceEditBytes) {
                finishStatement();
                m_scene->warnings.push_back("edits of reference node \"" + m_scene->nodes[size_t(node)].name
                                            + "\" are too many to apply; left out");
                return;
            }
            // Quoted items are names and values, bare ones counts and codes.
            items.push_back((t.kind == TokenKind::String ? "S" : "W") + std::string(t.text));
        }
        m_scene->referenceEdits.emplace_back(node, std::move(items));
    }

    // Each name replaces the current node in turn, so the last one named stays selected. Flags are
    // skipped without a value.
    void select()
    {
        std::vector<Token> tokens;
        std::vector<std::string> storage;
        if (!collect(&tokens, &storage))
            return;
        for (const Token &t : tokens) {
            if (t.kind == TokenKind::Word && !t.text.empty() && t.text[0] == '-')
                continue;
            const std::string name = nodeNameOf(t.text);
            int node = m_scene->findNode(name);
            if (node < 0) {
                // Default nodes such as :defaultResolution exist in every
                // Maya session without a createNode in the file.
                node = m_scene->addNode(std::string(), name, -1);
            }
            m_current = node;
        }
    }

    void parent()
    {
        std::vector<Token> tokens;
        std::vector<std::string> storage;
        if (!collect(&tokens, &storage))
            return;
        bool add = false, world = false;
        std::vector<std::string> names;
        for (const Token &t : tokens) {
            if (t.kind == TokenKind::Word && !t.text.empty() && t.text[0] == '-') {
                if (wordIs(t.text, "-add", "-addObject"))
                    add = true;
                else if (wordIs(t.text, "-w", "-world"))
                    world = true;
                continue;
            }
            names.push_back(nodeNameOf(t.text));
        }
        if (names.empty() || (!world && names.size() < 2))
            return;
        int newParent = -1;
        if (!world) {
            const std::string parentName = names.back();
            newParent = m_scene->findNode(parentName);
            names.pop_back();
            if (newParent < 0) {
                m_scene->warnings.push_back("parent \"" + parentName + "\" not found");
                return;
            }
        }
        for (const std::string &childName : names) {
            const int child = m_scene->findNode(childName);
            if (child < 0 || child == newParent)
                continue;
            if (!add)
                m_scene->clearParents(child);
            if (newParent >= 0)
                m_scene->addParent(child, newParent);
        }
    }

    void currentUnit()
    {
        std::vector<Token> tokens;
        std::vector<std::string> storage;
        if (!collect(&tokens, &storage))
            return;
        // Walks flag and value pairs. The extra step after a known flag jumps over its value, and
        // stopping one token early keeps tokens[i + 1] in range.
        for (size_t i = 0; i + 1 < tokens.size(); ++i) {
            const std::string_view flag = tokens[i].text;
            const std::string_view value = tokens[i + 1].text;
            if (wordIs(flag, "-a", "-angle")) {
                if (value == "rad" || value == "radian")
                    m_scene->angleUnit = AngleUnit::Radian;
                else if (value == "min" || value == "arcminute")
                    m_scene->angleUnit = AngleUnit::ArcMinute;
                else if (value == "sec" || value == "arcsecond")
                    m_scene->angleUnit = AngleUnit::ArcSecond;
                else
                    m_scene->angleUnit = AngleUnit::Degree;
                ++i;
            } else if (wordIs(flag, "-l", "-linear")) {
                m_scene->linearUnit = std::string(value);
                ++i;
            } else if (wordIs(flag, "-t", "-time")) {
                m_scene->framesPerSecond = framesPerSecondOf(value);
                ++i;
            }
        }
    }

    // A dynamic attribute's default stands for its value until a setAttr
    // gives one; connections from it read that value.
    void addAttr()
    {
        std::vector<Token> tokens;
        std::vector<std::string> storage;
        if (!collect(&tokens, &storage))
            return;
        std::string shortName, longName, attributeType;
        double defaultValue = 0.0;
        bool hasParent = false;
        for (size_t i = 0; i + 1 < tokens.size(); ++i) {
            const std::string_view flag = tokens[i].text;
            // Values of flags not handled here arrive at this test as if they were flags. Plain
            // ones are dropped here, and one like "-5" matches no name below.
            if (tokens[i].kind != TokenKind::Word || flag.empty() || flag[0] != '-')
                continue;
            const std::string_view value = tokens[i + 1].text;
            if (wordIs(flag, "-sn", "-shortName"))
                shortName = std::string(value);
            else if (wordIs(flag, "-ln", "-longName"))
                longName = std::string(value);
            else if (wordIs(flag, "-at", "-attributeType"))
                attributeType = std::string(value);
            else if (wordIs(flag, "-p", "-parent"))
                hasParent = true;
            else if (wordIs(flag, "-dv", "-defaultValue"))
                std::from_chars(value.data() + (!value.empty() && value[0] == '+'), value.data() + value.size(),
                                defaultValue);
            else
                continue;
            ++i;
        }
        static const char *const numeric[] = {"bool", "long", "short", "byte", "char", "enum", "float", "double",
                                              "doubleLinear", "doubleAngle", "time"};
        // Only types whose default is a single number are kept; a string or compound attribute
        // gets no entry.
        const bool isNumeric = std::find_if(std::begin(numeric), std::end(numeric), [&](const char *t) {
                                   return attributeType == t;
                               }) != std::end(numeric);
        // Members of a compound, given with -parent, are left out. The finite test is needed
        // because from_chars also accepts "inf" and "nan".
        if (m_current < 0 || hasParent || !isNumeric || !std::isfinite(defaultValue))
            return;
        SceneNode &n = m_scene->nodes[size_t(m_current)];
        // The default is stored under both names, as a later lookup may use either. A value the
        // node already has under a name is not overwritten.
        for (const std::string *name : {&shortName, &longName}) {
            if (!name->empty() && !n.attribute(*name)) {
                AttributeValue value;
                value.numbers.push_back(defaultValue);
                n.attributes[*name] = value;
            }
        }
    }

    // Records the first two plugs as source and destination, in that order. Further plugs are
    // ignored, and a plug that splitPlug refuses drops the whole connection.
    void connectAttr()
    {
        std::vector<Token> tokens;
        std::vector<std::string> storage;
        if (!collect(&tokens, &storage))
            return;
        std::vector<std::string_view> plugs;
        for (const Token &t : tokens) {
            if (t.kind == TokenKind::Word && !t.text.empty() && t.text[0] == '-')
                continue;
            plugs.push_back(t.text);
        }
        if (plugs.size() < 2)
            return;
        Connection c;
        if (!splitPlug(*m_scene, plugs[0], &c.sourceNode, &c.sourceAttribute)
            || !splitPlug(*m_scene, plugs[1], &c.destinationNode, &c.destinationAttribute))
            return;
        // ":name" is a default node of every session, such as
        // :initialShadingGroup, which scenes connect to without creating.
        for (size_t i = 0; i < 2; ++i) {
            // Only names written with a leading colon are added. A connection to any other unknown
            // node is recorded without creating that node.
            const std::string &node = i == 0 ? c.sourceNode : c.destinationNode;
            if (!plugs[i].empty() && plugs[i][0] == ':' && m_scene->findNode(node) < 0)
                m_scene->addNode(std::string(), node, -1);
        }
        m_scene->connections.push_back(std::move(c));
    }

    // relationship "link" ":lightLinker1" "box.message" "light1.message";
    void relationship()
    {
        std::vector<Token> tokens;
        std::vector<std::string> storage;
        if (!collect(&tokens, &storage))
            return;
        std::vector<std::string_view> words;
        for (const Token &t : tokens) {
            if (!(t.kind == TokenKind::Word && !t.text.empty() && t.text[0] == '-'))
                words.push_back(t.text);
        }
        Relationship r;
        if (relationshipOf(*m_scene, words, &r))
            m_scene->relationships.push_back(std::move(r));
    }

    // Flags of setAttr that are followed by a value. In "setAttr -s 8 ".vt[0:7]"" the 8 has to be
    // consumed with -s, or it would be taken for the attribute name.
    static bool takesValue(std::string_view flag)
    {
        return wordIs(flag, "-s", "-size") || wordIs(flag, "-k", "-keyable") || wordIs(flag, "-l", "-lock")
            || wordIs(flag, "-cb", "-channelBox") || wordIs(flag, "-ch", "-capacityHint")
            || wordIs(flag, "-ca", "-caching");
    }

    static size_t hintOf(std::string_view text)
    {
        size_t hint = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), hint);
        return r.ec == std::errc() ? hint : 0;
    }

    // Room for `wanted` more values in out, as a statement announces them,
    // but never more than the statement's bytes can hold (every number
    // takes at least two of them), so that all statements of a file
    // together reserve no more than its size allows.
    template<typename T>
    void reserveFor(std::vector<T> &out, uint64_t wanted)
    {
        const char *from = m_lex.position();
        const void *semicolon = std::memchr(from, ';', size_t(m_lex.end() - from));
        const char *end = semicolon ? static_cast<const char *>(semicolon) : m_lex.end();
        const size_t more = size_t(std::min<uint64_t>(wanted, size_t(end - from) / 2));
        if (out.capacity() < out.size() + more)
            out.reserve(out.size() + more);
    }

    // The elements an index range names, 0 without one.
    static uint64_t elementsOf(const AttributeName &a)
    {
        return a.hasIndex ? uint64_t(a.last - a.first) + 1 : 0;
    }

    void setAttr()
    {
        m_capacityHint = 0;
        std::string type;
        std::string attributeText;
        bool haveAttribute = false;
        // Flags come before and after the attribute; values begin with the
        // first token that is neither.
        for (;;) {
            m_lex.skipBlanksAndComments();
            const char *before = m_lex.position();
            Token t = m_lex.next();
            if (m_lex.failed())
                return;
            if (t.kind == TokenKind::Eof) {
                m_lex.fail(m_statementStart, "statement not terminated by \";\"");
                return;
            }
            if (t.kind == TokenKind::End)
                return; // an attribute without values changes nothing drawn
            if (t.kind == TokenKind::Word && t.text.size() > 1 && t.text[0] == '-' && !isNumberStart(t.text)) {
                if (wordIs(t.text, "-type", "-typ")) {
                    Token v = m_lex.next();
                    if (v.kind == TokenKind::End || v.kind == TokenKind::Eof) {
                        if (v.kind == TokenKind::Eof)
                            m_lex.fail(m_statementStart, "statement not terminated by \";\"");
                        return;
                    }
                    type = std::string(v.text);
                } else if (takesValue(t.text)) {
                    Token v = m_lex.next();
                    if (v.kind == TokenKind::End)
                        return;
                    if (v.kind == TokenKind::Eof) {
                        m_lex.fail(m_statementStart, "statement not terminated by \";\"");
                        return;
                    }
                    if (wordIs(t.text, "-ch", "-capacityHint"))
                        m_capacityHint = hintOf(v.text);
                }
                continue;
            }
            if (!haveAttribute) {
                attributeText = std::string(t.text);
                haveAttribute = true;
                continue;
            }
            m_valuesStart = before;
            break;
        }
        applyValues(attributeText, type);
    }

    // Returns an index into the scene's nodes, or -1 when the path names no node and none is
    // selected. Naming a node in the path does not change the selection.
    int targetNode(const AttributeName &a)
    {
        if (a.node.empty())
            return m_current;
        const int node = m_scene->findNode(a.node);
        // As with select: default nodes such as :defaultResolution exist in
        // every Maya session without a createNode in the file.
        return node >= 0 ? node : m_scene->addNode(std::string(), a.node, -1);
    }

    void applyValues(const std::string &attributeText, const std::string &type)
    {
        AttributeName a = splitAttributeName(attributeText);
        const int node = targetNode(a);
        if (node >= 0)
            joinDeferredBefore(node, a, attributeText, type);
        if (node >= 0 && a.compound && m_scene->nodes[size_t(node)].type == "mesh"
            && (applyUVSet(node, a, attributeText) || applyColorSet(node, a, attributeText)))
            return;
        // "node.a[0].b" names its node ahead of the path.
        const std::string path = a.node.empty() ? attributeText : attributeText.substr(attributeText.find('.'));
        if (node >= 0 && a.compound && applyCompound(m_scene->nodes[size_t(node)], path, type))
            return;
        if (node < 0 || a.compound) {
            finishStatement();
            return;
        }
        SceneNode &n = m_scene->nodes[size_t(node)];
        a.name = shortAttributeName(n.type, a.name);
        if (n.type == "mesh" && !a.compound) {
            if (a.name == "vt" || a.name == "pt") {
                rewind();
                readPoints(n, node, a, a.name == "vt");
                return;
            }
            if (a.name == "ed") {
                rewind();
                readEdges(n, node, a);
                return;
            }
            if (a.name == "n") {
                rewind();
                readNormals(n, node, a);
                return;
            }
            // Long face lists go on in further statements that name no
            // type: setAttr ".fc[500:999]" f 4 ...
            if (a.name == "fc" && (type == "polyFaces" || type.empty())) {
                rewind();
                readFaces(n, node, a);
                return;
            }
            if ((a.name == "cd" || a.name == "cvd") && type == "dataPolyComponent") {
                rewind();
                readCreases(a.name == "cd" ? meshOf(n).edgeCreases : meshOf(n).vertexCreases);
                return;
            }
        }
        if ((type == "nurbsCurve" || type == "nurbsSurface") && a.name == "cc" && !a.hasIndex) {
            rewind();
            readNurbs(n, type == "nurbsSurface");
            return;
        }
        if (type == "componentList") {
            rewind();
            readComponentList(n, a.hasIndex ? a.name + '[' + std::to_string(a.first) + ']' : a.name);
            return;
        }
        if (type == "dataReferenceEdits" && n.type == "reference") {
            rewind();
            readReferenceEdits(node);
            return;
        }
        if (isPerParticleArray(type) && isParticleShape(n.type)) {
            rewind();
            readParticleArray(n, a.hasIndex ? a.name + '[' + std::to_string(a.first) + ']' : a.name,
                              type == "vectorArray" ? 3 : 1);
            return;
        }
        if (type == "stringArray" || type == "Int32Array" || type == "doubleArray" || type == "polyFaces"
            || type == "dataPolyComponent" || type == "componentList" || type == "attributeAlias"
            || type == "pointArray" || type == "vectorArray" || type == "nurbsCurve"
            || type == "nurbsSurface" || type == "mesh") {
            finishStatement();
            return;
        }
        rewind();
        readGeneric(n, a);
    }

    void rewind() { m_lex.seekTo(m_valuesStart); }

    // The child named after a mesh's set attribute, ".uvst[k]" or
    // ".clst[k]" by its short or long name: "uvsn" of ".uvst[k].uvsn".
    // False for another attribute, a set past the last kept, or no child.
    static bool meshSetChild(const AttributeName &a, const std::string &attributeText, const char *shortName,
                             const char *longName, AttributeName *child)
    {
        if ((a.name != shortName && a.name != longName) || !a.hasIndex || a.first >= MaxUVSets)
            return false;
        const size_t dot = attributeText.find('.', attributeText.find(']'));
        if (dot == std::string::npos)
            return false;
        *child = splitAttributeName(std::string_view(attributeText).substr(dot));
        return !child->compound;
    }

    // ".uvst[k].uvsn" (the set's name) and ".uvst[k].uvsp[i:j]" (its UVs)
    // of a mesh, long names as well; false for anything else.
    bool applyUVSet(int node, const AttributeName &a, const std::string &attributeText)
    {
        SceneNode &n = m_scene->nodes[size_t(node)];
        AttributeName child;
        if (!meshSetChild(a, attributeText, "uvst", "uvSet", &child))
            return false;
        const bool name = child.name == "uvsn" || child.name == "uvSetName";
        const bool points = child.name == "uvsp" || child.name == "uvSetPoints";
        if (!name && !points)
            return false;
        MeshData &mesh = meshOf(n);
        if (mesh.uvSets.size() <= size_t(a.first))
            mesh.uvSets.resize(size_t(a.first) + 1);
        MeshUVSet &set = mesh.uvSets[size_t(a.first)];
        rewind();
        if (points)
            readTuples(set.uvs, child, 2, 0.0f, {node, DeferredKind::UVs, size_t(a.first)});
        else
            readLastString(&set.name);
        return true;
    }

    // ".clst[k].clsn" (the set's name), ".clst[k].rprt" (channels a colour)
    // and ".clst[k].clsp[i:j]" (its colours) of a mesh, long names as well;
    // false for anything else. Maya writes the channels ahead of the
    // colours.
    bool applyColorSet(int node, const AttributeName &a, const std::string &attributeText)
    {
        SceneNode &n = m_scene->nodes[size_t(node)];
        AttributeName child;
        if (!meshSetChild(a, attributeText, "clst", "colorSet", &child))
            return false;
        const bool name = child.name == "clsn" || child.name == "colorName";
        const bool points = child.name == "clsp" || child.name == "colorSetPoints";
        const bool channels = child.name == "rprt" || child.name == "representation";
        if (!name && !points && !channels)
            return false;
        MeshData &mesh = meshOf(n);
        if (mesh.colorSets.size() <= size_t(a.first))
            mesh.colorSets.resize(size_t(a.first) + 1);
        MeshColorSet &set = mesh.colorSets[size_t(a.first)];
        rewind();
        if (points) {
            readTuples(set.colors, child, size_t(set.channels), 0.0f, {node, DeferredKind::Colors, size_t(a.first)});
        } else if (channels) {
            float v = 4.0f;
            // 2 is no representation of Maya's; anything else keeps RGBA.
            if (m_lex.readFloat(&v) && set.colors.empty() && (v == 1.0f || v == 3.0f || v == 4.0f))
                set.channels = int(v);
            finishStatement();
        } else {
            readLastString(&set.name);
        }
        return true;
    }

    // The last string of the statement's values, up to its end.
    void readLastString(std::string *out)
    {
        for (;;) {
            const Token t = m_lex.next();
            if (m_lex.failed() || t.kind == TokenKind::End)
                return;
            if (t.kind == TokenKind::Eof) {
                m_lex.fail(m_statementStart, "statement not terminated by \";\"");
                return;
            }
            if (t.kind == TokenKind::String)
                *out = std::string(t.text);
        }
    }

    // Small values of any node: a handful of numbers or one string.
    void readGeneric(SceneNode &n, const AttributeName &a)
    {
        std::string key = a.name;
        if (a.hasIndex)
            key += '[' + std::to_string(a.first) + ']';
        readGenericInto(n, key, maxValueNumbers(a.name));
    }

    void readGenericInto(SceneNode &n, const std::string &key, size_t maxNumbers)
    {
        if (maxNumbers > MaxGenericNumbers && readNumbersInChunks(n, key, maxNumbers))
            return;
        AttributeValue value;
        for (;;) {
            Token t = m_lex.next();
            if (m_lex.failed())
                return;
            if (t.kind == TokenKind::Eof) {
                m_lex.fail(m_statementStart, "statement not terminated by \";\"");
                return;
            }
            if (t.kind == TokenKind::End)
                break;
            if (t.kind == TokenKind::String) {
                if (!value.isText) {
                    value.isText = true;
                    value.text = std::string(t.text);
                }
                continue;
            }
            double d = 0.0;
            if (wordNumber(t.text, &d))
                value.numbers.push_back(d);
            if (value.numbers.size() > maxNumbers) {
                // Long arrays (colour tables and the like) are not drawn.
                finishStatement();
                return;
            }
        }
        // A whole triple set after its components (.t after .tx, as
        // reference edits do) stands for all three.
        if (value.numbers.size() == 3) {
            for (const char c : {'x', 'y', 'z'})
                n.attributes.erase(key + c);
        }
        n.attributes[key] = std::move(value);
    }

    // As readGenericInto, for the long lists of animation keys: each chunk's
    // numbers into a list of its own, joined in order. False, with nothing
    // read, where the statement is read on one thread.
    bool readNumbersInChunks(SceneNode &n, const std::string &key, size_t maxNumbers)
    {
        const char *end = nullptr;
        const size_t chunks = chunkCount(&end);
        if (chunks == 0)
            return false;
        const std::vector<const char *> bounds = wordChunks(m_lex.position(), end, chunks);
        std::vector<std::vector<double>> pieces(chunks);
        std::vector<char> plain(chunks, 0);
        std::atomic<bool> outOfMemory{false};
        m_runner.run(chunks, [&](size_t i) {
            plain[i] = plainWords(bounds[i], bounds[i + 1]);
            if (!plain[i])
                return;
            try {
                // Every number takes two bytes at least.
                pieces[i].reserve(size_t(bounds[i + 1] - bounds[i]) / 2);
                forEachWord(bounds[i], bounds[i + 1], [&](std::string_view w) {
                    double d = 0.0;
                    if (wordNumber(w, &d))
                        pieces[i].push_back(d);
                });
            } catch (const std::bad_alloc &) {
                outOfMemory = true;
            }
        });
        if (outOfMemory) {
            m_lex.fail(m_statementStart, "out of memory");
            return true;
        }
        if (std::find(plain.begin(), plain.end(), 0) != plain.end())
            return false;
        size_t total = 0;
        for (const std::vector<double> &piece : pieces)
            total += piece.size();
        m_lex.seekTo(end);
        finishStatement();
        // Long arrays (colour tables and the like) are not drawn.
        if (total > maxNumbers)
            return true;
        AttributeValue value;
        value.numbers.reserve(total);
        for (std::vector<double> &piece : pieces) {
            value.numbers.insert(value.numbers.end(), piece.begin(), piece.end());
            std::vector<double>().swap(piece);
        }
        n.attributes[key] = std::move(value);
        return true;
    }

    // Element attributes such as ".iog[0].og[1].gcl", kept under their
    // normalised path; bulk data below them is not drawn.
    bool applyCompound(SceneNode &n, const std::string &attributeText, const std::string &type)
    {
        std::string path = attributeText;
        if (!path.empty() && path[0] == '.')
            path.erase(0, 1);
        std::string key, leaf;
        if (!elementValueKey(n.type, path, &key, &leaf))
            return false;
        if (type == "componentList") {
            rewind();
            readComponentList(n, key);
            return true;
        }
        if (type == "stringArray" && isParticleShape(n.type)) {
            // The instancer's channel mapping: .idt[k].iam
            rewind();
            readStringList(n, normalizeAttributePath(n.type, path));
            return true;
        }
        // A pointArray is kept as written: its count, then x y z w of each
        // point (a blendShape target's offsets).
        if (!type.empty() && type != "double3" && type != "float3" && type != "double2" && type != "float2"
            && type != "matrix" && type != "string" && type != "pointArray")
            return false;
        rewind();
        readGenericInto(n, key, std::max(MaxGenericNumbers, maxValueNumbers(leaf)));
        return true;
    }

    static bool isParticleShape(const std::string &type) { return type == "particle" || type == "nParticle"; }
    static bool isPerParticleArray(const std::string &type)
    {
        return type == "vectorArray" || type == "doubleArray" || type == "Int32Array";
    }

    // A particle shape's per-particle values (.pos0, .rotationPP0 ...), the
    // count first: kept for instancers. Each array keeps the values of as
    // many particles as can be drawn, its count cut to match, and all of
    // them together are bounded, so a file of many long arrays keeps what
    // fits.
    void readParticleArray(SceneNode &n, const std::string &key, size_t width)
    {
        const size_t left = MaxParticleNumbers - std::min(MaxParticleNumbers, m_particleNumbers);
        const size_t keep = std::min(1 + width * MaxParticles, left);
        AttributeValue value;
        reserveFor(value.numbers, keep);
        for (;;) {
            Token t = m_lex.next();
            if (m_lex.failed())
                return;
            if (t.kind == TokenKind::Eof) {
                m_lex.fail(m_statementStart, "statement not terminated by \";\"");
                return;
            }
            if (t.kind == TokenKind::End)
                break;
            double d = 0.0;
            if (t.kind == TokenKind::Word && wordNumber(t.text, &d))
                value.numbers.push_back(d);
            if (value.numbers.size() >= keep) {
                finishStatement();
                if (!m_warnedParticles)
                    m_scene->warnings.push_back("particles past the first " + std::to_string(MaxParticles)
                                                + " of a particle object, or past what all of them keep, left out");
                m_warnedParticles = true;
                break;
            }
        }
        if (value.numbers.empty())
            return;
        const double held = double((value.numbers.size() - 1) / width);
        if (value.numbers.front() > held)
            value.numbers.front() = held;
        m_particleNumbers += value.numbers.size();
        n.attributes[key] = std::move(value);
    }

    // A string array's items joined by spaces (they are attribute names),
    // as long as a few plain values take.
    void readStringList(SceneNode &n, const std::string &key)
    {
        readStringsJoined(n, key, MaxGenericNumbers * 64);
    }

    // A component list ("f[0:3]" "f[7]") as its items joined by spaces.
    void readComponentList(SceneNode &n, const std::string &key) { readStringsJoined(n, key, SIZE_MAX); }

    // A statement's quoted items joined by spaces, up to maxBytes of them;
    // counts and other bare words between them are passed over.
    void readStringsJoined(SceneNode &n, const std::string &key, size_t maxBytes)
    {
        AttributeValue value;
        value.isText = true;
        for (;;) {
            Token t = m_lex.next();
            if (m_lex.failed())
                return;
            if (t.kind == TokenKind::Eof) {
                m_lex.fail(m_statementStart, "statement not terminated by \";\"");
                return;
            }
            if (t.kind == TokenKind::End)
                break;
            if (t.kind != TokenKind::String || value.text.size() > maxBytes)
                continue;
            if (!value.text.empty())
                value.text += ' ';
            value.text.append(t.text.data(), t.text.size());
        }
        n.attributes[key] = std::move(value);
    }

    static constexpr size_t MaxGenericNumbers = 64;
    // As many particles as instances can be drawn (Budget::MaxDrawItems);
    // sixteen vector arrays of them in all.
    static constexpr size_t MaxParticles = Budget::MaxDrawItems;
    static constexpr size_t MaxParticleNumbers = 16 * (3 * MaxParticles + 1);
    static constexpr size_t MaxReferenceEditBytes = size_t(64) << 20;

    // A shape's own curve or surface; data whose sizes disagree is dropped
    // with a warning rather than drawn from a guess.
    void readNurbs(SceneNode &n, bool surface)
    {
        std::vector<double> numbers;
        reserveFor(numbers, UINT64_MAX);
        for (;;) {
            Token t = m_lex.next();
            if (m_lex.failed())
                return;
            if (t.kind == TokenKind::Eof) {
                m_lex.fail(m_statementStart, "statement not terminated by \";\"");
                return;
            }
            if (t.kind == TokenKind::End)
                break;
            double d = 0.0;
            if (t.kind != TokenKind::String && wordNumber(t.text, &d))
                numbers.push_back(d);
        }
        const char *why = nullptr;
        n.nurbs = nurbsDataFromNumbers(numbers, surface, &why);
        if (!n.nurbs)
            m_scene->warnings.push_back(std::string(surface ? "NURBS surface" : "curve") + " data of \"" + n.name
                                        + "\" not read: " + why);
    }

    // The mesh is created by the first geometry statement, before its index is checked, so a
    // refused statement can leave an empty MeshData behind.
    MeshData &meshOf(SceneNode &n)
    {
        if (!n.mesh)
            n.mesh = std::make_unique<MeshData>();
        return *n.mesh;
    }

    // An index beyond what the input could ever fill would only allocate.
    bool indexPlausible(int64_t first) const { return first >= 0 && uint64_t(first) <= m_inputSize; }

    bool chargePadding(size_t size, size_t wanted) { return m_padding.charge(size, wanted, m_scene); }

    void readPoints(SceneNode &n, int node, const AttributeName &a, bool points)
    {
        MeshData &mesh = meshOf(n);
        readTuples(points ? mesh.points : mesh.tweaks, a, 3, 0.0f,
                   {node, points ? DeferredKind::Points : DeferredKind::Tweaks, 0});
    }

    // Per face corner; corners a file leaves out are not locked.
    void readNormals(SceneNode &n, int node, const AttributeName &a)
    {
        readTuples(meshOf(n).normals, a, 3, UnlockedNormal, {node, DeferredKind::Normals, 0});
    }

    // Width floats per element from the attribute's first index on; elements
    // a sparse file skips hold fill, and the gaps are charged to the file.
    // Values appended to the end of out may be read on another thread and
    // joined later (target says where to).
    void readTuples(std::vector<float> &out, const AttributeName &a, size_t width, float fill,
                    const DeferredTarget &target)
    {
        const int64_t first = a.hasIndex ? a.first : 0;
        if (!indexPlausible(first)) {
            finishStatement();
            return;
        }
        size_t at = size_t(first) * width;
        if (!chargePadding(out.size(), at)) {
            finishStatement();
            return;
        }
        if (out.size() < at)
            out.resize(at, fill);
        if (at == out.size() && deferStatement(target, width))
            return;
        if (at == out.size())
            reserveFor(out, elementsOf(a) * width);
        if (at == out.size() && readFloatsInChunks(out)) {
            trimToTuples(out, width);
            finishStatement();
            return;
        }
        float v = 0.0f;
        while (m_lex.readFloat(&v)) {
            if (at < out.size())
                out[at] = v;
            else
                out.push_back(v);
            ++at;
        }
        trimToTuples(out, width);
        finishStatement();
    }

    static void trimToTuples(std::vector<float> &out, size_t width)
    {
        if (out.size() % width)
            out.resize(out.size() - out.size() % width);
    }

    // Where the values from the lexer on may be read in chunks: how many,
    // and the statement's ";" in *end. None (0) for short statements, a
    // single thread, or a statement the input does not end.
    size_t chunkCount(const char **end) const
    {
        if (m_runner.threads() < 2)
            return 0;
        const char *from = m_lex.position();
        const void *semicolon = std::memchr(from, ';', size_t(m_lex.end() - from));
        if (!semicolon)
            return 0;
        *end = static_cast<const char *>(semicolon);
        const size_t bytes = size_t(*end - from);
        if (bytes < ParallelStatementBytes)
            return 0;
        return std::min<size_t>(m_runner.threads(), bytes / ParallelChunkBytes);
    }

    // Counts each chunk's words, or finds a chunk that is not plain words
    // (false: the statement is read on one thread).
    bool countChunkWords(const std::vector<const char *> &bounds, std::vector<size_t> *offsets)
    {
        const size_t chunks = bounds.size() - 1;
        std::vector<size_t> counts(chunks, 0);
        std::vector<char> plain(chunks, 0);
        m_runner.run(chunks, [&](size_t i) {
            plain[i] = plainWords(bounds[i], bounds[i + 1]);
            if (plain[i])
                counts[i] = countWords(bounds[i], bounds[i + 1]);
        });
        if (std::find(plain.begin(), plain.end(), 0) != plain.end())
            return false;
        offsets->assign(chunks + 1, 0);
        for (size_t i = 0; i < chunks; ++i)
            (*offsets)[i + 1] = (*offsets)[i] + counts[i];
        return true;
    }

    // The numbers of a long statement appended to out, each chunk parsed on
    // a thread straight into its place; the first word that is no number
    // ends them as it ends the one-thread loop. Leaves the lexer at the
    // ";". False, with nothing read, where the statement is read on one
    // thread.
    bool readFloatsInChunks(std::vector<float> &out)
    {
        const char *end = nullptr;
        const size_t chunks = chunkCount(&end);
        if (chunks == 0)
            return false;
        const std::vector<const char *> bounds = wordChunks(m_lex.position(), end, chunks);
        std::vector<size_t> offsets;
        if (!countChunkWords(bounds, &offsets))
            return false;
        const size_t base = out.size();
        out.resize(base + offsets.back());
        std::vector<size_t> parsed(chunks, 0);
        m_runner.run(chunks, [&](size_t i) {
            parsed[i] = parseFloats(bounds[i], bounds[i + 1], out.data() + base + offsets[i], offsets[i + 1] - offsets[i]);
        });
        out.resize(base + validWords(offsets, parsed));
        m_lex.seekTo(end);
        return true;
    }

    // Words up to the first that did not parse, over all chunks.
    static size_t validWords(const std::vector<size_t> &offsets, const std::vector<size_t> &parsed)
    {
        for (size_t i = 0; i < parsed.size(); ++i) {
            if (parsed[i] < offsets[i + 1] - offsets[i])
                return offsets[i] + parsed[i];
        }
        return offsets.back();
    }

    // Edge (.cd) or vertex (.cvd) creases: "Index_Data Edge COUNT" and then
    // index and crease value pairs; what no pair names is not creased.
    void readCreases(std::vector<float> &out)
    {
        const Token format = m_lex.next();
        const Token kind = m_lex.next();
        int64_t count = 0;
        if (format.kind != TokenKind::Word || format.text != "Index_Data" || kind.kind != TokenKind::Word
            || !m_lex.readInt(&count)) {
            finishStatement();
            return;
        }
        int64_t index = 0;
        float value = 0.0f;
        for (int64_t i = 0; i < count && m_lex.readInt(&index) && m_lex.readFloat(&value); ++i) {
            if (!indexPlausible(index) || !chargePadding(out.size(), size_t(index)))
                break;
            if (out.size() <= size_t(index))
                out.resize(size_t(index) + 1, 0.0f);
            out[size_t(index)] = std::isfinite(value) ? value : 0.0f;
        }
        finishStatement();
    }

    void readEdges(SceneNode &n, int node, const AttributeName &a)
    {
        MeshData &mesh = meshOf(n);
        const int64_t first = a.hasIndex ? a.first : 0;
        if (!indexPlausible(first)) {
            finishStatement();
            return;
        }
        size_t at = size_t(first) * 2;
        if (!chargePadding(mesh.edges.size(), at)) {
            finishStatement();
            return;
        }
        if (mesh.edges.size() < at)
            mesh.edges.resize(at, 0);
        if (at == mesh.edges.size() && deferStatement({node, DeferredKind::Edges, 0}, 3))
            return;
        if (at == mesh.edges.size()) {
            reserveFor(mesh.edges, elementsOf(a) * 2);
            reserveFor(mesh.edgeSoft, elementsOf(a));
        }
        if (at == mesh.edges.size() && readEdgesInChunks(mesh)) {
            finishStatement();
            return;
        }
        int64_t values[3];
        for (;;) {
            if (!m_lex.readInt(&values[0]) || !m_lex.readInt(&values[1]) || !m_lex.readInt(&values[2]))
                break;
            for (int k = 0; k < 2; ++k) {
                const int32_t v = edgeVertex(values[k]);
                if (at < mesh.edges.size())
                    mesh.edges[at] = v;
                else
                    mesh.edges.push_back(v);
                ++at;
            }
            storeEdgeSoftness(mesh, at / 2 - 1, values[2] != 0);
        }
        finishStatement();
    }

    // As readFloatsInChunks, for the (vertex, vertex, soft) triples of .ed
    // appended to the mesh's edges; only whole triples count.
    bool readEdgesInChunks(MeshData &mesh)
    {
        const char *end = nullptr;
        const size_t chunks = chunkCount(&end);
        if (chunks == 0)
            return false;
        const std::vector<const char *> bounds = wordChunks(m_lex.position(), end, chunks);
        std::vector<size_t> offsets;
        if (!countChunkWords(bounds, &offsets))
            return false;
        const size_t base = mesh.edges.size(), firstEdge = base / 2, oldSoft = mesh.edgeSoft.size();
        const size_t triples = offsets.back() / 3;
        mesh.edges.resize(base + triples * 2);
        mesh.edgeSoft.resize(firstEdge + triples, 0);
        int32_t *edges = mesh.edges.data() + base;
        uint8_t *soft = mesh.edgeSoft.data() + firstEdge;
        std::vector<size_t> parsed(chunks, 0);
        m_runner.run(chunks, [&](size_t i) {
            const char *p = bounds[i];
            const size_t words = offsets[i + 1] - offsets[i];
            size_t j = 0;
            for (; j < words; ++j) {
                int64_t v = 0;
                p = Mel::parseInt(skipSpaces(p, bounds[i + 1]), bounds[i + 1], &v);
                if (!p)
                    break;
                const size_t word = offsets[i] + j, triple = word / 3;
                if (triple >= triples)
                    continue;
                if (word % 3 < 2)
                    edges[triple * 2 + word % 3] = edgeVertex(v);
                else
                    soft[triple] = v != 0 ? 1 : 0;
            }
            parsed[i] = j;
        });
        const size_t whole = validWords(offsets, parsed) / 3;
        mesh.edges.resize(base + whole * 2);
        mesh.edgeSoft.resize(whole > 0 ? firstEdge + whole : oldSoft);
        m_lex.seekTo(end);
        return true;
    }

    static void storeEdgeSoftness(MeshData &mesh, size_t edge, bool soft)
    {
        if (mesh.edgeSoft.size() == edge) {
            mesh.edgeSoft.push_back(soft ? 1 : 0);
            return;
        }
        if (mesh.edgeSoft.size() < edge)
            mesh.edgeSoft.resize(edge + 1, 0);
        mesh.edgeSoft[edge] = soft ? 1 : 0;
    }

    void readFaces(SceneNode &n, int node, const AttributeName &a)
    {
        MeshData &mesh = meshOf(n);
        if (mesh.faceStarts.empty())
            mesh.faceStarts.push_back(0);
        if (deferStatement({node, DeferredKind::Faces, 0}, 1))
            return;
        // "-ch" announces the face-edge entries, the index range the faces.
        reserveFor(mesh.faceEdges, m_capacityHint);
        reserveFor(mesh.faceStarts, elementsOf(a));
        if (!readFacesInChunks(mesh)) {
            // Into lists of the statement's own, whose corners count from
            // its first face as the UV and colour lists joined to them do.
            FaceChunk piece;
            // Fills no more corners than there are bytes left to read.
            size_t padding = size_t(m_lex.end() - m_lex.position());
            readFaceItems(m_lex, nullptr, piece.faceEdges, piece.faceStarts, piece.cornerUVs, piece.cornerColors,
                          &padding);
            joinFaces(mesh, piece);
        }
        finishStatement();
    }

    // Faces read apart appended to the mesh's, their corners' UVs and
    // colours after them; the piece's lists are given back as soon as
    // joined, so that they are not held twice over.
    void joinFaces(MeshData &mesh, FaceChunk &piece)
    {
        const uint32_t base = uint32_t(mesh.faceEdges.size());
        mesh.faceEdges.insert(mesh.faceEdges.end(), piece.faceEdges.begin(), piece.faceEdges.end());
        for (size_t f = 1; f < piece.faceStarts.size(); ++f)
            mesh.faceStarts.push_back(base + piece.faceStarts[f]);
        appendCornerUVs(mesh, base, piece.cornerUVs);
        appendCornerColors(mesh, base, piece.cornerColors);
        std::vector<int32_t>().swap(piece.faceEdges);
        std::vector<uint32_t>().swap(piece.faceStarts);
        CornerUVLists().swap(piece.cornerUVs);
        CornerUVLists().swap(piece.cornerColors);
    }

    // Face-corner UVs of faces appended from corner base on, placed in the
    // mesh's UV sets: sets of no face stay empty, the others run to the
    // last corner with -1 where a face names no UV of theirs. The fills
    // are charged as sparse indices are; a set refused them keeps none.
    void appendCornerUVs(MeshData &mesh, size_t base, const CornerUVLists &cornerUVs)
    {
        appendCorners(mesh, mesh.uvSets, &MeshUVSet::cornerUVs, base, cornerUVs);
    }

    // The same for the colours of the corners.
    void appendCornerColors(MeshData &mesh, size_t base, const CornerUVLists &cornerColors)
    {
        appendCorners(mesh, mesh.colorSets, &MeshColorSet::cornerColors, base, cornerColors);
    }

    template<typename Set>
    void appendCorners(MeshData &mesh, std::vector<Set> &sets, std::vector<int32_t> Set::*cornersOf, size_t base,
                       const CornerUVLists &cornerUVs)
    {
        if (sets.size() < cornerUVs.size())
            sets.resize(cornerUVs.size());
        for (size_t set = 0; set < sets.size(); ++set) {
            std::vector<int32_t> &corners = sets[set].*cornersOf;
            const bool named = set < cornerUVs.size() && !cornerUVs[set].empty();
            if (corners.empty() && !named)
                continue;
            const size_t piece = named ? cornerUVs[set].size() : 0;
            if (!chargePadding(corners.size(), base) || !chargePadding(base + piece, mesh.faceEdges.size())) {
                corners.clear();
                continue;
            }
            corners.resize(base, -1);
            if (named)
                corners.insert(corners.end(), cornerUVs[set].begin(), cornerUVs[set].end());
            corners.resize(mesh.faceEdges.size(), -1);
        }
    }

    // Faces of a long statement read on threads from cuts at "f" keys, each
    // chunk into lists of its own, joined in order up to the first broken
    // item as the one-thread reader stops there. False where the statement
    // is read on one thread.
    bool readFacesInChunks(MeshData &mesh)
    {
        const char *end = nullptr;
        const size_t chunks = chunkCount(&end);
        if (chunks == 0)
            return false;
        const std::vector<const char *> bounds = faceChunks(m_lex.position(), end, chunks);
        std::vector<FaceChunk> pieces(chunks);
        std::atomic<bool> outOfMemory{false};
        m_runner.run(chunks, [&](size_t i) {
            FaceChunk &piece = pieces[i];
            if (!plainWords(bounds[i], bounds[i + 1])) {
                piece.sound = false;
                return;
            }
            try {
                // Reserved from the chunk's size, each face-edge entry taking
                // two bytes at least and a face four: grown by doubling, the
                // lists would be copied and take up to twice their size. The
                // pages reserved beyond what is read are never touched.
                const size_t bytes = size_t(bounds[i + 1] - bounds[i]);
                piece.faceEdges.reserve(bytes / 2);
                piece.faceStarts.reserve(bytes / 4 + 1);
                Lexer lex(bounds[i], size_t(end - bounds[i]));
                size_t padding = size_t(bounds[i + 1] - bounds[i]);
                piece.broken = readFaceItems(lex, bounds[i + 1], piece.faceEdges, piece.faceStarts, piece.cornerUVs,
                                             piece.cornerColors, &padding);
                piece.sound = !lex.failed() && (piece.broken || lex.position() == bounds[i + 1]);
            } catch (const std::bad_alloc &) {
                outOfMemory = true;
            }
        });
        if (outOfMemory) {
            m_lex.fail(m_statementStart, "out of memory");
            return true;
        }
        for (const FaceChunk &piece : pieces) {
            if (!piece.sound)
                return false;
            if (piece.broken)
                break;
        }
        for (FaceChunk &piece : pieces) {
            const bool broken = piece.broken;
            joinFaces(mesh, piece);
            if (broken)
                break;
        }
        m_lex.seekTo(end);
        return true;
    }

    // Whether a statement of node's may be read on another thread: numbers
    // up to a ";" that plain words before it show to be the statement's
    // end. Leaves the lexer at that ";" when it is.
    bool deferStatement(const DeferredTarget &target, size_t width)
    {
        if (m_runner.threads() < 2)
            return false;
        const char *from = m_lex.position();
        const void *semicolon = std::memchr(from, ';', size_t(m_lex.end() - from));
        if (!semicolon)
            return false;
        const char *end = static_cast<const char *>(semicolon);
        const size_t bytes = size_t(end - from);
        if (bytes < DeferredStatementBytes || bytes >= ParallelStatementBytes || !plainWords(from, end))
            return false;
        if (target.kind == DeferredKind::Faces && !facesDeferrable(meshOf(m_scene->nodes[size_t(target.node)]), from, end))
            return false;
        while (!m_deferred.empty() && m_deferredBytes + bytes > MaxDeferredBytes)
            joinOldestDeferred(MaxDeferredBytes / 2);
        const size_t id = m_nextDeferred++;
        Deferred &d = m_deferred[id];
        d.target = target;
        d.width = width;
        d.statementStart = m_statementStart;
        d.bytes = bytes;
        m_deferredBytes += bytes;
        m_deferredOfNode[target.node].push_back(id);
        Deferred *piece = &d;
        // Up to and with the ";", which ends the numbers as it ends them on
        // this thread.
        d.ticket = m_deferredQueue.post([piece, from, end] { readDeferred(piece, from, end + 1); });
        m_lex.seekTo(end);
        finishStatement();
        return true;
    }

    // Faces are read on another thread only where joining them charges
    // nothing to the sparse padding, whose charges must come in statement
    // order: faces without "mu" or "mc" items, of a mesh whose UV and
    // colour sets name no corners yet.
    static bool facesDeferrable(const MeshData &mesh, const char *from, const char *end)
    {
        if (std::memchr(from, 'm', size_t(end - from)) || mesh.faceStarts.back() != mesh.faceEdges.size())
            return false;
        for (const MeshUVSet &set : mesh.uvSets) {
            if (!set.cornerUVs.empty())
                return false;
        }
        for (const MeshColorSet &set : mesh.colorSets) {
            if (!set.cornerColors.empty())
                return false;
        }
        return true;
    }

    // The numbers of a deferred statement, read as the one-thread reader
    // reads them: floats up to the first word that is none, whole edge
    // triples, or faces up to the first broken item.
    static void readDeferred(Deferred *d, const char *begin, const char *end)
    {
        Lexer lex(begin, size_t(end - begin));
        // Reserved from a count of the words rather than grown by copying.
        const size_t bytes = size_t(end - begin);
        const size_t words = countWords(begin, end - 1);
        try {
            if (d->target.kind == DeferredKind::Faces) {
                // "f COUNT" ahead of each face's edges.
                const size_t faces = size_t(std::count(begin, end, 'f'));
                d->faces.faceStarts.reserve(faces + 1);
                d->faces.faceEdges.reserve(words - std::min(words, 2 * faces));
                size_t padding = bytes;
                readFaceItems(lex, nullptr, d->faces.faceEdges, d->faces.faceStarts, d->faces.cornerUVs,
                              d->faces.cornerColors, &padding);
                return;
            }
            if (d->target.kind == DeferredKind::Edges) {
                d->edges.reserve(words / 3 * 2);
                d->edgeSoft.reserve(words / 3);
                int64_t v[3];
                while (lex.readInt(&v[0]) && lex.readInt(&v[1]) && lex.readInt(&v[2])) {
                    d->edges.push_back(edgeVertex(v[0]));
                    d->edges.push_back(edgeVertex(v[1]));
                    d->edgeSoft.push_back(v[2] != 0 ? 1 : 0);
                }
                return;
            }
            d->floats.reserve(words);
            float f = 0.0f;
            while (lex.readFloat(&f))
                d->floats.push_back(f);
        } catch (const std::bad_alloc &) {
            d->outOfMemory = true;
        }
    }

    // The kind of data a statement of a mesh adds to, where it may be read
    // on another thread; false for any other.
    bool deferrableTarget(int node, const AttributeName &a, const std::string &attributeText, const std::string &type,
                          DeferredTarget *target)
    {
        const SceneNode &n = m_scene->nodes[size_t(node)];
        if (n.type != "mesh")
            return false;
        target->node = node;
        target->set = 0;
        if (!a.compound) {
            const std::string name = shortAttributeName(n.type, a.name);
            if (name == "vt" || name == "pt")
                target->kind = name == "vt" ? DeferredKind::Points : DeferredKind::Tweaks;
            else if (name == "n")
                target->kind = DeferredKind::Normals;
            else if (name == "ed")
                target->kind = DeferredKind::Edges;
            else if (name == "fc" && (type == "polyFaces" || type.empty()))
                target->kind = DeferredKind::Faces;
            else
                return false;
            return true;
        }
        const bool uvs = a.name == "uvst" || a.name == "uvSet";
        const bool colors = a.name == "clst" || a.name == "colorSet";
        if ((!uvs && !colors) || !a.hasIndex || a.first >= MaxUVSets)
            return false;
        const size_t dot = attributeText.find('.', attributeText.find(']'));
        if (dot == std::string::npos)
            return false;
        const AttributeName child = splitAttributeName(std::string_view(attributeText).substr(dot));
        if (child.compound)
            return false;
        if (uvs && (child.name == "uvsp" || child.name == "uvSetPoints"))
            target->kind = DeferredKind::UVs;
        else if (colors && (child.name == "clsp" || child.name == "colorSetPoints"))
            target->kind = DeferredKind::Colors;
        else
            return false;
        target->set = size_t(a.first);
        return true;
    }

    // Before a statement of node is read, the deferred statements whose
    // values it may see or change are joined: those of the same list for
    // a statement that adds to one, all of the node's for the rest of a
    // mesh's geometry and its UV and colour sets. Plain values are kept
    // apart from all deferred data.
    void joinDeferredBefore(int node, const AttributeName &a, const std::string &attributeText, const std::string &type)
    {
        const auto pending = m_deferredOfNode.find(node);
        if (pending == m_deferredOfNode.end())
            return;
        DeferredTarget target;
        const bool adds = deferrableTarget(node, a, attributeText, type, &target);
        if (!adds && !touchesDeferredData(node, a))
            return;
        const std::vector<size_t> ids = pending->second;
        for (const size_t id : ids) {
            const Deferred &d = m_deferred[id];
            if (!adds || (d.target.kind == target.kind && d.target.set == target.set))
                joinDeferred(id);
        }
    }

    bool touchesDeferredData(int node, const AttributeName &a) const
    {
        const SceneNode &n = m_scene->nodes[size_t(node)];
        if (n.type != "mesh")
            return false;
        if (a.compound)
            return a.name == "uvst" || a.name == "uvSet" || a.name == "clst" || a.name == "colorSet";
        const std::string name = shortAttributeName(n.type, a.name);
        return name == "vt" || name == "pt" || name == "n" || name == "ed" || name == "cd" || name == "cvd";
    }

    void joinAllDeferred() { joinOldestDeferred(SIZE_MAX); }

    void waitForDeferred(Deferred &d)
    {
        if (!d.waited)
            m_deferredQueue.wait(d.ticket);
        d.waited = true;
    }

    // The oldest deferred statements, at least `bytes` of them where there
    // are, joined at once: the lists of different targets are filled on
    // threads of their own, each target's statements in order.
    void joinOldestDeferred(size_t bytes)
    {
        std::vector<size_t> ids;
        size_t taken = 0;
        bool outOfMemory = false;
        for (auto &entry : m_deferred) {
            if (taken >= bytes)
                break;
            waitForDeferred(entry.second);
            outOfMemory = outOfMemory || entry.second.outOfMemory;
            ids.push_back(entry.first);
            taken += entry.second.bytes;
        }
        if (outOfMemory || m_runner.threads() < 2 || ids.size() < 2) {
            for (const size_t id : ids)
                joinDeferred(id);
            return;
        }
        struct Group {
            DeferredTarget target;
            MeshData *mesh = nullptr;
            std::vector<float> *list = nullptr;
            std::vector<Deferred *> pieces;
        };
        std::vector<Group> groups;
        std::map<std::tuple<int, int, size_t>, size_t> groupOf;
        for (const size_t id : ids) {
            Deferred &d = m_deferred[id];
            const auto key = std::make_tuple(d.target.node, int(d.target.kind), d.target.set);
            auto found = groupOf.find(key);
            if (found == groupOf.end()) {
                found = groupOf.emplace(key, groups.size()).first;
                groups.emplace_back();
                groups.back().target = d.target;
            }
            groups[found->second].pieces.push_back(&d);
        }
        // Everything that may move a list (a set added, room reserved) is
        // done here, ahead of the threads, each of which then touches its
        // own lists only.
        for (Group &g : groups) {
            g.mesh = &meshOf(m_scene->nodes[size_t(g.target.node)]);
            size_t more = 0, moreStarts = 0;
            for (const Deferred *d : g.pieces) {
                more += d->target.kind == DeferredKind::Faces ? d->faces.faceEdges.size()
                    : d->target.kind == DeferredKind::Edges   ? d->edges.size()
                                                               : d->floats.size();
                moreStarts += d->faces.faceStarts.size();
            }
            if (g.target.kind == DeferredKind::Faces) {
                g.mesh->faceEdges.reserve(g.mesh->faceEdges.size() + more);
                g.mesh->faceStarts.reserve(g.mesh->faceStarts.size() + moreStarts);
            } else if (g.target.kind == DeferredKind::Edges) {
                g.mesh->edges.reserve(g.mesh->edges.size() + more);
                g.mesh->edgeSoft.reserve(std::max(g.mesh->edgeSoft.size(), g.mesh->edges.capacity() / 2));
            } else {
                g.list = &deferredList(*g.mesh, g.target);
                g.list->reserve(g.list->size() + more);
            }
        }
        m_runner.run(groups.size(), [&](size_t i) {
            const Group &g = groups[i];
            for (Deferred *d : g.pieces) {
                if (g.target.kind == DeferredKind::Faces)
                    appendFaces(*g.mesh, d->faces);
                else if (g.target.kind == DeferredKind::Edges)
                    appendEdges(*g.mesh, *d);
                else
                    appendFloats(*g.list, *d);
            }
        });
        for (const size_t id : ids)
            forgetDeferred(id);
    }

    // Faces deferred name no corner UVs or colours, and their mesh's sets
    // none either (see facesDeferrable), so that joining them adds faces
    // only.
    static void appendFaces(MeshData &mesh, const FaceChunk &piece)
    {
        const uint32_t base = uint32_t(mesh.faceEdges.size());
        mesh.faceEdges.insert(mesh.faceEdges.end(), piece.faceEdges.begin(), piece.faceEdges.end());
        for (size_t f = 1; f < piece.faceStarts.size(); ++f)
            mesh.faceStarts.push_back(base + piece.faceStarts[f]);
    }

    static void appendEdges(MeshData &mesh, const Deferred &d)
    {
        for (size_t i = 0; i < d.edgeSoft.size(); ++i) {
            mesh.edges.push_back(d.edges[2 * i]);
            mesh.edges.push_back(d.edges[2 * i + 1]);
            storeEdgeSoftness(mesh, mesh.edges.size() / 2 - 1, d.edgeSoft[i] != 0);
        }
    }

    static void appendFloats(std::vector<float> &out, const Deferred &d)
    {
        out.insert(out.end(), d.floats.begin(), d.floats.end());
        trimToTuples(out, d.width);
    }

    // A deferred statement's values put where the one-thread reader puts
    // them: appended to their list, cut to whole elements.
    void joinDeferred(size_t id)
    {
        Deferred &d = m_deferred[id];
        waitForDeferred(d);
        MeshData &mesh = meshOf(m_scene->nodes[size_t(d.target.node)]);
        if (d.outOfMemory) {
            if (!m_lex.failed())
                m_lex.fail(d.statementStart, "out of memory");
        } else if (d.target.kind == DeferredKind::Faces) {
            joinFaces(mesh, d.faces);
        } else if (d.target.kind == DeferredKind::Edges) {
            mesh.edges.reserve(mesh.edges.size() + d.edges.size());
            appendEdges(mesh, d);
        } else {
            appendFloats(deferredList(mesh, d.target), d);
        }
        forgetDeferred(id);
    }

    void forgetDeferred(size_t id)
    {
        const auto it = m_deferred.find(id);
        const Deferred &d = it->second;
        m_deferredBytes -= d.bytes;
        std::vector<size_t> &ofNode = m_deferredOfNode[d.target.node];
        ofNode.erase(std::find(ofNode.begin(), ofNode.end(), id));
        if (ofNode.empty())
            m_deferredOfNode.erase(d.target.node);
        m_deferred.erase(it);
    }

    static std::vector<float> &deferredList(MeshData &mesh, const DeferredTarget &target)
    {
        switch (target.kind) {
        case DeferredKind::Points:
            return mesh.points;
        case DeferredKind::Tweaks:
            return mesh.tweaks;
        case DeferredKind::Normals:
        case DeferredKind::Edges:
        case DeferredKind::Faces:
            break;
        case DeferredKind::UVs:
            if (mesh.uvSets.size() <= target.set)
                mesh.uvSets.resize(target.set + 1);
            return mesh.uvSets[target.set].uvs;
        case DeferredKind::Colors:
            if (mesh.colorSets.size() <= target.set)
                mesh.colorSets.resize(target.set + 1);
            return mesh.colorSets[target.set].colors;
        }
        return mesh.normals;
    }

    const ReferenceHook &m_onReference;
    const char *m_data;
    const BytesDone &m_done;
    size_t m_reported = 0;
    Lexer m_lex;
    MayaScene *m_scene;
    size_t m_inputSize;
    SparsePadding m_padding;
    int m_current = -1;
    const char *m_statementStart = nullptr;
    const char *m_valuesStart = nullptr;
    ChunkRunner m_runner;
    size_t m_capacityHint = 0; // the current setAttr's "-ch"
    size_t m_particleNumbers = 0; // per-particle numbers kept so far
    bool m_warnedParticles = false;
    // Whether each top-level reference was unloaded when saved, by its
    // reference node, from the -rdi statements.
    std::unordered_map<std::string, bool> m_savedStates;
    static constexpr size_t MaxSavedStates = 1 << 16;
    // Statements read on other threads, by the order they came in, and
    // the ones of each node; declared before the queue, whose threads
    // write into them, so that those threads end first.
    std::map<size_t, Deferred> m_deferred;
    std::unordered_map<int, std::vector<size_t>> m_deferredOfNode;
    size_t m_nextDeferred = 0;
    size_t m_deferredBytes = 0;
    TaskQueue m_deferredQueue;
};

} // namespace

namespace
{

// As many leading bytes as a scene file's head holds.
const size_t ProbeBytes = 4096;

bool startsWith(const char *data, size_t size, const char *prefix, size_t length)
{
    return std::memcmp(data, prefix, std::min(size, length)) == 0;
}

// Why bytes without a Maya signature are no scene, or null when they may be
// MEL written without Maya's header line, which is still read.
const char *notASceneReason(const char *data, size_t size)
{
    using namespace QMayaFormats;
    if (size == 0)
        return "the file is empty";
    if (size < SignatureLength && startsWith(data, size, AsciiSignature, SignatureLength))
        return "its Maya ASCII header is cut off";
    // No MEL statement starts with an IFF form's tag.
    const bool iff = startsWith(data, size, Iff32Form, IffTagLength) || startsWith(data, size, Iff64Form, IffTagLength);
    if (iff && size < SceneProbeLength)
        return "its Maya binary header is cut off";
    if (iff)
        return "an IFF file of another kind";
    // Text never carries NUL bytes, so anything that does is not MEL.
    const size_t probe = std::min<size_t>(size, ProbeBytes);
    if (std::memchr(data, '\0', probe))
        return "neither Maya ASCII nor Maya binary";
    // Only where the probe sees the whole file: the first bytes of a larger
    // one may be blank before its statements.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    if (size < ProbeBytes && std::all_of(data, data + size, blank))
        return "the file holds nothing but white space";
    return nullptr;
}

} // namespace

SceneFormat detectSceneFormat(const char *data, size_t size, std::string *reason)
{
    switch (QMayaFormats::sceneSignatureOf(data, size)) {
    case QMayaFormats::SceneSignature::MayaAscii:
        return SceneFormat::MayaAscii;
    case QMayaFormats::SceneSignature::MayaBinary:
        return SceneFormat::MayaBinary;
    case QMayaFormats::SceneSignature::None:
        break;
    }
    const char *why = notASceneReason(data, size);
    if (!why)
        return SceneFormat::MayaAscii;
    if (reason)
        *reason = why;
    return SceneFormat::NotAScene;
}

bool parseMayaAscii(const char *data, size_t size, MayaScene *scene, std::string *error, unsigned threads,
                    const BytesDone &done, const ReferenceHook &onReference)
{
    Parser parser(data, size, scene, threads, done, onReference);
    return parser.run(error);
}

} // namespace MayaPreview
