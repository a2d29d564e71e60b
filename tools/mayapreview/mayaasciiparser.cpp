/*
 * Reads Maya ASCII text into a MayaScene in one pass, statement by statement. The Lexer hands out
 * tokens, and the Parser picks a handler by the first word; a handler has to leave the lexer just
 * after the closing ";". createNode and select set the current node, which receives the values of
 * a setAttr that names no node, so statement order matters. Mesh arrays bypass the tokens and are
 * read as numbers from the bytes. The first lexer error moves the position to the end of the
 * input, which ends the parse.
 */
#include "mayaasciiparser.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

namespace MayaPreview
{

namespace
{

// End is the ";" of a statement. Eof is returned after an error as well, so the kind alone does
// not tell a finished input from a broken one.
enum class TokenKind { Word, String, End, Eof };

// The text does not own its bytes: it points into the input or into the lexer's scratch buffer, so
// it has to be copied if it is kept while further tokens are read.
struct Token {
    TokenKind kind = TokenKind::Eof;
    std::string_view text; // a word, or a string's decoded value
};

inline bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A quote ends a word, but a parenthesis does not: it opens a concatenation only as the first
// character of a token.
inline bool isWordEnd(char c)
{
    return isSpace(c) || c == ';' || c == '"';
}

// Tells a negative value from a flag: -3, +2 and -.5 start a number, -k and a lone minus do not.
// Only the beginning is looked at, so the rest of the word may still fail to parse.
bool isNumberStart(std::string_view w)
{
    if (w.empty())
        return false;
    size_t i = (w[0] == '-' || w[0] == '+') ? 1 : 0;
    if (i < w.size() && w[i] == '.')
        ++i;
    return i < w.size() && w[i] >= '0' && w[i] <= '9';
}

// Tokeniser over the raw bytes. Strings are decoded into a scratch buffer
// only when they carry escapes or are concatenated; plain strings are views
// into the input.
class Lexer
{
public:
    Lexer(const char *data, size_t size)
        : m_begin(data)
        , m_p(data)
        , m_end(data + size)
    {
    }

    bool failed() const { return !m_error.empty(); }
    void seekTo(const char *p) { m_p = p; }
    const std::string &error() const { return m_error; }
    const char *position() const { return m_p; }
    // Counts newlines from the start of the input, so the cost grows with the position. fail()
    // needs it once at most, for the first error.
    size_t lineAt(const char *p) const { return 1 + size_t(std::count(m_begin, p, '\n')); }

    Token next()
    {
        skipBlanksAndComments();
        Token t;
        // Skipping may just have failed on an open comment; the default Eof token covers that case
        // and the real end alike.
        if (m_p >= m_end || failed())
            return t;
        const char c = *m_p;
        if (c == ';') {
            ++m_p;
            t.kind = TokenKind::End;
            return t;
        }
        if (c == '"') {
            t.kind = TokenKind::String;
            m_scratch.clear();
            t.text = readString(&m_scratch, false);
            return t;
        }
        if (c == '(') {
            t.kind = TokenKind::String;
            t.text = readConcatenation();
            return t;
        }
        const char *start = m_p;
        while (m_p < m_end && !isWordEnd(*m_p))
            ++m_p;
        t.kind = TokenKind::Word;
        t.text = std::string_view(start, size_t(m_p - start));
        return t;
    }

    // Skips to just after the ";" closing the current statement. Returns
    // false when the input ends first.
    bool skipStatement()
    {
        // Strings and line comments are stepped over as a whole, so a ";" inside them, as in
        // "a;b", does not end the statement early.
        while (m_p < m_end) {
            const char c = *m_p;
            if (c == ';') {
                ++m_p;
                return true;
            }
            if (c == '"') {
                skipString();
                if (failed())
                    return false;
                continue;
            }
            if (c == '/' && m_p + 1 < m_end && m_p[1] == '/') {
                skipLine();
                continue;
            }
            ++m_p;
        }
        return false;
    }

    void skipBlanksAndComments()
    {
        while (m_p < m_end) {
            const char c = *m_p;
            if (isSpace(c)) {
                ++m_p;
            } else if (c == '/' && m_p + 1 < m_end && m_p[1] == '/') {
                skipLine();
            } else if (c == '/' && m_p + 1 < m_end && m_p[1] == '*') {
                // Searching from two bytes on keeps the star of the opening mark from also serving
                // as the start of the closing one.
                const char *close = findBlockCommentEnd(m_p + 2);
                if (!close) {
                    fail(m_p, "unterminated comment");
                    return;
                }
                m_p = close + 2;
            } else {
                return;
            }
        }
    }

    // Fast paths for the bulk data of meshes: numbers straight off the bytes.
    bool atStatementEnd()
    {
        // Peeks only: the ";" stays in place for finishStatement() to consume.
        skipBlanksAndComments();
        return m_p >= m_end || *m_p == ';';
    }

