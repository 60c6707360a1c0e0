#pragma once

#include "IniText.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// glibc's header spells bool as C does, which clang's C++ refuses: the fuzzers, built with clang,
// ask the processor.
#if defined(__GLIBC__) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#else
#include <cpuid.h>
#endif
#endif
#endif

// The characters and lines of the INI format as the whole-text rules (IniText.cpp) and the value
// scanner (ValueScanner.cpp) both take them, and the scans over bytes that find line breaks and
// headers sixteen bytes at a time (more where the processor runs AVX2). Inline: they run for every
// line of a read, so each of the two sources compiles them into its own loops. Only those two
// include this header; what the processor offers is asked here and nowhere else.
namespace profile::ini_detail {

inline constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

// Blanks, tabs, vertical tabs, form feeds, CR and Ctrl-Z: what the profile functions trim.
inline bool IsTrimmed(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\x1A';
}

// The blanks that may stand before the "[" of a header: those trimmed, but for the CR that
// ends a line.
inline bool IsBlank(char c) {
    return c != '\r' && IsTrimmed(c);
}

// text without the blanks, tabs, CRs and Ctrl-Zs at both ends: Trim of IniText.h.
inline std::string_view Trimmed(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsTrimmed(text[begin]))
        ++begin;
    while (end > begin && IsTrimmed(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// The text up to its first NUL: a NUL ends the name or value it is in.
inline std::string_view CutAtNul(std::string_view text) {
    const void* nul = std::memchr(text.data(), '\0', text.size());
    return nul ? text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data())) : text;
}

// Whether a name as the file holds it, trimmed but not yet cut at a NUL, is query (trimmed and
// cut). Compares without searching the name for a NUL first.
inline bool NameMatches(std::string_view name, std::string_view query) {
    if (name.size() < query.size() || (name.size() > query.size() && name[query.size()] != '\0'))
        return false;
    return EqualIgnoringAsciiCase(name.substr(0, query.size()), query);
}

// The last byte c in [data, data + size), or null when there is none; sixteen bytes at a time
// from the end where the processor can.
inline const char* FindLast(const char* data, char c, std::size_t size) {
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(c);
    while (size >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + size - 16));
        const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted));
        if (found != 0)
            return data + size - 16 + (31 - __builtin_clz(static_cast<unsigned>(found)));
        size -= 16;
    }
#endif
    for (; size > 0; --size)
        if (data[size - 1] == c)
            return data + size - 1;
    return nullptr;
}

// Whether c ends a line: CR and LF each do. A CR LF pair ends one line and leaves an empty one
// behind, which no rule reads, so a reader may take the LF for a line of its own.
inline bool IsLineBreak(char c) {
    return c == '\n' || c == '\r';
}

