#include "IniText.h"

#include "IniScan.h"
#include "Utf16Text.h"

#include <cstring>
#include <optional>

// The rules that take a whole text at once: the lookups of a key, the plans of an edit or a
// deletion, and the listings. The value scanner of a read in pieces is ValueScanner.cpp.
namespace profile {

using namespace ini_detail;

namespace {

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
    return Trimmed(text);
}

namespace {

// How the lines of a section's body ended for ScanBody.
enum class TBodyEnd {
    Key,    // the key's line was found
    Header, // a header ends the section at the line's start
    Text,   // the text ended first
};

// Goes through the lines of a section's body in text from pos, a line's start, looking for key,
// and leaves in result where the key is, or where a new key would go after the last non-blank line
// seen (InsertAt and InsertEol stay as they were when there was none). On Header, pos is the start
// of the header's line. Every line is taken whole from text, so that the body of a long text may be
// given piece by piece, each ending at a line's end.
TBodyEnd ScanBody(std::string_view text, std::size_t& pos, std::string_view key, TKeyPosition& result) {
    const std::size_t size = text.size();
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
        const std::string_view content = Trimmed(text.substr(first, lineEnd - first));
        const TKeyLine line = ClassifyKeyLine(content, key);
        // The next header ends the section.
        if (line.Kind == TLineKind::Header) {
            pos = lineStart;
            return TBodyEnd::Header;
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
            return TBodyEnd::Key;
        }
        const std::size_t equalsAt = first + line.Equals;
        const std::string_view rawValue = Trimmed(content.substr(line.Equals + 1));
        result.RawValue = CutAtNul(rawValue);
        result.ValueBegin =
            rawValue.empty() ? equalsAt + 1 : static_cast<std::size_t>(rawValue.data() - text.data());
        result.ValueEnd = lineEnd;
        return TBodyEnd::Key;
    }
    return TBodyEnd::Text;
}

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
    std::size_t pos = body;
    const TBodyEnd end = ScanBody(text, pos, key, result);
    if (sectionEnd && end != TBodyEnd::Key)
        *sectionEnd = end == TBodyEnd::Header ? pos : text.size();
    return result;
}

// What the end of an edit's append needs to know of the whole text.
struct TTextEnds {
    std::size_t Size = 0;
    std::string_view TrailingEol; // the ending the text ends in, if any
    std::string_view FirstEol;    // the ending of its first terminated line, if any
    bool Empty = false;           // nothing but, at most, a UTF-8 byte-order mark
};

// PlanEdit, once the key's position in the text is known.
std::optional<TSplice> PlanEditAt(const TKeyPosition& position, const TTextEnds& ends, std::string_view section,
                                  std::string_view key, std::string_view value) {
    // Leading blanks would be lost on reading anyway; trailing ones are written as given.
    std::size_t valueStart = 0;
    while (valueStart < value.size() && IsTrimmed(value[valueStart]))
        ++valueStart;
    const std::string_view newValue = value.substr(valueStart);

    if (position.KeyFound) {
        if (position.HasValue && UnquoteValue(position.RawValue) == UnquoteValue(Trimmed(value)))
            return std::nullopt;
        TSplice splice{position.ValueBegin, position.ValueEnd, position.HasValue ? "" : "="};
        splice.Insert.append(newValue);
        return splice;
    }

    const std::string_view keyName = Trimmed(key);
    if (position.SectionFound && !position.InsertEol.empty()) {
        TSplice splice{position.InsertAt, position.InsertAt, {}};
        splice.Insert.append(keyName).append("=").append(newValue).append(position.InsertEol);
        return splice;
    }

    // Appending at the end: an unterminated last line first gets its ending.
    TSplice splice{ends.Size, ends.Size, {}};
    std::string_view eol = ends.TrailingEol;
    if (eol.empty()) {
        eol = ends.FirstEol;
        if (eol.empty())
            eol = "\r\n";
        if (!ends.Empty)
            splice.Insert.append(eol);
    }
    if (!position.SectionFound)
        splice.Insert.append("[").append(Trimmed(section)).append("]").append(eol);
    splice.Insert.append(keyName).append("=").append(newValue).append(eol);
    return splice;
}

} // namespace

TKeyPosition FindKey(std::string_view text, std::string_view section, std::string_view key) {
    // The query is a C string to the profile functions: it ends at a NUL. Only the first section
    // of a name is searched.
    return FindKeyFrom(text, TextStart(text), Trimmed(CutAtNul(section)), Trimmed(CutAtNul(key)), nullptr);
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
    if (Trimmed(section).empty())
        return "section name is empty";
    const std::string_view trimmedKey = Trimmed(key);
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
    const TTextEnds ends{text.size(), TrailingEol(text), FirstEol(text), text.empty() || text == Utf8Bom};
    return PlanEditAt(FindKey(text, section, key), ends, section, key, value);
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
        if (Trimmed(*part.Text).empty())
            return std::string(part.Name) + " is empty";
    }
    return std::nullopt;
}