    // Moves past the number only on success. At anything else, the ";" included, it returns false
    // and stays in front of it, which is how the loop in readPoints() ends.
    bool readFloat(float *value)
    {
        skipBlanksAndComments();
        if (m_p >= m_end)
            return false;
        const char *start = m_p;
        // std::from_chars takes a leading minus but no plus.
        if (*start == '+')
            ++start;
        const auto r = std::from_chars(start, m_end, *value);
        // The number has to fill the whole word: 1.5 passes, 1.5abc does not.
        if (r.ec == std::errc() && (r.ptr == m_end || isWordEnd(*r.ptr))) {
            m_p = r.ptr;
            return true;
        }
        if (r.ec == std::errc::result_out_of_range) {
            // Denormals and overflow still name a number; keep going with a
            // clamped value rather than reject a scene Maya wrote.
            const char *e = start;
            // The word is parsed again as a double, which has the range a float lacks: 1e39 is
            // read and clamped to 3e38, while 1e-50 becomes 0.
            while (e < m_end && !isWordEnd(*e))
                ++e;
            double d = 0.0;
            std::from_chars(start, e, d);
            *value = float(std::clamp(d, -3.0e38, 3.0e38));
            m_p = e;
            return true;
        }
        return false;
    }

    // Like readFloat(), leaves the position in front of a word that is not a whole number, so 12x,
    // 1.5 and a lone sign are all refused.
    bool readInt(int64_t *value)
    {
        skipBlanksAndComments();
        const char *p = m_p;
        if (p >= m_end)
            return false;
        bool negative = false;
        if (*p == '-' || *p == '+') {
            negative = *p == '-';
            ++p;
        }
        const char *digits = p;
        int64_t v = 0;
        // A byte below '0' wraps to a large unsigned value, so one comparison checks both ends of
        // the digit range.
        while (p < m_end && unsigned(*p - '0') < 10u) {
            // Once the value has reached 2^40, further digits are consumed but not added. That
            // keeps the multiplication far from overflow, with 10995116277759 as the largest
            // result; callers that store a value clamp it to 32 bits.
            if (v < (int64_t(1) << 40))
                v = v * 10 + (*p - '0');
            ++p;
        }
        if (p == digits || (p < m_end && !isWordEnd(*p)))
            return false;
        *value = negative ? -v : v;
        m_p = p;
        return true;
    }

    // Keeps the first error, as later ones are mostly its consequences. Moving to the end of the
    // input makes the loops that compare m_p with m_end stop without a check of their own.
    void fail(const char *at, const char *what)
    {
        if (failed())
            return;
        m_error = "line " + std::to_string(lineAt(at)) + ": " + what;
        m_p = m_end;
    }

private:
    void skipLine()
    {
        // The last line may have no newline and then ends with the input.
        const void *nl = std::memchr(m_p, '\n', size_t(m_end - m_p));
        m_p = nl ? static_cast<const char *>(nl) + 1 : m_end;
    }

    const char *findBlockCommentEnd(const char *p) const
    {
        for (; p + 1 < m_end; ++p) {
            if (p[0] == '*' && p[1] == '/')
                return p;
        }
        return nullptr;
    }

    // Finds the closing quote of the string opening at m_p.
    const char *findStringEnd(bool *hasEscapes)
    {
        const char *p = m_p + 1;
        *hasEscapes = false;
        while (p < m_end) {
            const void *q = std::memchr(p, '"', size_t(m_end - p));
            if (!q)
                return nullptr;
            const char *quote = static_cast<const char *>(q);
            // A quote closes the string only after an even run of backslashes: after two they form
            // an escaped backslash and the quote closes, after one the quote belongs to the text.
            // The count stops at the opening quote.
            size_t backslashes = 0;
            for (const char *b = quote - 1; b > m_p && *b == '\\'; --b)
                ++backslashes;
            if (backslashes % 2 == 0) {
                // An escaped quote has set the flag already. Otherwise the text is searched for
                // other escapes, so that readString() knows whether the raw bytes are the value.
                if (!*hasEscapes)
                    *hasEscapes = std::memchr(m_p + 1, '\\', size_t(quote - m_p - 1)) != nullptr;
                return quote;
            }
            *hasEscapes = true;
            p = quote + 1;
        }
        return nullptr;
    }

    void skipString()
    {
        bool escapes = false;
        const char *close = findStringEnd(&escapes);
        if (!close) {
            fail(m_p, "unterminated string");
            return;
        }
        m_p = close + 1;
    }

