#include "IniText.h"

#include <algorithm>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif
#endif

namespace profile {

namespace {

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

// Blanks, tabs, vertical tabs, form feeds, CR and Ctrl-Z: what the profile functions trim.
bool IsTrimmed(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\x1A';
}

// The blanks that may stand before the "[" of a header: those trimmed, but for the CR that
// ends a line.
bool IsBlank(char c) {
    return c != '\r' && IsTrimmed(c);
}

// The text up to its first NUL: a NUL ends the name or value it is in.
std::string_view CutAtNul(std::string_view text) {
    const void* nul = std::memchr(text.data(), '\0', text.size());
    return nul ? text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data())) : text;
}

// Whether a name as the file holds it, trimmed but not yet cut at a NUL, is query (trimmed and
// cut). Compares without searching the name for a NUL first.
bool NameMatches(std::string_view name, std::string_view query) {
    if (name.size() < query.size() || (name.size() > query.size() && name[query.size()] != '\0'))
        return false;
    return EqualIgnoringAsciiCase(name.substr(0, query.size()), query);
}

// The last byte c in [data, data + size), or null when there is none: memrchr where the C library
// has it (it is GNU's), a plain loop elsewhere.
const char* FindLast(const char* data, char c, std::size_t size) {
#if defined(__GLIBC__)
    return static_cast<const char*>(memrchr(data, c, size));
#else
    for (std::size_t i = size; i > 0; --i)
        if (data[i - 1] == c)
            return data + i - 1;
    return nullptr;
#endif
}

// Whether c ends a line: CR and LF each do. A CR LF pair ends one line and leaves an empty one
// behind, which no rule reads, so a reader may take the LF for a line of its own.
bool IsLineBreak(char c) {
    return c == '\n' || c == '\r';
}

// The first CR or LF in [p, end), or null when there is none. One pass for both bytes, sixteen at a
// time where the processor can: most lines are short, and two memchr calls per line cost more than
// the line.
const char* FindLineBreak(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int found =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)));
        if (found != 0)
            return p + __builtin_ctz(static_cast<unsigned>(found));
        p += 16;
    }
#endif
    for (; p < end; ++p)
        if (IsLineBreak(*p))
            return p;
    return nullptr;
}

// Whether c is name[i] in either case; true past the end of name, where anything may follow.
bool MayBeNameAt(char c, std::string_view name, std::size_t i) {
    return i >= name.size() || c == name[i] || FoldAscii(c) == FoldAscii(name[i]);
}

// The first "[" in [p, end) that may open a header named name, which is not empty: one followed by
// a blank, by the end, or by the name's first two characters in either case. No other "[" can:
// the name starts after the blanks. Sixteen at a time where the processor can, so that the headers
// of other sections are mostly passed over without a look, however small the sections are.
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
// Whether the CPU runs AVX2, asked once.
// Asked of the CPU itself: libgcc's way of asking would give the library a static initializer.
bool HasAvx2() {
    static const bool has = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        // AVX (leaf 1, ECX bit 28) with the system saving the vector registers (OSXSAVE, bit 27,
        // then XCR0 bits 1 and 2), and AVX2 (leaf 7, EBX bit 5).
        if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & (1u << 27)) == 0 || (ecx & (1u << 28)) == 0)
            return false;
        unsigned xcr0 = 0, xcr0High = 0;
        __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
        if ((xcr0 & 0x6) != 0x6)
            return false;
        return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & (1u << 5)) != 0;
    }();
    return has;
}

// The first of the 128-byte blocks from p that holds a "[", or the last whole block before end.
__attribute__((target("avx2"))) const char* SkipWithoutBracket(const char* p, const char* end) {
    // No lambda here: it would not run with this function's instruction set.
    const __m256i bracket = _mm256_set1_epi8('[');
    const __m256i* block = reinterpret_cast<const __m256i*>(p);
    for (; end - p >= 128; p += 128, block += 4) {
        const __m256i any =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(block), bracket),
                                            _mm256_cmpeq_epi8(_mm256_loadu_si256(block + 1), bracket)),
                            _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(block + 2), bracket),
                                            _mm256_cmpeq_epi8(_mm256_loadu_si256(block + 3), bracket)));
        if (_mm256_movemask_epi8(any) != 0)
            break;
    }
    return p;
}
#endif

