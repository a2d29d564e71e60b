/*
    The tokens of Maya ASCII's MEL: words, strings (plain, escaped or
    concatenated in parentheses) and the ";" ending a statement, with
    comments skipped, and fast reads of the numbers that make up bulk mesh
    data. Defined in the header so that the statement reader's hot loops
    inline it.
*/
#ifndef MAYAPREVIEW_MELLEXER_H
#define MAYAPREVIEW_MELLEXER_H

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace MayaPreview
{
namespace Mel
{

enum class TokenKind { Word, String, End, Eof };

struct Token {
    TokenKind kind = TokenKind::Eof;
    std::string_view text; // a word, or a string's decoded value
};

// ' ' and '\t' '\n' '\v' '\f' '\r', which are 9 to 13: two compares that
// loops over long runs of numbers vectorise.
inline bool isSpace(char c)
{
    return c == ' ' || (unsigned char)(c - '\t') < 5;
}

inline bool isWordEnd(char c)
{
    return isSpace(c) || c == ';' || c == '"';
}

inline bool isNumberStart(std::string_view w)
{
    if (w.empty())
        return false;
    size_t i = (w[0] == '-' || w[0] == '+') ? 1 : 0;
    if (i < w.size() && w[i] == '.')
        ++i;
    return i < w.size() && w[i] >= '0' && w[i] <= '9';
}

// The number a word at p spells, for the bulk data of meshes: returns the
// end of the word, or null when the word is no number (or p is at end).
inline const char *parseFloat(const char *p, const char *end, float *value)
{
    if (p >= end)
        return nullptr;
    const char *start = p;
    if (*start == '+')
        ++start;
    const auto r = std::from_chars(start, end, *value);
    if (r.ec == std::errc() && (r.ptr == end || isWordEnd(*r.ptr)))
        return r.ptr;
    if (r.ec == std::errc::result_out_of_range) {
        // Denormals and overflow still name a number; keep going with a
        // clamped value rather than reject a scene Maya wrote.
        const char *e = start;
        while (e < end && !isWordEnd(*e))
            ++e;
        double d = 0.0;
        std::from_chars(start, e, d);
        *value = float(std::clamp(d, -3.0e38, 3.0e38));
        return e;
    }
    return nullptr;
}

// As parseFloat, for whole numbers; their magnitude saturates beyond 2^40.
inline const char *parseInt(const char *p, const char *end, int64_t *value)
{
    if (p >= end)
        return nullptr;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    const char *digits = p;
    int64_t v = 0;
    while (p < end && unsigned(*p - '0') < 10u) {
        if (v < (int64_t(1) << 40))
            v = v * 10 + (*p - '0');
        ++p;
    }
    if (p == digits || (p < end && !isWordEnd(*p)))
        return nullptr;
    *value = negative ? -v : v;
    return p;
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
    const char *end() const { return m_end; }
    size_t lineAt(const char *p) const { return 1 + size_t(std::count(m_begin, p, '\n')); }

    Token next()
    {
        skipBlanksAndComments();
        Token t;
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
        // Long statements the renderer does not read (uv lists, colour
        // tables) are mostly numbers: jump from one byte that matters to the
        // next. A quote or slash is looked for only up to the next ";", and
        // each search resumes only once the lexer has passed what it found,
        // so no byte is searched twice for the same thing.
        const char *semicolon = nullptr, *quote = nullptr, *slash = nullptr;
        while (m_p < m_end) {
            if (semicolon < m_p)
                semicolon = find(';', m_end);
            if (quote < m_p)
                quote = find('"', semicolon);
            if (slash < m_p)
                slash = find('/', semicolon);
            const char *next = std::min({semicolon, quote, slash});
            if (next == m_end) {
                m_p = m_end;
                break;
            }
            m_p = next;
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
            if (m_p + 1 < m_end && m_p[1] == '/') {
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
        skipBlanksAndComments();
        return m_p >= m_end || *m_p == ';';
    }

    bool readFloat(float *value)
    {
        skipBlanksAndComments();
        const char *after = parseFloat(m_p, m_end, value);
        if (!after)
            return false;
        m_p = after;
        return true;
    }

    bool readInt(int64_t *value)
    {
        skipBlanksAndComments();
        const char *after = parseInt(m_p, m_end, value);
        if (!after)
            return false;
        m_p = after;
        return true;
    }

    void fail(const char *at, const char *what)
    {
        if (failed())
            return;
        m_error = "line " + std::to_string(lineAt(at)) + ": " + what;
        m_p = m_end;
    }

private:
    // The next c from m_p on before limit, or limit.
    const char *find(char c, const char *limit) const
    {
        const void *at = std::memchr(m_p, c, size_t(limit - m_p));
        return at ? static_cast<const char *>(at) : limit;
    }

    void skipLine()
    {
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
            size_t backslashes = 0;
            for (const char *b = quote - 1; b > m_p && *b == '\\'; --b)
                ++backslashes;
            if (backslashes % 2 == 0) {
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
        if (!escapes && !append)
            return std::string_view(s, size_t(close - s));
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
                ++depth;
                ++m_p;
            } else if (c == ')') {
                ++m_p;
                if (--depth == 0)
                    break;
            } else if (c == ';') {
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

} // namespace Mel
} // namespace MayaPreview

#endif