    // Reads the string at m_p. The value is a view into the input unless it
    // needs decoding or appending, in which case it lands in *buffer.
    std::string_view readString(std::string *buffer, bool append)
    {
        bool escapes = false;
        const char *close = findStringEnd(&escapes);
        if (!close) {
            fail(m_p, "unterminated string");
            return {};
        }
        const char *s = m_p + 1;
        m_p = close + 1;
        // No copy is made here, and the view lasts as long as the input does.
        if (!escapes && !append)
            return std::string_view(s, size_t(close - s));
        // Decodes \n, \t and \r, and drops the backslash before any other character, so an escaped
        // quote gives a plain quote. Characters go behind what the buffer already holds, which is
        // how the pieces of a concatenation are joined.
        for (; s < close; ++s) {
            if (*s != '\\' || s + 1 >= close) {
                buffer->push_back(*s);
                continue;
            }
            ++s;
            switch (*s) {
            case 'n': buffer->push_back('\n'); break;
            case 't': buffer->push_back('\t'); break;
            case 'r': buffer->push_back('\r'); break;
            default: buffer->push_back(*s); break;
            }
        }
        return *buffer;
    }

    // ("a" + "b" + ...) as Maya writes long strings.
    std::string_view readConcatenation()
    {
        // Errors name the line of this parenthesis, not the place where its end was missed.
        const char *open = m_p;
        ++m_p;
        m_scratch.clear();
        int depth = 1;
        while (!failed()) {
            skipBlanksAndComments();
            if (m_p >= m_end) {
                fail(open, "unterminated parenthesis");
                break;
            }
            const char c = *m_p;
            if (c == '"') {
                readString(&m_scratch, true);
            } else if (c == '(') {
                // Nesting is only counted; the pieces are joined in reading order whatever their
                // depth.
                ++depth;
                ++m_p;
            } else if (c == ')') {
                ++m_p;
                if (--depth == 0)
                    break;
            } else if (c == ';') {
                // A ";" within a piece is consumed by readString(), so one met here means that the
                // statement ended before the parenthesis did.
                fail(open, "unterminated parenthesis");
                break;
            } else {
                ++m_p; // "+" and anything else between the pieces
            }
        }
        return m_scratch;
    }

    const char *m_begin;
    const char *m_p;
    const char *m_end;
    std::string m_scratch;
    std::string m_error;
};

// The target of a setAttr in parts: ".vt[0:165]" gives an empty node, the name vt, first 0 and
// last 165. The bounds count only when hasIndex is set.
struct AttributeName {
    std::string node;      // empty: the selected node
    std::string name;      // short name of the first component
    bool compound = false; // more than one component: not used by the renderer
    bool hasIndex = false;
    int64_t first = 0;
    int64_t last = 0;
};

bool parseIndex(std::string_view s, int64_t *first, int64_t *last)
{
    // "[3]" or "[0:7]"; "[*]" and expressions are not data we draw.
    const size_t colon = s.find(':');
    // The digits have to fill the whole text, so an empty side, as in "[3:]", fails just as a
    // negative index does.
    auto parse = [](std::string_view v, int64_t *out) {
        const auto r = std::from_chars(v.data(), v.data() + v.size(), *out);
        return r.ec == std::errc() && r.ptr == v.data() + v.size() && *out >= 0;
    };
    if (colon == std::string_view::npos) {
        // A single index is a range of one: "[3]" gives 3 for both bounds. Callers then need no
        // separate case for it.
        if (!parse(s, first))
            return false;
        *last = *first;
        return true;
    }
    return parse(s.substr(0, colon), first) && parse(s.substr(colon + 1), last) && *last >= *first;
}

AttributeName splitAttributeName(std::string_view full)
{
    AttributeName a;
    const size_t dot = full.find('.');
    // Without a dot the whole text is the attribute of the current node, and it is used as
    // written, not mapped to a short name.
    if (dot == std::string_view::npos) {
        a.name = std::string(full);
        return a;
    }
    a.node = std::string(full.substr(0, dot));
    if (!a.node.empty() && a.node[0] == ':')
        a.node.erase(0, 1);
    std::string_view rest = full.substr(dot + 1);
    const size_t nextDot = rest.find('.');
    // Only the first component is kept: ".iog[0].og[1].gcl" becomes iog with compound set, and
    // applyValues() then skips the statement.
    if (nextDot != std::string_view::npos) {
        a.compound = true;
        rest = rest.substr(0, nextDot);
    }
    const size_t bracket = rest.find('[');
    if (bracket != std::string_view::npos) {
        const size_t close = rest.find(']', bracket);
        if (close != std::string_view::npos)
            a.hasIndex = parseIndex(rest.substr(bracket + 1, close - bracket - 1), &a.first, &a.last);
        if (!a.hasIndex)
            a.compound = true; // an index we cannot place
        rest = rest.substr(0, bracket);
    }
    a.name = shortAttributeName(std::string(rest));
    return a;
}

bool wordIs(std::string_view w, const char *shortForm, const char *longForm)
{
    return w == shortForm || (longForm && w == longForm);
}

// Drops one leading colon, the mark of the root namespace, so ":time1" and "time1" look up the
// same node. Colons further inside the name stay.
std::string nodeNameOf(std::string_view name)
{
    if (!name.empty() && name[0] == ':')
        name.remove_prefix(1);
    return std::string(name);
}

// Fills the scene while it reads. The current node and the padding allowance carry over from one
// statement to the next, while the two saved positions belong to the statement being read.
class Parser
{
public:
    Parser(const char *data, size_t size, MayaScene *scene)
        : m_lex(data, size)
        , m_scene(scene)
        , m_inputSize(size)
        , m_paddingLeft(size)
    {
    }