const char* FindNameBracket(const char* p, const char* end, std::string_view name) {
#if defined(__SSE2__)
    const __m128i bracket = _mm_set1_epi8('[');
    const auto load = [](const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    const auto either = [&name](const __m128i& bytes, std::size_t i) {
        if (i >= name.size())
            return _mm_set1_epi8(-1);
        const __m128i upper = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(FoldAscii(name[i])));
        return _mm_or_si128(upper, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(LowerAscii(name[i]))));
    };
    // The "[" among the 16 bytes at block that may open the header, as bits, and a few that cannot;
    // block + 17 < end.
    const auto candidates = [&](const char* block) {
        int found = _mm_movemask_epi8(_mm_cmpeq_epi8(load(block), bracket));
        if (found == 0)
            return 0;
        const __m128i next = load(block + 1);
        // The blanks are all at or below the space; so are line breaks and other controls, which
        // the look at the line then rules out.
        const __m128i space = _mm_set1_epi8(' ');
        const __m128i blank = _mm_cmpeq_epi8(_mm_max_epu8(next, space), space);
        // The second character is looked at only where the first one matched.
        found &= _mm_movemask_epi8(_mm_or_si128(either(next, 0), blank));
        if (found != 0)
            found &= _mm_movemask_epi8(_mm_or_si128(either(load(block + 2), 1), blank));
        return found;
    };
    const auto first = [](const char* block, int found) {
        return block + __builtin_ctz(static_cast<unsigned>(found));
    };
#if defined(__x86_64__) || defined(__i386__)
    const bool avx2 = HasAvx2();
#endif
    // Sixty-four bytes without a "[" at all, the most common case, take one test; where the CPU
    // has AVX2, runs of 128 such bytes are passed over first, at twice the pace.
    while (end - p > 64 + 17) {
#if defined(__x86_64__) || defined(__i386__)
        if (avx2) {
            p = SkipWithoutBracket(p, end - 17);
            if (end - p <= 64 + 17)
                break;
        }
#endif
        const __m128i any = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(load(p), bracket), _mm_cmpeq_epi8(load(p + 16), bracket)),
            _mm_or_si128(_mm_cmpeq_epi8(load(p + 32), bracket), _mm_cmpeq_epi8(load(p + 48), bracket)));
        if (_mm_movemask_epi8(any) != 0) {
            for (const char* block = p; block < p + 64; block += 16)
                if (const int found = candidates(block))
                    return first(block, found);
        }
        p += 64;
    }
    for (; end - p > 17; p += 16)
        if (const int found = candidates(p))
            return first(p, found);
#endif
    for (; p < end; ++p) {
        if (*p != '[')
            continue;
        if (p + 1 == end || IsBlank(p[1]))
            return p;
        if (MayBeNameAt(p[1], name, 0) && (p + 2 == end || MayBeNameAt(p[2], name, 1)))
            return p;
    }
    return nullptr;
}

// The offset of the first line break in text at or after from; text.size() when there is none.
std::size_t LineBreakAt(std::string_view text, std::size_t from) {
    const char* found = FindLineBreak(text.data() + from, text.data() + text.size());
    return found ? static_cast<std::size_t>(found - text.data()) : text.size();
}

// The end of the line ending that starts at lineEnd: CR LF counts as one.
std::size_t EolEndAt(std::string_view text, std::size_t lineEnd) {
    if (lineEnd == text.size())
        return lineEnd;
    return text[lineEnd] == '\r' && lineEnd + 1 < text.size() && text[lineEnd + 1] == '\n' ? lineEnd + 2
                                                                                           : lineEnd + 1;
}

// Whether a query name can match no name of a line: names never hold a line break.
bool HoldsLineBreak(std::string_view name) {
    return name.find_first_of("\r\n") != std::string_view::npos;
}

// Whether the header whose text after its "[" is afterBracket (to the end of its line) is named
// name: the text up to the last "]", trimmed. False when there is no "]": such a line is no header.
bool HeaderNamed(std::string_view afterBracket, std::string_view name) {
    const char* close = FindLast(afterBracket.data(), ']', afterBracket.size());
    if (!close)
        return false;
    const std::size_t nameEnd =
        static_cast<std::size_t>(close - afterBracket.data());
    return NameMatches(Trim(afterBracket.substr(0, nameEnd)), name);
}

// What a line inside the searched section is to a lookup of key, from its trimmed text.
enum class TLineKind {
    Header,          // the next header: the section ends
    KeyWithoutValue, // key without "=": it reads as missing, and hides later lines of its name
    Key,             // key with "=" at Equals
    Other,           // any other line
};

struct TKeyLine {
    TLineKind Kind = TLineKind::Other;
    std::size_t Equals = 0;
};