std::optional<TSplice> PlanKeyDeletion(std::string_view text, std::string_view section, std::string_view key) {
    section = Trimmed(CutAtNul(section));
    key = Trimmed(CutAtNul(key));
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

TKeyLocator::TKeyLocator(std::string_view section, std::string_view key, TGoal goal)
    : section_(Trimmed(CutAtNul(section))), key_(Trimmed(CutAtNul(key))), goal_(goal) {}

bool TKeyLocator::Feed(std::string_view lines) {
    const std::size_t base = size_;
    std::size_t pos = 0;
    if (base == 0) {
        utf16_ = IsUtf16(lines);
        bom_ = lines.starts_with(Utf8Bom);
        pos = TextStart(lines);
    }
    size_ += lines.size();
    if (!firstEolKnown_) {
        firstEol_ = FirstEol(lines);
        firstEolKnown_ = !firstEol_.empty();
    }
    tail_.append(lines.substr(lines.size() - std::min<std::size_t>(lines.size(), 2)));
    tail_.erase(0, tail_.size() - std::min<std::size_t>(tail_.size(), 2));
    while (phase_ != TPhase::Done && phase_ != TPhase::Tail) {
        if (phase_ == TPhase::Before) {
            position_ = TKeyPosition();
            // An empty name stands for the lines before the first header, where the text starts.
            if (!section_.empty()) {
                const std::optional<THeader> header = FindSection(lines, pos, section_);
                if (!header)
                    break;
                pos = header->EolEnd;
                position_.InsertAt = base + header->EolEnd;
                insertEol_ = lines.substr(header->End, header->EolEnd - header->End);
                position_.InsertEol = insertEol_;
            }
            position_.SectionFound = true;
            phase_ = TPhase::Inside;
        }
        // Offsets of this piece's lines, moved to the text's once the scan is done.
        constexpr std::size_t NotSet = SIZE_MAX;
        TKeyPosition piece;
        piece.InsertAt = NotSet;
        const TBodyEnd end = ScanBody(lines, pos, key_, piece);
        if (piece.InsertAt != NotSet) {
            position_.InsertAt = base + piece.InsertAt;
            insertEol_ = piece.InsertEol;
            position_.InsertEol = insertEol_;
        }
        if (end == TBodyEnd::Text)
            break;
        if (end == TBodyEnd::Key) {
            position_.KeyFound = true;
            position_.HasValue = piece.HasValue;
            rawValue_ = piece.RawValue;
            position_.RawValue = rawValue_;
            position_.ValueBegin = base + piece.ValueBegin;
            position_.ValueEnd = base + piece.ValueEnd;
            position_.LineBegin = base + piece.LineBegin;
            position_.LineEnd = base + piece.LineEnd;
            phase_ = TPhase::Done;
            break;
        }
        // A header ends the section without the key. A deletion goes on to the next section of
        // the name; the lines before the first header are the only ones of an empty name. An edit
        // adds the key after the section's last line, or, where it has none with an ending, at
        // the text's end, which is still to come.
        if (goal_ == TGoal::Deletion)
            phase_ = section_.empty() ? TPhase::Done : TPhase::Before;
        else
            phase_ = position_.InsertEol.empty() ? TPhase::Tail : TPhase::Done;
    }
    return phase_ == TPhase::Done;
}

std::optional<std::string_view> TKeyLocator::Value() const {
    if (utf16_ || !position_.KeyFound || !position_.HasValue)
        return std::nullopt;
    return UnquoteValue(position_.RawValue);
}

std::optional<TSplice> TKeyLocator::PlanEdit(std::string_view value) const {
    const std::size_t size = size_;
    const TTextEnds ends{size, TrailingEol(tail_), firstEol_,
                         size == 0 || (bom_ && size == Utf8Bom.size())};
    return PlanEditAt(position_, ends, section_, key_, value);
}

std::optional<TSplice> TKeyLocator::PlanKeyDeletion() const {
    if (!position_.KeyFound)
        return std::nullopt;
    return TSplice{position_.LineBegin, position_.LineEnd, {}};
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
    return {pos, Trimmed(text.substr(first, lineEnd - first)), EolEndAt(text, lineEnd)};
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
    section = Trimmed(CutAtNul(section));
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
    section = Trimmed(CutAtNul(section));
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
            const std::string_view spelled = CutAtNul(Trimmed(*name));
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
        const std::string_view name = CutAtNul(Trimmed(line.Content.substr(0, equals)));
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

} // namespace profile