    // Returns false for a lexical error or a statement that is cut off; softer problems, such as a
    // parent that is not found, become warnings in the scene. After an error the scene keeps what
    // was read up to that point.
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
            // The lexer stands right behind a word it has just returned, so this is the word's
            // first byte. Later errors use it to name the line where the statement began.
            m_statementStart = m_lex.position() - t.text.size();
            if (t.kind != TokenKind::Word) {
                finishStatement();
                continue;
            }
            dispatch(t.text);
        }
        if (m_lex.failed()) {
            if (error)
                *error = m_lex.error();
            return false;
        }
        return true;
    }

private:
    void dispatch(std::string_view command)
    {
        // The named handlers consume the closing ";" themselves; only commands without a handler
        // are skipped from here.
        if (command == "createNode")
            createNode();
        else if (command == "setAttr")
            setAttr();
        else if (command == "connectAttr")
            connectAttr();
        else if (command == "select")
            select();
        else if (command == "parent")
            parent();
        else if (command == "currentUnit")
            currentUnit();
        else
            finishStatement();
    }

    // Statements the renderer does not use, and the rest of those it does,
    // end here; a statement cut off by the end of the input is an error.
    void finishStatement()
    {
        // An unterminated string also makes skipStatement() return false, but it has set its own
        // message, which stays.
        if (!m_lex.skipStatement() && !m_lex.failed())
            m_lex.fail(m_statementStart, "statement not terminated by \";\"");
    }