// Classifies a line by content, its trimmed text, which is not empty. The line's structure comes
// from all of its text; a NUL only ends a name or value.
TKeyLine ClassifyKeyLine(std::string_view content, std::string_view key) {
    if (content.front() == '[' && FindLast(content.data() + 1, ']', content.size() - 1))
        return {TLineKind::Header};
    const void* equals = std::memchr(content.data(), '=', content.size());
    if (!equals)
        return {NameMatches(content, key) ? TLineKind::KeyWithoutValue : TLineKind::Other};
    const std::size_t equalsAt = static_cast<std::size_t>(static_cast<const char*>(equals) - content.data());
    if (!NameMatches(Trim(content.substr(0, equalsAt)), key))
        return {TLineKind::Other};
    return {TLineKind::Key, equalsAt};
}

// Whether a line whose first character that is not blank is c can be key's line, or end the
// section: a key's name starts with the key's first character, ASCII case folded, and a header
// with "[". An empty key matches names that are empty or start with a NUL, so it rules nothing out.
bool MayConcernKey(char c, std::string_view key) {
    return c == '[' || key.empty() || c == key.front() || FoldAscii(c) == FoldAscii(key.front());
}

// Where the lines of text start: after a UTF-8 byte-order mark, if it has one.
std::size_t TextStart(std::string_view text) {
    return text.starts_with(Utf8Bom) ? Utf8Bom.size() : 0;
}

// The offset of the first character at or after from that is no blank.
std::size_t SkipBlanks(std::string_view text, std::size_t from) {
    while (from < text.size() && IsBlank(text[from]))
        ++from;
    return from;
}

// How many of the first characters of text are those of name, ASCII case folded.
std::size_t MatchedPrefix(std::string_view text, std::string_view name) {
    const std::size_t most = std::min(text.size(), name.size());
    std::size_t i = 0;
    while (i < most && (text[i] == name[i] || FoldAscii(text[i]) == FoldAscii(name[i])))
        ++i;
    return i;
}

// The header line of the first section named name: the end of its text and of its ending.
struct THeader {
    std::size_t Begin; // the start of its line, before any indentation
    std::size_t End;
    std::size_t EolEnd;
};

// Finds the first header named name, jumping from one "[" that may open it to the next rather than
// going through the file line by line: the lines between headers need not be looked at.
std::optional<THeader> FindSection(std::string_view text, std::size_t start, std::string_view name) {
    if (HoldsLineBreak(name))
        return std::nullopt;
    const char* data = text.data();
    const std::size_t size = text.size();
    std::size_t pos = start;
    while (pos < size) {
        const char* found = FindNameBracket(data + pos, data + size, name);
        if (!found)
            return std::nullopt;
        const std::size_t bracket = static_cast<std::size_t>(found - data);
        // Only a "[" that starts its line, after blanks, can open a header.
        std::size_t lineStart = bracket;
        while (lineStart > start && IsBlank(data[lineStart - 1]))
            --lineStart;
        if (lineStart > start && data[lineStart - 1] != '\n' && data[lineStart - 1] != '\r') {
            pos = bracket + 1;
            continue;
        }
        // Most headers of other names differ in their first characters: those are told apart
        // without walking their line. The name must start with the section's name in full.
        const std::size_t nameStart = SkipBlanks(text, bracket + 1);
        const std::size_t matched = MatchedPrefix(text.substr(nameStart), name);
        if (matched < name.size()) {
            // No line break lies in the matched characters, since name holds none.
            pos = nameStart + matched;
            continue;
        }
        const std::size_t end = LineBreakAt(text, nameStart + matched);
        const std::size_t eolEnd = EolEndAt(text, end);
        if (HeaderNamed(text.substr(bracket + 1, end - bracket - 1), name))
            return THeader{lineStart, end, eolEnd};
        pos = eolEnd;
    }
    return std::nullopt;
}

// The ending of the first terminated line of text; empty when there is none.
std::string_view FirstEol(std::string_view text) {
    const std::size_t lf = text.find('\n');
    const std::size_t cr = text.substr(0, lf).find('\r');
    if (cr != std::string_view::npos)
        return cr + 1 == lf ? "\r\n" : "\r";
    return lf == std::string_view::npos ? std::string_view() : "\n";
}

// The trailing newline bytes of text, if it ends in one.
std::string_view TrailingEol(std::string_view text) {
    if (text.ends_with("\r\n"))
        return "\r\n";
    if (text.ends_with('\n'))
        return "\n";
    if (text.ends_with('\r'))
        return "\r";
    return {};
}

} // namespace

