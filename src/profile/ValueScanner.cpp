#include "IniText.h"

#include "IniScan.h"
#include "Utf16Text.h"

#include <cstring>
#include <optional>
#include <utility>

// TValueScanner: the value of one key from a text handed over piece by piece, as the whole-text
// rules of IniText.cpp find it.
namespace profile {

using namespace ini_detail;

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
    : section_(Trimmed(CutAtNul(section))), key_(Trimmed(CutAtNul(key))) {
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
            Trimmed(std::string_view(first, static_cast<std::size_t>(lineBreak - first)));
        const TKeyLine line = ClassifyKeyLine(content, key_);
        switch (line.Kind) {
        case TLineKind::Header:
        case TLineKind::KeyWithoutValue:
            Answer(std::nullopt);
            return end;
        case TLineKind::Key:
            Answer(std::string(UnquoteValue(CutAtNul(Trimmed(content.substr(line.Equals + 1))))));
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
        Answer(std::string(UnquoteValue(Trimmed(lineValue_))));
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