    // Collects the remaining tokens of a small statement.
    bool collect(std::vector<Token> *tokens, std::vector<std::string> *storage)
    {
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
            // The tokens are pointed at these copies only after the loop. A growing vector moves
            // its strings, and a short string holds its characters inside itself, so a view taken
            // here could dangle.
            storage->emplace_back(t.text);
            tokens->push_back(t);
        }
        // Views into the scratch buffer do not survive the next token.
        for (size_t i = 0; i < tokens->size(); ++i)
            (*tokens)[i].text = (*storage)[i];
        return true;
    }

    // Adds a node and makes it current for the setAttr statements that follow. The type is the
    // first token that is neither a flag nor the value of -n or -p.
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
            // The token kind is tested because a quoted name that begins with a minus is no flag.
            // Flags not listed here are skipped.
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
            // With no current node, later setAttr statements that name no node are skipped instead
            // of landing on the node before.
            m_current = -1;
            return;
        }
        if (name.empty())
            name = type + "1";
        int parent = -1;
        if (!parentName.empty()) {
            // The lookup happens now, so the parent has to stand earlier in the file. If it is not
            // found, the node is still added, without a parent.
            parent = m_scene->findNode(parentName);
            if (parent < 0)
                m_scene->warnings.push_back("parent \"" + parentName + "\" of \"" + name + "\" not found");
        }
        // A shared node that exists already becomes current and is not added a second time, so the
        // values that follow go to the one node.
        if (shared) {
            const int existing = m_scene->findNode(name);
            if (existing >= 0) {
                m_current = existing;
                return;
            }
        }
        m_current = m_scene->addNode(type, name, parent);
    }

    // The last name listed becomes the current node. Flags are skipped, so "select -ne :time1;"
    // makes time1 current, and the setAttr statements after it set its values.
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
        // -add keeps the parents a child already has, which makes it an instance; -world means
        // that the names hold children only. Otherwise the last name is the new parent.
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
        // A child and a parent are needed, or one child alone with -world.
        if (names.empty() || (!world && names.size() < 2))
            return;
        int newParent = -1;
        if (!world) {
            newParent = m_scene->findNode(names.back());
            names.pop_back();
            if (newParent < 0) {
                m_scene->warnings.push_back("parent \"" + names.back() + "\" not found");
                return;
            }
        }
        for (const std::string &childName : names) {
            const int child = m_scene->findNode(childName);
            // Children that are not found, and a node named as its own parent, are passed over
            // while the rest are still handled.
            if (child < 0 || child == newParent)
                continue;
            // Without -add this is a move, so the old parents go before the new one is added. With
            // -world and no -add the child ends up without parents.
            if (!add)
                m_scene->nodes[size_t(child)].parents.clear();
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
        // Stops one short of the end, because a unit needs the token after its flag. Other flags
        // and their values match neither test and are stepped over one by one.
        for (size_t i = 0; i + 1 < tokens.size(); ++i) {
            const std::string_view flag = tokens[i].text;
            const std::string_view value = tokens[i + 1].text;
            // A name not recognised here counts as degrees.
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
            }
        }
    }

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
        // The first two names that are not flags are the source and the destination, in that
        // order; with fewer there is nothing to connect.
        if (plugs.size() < 2)
            return;
        Connection c;
        if (!splitPlug(plugs[0], &c.sourceNode, &c.sourceAttribute)
            || !splitPlug(plugs[1], &c.destinationNode, &c.destinationAttribute))
            return;
        // ":name" is a default node of every session, such as
        // :initialShadingGroup, which scenes connect to without creating.
        for (size_t i = 0; i < 2; ++i) {
            // Such nodes are added with an empty type, as the text does not tell it. A name
            // without the colon is not added; the connection is stored all the same.
            const std::string &node = i == 0 ? c.sourceNode : c.destinationNode;
            if (!plugs[i].empty() && plugs[i][0] == ':' && m_scene->findNode(node) < 0)
                m_scene->addNode(std::string(), node, -1);
        }
        m_scene->connections.push_back(std::move(c));
    }

    // Cuts at the first dot and shortens the attribute names: "a.instObjGroups[0].objectGroups[1]"
    // gives the node a and the path "iog[0].og[1]". Text without a dot, or with nothing before it,
    // is refused.
    static bool splitPlug(std::string_view plug, std::string *node, std::string *attribute)
    {
        const size_t dot = plug.find('.');
        if (dot == std::string_view::npos || dot == 0)
            return false;
        *node = nodeNameOf(plug.substr(0, dot));
        *attribute = normalizeAttributePath(std::string(plug.substr(dot + 1)));
        return true;
    }

    // Flags that own the token after them, which has to be consumed with them: in -s 8 ".vt[0:7]"
    // the 8 would otherwise be taken for the attribute name.
    static bool takesValue(std::string_view flag)
    {
        return wordIs(flag, "-s", "-size") || wordIs(flag, "-k", "-keyable") || wordIs(flag, "-l", "-lock")
            || wordIs(flag, "-cb", "-channelBox") || wordIs(flag, "-ch", "-capacityHint")
            || wordIs(flag, "-ca", "-caching");
    }

    // Reads flags and the attribute name until the first value, then leaves the values to
    // applyValues(). The first value has to be seen to know that the flags are over, so its
    // position is kept for reading it again.
    void setAttr()
    {
        std::string type;
        std::string attributeText;
        bool haveAttribute = false;
        // Flags come before and after the attribute; values begin with the
        // first token that is neither.
        for (;;) {
            m_lex.skipBlanksAndComments();
            // Taken before the token is read, so that it marks the start of the first value and
            // not its end.
            const char *before = m_lex.position();
            Token t = m_lex.next();
            if (m_lex.failed())
                return;
            if (t.kind == TokenKind::Eof) {
                m_lex.fail(m_statementStart, "statement not terminated by \";\"");
                return;
            }
            if (t.kind == TokenKind::End) {
                if (haveAttribute)
                    applyEmpty(attributeText);
                return;
            }
            // The number test keeps a value such as -1.5 from being skipped as a flag.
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
                }
                continue;
            }
            if (!haveAttribute) {
                // Copied, because the view may point into the scratch buffer, which the next
                // string token reuses.
                attributeText = std::string(t.text);
                haveAttribute = true;
                continue;
            }
            m_valuesStart = before;
            break;
        }
        applyValues(attributeText, type);
    }

    void applyEmpty(const std::string &) { }

    // Gives -1 when the statement names no node and none is current; applyValues() takes a
    // negative result as nothing to write to.
    int targetNode(const AttributeName &a) const
    {
        if (a.node.empty())
            return m_current;
        return m_scene->findNode(a.node);
    }

    void applyValues(const std::string &attributeText, const std::string &type)
    {
        const AttributeName a = splitAttributeName(attributeText);
        const int node = targetNode(a);
        // Values for an unknown node or a nested attribute are dropped without a warning.
        if (node < 0 || a.compound) {
            rewindAndSkip();
            return;
        }
        // None of the readers below adds a node, so the reference holds while they fill it.
        SceneNode &n = m_scene->nodes[size_t(node)];
        // Mesh arrays have their own readers, which go back to the first value and store into
        // MeshData instead of the attribute table. They read straight from the bytes, since a mesh
        // may have millions of numbers.
        if (n.type == "mesh" && !a.compound) {
            if (a.name == "vt" || a.name == "pt") {
                rewind();
                readPoints(n, a, a.name == "vt");
                return;
            }
            if (a.name == "ed") {
                rewind();
                readEdges(n, a);
                return;
            }
            if (a.name == "fc" && type == "polyFaces") {
                rewind();
                readFaces(n);
                return;
            }
        }
        // These types hold arrays or structured data that readGeneric() would take for loose
        // numbers, so they are skipped whatever the attribute is called.
        if (type == "stringArray" || type == "Int32Array" || type == "doubleArray" || type == "polyFaces"
            || type == "dataPolyComponent" || type == "componentList" || type == "attributeAlias"
            || type == "pointArray" || type == "vectorArray" || type == "nurbsCurve"
            || type == "nurbsSurface" || type == "mesh") {
            rewindAndSkip();
            return;
        }
        rewind();
        readGeneric(n, a);
    }

    void rewind() { m_lex.seekTo(m_valuesStart); }

    // Skipping forward is enough. The first value has been consumed as a whole token, so a ";"
    // inside a string value already lies behind the lexer.
    void rewindAndSkip() { finishStatement(); }

    // Small values of any node: a handful of numbers or one string.
    void readGeneric(SceneNode &n, const AttributeName &a)
    {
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
                // The first string is the value; further strings in the same statement are passed
                // over.
                if (!value.isText) {
                    value.isText = true;
                    value.text = std::string(t.text);
                }
                continue;
            }
            const std::string_view w = t.text;
            // MEL's boolean words become 1 and 0, so readers of the attribute deal with numbers
            // only.
            if (w == "yes" || w == "on" || w == "true") {
                value.numbers.push_back(1.0);
            } else if (w == "no" || w == "off" || w == "false") {
                value.numbers.push_back(0.0);
            } else {
                double d = 0.0;
                // The plus is stepped over because std::from_chars refuses it. A word that does
                // not start with a number adds nothing.
                const char *s = w.data() + (w[0] == '+' ? 1 : 0);
                const auto r = std::from_chars(s, w.data() + w.size(), d);
                if (r.ec == std::errc())
                    value.numbers.push_back(d);
            }
            // The 65th number gives up the whole attribute, and a value stored earlier under the
            // same key stays as it was.
            if (value.numbers.size() > 64) {
                // Long arrays (animation keys, colour tables) are not drawn.
                finishStatement();
                return;
            }
        }
        // A range is stored whole under its first index, so values for "c[0:3]" land under "c[0]".
        // Setting the same key again replaces the earlier value.
        std::string key = a.name;
        if (a.hasIndex)
            key += '[' + std::to_string(a.first) + ']';
        n.attributes[key] = std::move(value);
    }

    // The mesh is created on first use, so a null mesh means that no mesh array was read for the
    // node.
    MeshData &meshOf(SceneNode &n)
    {
        if (!n.mesh)
            n.mesh = std::make_unique<MeshData>();
        return *n.mesh;
    }

    // An index beyond what the input could ever fill would only allocate.
    bool indexPlausible(int64_t first) const { return first >= 0 && uint64_t(first) <= m_inputSize; }

    // Sparse indices leave gaps that are filled with zeros. Each is plausible
    // on its own, but repeated over many meshes they would allocate the
    // file's size many times over, so all gaps together are bounded by it.
    bool chargePadding(size_t size, size_t wanted)
    {
        // Writing inside or right at the end of the stored data leaves no gap and costs nothing.
        if (wanted <= size)
            return true;
        // Counted in elements: an empty array asked to start at element 3000 uses up 3000 of an
        // allowance that begins at the input size in bytes. A refused request leaves the allowance
        // untouched, so later meshes can still use it.
        if (wanted - size > m_paddingLeft) {
            if (!m_warnedPadding)
                m_scene->warnings.push_back("sparse mesh indices ask for more data than the file holds; "
                                            "some mesh data is left out");
            m_warnedPadding = true;
            return false;
        }
        m_paddingLeft -= wanted - size;
        return true;
    }

    // Fills points or tweaks from one of possibly several statements, each carrying a slice of the
    // array. Slices may overlap or leave gaps.
    void readPoints(SceneNode &n, const AttributeName &a, bool points)
    {
        MeshData &mesh = meshOf(n);
        std::vector<float> &out = points ? mesh.points : mesh.tweaks;
        const int64_t first = a.hasIndex ? a.first : 0;
        if (!indexPlausible(first)) {
            finishStatement();
            return;
        }
        // Three floats make a point, so ".vt[166:331]" starts at element 498. The end of the range
        // is not used: the numbers present decide how far the write goes.
        size_t at = size_t(first) * 3;
        // Has to come before the resize below, which would otherwise allocate whatever the index
        // asks for.
        if (!chargePadding(out.size(), at)) {
            finishStatement();
            return;
        }
        if (out.size() < at)
            out.resize(at, 0.0f);
        float v = 0.0f;
        while (m_lex.readFloat(&v)) {
            // Values over existing elements replace them and the rest are appended. The array was
            // padded up to the start, so the write position never lies beyond its end.
            if (at < out.size())
                out[at] = v;
            else
                out.push_back(v);
            ++at;
        }
        // Drops the one or two numbers of an incomplete point, so the size stays a multiple of
        // three and the next slice lines up.
        if (out.size() % 3)
            out.resize(out.size() - out.size() % 3);
        finishStatement();
    }

    void readEdges(SceneNode &n, const AttributeName &a)
    {
        MeshData &mesh = meshOf(n);
        const int64_t first = a.hasIndex ? a.first : 0;
        if (!indexPlausible(first)) {
            finishStatement();
            return;
        }
        // Two vertex numbers are stored per edge, so edge 10 starts at element 20.
        size_t at = size_t(first) * 2;
        if (!chargePadding(mesh.edges.size(), at)) {
            finishStatement();
            return;
        }
        if (mesh.edges.size() < at)
            mesh.edges.resize(at, 0);
        int64_t values[3];
        for (;;) {
            // An edge has three numbers in the file. The third is read to stay in step and then
            // dropped; an edge that is cut short stores nothing.
            if (!m_lex.readInt(&values[0]) || !m_lex.readInt(&values[1]) || !m_lex.readInt(&values[2]))
                break;
            for (int k = 0; k < 2; ++k) {
                // Negative numbers all become -1 and large ones INT32_MAX, so the narrowing cannot
                // turn a bad index into a plausible one.
                const int32_t v = int32_t(std::clamp<int64_t>(values[k], -1, INT32_MAX));
                if (at < mesh.edges.size())
                    mesh.edges[at] = v;
                else
                    mesh.edges.push_back(v);
                ++at;
            }
        }
        finishStatement();
    }

    // Stops at the first word that is not an integer, so a count larger than the data costs no
    // more than the numbers that are there.
    bool skipInts(int64_t count)
    {
        int64_t v = 0;
        for (int64_t i = 0; i < count; ++i) {
            if (!m_lex.readInt(&v))
                return false;
        }
        return true;
    }

    // Appends faces from the polyFaces text, a run of keys with counts. faceStarts has one entry
    // more than there are faces: a quad and a triangle give 0, 4, 7, and face i uses the edges
    // from entry i up to entry i + 1. Faces are taken in file order, and the index range in the
    // attribute name is not used.
    void readFaces(SceneNode &n)
    {
        MeshData &mesh = meshOf(n);
        // The leading 0 is added once per mesh; later statements continue the same list.
        if (mesh.faceStarts.empty())
            mesh.faceStarts.push_back(0);
        for (;;) {
            if (m_lex.atStatementEnd())
                break;
            Token key = m_lex.next();
            if (key.kind != TokenKind::Word)
                break;
            int64_t count = 0;
            if (key.text == "f") {
                if (!m_lex.readInt(&count) || count < 0)
                    break;
                int64_t e = 0;
                int64_t i = 0;
                // The list grows with the numbers present and not with the stated count, so a huge
                // count followed by three numbers allocates next to nothing. Edge numbers keep
                // their sign.
                for (; i < count && m_lex.readInt(&e); ++i)
                    mesh.faceEdges.push_back(int32_t(std::clamp<int64_t>(e, INT32_MIN, INT32_MAX)));
                // faceStarts.back() is where the cut-off face began, so cutting back to it removes
                // the partial face and the two lists agree again.
                if (i < count) {
                    mesh.faceEdges.resize(mesh.faceStarts.back());
                    break;
                }
                mesh.faceStarts.push_back(uint32_t(mesh.faceEdges.size()));
            } else if (key.text == "mu" || key.text == "mc") {
                // These two keys carry a set number before the count: in "mu 0 4 0 1 2 3" the 0 is
                // the set, the 4 the count, and four numbers are skipped.
                int64_t set = 0;
                if (!m_lex.readInt(&set) || !m_lex.readInt(&count) || !skipInts(count))
                    break;
            } else if (isNumberStart(key.text)) {
                continue; // numbers of a key we do not know
            } else {
                // "h" holes are not cut, "fc" face colours are not used;
                // any other key is assumed to carry a count as well.
                if (!m_lex.readInt(&count) || !skipInts(count))
                    continue;
            }
        }
        // Reached after malformed data too: the complete faces stay and the rest of the statement
        // is passed over.
        finishStatement();
    }

    Lexer m_lex;
    MayaScene *m_scene;
    size_t m_inputSize;
    // How many elements of gap filling are still allowed, shared by all meshes of the scene.
    size_t m_paddingLeft;
    bool m_warnedPadding = false;
    // Index of the node that a setAttr without a node name writes to; -1 until a createNode or
    // select sets it.
    int m_current = -1;
    const char *m_statementStart = nullptr;
    // Start of the first value of the current setAttr, the place rewind() returns to.
    const char *m_valuesStart = nullptr;
};

} // namespace