// The first CR or LF in [p, end), or null when there is none. One pass for both bytes, sixteen at a
// time where the processor can: most lines are short, and two memchr calls per line cost more than
// the line.
inline const char* FindLineBreak(const char* p, const char* end) {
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
inline bool MayBeNameAt(char c, std::string_view name, std::size_t i) {
    return i >= name.size() || c == name[i] || FoldAscii(c) == FoldAscii(name[i]);
}

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
// Whether the CPU runs AVX2, asked once. Where the C library keeps what its loader learnt of the
// CPU, it answers from there: cpuid traps to the hypervisor on a virtual machine, at some 7 µs a
// time. Elsewhere the CPU itself is asked: libgcc's way of asking would give the library a static
// initializer.
inline bool HasAvx2() {
#if defined(__GLIBC__) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)
    // AVX2 counts as active only where the system saves the vector registers, too.
    static const bool has = CPU_FEATURE_ACTIVE(AVX2);
#else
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
#endif
    return has;
}

// The first of the 128-byte blocks from p that holds a "[", or the last whole block before end.
__attribute__((target("avx2"))) inline const char* SkipWithoutBracket(const char* p, const char* end) {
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

// The longest name whose end FindNameBracket also looks at.
inline constexpr std::size_t EndTestedNameSize = 48;

// Whether c may follow a header's name on its line: a blank, another trimmed byte, a NUL (which
// ends the name), a line break or the "]". All of them but the "]" are at or below the space.
inline bool MayEndName(char c) {
    return c == ']' || static_cast<unsigned char>(c) <= ' ';
}

// The first "[" in [p, end) that may open a header named name (any "[" when name is empty): one
// followed by a blank, by the end, or by the name's first two characters in either case; and where
// the name is no longer than EndTestedNameSize and the bytes are there, by its last character and
// then a byte that may end it. No other "[" can: the name starts after the blanks, and a header named
// name holds it in full, then the "]", trimmed bytes or a NUL. Sixteen at a time where the
// processor can, so that the headers of other sections are mostly passed over without a look,
// however small the sections are and however alike their names start.
inline const char* FindNameBracket(const char* p, const char* end, std::string_view name) {
    if (name.empty())
        return p < end ? static_cast<const char*>(std::memchr(p, '[', static_cast<std::size_t>(end - p)))
                       : nullptr;
    const std::size_t size = name.size();
    const bool endTested = size <= EndTestedNameSize;
#if defined(__SSE2__)
    const __m128i bracket = _mm_set1_epi8('[');
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i close = _mm_set1_epi8(']');
    const auto load = [](const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    // The name's character i in both cases, made once for the whole search.
    struct TCases {
        __m128i Upper;
        __m128i Lower;
    };
    const auto casesOf = [&name](std::size_t i) {
        return TCases{_mm_set1_epi8(FoldAscii(name[i])), _mm_set1_epi8(LowerAscii(name[i]))};
    };
    const auto either = [](const __m128i& bytes, const TCases& c) {
        return _mm_or_si128(_mm_cmpeq_epi8(bytes, c.Upper), _mm_cmpeq_epi8(bytes, c.Lower));
    };
    const TCases firstCases = casesOf(0);
    const TCases secondCases = casesOf(size > 1 ? 1 : 0);
    const TCases lastCases = casesOf(size - 1);
    // The bytes each test reads past a block's start: 17, or up to the byte after the name.
    const std::ptrdiff_t reach = endTested ? static_cast<std::ptrdiff_t>(size + 16) : 17;
    // Of the 16 bytes at block, as bits, those followed by the name's last character and a byte
    // that may end it, or by a blank; block + reach < end. Asked only of the few "[" that passed
    // the first tests.
    const auto endsAsName = [&](const char* block, const __m128i& blank) __attribute__((always_inline)) {
        const __m128i after = load(block + 1 + size);
        const __m128i ends =
            _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(after, space), space), _mm_cmpeq_epi8(after, close));
        return _mm_movemask_epi8(
            _mm_or_si128(_mm_and_si128(either(load(block + size), lastCases), ends), blank));
    };
    // The "[" among the 16 bytes at block that may open the header, as bits, and a few that cannot;
    // block + reach < end.
    const auto candidates = [&](const char* block) __attribute__((always_inline)) {
        int found = _mm_movemask_epi8(_mm_cmpeq_epi8(load(block), bracket));
        if (found == 0)
            return 0;
        const __m128i next = load(block + 1);
        // The blanks are all at or below the space; so are line breaks and other controls, which
        // the look at the line then rules out.
        const __m128i blank = _mm_cmpeq_epi8(_mm_max_epu8(next, space), space);
        // The second character is looked at only where the first one matched, and so on.
        found &= _mm_movemask_epi8(_mm_or_si128(either(next, firstCases), blank));
        if (found != 0 && size > 1)
            found &= _mm_movemask_epi8(_mm_or_si128(either(load(block + 2), secondCases), blank));
        if (found != 0 && endTested)
            found &= endsAsName(block, blank);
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
    while (end - p > 64 + reach) {
#if defined(__x86_64__) || defined(__i386__)
        if (avx2) {
            p = SkipWithoutBracket(p, end - reach);
            if (end - p <= 64 + reach)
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
    for (; end - p > reach; p += 16)
        if (const int found = candidates(p))
            return first(p, found);
#endif
    for (; p < end; ++p) {
        if (*p != '[')
            continue;
        if (p + 1 == end || IsBlank(p[1]))
            return p;
        if (!MayBeNameAt(p[1], name, 0) || (p + 2 < end && !MayBeNameAt(p[2], name, 1)))
            continue;
        if (endTested && end - p > static_cast<std::ptrdiff_t>(size) + 1 &&
            !(MayBeNameAt(p[size], name, size - 1) && MayEndName(p[size + 1])))
            continue;
        return p;
    }
    return nullptr;
}

// The offset of the first line break in text at or after from; text.size() when there is none.
inline std::size_t LineBreakAt(std::string_view text, std::size_t from) {
    const char* found = FindLineBreak(text.data() + from, text.data() + text.size());
    return found ? static_cast<std::size_t>(found - text.data()) : text.size();
}

// The end of the line ending that starts at lineEnd: CR LF counts as one.
inline std::size_t EolEndAt(std::string_view text, std::size_t lineEnd) {
    if (lineEnd == text.size())
        return lineEnd;
    return text[lineEnd] == '\r' && lineEnd + 1 < text.size() && text[lineEnd + 1] == '\n' ? lineEnd + 2
                                                                                           : lineEnd + 1;
}

// Whether a query name can match no name of a line: names never hold a line break.
inline bool HoldsLineBreak(std::string_view name) {
    return name.find_first_of("\r\n") != std::string_view::npos;
}

// Whether the header whose text after its "[" is afterBracket (to the end of its line) is named
// name: the text up to the last "]", trimmed. False when there is no "]": such a line is no header.
inline bool HeaderNamed(std::string_view afterBracket, std::string_view name) {
    const char* close = FindLast(afterBracket.data(), ']', afterBracket.size());
    if (!close)
        return false;
    const std::size_t nameEnd =
        static_cast<std::size_t>(close - afterBracket.data());
    return NameMatches(Trimmed(afterBracket.substr(0, nameEnd)), name);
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
inline TKeyLine ClassifyKeyLine(std::string_view content, std::string_view key) {
    if (content.front() == '[' && FindLast(content.data() + 1, ']', content.size() - 1))
        return {TLineKind::Header};
    const void* equals = std::memchr(content.data(), '=', content.size());
    if (!equals)
        return {NameMatches(content, key) ? TLineKind::KeyWithoutValue : TLineKind::Other};
    const std::size_t equalsAt = static_cast<std::size_t>(static_cast<const char*>(equals) - content.data());
    if (!NameMatches(Trimmed(content.substr(0, equalsAt)), key))
        return {TLineKind::Other};
    return {TLineKind::Key, equalsAt};
}

// Whether a line whose first character that is not blank is c can be key's line, or end the
// section: a key's name starts with the key's first character, ASCII case folded, and a header
// with "[". An empty key matches names that are empty or start with a NUL, so it rules nothing out.
inline bool MayConcernKey(char c, std::string_view key) {
    return c == '[' || key.empty() || c == key.front() || FoldAscii(c) == FoldAscii(key.front());
}

// Where the lines of text start: after a UTF-8 byte-order mark, if it has one.
inline std::size_t TextStart(std::string_view text) {
    return text.starts_with(Utf8Bom) ? Utf8Bom.size() : 0;
}

// The offset of the first character at or after from that is no blank.
inline std::size_t SkipBlanks(std::string_view text, std::size_t from) {
    while (from < text.size() && IsBlank(text[from]))
        ++from;
    return from;
}

// How many of the first characters of text are those of name, ASCII case folded.
inline std::size_t MatchedPrefix(std::string_view text, std::string_view name) {
    const std::size_t most = std::min(text.size(), name.size());
    std::size_t i = 0;
    while (i < most && (text[i] == name[i] || FoldAscii(text[i]) == FoldAscii(name[i])))
        ++i;
    return i;
}

} // namespace profile::ini_detail
