#include "IniText.h"

#include <cstring>
#include <optional>

namespace profile {

namespace {

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

// Blanks, tabs, vertical tabs, form feeds, CR and Ctrl-Z: what the profile functions trim.
bool IsTrimmed(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\x1A';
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

// One physical line: its text [Begin, End) and its ending [End, EolEnd).
struct TLine {
    std::size_t Begin;
    std::size_t End;
    std::size_t EolEnd;
};

// Splits text into lines with memchr, in one pass however the lines end. The next LF is
// remembered, so a file with CR-only endings is not rescanned for every line.
class TLineScanner {
public:
    TLineScanner(std::string_view text, std::size_t start) : text_(text), pos_(start) {}

    bool Next(TLine& line) {
        const std::size_t size = text_.size();
        if (pos_ >= size)
            return false;
        const char* data = text_.data();
        if (!lfKnown_ || nextLf_ < pos_) {
            const void* lf = std::memchr(data + pos_, '\n', size - pos_);
            nextLf_ = lf ? static_cast<const char*>(lf) - data : size;
            lfKnown_ = true;
        }
        line.Begin = pos_;
        const void* cr = std::memchr(data + pos_, '\r', nextLf_ - pos_);
        if (cr) {
            line.End = static_cast<const char*>(cr) - data;
            line.EolEnd = (line.End + 1 == nextLf_ && nextLf_ < size) ? nextLf_ + 1 : line.End + 1;
        } else {
            line.End = nextLf_;
            line.EolEnd = nextLf_ < size ? nextLf_ + 1 : size;
        }
        pos_ = line.EolEnd;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t nextLf_ = 0;
    bool lfKnown_ = false;
};

// Where the lines of text start: after a UTF-8 byte-order mark, if it has one.
std::size_t TextStart(std::string_view text) {
    return text.starts_with(Utf8Bom) ? Utf8Bom.size() : 0;
}

// The blanks that may stand before the "[" of a header: those trimmed, but for the CR that
// ends a line.
bool IsBlank(char c) {
    return c != '\r' && IsTrimmed(c);
}

// The header line of the first section named name: the end of its text and of its ending.
struct THeader {
    std::size_t End;
    std::size_t EolEnd;
};

// Finds the first header named name, jumping from one "[" to the next with memchr rather than
// going through the file line by line: the lines between headers need not be looked at.
std::optional<THeader> FindSection(std::string_view text, std::size_t start, std::string_view name) {
    const char* data = text.data();
    const std::size_t size = text.size();
    std::size_t pos = start;
    while (pos < size) {
        const void* found = std::memchr(data + pos, '[', size - pos);
        if (!found)
            return std::nullopt;
        const std::size_t bracket = static_cast<std::size_t>(static_cast<const char*>(found) - data);
        // Only a "[" that starts its line, after blanks, can open a header.
        std::size_t lineStart = bracket;
        while (lineStart > start && IsBlank(data[lineStart - 1]))
            --lineStart;
        if (lineStart > start && data[lineStart - 1] != '\n' && data[lineStart - 1] != '\r') {
            pos = bracket + 1;
            continue;
        }
        std::size_t end = bracket + 1;
        while (end < size && data[end] != '\n' && data[end] != '\r')
            ++end;
        const std::size_t eolEnd =
            end == size ? end
                        : (data[end] == '\r' && end + 1 < size && data[end + 1] == '\n' ? end + 2 : end + 1);
        if (const void* close = memrchr(data + bracket + 1, ']', end - bracket - 1)) {
            const std::size_t nameEnd = static_cast<std::size_t>(static_cast<const char*>(close) - data);
            if (NameMatches(Trim(text.substr(bracket + 1, nameEnd - bracket - 1)), name))
                return THeader{end, eolEnd};
        }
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

TKeyPosition FindKey(std::string_view text, std::string_view section, std::string_view key) {
    // The query is a C string to the profile functions: it ends at a NUL.
    section = Trim(CutAtNul(section));
    key = Trim(CutAtNul(key));
    TKeyPosition result;
    const std::size_t start = TextStart(text);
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

    TLineScanner scanner(text, body);
    TLine line;
    const char* data = text.data();
    while (scanner.Next(line)) {
        // The line's structure comes from all of its text; a NUL only ends a name or value.
        const std::string_view content = Trim(text.substr(line.Begin, line.End - line.Begin));
        if (content.empty())
            continue;
        const std::size_t lineStart = static_cast<std::size_t>(content.data() - data);
        // The next header ends the section.
        if (content.front() == '[' && memrchr(content.data() + 1, ']', content.size() - 1))
            break;

        result.InsertAt = line.EolEnd;
        result.InsertEol = text.substr(line.End, line.EolEnd - line.End);

        const void* equals = std::memchr(content.data(), '=', content.size());
        if (!equals) {
            // A line without "=" is a key without a value: it reads as missing, and it hides a
            // later line of the same name. A new value is written onto it.
            if (NameMatches(content, key)) {
                result.KeyFound = true;
                result.HasValue = false;
                result.ValueBegin = lineStart + content.size();
                result.ValueEnd = line.End;
                return result;
            }
            continue;
        }
        const std::size_t equalsAt = static_cast<const char*>(equals) - data;
        if (!NameMatches(Trim(text.substr(lineStart, equalsAt - lineStart)), key))
            continue;

        const std::string_view rawValue = Trim(text.substr(equalsAt + 1, line.End - equalsAt - 1));
        result.KeyFound = true;
        result.RawValue = CutAtNul(rawValue);
        result.ValueBegin =
            rawValue.empty() ? equalsAt + 1 : static_cast<std::size_t>(rawValue.data() - data);
        result.ValueEnd = line.End;
        return result;
    }
    return result;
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

std::string ApplySplice(std::string_view text, const TSplice& splice) {
    std::string result;
    result.reserve(text.size() - (splice.End - splice.Begin) + splice.Insert.size());
    result.append(text.substr(0, splice.Begin)).append(splice.Insert).append(text.substr(splice.End));
    return result;
}

} // namespace profile