// Judges by content alone. Maya Binary starts with a FOR4 or FOR8 tag, and that test has to come
// first, since such files usually hold NUL bytes and would otherwise be refused as no scene.
SceneFormat detectSceneFormat(const char *data, size_t size)
{
    if (size >= 4 && (std::memcmp(data, "FOR4", 4) == 0 || std::memcmp(data, "FOR8", 4) == 0))
        return SceneFormat::MayaBinary;
    // Text never carries NUL bytes; anything that does is not MEL.
    const size_t probe = std::min<size_t>(size, 4096);
    if (std::memchr(data, '\0', probe))
        return SceneFormat::NotAScene;
    return SceneFormat::MayaAscii;
}

// The scene receives copies of names and values, so the input has to stay alive only during the
// call.
bool parseMayaAscii(const char *data, size_t size, MayaScene *scene, std::string *error)
{
    Parser parser(data, size, scene);
    return parser.run(error);
}

// Maps long names to short ones, so that both spellings end up under one key; a name not in the
// table, short names included, comes back unchanged. One table serves all node types and some
// short names coincide: rotate and radius both give r, so a reader has to know the node's type.
std::string shortAttributeName(const std::string &name)
{
    static const std::unordered_map<std::string, std::string> names = {
        // dagNode and transform
        {"visibility", "v"}, {"intermediateObject", "io"},
        {"translate", "t"}, {"translateX", "tx"}, {"translateY", "ty"}, {"translateZ", "tz"},
        {"rotate", "r"}, {"rotateX", "rx"}, {"rotateY", "ry"}, {"rotateZ", "rz"},
        {"scale", "s"}, {"scaleX", "sx"}, {"scaleY", "sy"}, {"scaleZ", "sz"},
        {"shear", "sh"}, {"shearXY", "shxy"}, {"shearXZ", "shxz"}, {"shearYZ", "shyz"},
        {"rotateOrder", "ro"}, {"rotateAxis", "ra"}, {"rotateAxisX", "rax"}, {"rotateAxisY", "ray"},
        {"rotateAxisZ", "raz"}, {"rotatePivot", "rp"}, {"rotatePivotX", "rpx"}, {"rotatePivotY", "rpy"},
        {"rotatePivotZ", "rpz"}, {"scalePivot", "sp"}, {"scalePivotX", "spx"}, {"scalePivotY", "spy"},
        {"scalePivotZ", "spz"}, {"rotatePivotTranslate", "rpt"}, {"rotatePivotTranslateX", "rptx"},
        {"rotatePivotTranslateY", "rpty"}, {"rotatePivotTranslateZ", "rptz"},
        {"scalePivotTranslate", "spt"}, {"scalePivotTranslateX", "sptx"},
        {"scalePivotTranslateY", "spty"}, {"scalePivotTranslateZ", "sptz"},
        {"instObjGroups", "iog"}, {"objectGroups", "og"},
        // mesh
        {"vrts", "vt"}, {"vertices", "vt"}, {"pnts", "pt"}, {"edge", "ed"}, {"face", "fc"},
        {"inMesh", "i"}, {"outMesh", "o"}, {"output", "out"}, {"inputPolymesh", "ip"},
        {"inputGeometry", "ig"}, {"outputGeometry", "og"},
        // camera
        {"focalLength", "fl"}, {"cameraAperture", "cap"}, {"horizontalFilmAperture", "hfa"},
        {"verticalFilmAperture", "vfa"}, {"filmFit", "ff"}, {"orthographic", "o"},
        {"orthographicWidth", "ow"}, {"nearClipPlane", "ncp"}, {"farClipPlane", "fcp"},
        {"renderable", "rnd"},
        // poly primitives
        {"width", "w"}, {"height", "h"}, {"depth", "d"}, {"radius", "r"},
        {"subdivisionsWidth", "sw"}, {"subdivisionsHeight", "sh"}, {"subdivisionsDepth", "sd"},
        {"subdivisionsX", "sx"}, {"subdivisionsY", "sy"}, {"subdivisionsZ", "sz"},
        {"subdivisionsAxis", "sa"}, {"subdivisionsCaps", "sc"}, {"sectionRadius", "sr"},
        {"twist", "tw"}, {"axis", "ax"}, {"axisX", "axx"}, {"axisY", "axy"}, {"axisZ", "axz"},
        {"heightBaseline", "hb"}, {"createUVs", "cuv"},
        // shading
        {"color", "c"}, {"colorR", "cr"}, {"colorG", "cg"}, {"colorB", "cb"}, {"baseColor", "bc"}, {"base", "b"}, {"outColor", "oc"},
        {"surfaceShader", "ss"}, {"dagSetMembers", "dsm"}, {"diffuseColor", "dc"},
        // resolution
        {"pixelAspect", "pa"},
    };
    const auto it = names.find(name);
    return it == names.end() ? name : it->second;
}

std::string normalizeAttributePath(const std::string &path)
{
    std::string out;
    size_t start = 0;
    // The bound includes the path's size so that the last component, which has no dot after it, is
    // handled as well. Its start then moves past the end and the loop stops.
    while (start <= path.size()) {
        size_t dot = path.find('.', start);
        if (dot == std::string::npos)
            dot = path.size();
        std::string part = path.substr(start, dot - start);
        std::string index;
        const size_t bracket = part.find('[');
        // The index is split off for the lookup, as the table has bare names only, and is put back
        // behind the short name.
        if (bracket != std::string::npos) {
            index = part.substr(bracket);
            part.erase(bracket);
        }
        if (!out.empty())
            out += '.';
        out += shortAttributeName(part) + index;
        start = dot + 1;
    }
    return out;
}

} // namespace MayaPreview
