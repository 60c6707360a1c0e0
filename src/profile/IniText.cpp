#include "IniText.h"

#include <cstring>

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

char FoldAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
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
    explicit TLineScanner(std::string_view text) : text_(text) {
        if (text.starts_with(Utf8Bom))
            pos_ = Utf8Bom.size();
    }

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

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    return true;
}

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
    bool inSection = section.empty();
    result.SectionFound = inSection;

    TLineScanner scanner(text);
    TLine line;
    const char* data = text.data();
    while (scanner.Next(line)) {
        if (result.FirstEol.empty() && line.EolEnd > line.End)
            result.FirstEol = text.substr(line.End, line.EolEnd - line.End);

        // The line's structure comes from all of its text; a NUL only ends a name or value.
        const std::string_view content = Trim(text.substr(line.Begin, line.End - line.Begin));
        if (content.empty())
            continue;
        const std::size_t start = static_cast<std::size_t>(content.data() - data);

        if (content.front() == '[') {
            const void* close = memrchr(content.data() + 1, ']', content.size() - 1);
            if (close) {
                // Only the first section of a name is searched: its end ends the search.
                if (inSection)
                    break;
                const std::size_t nameEnd = static_cast<const char*>(close) - data;
                const std::string_view name = Trim(text.substr(start + 1, nameEnd - start - 1));
                if (!result.SectionFound && NameMatches(name, section)) {
                    inSection = result.SectionFound = true;
                    result.InsertAt = line.EolEnd;
                    result.InsertEol = text.substr(line.End, line.EolEnd - line.End);
                }
                continue;
            }
        }
        if (!inSection)
            continue;

        result.InsertAt = line.EolEnd;
        result.InsertEol = text.substr(line.End, line.EolEnd - line.End);

        const void* equals = std::memchr(content.data(), '=', content.size());
        if (!equals) {
            // A line without "=" is a key without a value: it reads as missing, and it hides a
            // later line of the same name. A new value is written onto it.
            if (NameMatches(content, key)) {
                result.KeyFound = true;
                result.HasValue = false;
                result.ValueBegin = start + content.size();
                result.ValueEnd = line.End;
                return result;
            }
            continue;
        }
        const std::size_t equalsAt = static_cast<const char*>(equals) - data;
        if (!NameMatches(Trim(text.substr(start, equalsAt - start)), key))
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

std::string CheckWritable(std::string_view section, std::string_view key, std::string_view value) {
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
    return {};
}

std::optional<std::string> EditText(std::string_view text, std::string_view section, std::string_view key,
                                    std::string_view value) {
    const TKeyPosition position = FindKey(text, section, key);
    // Leading blanks would be lost on reading anyway; trailing ones are written as given.
    std::size_t valueStart = 0;
    while (valueStart < value.size() && IsTrimmed(value[valueStart]))
        ++valueStart;
    const std::string_view newValue = value.substr(valueStart);

    std::string result;
    if (position.KeyFound) {
        if (position.HasValue && UnquoteValue(position.RawValue) == UnquoteValue(Trim(value)))
            return std::nullopt;
        result.reserve(text.size() + newValue.size() + 1);
        result.append(text.substr(0, position.ValueBegin));
        if (!position.HasValue)
            result.append("=");
        result.append(newValue);
        result.append(text.substr(position.ValueEnd));
        return result;
    }

    const std::string_view fileEol = position.FirstEol.empty() ? std::string_view("\r\n") : position.FirstEol;
    const std::string_view keyName = Trim(key);
    result.reserve(text.size() + section.size() + keyName.size() + newValue.size() + 8);
    if (position.SectionFound && !position.InsertEol.empty()) {
        result.append(text.substr(0, position.InsertAt));
        result.append(keyName).append("=").append(newValue).append(position.InsertEol);
        result.append(text.substr(position.InsertAt));
        return result;
    }

    // Appending at the end: an unterminated last line first gets its ending.
    result.append(text);
    std::string_view eol = TrailingEol(text);
    if (eol.empty()) {
        eol = fileEol;
        if (!text.empty() && text != Utf8Bom)
            result.append(eol);
    }
    if (!position.SectionFound)
        result.append("[").append(Trim(section)).append("]").append(eol);
    result.append(keyName).append("=").append(newValue).append(eol);
    return result;
}

} // namespace profile