std::string_view Trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsTrimmed(text[begin]))
        ++begin;
    while (end > begin && IsTrimmed(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

bool IsUtf16(std::string_view text) {
    return text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF");
}

namespace {

// FindKey, on the first section named section that starts at or after start, a line's start:
// section and key are trimmed and cut already. When the key is not found there, sectionEnd (if
// given) is where the section ends: the start of the next header's line, or the end of the text.
TKeyPosition FindKeyFrom(std::string_view text, std::size_t start, std::string_view section,
                         std::string_view key, std::size_t* sectionEnd) {
    TKeyPosition result;
    std::size_t body = start;
    if (!section.empty()) {
        // Only the first section of a name is searched.
        const std::optional<THeader> header = FindSection(text, start, section);
        if (!header)
            return result;
        body = header->EolEnd;
        result.InsertAt = header->EolEnd;
        result.InsertEol = text.substr(header->End, header->EolEnd - header->End);
    }
    result.SectionFound = true;

    const std::size_t size = text.size();
    std::size_t pos = body;
    while (pos < size) {
        const std::size_t lineStart = pos;
        const std::size_t first = SkipBlanks(text, pos);
        const std::size_t lineEnd = LineBreakAt(text, first);
        const std::size_t eolEnd = EolEndAt(text, lineEnd);
        pos = eolEnd;
        if (first == lineEnd)
            continue; // a blank line
        if (!MayConcernKey(text[first], key)) {
            result.InsertAt = eolEnd;
            result.InsertEol = text.substr(lineEnd, eolEnd - lineEnd);
            continue;
        }
        const std::string_view content = Trim(text.substr(first, lineEnd - first));
        const TKeyLine line = ClassifyKeyLine(content, key);
        // The next header ends the section.
        if (line.Kind == TLineKind::Header) {
            if (sectionEnd)
                *sectionEnd = lineStart;
            return result;
        }

        result.InsertAt = eolEnd;
        result.InsertEol = text.substr(lineEnd, eolEnd - lineEnd);
        if (line.Kind == TLineKind::Other)
            continue;
        result.KeyFound = true;
        result.LineBegin = lineStart;
        result.LineEnd = eolEnd;
        if (line.Kind == TLineKind::KeyWithoutValue) {
            // A line without "=" is a key without a value: it reads as missing, and it hides a
            // later line of the same name. A new value is written onto it.
            result.HasValue = false;
            result.ValueBegin = first + content.size();
            result.ValueEnd = lineEnd;
            return result;
        }
        const std::size_t equalsAt = first + line.Equals;
        const std::string_view rawValue = Trim(content.substr(line.Equals + 1));
        result.RawValue = CutAtNul(rawValue);
        result.ValueBegin =
            rawValue.empty() ? equalsAt + 1 : static_cast<std::size_t>(rawValue.data() - text.data());
        result.ValueEnd = lineEnd;
        return result;
    }
    if (sectionEnd)
        *sectionEnd = size;
    return result;
}

} // namespace

TKeyPosition FindKey(std::string_view text, std::string_view section, std::string_view key) {
    // The query is a C string to the profile functions: it ends at a NUL. Only the first section
    // of a name is searched.
    return FindKeyFrom(text, TextStart(text), Trim(CutAtNul(section)), Trim(CutAtNul(key)), nullptr);
}

std::string_view UnquoteValue(std::string_view rawValue) {
    if (rawValue.size() >= 2 && (rawValue.front() == '"' || rawValue.front() == '\'') &&
        rawValue.back() == rawValue.front())
        return rawValue.substr(1, rawValue.size() - 2);
    return rawValue;
}

std::optional<std::string_view> ReadValue(std::string_view text, std::string_view section,
                                          std::string_view key) {
    if (IsUtf16(text))
        return std::nullopt;
    const TKeyPosition position = FindKey(text, section, key);
    if (!position.KeyFound || !position.HasValue)
        return std::nullopt;
    return UnquoteValue(position.RawValue);
}

std::optional<std::string> CheckWritable(std::string_view section, std::string_view key,
                                         std::string_view value) {
    const struct {
        std::string_view Name;
        std::string_view Text;
    } parts[] = {{"section name", section}, {"key name", key}, {"value", value}};
    for (const auto& part : parts) {
        if (part.Text.find_first_of("\r\n") != std::string_view::npos)
            return std::string(part.Name) + " contains a line break";
        if (part.Text.find('\0') != std::string_view::npos)
            return std::string(part.Name) + " contains a NUL character";
    }
    if (Trim(section).empty())
        return "section name is empty";
    const std::string_view trimmedKey = Trim(key);
    if (trimmedKey.empty())
        return "key name is empty";
    if (trimmedKey.find('=') != std::string_view::npos)
        return "key name contains \"=\"";
    if (trimmedKey.front() == '[')
        return "key name starts with \"[\"";
    return std::nullopt;
}

std::optional<TSplice> PlanEdit(std::string_view text, std::string_view section, std::string_view key,
                                std::string_view value) {
    const TKeyPosition position = FindKey(text, section, key);
    // Leading blanks would be lost on reading anyway; trailing ones are written as given.
    std::size_t valueStart = 0;
    while (valueStart < value.size() && IsTrimmed(value[valueStart]))
        ++valueStart;
    const std::string_view newValue = value.substr(valueStart);

    if (position.KeyFound) {
        if (position.HasValue && UnquoteValue(position.RawValue) == UnquoteValue(Trim(value)))
            return std::nullopt;
        TSplice splice{position.ValueBegin, position.ValueEnd, position.HasValue ? "" : "="};
        splice.Insert.append(newValue);
        return splice;
    }

    const std::string_view keyName = Trim(key);
    if (position.SectionFound && !position.InsertEol.empty()) {
        TSplice splice{position.InsertAt, position.InsertAt, {}};
        splice.Insert.append(keyName).append("=").append(newValue).append(position.InsertEol);
        return splice;
    }

    // Appending at the end: an unterminated last line first gets its ending.
    TSplice splice{text.size(), text.size(), {}};
    std::string_view eol = TrailingEol(text);
    if (eol.empty()) {
        eol = FirstEol(text);
        if (eol.empty())
            eol = "\r\n";
        if (!text.empty() && text != Utf8Bom)
            splice.Insert.append(eol);
    }
    if (!position.SectionFound)
        splice.Insert.append("[").append(Trim(section)).append("]").append(eol);
    splice.Insert.append(keyName).append("=").append(newValue).append(eol);
    return splice;
}

std::optional<std::string> CheckDeletable(std::string_view section, std::optional<std::string_view> key) {
    const struct {
        std::string_view Name;
        std::optional<std::string_view> Text;
    } parts[] = {{"section name", section}, {"key name", key}};
    for (const auto& part : parts) {
        if (!part.Text)
            continue;
        if (part.Text->find_first_of("\r\n") != std::string_view::npos)
            return std::string(part.Name) + " contains a line break";
        if (part.Text->find('\0') != std::string_view::npos)
            return std::string(part.Name) + " contains a NUL character";
        if (Trim(*part.Text).empty())
            return std::string(part.Name) + " is empty";
    }
    return std::nullopt;
}

std::optional<TSplice> PlanKeyDeletion(std::string_view text, std::string_view section, std::string_view key) {
    section = Trim(CutAtNul(section));
    key = Trim(CutAtNul(key));
    // A key that the first section of the name lacks goes from the next section of the name that
    // has it, as the platform deletes it: no line of that name is left to come to light later.
    std::size_t start = TextStart(text);
    for (;;) {
        std::size_t sectionEnd = text.size();
        const TKeyPosition position = FindKeyFrom(text, start, section, key, &sectionEnd);
        if (position.KeyFound)
            return TSplice{position.LineBegin, position.LineEnd, {}};
        if (!position.SectionFound || section.empty() || sectionEnd >= text.size())
            return std::nullopt;
        start = sectionEnd;
    }
}

namespace {

// One line of a text: where it starts, its trimmed content, and where its ending ends.
struct TLine {
    std::size_t Begin;
    std::string_view Content;
    std::size_t EolEnd;
};

// The line that starts at pos.
TLine LineAt(std::string_view text, std::size_t pos) {
    const std::size_t first = SkipBlanks(text, pos);
    const std::size_t lineEnd = LineBreakAt(text, first);
    return {pos, Trim(text.substr(first, lineEnd - first)), EolEndAt(text, lineEnd)};
}

// The name of the header whose trimmed line is content, untrimmed: the text between "[" and the
// last "]"; nullopt when the line is no header.
std::optional<std::string_view> HeaderName(std::string_view content) {
    if (content.empty() || content.front() != '[')
        return std::nullopt;
    const char* close = FindLast(content.data() + 1, ']', content.size() - 1);
    if (!close)
        return std::nullopt;
    return content.substr(1, static_cast<std::size_t>(close - content.data()) - 1);
}

// Where the lines of the first section named section start, after its header; for an empty name,
// where the text's lines start. nullopt when there is no such section.
std::optional<std::size_t> SectionBody(std::string_view text, std::string_view section) {
    section = Trim(CutAtNul(section));
    const std::size_t start = TextStart(text);
    if (section.empty())
        return start;
    const std::optional<THeader> header = FindSection(text, start, section);
    if (!header)
        return std::nullopt;
    return header->EolEnd;
}

} // namespace

std::optional<TSplice> PlanSectionDeletion(std::string_view text, std::string_view section) {
    section = Trim(CutAtNul(section));
    if (section.empty())
        return std::nullopt;
    const std::optional<THeader> header = FindSection(text, TextStart(text), section);
    if (!header)
        return std::nullopt;
    std::size_t end = header->EolEnd;
    while (end < text.size()) {
        const TLine line = LineAt(text, end);
        if (HeaderName(line.Content))
            break;
        end = line.EolEnd;
    }
    return TSplice{header->Begin, end, {}};
}

std::vector<std::string> ListSections(std::string_view text) {
    std::vector<std::string> names;
    if (IsUtf16(text))
        return names;
    for (std::size_t pos = TextStart(text); pos < text.size();) {
        const TLine line = LineAt(text, pos);
        pos = line.EolEnd;
        if (const std::optional<std::string_view> name = HeaderName(line.Content)) {
            const std::string_view spelled = CutAtNul(Trim(*name));
            if (!spelled.empty())
                names.emplace_back(spelled);
        }
    }
    return names;
}

std::optional<std::vector<std::string>> ListKeys(std::string_view text, std::string_view section) {
    if (IsUtf16(text))
        return std::nullopt;
    const std::optional<std::size_t> body = SectionBody(text, section);
    if (!body)
        return std::nullopt;
    std::vector<std::string> names;
    for (std::size_t pos = *body; pos < text.size();) {
        const TLine line = LineAt(text, pos);
        pos = line.EolEnd;
        if (HeaderName(line.Content))
            break;
        const std::size_t equals = line.Content.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view name = CutAtNul(Trim(line.Content.substr(0, equals)));
        if (!name.empty() && name.front() != ';')
            names.emplace_back(name);
    }
    return names;
}

std::string ApplySplice(std::string_view text, const TSplice& splice) {
    std::string result;
    result.reserve(text.size() - (splice.End - splice.Begin) + splice.Insert.size());
    result.append(text.substr(0, splice.Begin)).append(splice.Insert).append(text.substr(splice.End));
    return result;
}

void TValueScanner::TNameMatch::Start(std::string_view query) {
    query_ = query;
    state_ = TState::Leading;
    matched_ = 0;
}

void TValueScanner::TNameMatch::Feed(char c) {
    switch (state_) {
    case TState::Leading:
        if (IsTrimmed(c))
            return;
        state_ = TState::Matching;
        [[fallthrough]];
    case TState::Matching:
        if (matched_ < query_.size()) {
            if (c != query_[matched_] && FoldAscii(c) != FoldAscii(query_[matched_]))
                state_ = TState::Failed;
            else
                ++matched_;
        } else {
            // The query is matched in full: what follows must be trimmed away, or cut by a NUL.
            state_ = c == '\0' ? TState::MatchedByNul : IsTrimmed(c) ? TState::Trailing : TState::Failed;
        }
        return;
    case TState::Trailing:
        if (!IsTrimmed(c))
            state_ = TState::Failed;
        return;
    case TState::MatchedByNul:
    case TState::Failed:
        return;
    }
}

bool TValueScanner::TNameMatch::Matches() const {
    switch (state_) {
    case TState::Leading:
        return query_.empty();
    case TState::Matching:
        return matched_ == query_.size();
    case TState::Trailing:
    case TState::MatchedByNul:
        return true;
    case TState::Failed:
        break;
    }
    return false;
}

TValueScanner::TValueScanner(std::string_view section, std::string_view key)
    : section_(Trim(CutAtNul(section))), key_(Trim(CutAtNul(key))) {
    // No line can name a section or key that holds a line break.
    if (HoldsLineBreak(section_) || HoldsLineBreak(key_))
        Answer(std::nullopt);
}

bool TValueScanner::Feed(std::string_view bytes) {
    if (phase_ == TPhase::Head) {
        // The first three bytes decide whether the text is UTF-16, or starts with a UTF-8 mark.
        const std::size_t take = std::min(bytes.size(), Utf8Bom.size() - head_.size());
        head_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (head_.size() < Utf8Bom.size())
            return false;
        StartBody();
    }
    if (phase_ != TPhase::Done)
        FeedBody(bytes.data(), bytes.data() + bytes.size());
    return phase_ == TPhase::Done;
}

std::optional<std::string> TValueScanner::Finish() {
    if (phase_ == TPhase::Head)
        StartBody();
    if (phase_ != TPhase::Done && lineOpen_)
        EndLine();
    if (phase_ != TPhase::Done)
        Answer(std::nullopt);
    return std::move(value_);
}

void TValueScanner::StartBody() {
    if (IsUtf16(head_)) {
        Answer(std::nullopt);
        return;
    }
    phase_ = section_.empty() ? TPhase::Inside : TPhase::Before;
    const std::string_view body = head_ == Utf8Bom ? std::string_view() : std::string_view(head_);
    FeedBody(body.data(), body.data() + body.size());
}

void TValueScanner::Answer(std::optional<std::string> value) {
    value_ = std::move(value);
    phase_ = TPhase::Done;
}

void TValueScanner::FeedBody(const char* p, const char* end) {
    if (lineOpen_) {
        p = ContinueLine(p, end);
        if (phase_ == TPhase::Done || p == end)
            return;
        EndLine();
        ++p;
    }
    while (p < end && phase_ != TPhase::Done)
        p = phase_ == TPhase::Before ? ScanBefore(p, end) : ScanInside(p, end);
}

// Before the section, from a line's start: jumps from one "[" to the next, as FindSection does.
// Gives the end, with the last line carried over when it goes on, or where the section's lines
// start.
const char* TValueScanner::ScanBefore(const char* p, const char* end) {
    bool atLineStart = true;
    for (;;) {
        const char* bracket = FindNameBracket(p, end, section_);
        const char* blanks = bracket ? bracket : end;
        while (blanks > p && IsBlank(blanks[-1]))
            --blanks;
        const bool lineStart = blanks > p ? IsLineBreak(blanks[-1]) : atLineStart;
        if (!bracket) {
            // No header starts here; the last line may still become one in the next piece.
            if (blanks != end || !lineStart) {
                lineOpen_ = true;
                stage_ = lineStart ? TStage::Leading : TStage::Skip;
            }
            return end;
        }
        if (!lineStart) {
            p = bracket + 1;
            atLineStart = false;
            continue;
        }
        const std::string_view rest(bracket + 1, static_cast<std::size_t>(end - bracket - 1));
        const std::size_t nameStart = SkipBlanks(rest, 0);
        const std::size_t matched = MatchedPrefix(rest.substr(nameStart), section_);
        if (matched < section_.size() && nameStart + matched < rest.size()) {
            // No line break lies in the matched characters, since the name holds none.
            p = rest.data() + nameStart + matched;
            atLineStart = false;
            continue;
        }
        const char* lineBreak = FindLineBreak(rest.data() + nameStart + matched, end);
        if (!lineBreak) {
            OpenLine(blanks, end);
            return end;
        }
        p = lineBreak + 1;
        atLineStart = true;
        if (HeaderNamed(std::string_view(bracket + 1, static_cast<std::size_t>(lineBreak - bracket - 1)),
                        section_)) {
            phase_ = TPhase::Inside;
            return p;
        }
    }
}

// Inside the section, line by line, from a line's start, as FindKey goes: each line that is whole
// in the piece is judged at once; the last one is carried over when it goes on.
const char* TValueScanner::ScanInside(const char* p, const char* end) {
    while (p < end) {
        const char* first = p;
        while (first < end && IsBlank(*first))
            ++first;
        if (first == end) {
            OpenLine(p, end);
            return end;
        }
        if (IsLineBreak(*first)) {
            p = first + 1;
            continue;
        }
        const char* lineBreak = FindLineBreak(first + 1, end);
        if (!MayConcernKey(*first, key_)) {
            if (!lineBreak) {
                lineOpen_ = true;
                stage_ = TStage::Skip;
                return end;
            }
            p = lineBreak + 1;
            continue;
        }
        if (!lineBreak) {
            OpenLine(p, end);
            return end;
        }
        p = lineBreak + 1;
        const std::string_view content =
            Trim(std::string_view(first, static_cast<std::size_t>(lineBreak - first)));
        const TKeyLine line = ClassifyKeyLine(content, key_);
        switch (line.Kind) {
        case TLineKind::Header:
        case TLineKind::KeyWithoutValue:
            Answer(std::nullopt);
            return end;
        case TLineKind::Key:
            Answer(std::string(UnquoteValue(CutAtNul(Trim(content.substr(line.Equals + 1))))));
            return end;
        case TLineKind::Other:
            break;
        }
    }
    return end;
}

// Carries the line that starts at p over into the next piece: [p, end) holds no line break.
void TValueScanner::OpenLine(const char* p, const char* end) {
    lineOpen_ = true;
    stage_ = TStage::Leading;
    ContinueLine(p, end);
}

// Goes on with the carried line: gives its line break, or end when the line goes on still (or
// the answer came first).
const char* TValueScanner::ContinueLine(const char* p, const char* end) {
    while (p < end && phase_ != TPhase::Done) {
        if (stage_ == TStage::Skip) {
            const char* lineBreak = FindLineBreak(p, end);
            return lineBreak ? lineBreak : end;
        }
        if (stage_ == TStage::Value && valueStarted_) {
            // The value's bytes go in whole runs, up to a line break, a NUL or a "]" that matters.
            const char* stop = FindLineBreak(p, end);
            const char* runEnd = stop ? stop : end;
            const void* nul = std::memchr(p, '\0', static_cast<std::size_t>(runEnd - p));
            if (nul)
                runEnd = static_cast<const char*>(nul);
            if (bracketLine_) {
                if (const void* close = std::memchr(p, ']', static_cast<std::size_t>(runEnd - p)))
                    runEnd = static_cast<const char*>(close);
            }
            lineValue_.append(p, runEnd);
            p = runEnd;
            if (p == end || IsLineBreak(*p))
                return p;
        }
        if (IsLineBreak(*p))
            return p;
        Step(*p);
        ++p;
    }
    return end;
}

// Takes one character of the carried line, which is not a line break.
void TValueScanner::Step(char c) {
    switch (stage_) {
    case TStage::Leading:
        if (IsBlank(c))
            return;
        if (phase_ == TPhase::Before) {
            if (c != '[') {
                stage_ = TStage::Skip;
                return;
            }
            stage_ = TStage::Header;
            name_.Start(section_);
            bracketSeen_ = false;
            matchAtBracket_ = false;
            return;
        }
        bracketLine_ = c == '[';
        stage_ = TStage::Key;
        name_.Start(key_);
        [[fallthrough]];
    case TStage::Key:
        if (c == '=') {
            if (name_.Matches()) {
                stage_ = TStage::Value;
                valueStarted_ = false;
                lineValue_.clear();
            } else {
                stage_ = bracketLine_ ? TStage::BracketTail : TStage::Skip;
            }
            return;
        }
        if (c == ']' && bracketLine_) {
            Answer(std::nullopt); // the next header
            return;
        }
        name_.Feed(c);
        if (name_.Failed())
            stage_ = bracketLine_ ? TStage::BracketTail : TStage::Skip;
        return;
    case TStage::Value:
        if (c == ']' && bracketLine_) {
            Answer(std::nullopt);
            return;
        }
        if (!valueStarted_) {
            if (IsTrimmed(c))
                return;
            valueStarted_ = true;
        }
        if (c == '\0') {
            // A NUL ends the value, untrimmed; only a "]" to come could still make the line a header.
            if (bracketLine_)
                stage_ = TStage::ValueEnded;
            else
                Answer(std::string(UnquoteValue(lineValue_)));
            return;
        }
        lineValue_.push_back(c);
        return;
    case TStage::ValueEnded:
    case TStage::BracketTail:
        if (c == ']')
            Answer(std::nullopt);
        return;
    case TStage::Header:
        if (c == ']') {
            bracketSeen_ = true;
            matchAtBracket_ = name_.Matches();
        }
        name_.Feed(c);
        if (name_.Failed())
            stage_ = matchAtBracket_ ? TStage::HeaderTail : TStage::Skip;
        return;
    case TStage::HeaderTail:
        // The name would run on past this "]", where it no longer matches.
        if (c == ']')
            stage_ = TStage::Skip;
        return;
    case TStage::Skip:
        return;
    }
}

// The carried line has ended, at a line break or at the end of the text.
void TValueScanner::EndLine() {
    lineOpen_ = false;
    switch (stage_) {
    case TStage::Header:
    case TStage::HeaderTail:
        if (bracketSeen_ && matchAtBracket_)
            phase_ = TPhase::Inside;
        break;
    case TStage::Key:
        // No "=" came: a line of the key's name without one reads as missing.
        if (name_.Matches())
            Answer(std::nullopt);
        break;
    case TStage::Value:
        Answer(std::string(UnquoteValue(Trim(lineValue_))));
        break;
    case TStage::ValueEnded:
        Answer(std::string(UnquoteValue(lineValue_)));
        break;
    case TStage::Leading:
    case TStage::BracketTail:
    case TStage::Skip:
        break;
    }
    stage_ = TStage::Leading;
}

} // namespace profile
