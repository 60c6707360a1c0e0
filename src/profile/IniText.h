#pragma once

#include "AsciiCase.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The INI format as the Windows profile functions read it, on bytes in memory: no I/O here.
// Lines end in CRLF, LF or CR; names match regardless of ASCII letter case; only the first
// section of a name is searched and the first key of a name wins; a NUL ends the name or value
// it is in.
namespace profile {

// Where a key stands in a file's bytes, and where a new key or section would go.
struct TKeyPosition {
    bool SectionFound = false;
    bool KeyFound = false;
    // KeyFound: false when the key's line has no "=", so it reads as missing.
    bool HasValue = true;

    // KeyFound: the value as the reader sees it (trimmed, cut at a NUL, not yet unquoted), and
    // the bytes that a new value replaces: from after "=" and its leading blanks to the end of
    // the line (for a line without "=", from the end of its name, where "=" is added).
    std::string_view RawValue;
    std::size_t ValueBegin = 0;
    std::size_t ValueEnd = 0;
    // KeyFound: the key's whole line, from its start (before any indentation) to after its ending.
    std::size_t LineBegin = 0;
    std::size_t LineEnd = 0;

    // SectionFound and not KeyFound: a new key line goes at InsertAt, after the last non-blank
    // line of the section; InsertEol is that line's ending, empty when it ends the file unterminated.
    std::size_t InsertAt = 0;
    std::string_view InsertEol;
};

// Searches text for key in section. Names are compared after trimming, ASCII case folded.
// An empty section names the lines before the first header.
TKeyPosition FindKey(std::string_view text, std::string_view section, std::string_view key);

// A raw value as the caller receives it: a value of two or more characters that begins and ends
// with the same quote (" or ') loses both.
std::string_view UnquoteValue(std::string_view rawValue);

// The value of key in section, unquoted; nullopt when the key is missing. An empty value is
// returned as an empty string.
std::optional<std::string_view> ReadValue(std::string_view text, std::string_view section,
                                          std::string_view key);

// Finds the value of key in section in a file's bytes handed over piece by piece as they are read,
// with the answer ReadValue gives on the whole text. The pieces may split the text anywhere, inside
// a line ending or the byte-order mark too. No line is kept whole but the key's own: a line that
// goes on into the next piece is carried over as a few bytes of state, so that a long line costs
// no memory. The scanner refers to itself, so it is neither copied nor moved.
class TValueScanner {
public:
    // Takes copies of the names, trimmed and cut at a NUL as ReadValue takes them.
    TValueScanner(std::string_view section, std::string_view key);
    TValueScanner(const TValueScanner&) = delete;
    TValueScanner& operator=(const TValueScanner&) = delete;

    // Takes the next bytes of the text. True once the answer is known: later bytes cannot change it,
    // and need not be read.
    bool Feed(std::string_view bytes);

    // The answer, once the text has ended or Feed gave true: the value, unquoted, or nullopt when the
    // key is missing. Call it once.
    std::optional<std::string> Finish();

private:
    // Whether a name seen one character at a time is the query, as NameMatches judges the name
    // once trimmed: the query in full, then nothing but trimmed characters, or a NUL.
    class TNameMatch {
    public:
        void Start(std::string_view query);
        void Feed(char c);
        bool Matches() const;
        bool Failed() const { return state_ == TState::Failed; }

    private:
        enum class TState { Leading, Matching, Trailing, MatchedByNul, Failed };
        std::string_view query_;
        TState state_ = TState::Leading;
        std::size_t matched_ = 0;
    };

    // Where the scan stands: the first bytes not yet seen, before the section, inside it, done.
    enum class TPhase { Head, Before, Inside, Done };
    // What the rest of a line carried over into the next piece can still decide.
    enum class TStage {
        Leading,     // only blanks so far
        Header,      // before the section, after the "[": its name
        HeaderTail,  // the name matched up to the last "]", which a later "]" would undo
        Key,         // inside the section: the key's name
        Value,       // the key's value
        ValueEnded,  // the value, cut at a NUL, waits for the end of a line that starts with "["
        BracketTail, // a line that starts with "[" and is not the key: a "]" makes it a header
        Skip,        // nothing the line holds matters
    };

    void StartBody();
    void FeedBody(const char* p, const char* end);
    const char* ScanBefore(const char* p, const char* end);
    const char* ScanInside(const char* p, const char* end);
    void OpenLine(const char* p, const char* end);
    const char* ContinueLine(const char* p, const char* end);
    void Step(char c);
    void EndLine();
    void Answer(std::optional<std::string> value);

    std::string section_;
    std::string key_;
    TPhase phase_ = TPhase::Head;
    std::string head_;
    std::optional<std::string> value_;

    // The line that went on past the end of the last piece.
    bool lineOpen_ = false;
    TStage stage_ = TStage::Leading;
    TNameMatch name_;
    bool bracketLine_ = false;    // inside the section: the line starts with "["
    bool bracketSeen_ = false;    // before the section: a "]" came after the "["
    bool matchAtBracket_ = false; // ... and the name up to the last one is the section's
    bool valueStarted_ = false;   // the value's leading blanks are behind
    std::string lineValue_;
};

// Why a section, key or value cannot be written without adding, splitting or hiding a line;
// nullopt when it can.
std::optional<std::string> CheckWritable(std::string_view section, std::string_view key,
                                         std::string_view value);

// A change to a file's bytes: [Begin, End) gives way to Insert.
struct TSplice {
    std::size_t Begin = 0;
    std::size_t End = 0;
    std::string Insert;
};

// How text changes when key in section is set to value, or nullopt when the key already reads as
// that value and nothing needs writing. Only the key's line changes, or lines are added; every
// other byte is kept. The inputs must have passed CheckWritable.
std::optional<TSplice> PlanEdit(std::string_view text, std::string_view section, std::string_view key,
                                std::string_view value);

// Why a section or key cannot be deleted: a name that is empty after trimming, or holds a line
// break or a NUL; nullopt when it can. Pass no key for the deletion of a whole section.
std::optional<std::string> CheckDeletable(std::string_view section, std::optional<std::string_view> key);

// How text changes when key in section is deleted: the line of the first key of that name in the
// first section of that name that has one goes, with its ending, whether or not it has "=". Names
// are compared as FindKey compares them. nullopt when there is no such key.
std::optional<TSplice> PlanKeyDeletion(std::string_view text, std::string_view section, std::string_view key);

// Finds where key in section stands in a text handed over piece by piece, with the answers the
// whole-text rules give: ReadValue's value, PlanEdit's and PlanKeyDeletion's change. Each piece
// must hold whole lines: every piece but the last ends with a line's ending (a "\n", or a "\r"
// that the next piece does not start with "\n"). Only the key's value and the ending a new line
// would take are kept, so that memory does not grow with the text.
class TKeyLocator {
public:
    // What the answer is for: an edit (PlanEdit, ReadValue) or a deletion (PlanKeyDeletion).
    enum class TGoal { Edit, Deletion };
    // Takes copies of the names, trimmed and cut at a NUL as FindKey takes them.
    TKeyLocator(std::string_view section, std::string_view key, TGoal goal);
    TKeyLocator(const TKeyLocator&) = delete;
    TKeyLocator& operator=(const TKeyLocator&) = delete;

    // Takes the next lines of the text. True once the answer is known: later lines cannot change
    // it, and need not be read.
    bool Feed(std::string_view lines);

    // Once the text has ended or Feed gave true: the answers, as the whole-text rules give them.
    std::optional<std::string_view> Value() const;
    std::optional<TSplice> PlanEdit(std::string_view value) const;
    std::optional<TSplice> PlanKeyDeletion() const;

private:
    // Before the section, in its body, past the answer, or only the text's end still to come.
    enum class TPhase { Before, Inside, Done, Tail };
    std::string section_;
    std::string key_;
    TGoal goal_;
    TPhase phase_ = TPhase::Before;
    // Offsets are from the start of the text; the views of position_ point into the strings below.
    TKeyPosition position_;
    std::string rawValue_;
    std::string insertEol_;
    std::size_t size_ = 0;
    bool utf16_ = false;
    bool bom_ = false;
    std::string firstEol_;
    bool firstEolKnown_ = false;
    std::string tail_; // the text's last two bytes
};

// How text changes when section is deleted: the first header of that name goes, with every line
// up to the next header (blank lines, comments and lines without "=" included) or the end of the
// text. nullopt when there is no such section.
std::optional<TSplice> PlanSectionDeletion(std::string_view text, std::string_view section);

// The names of the headers of text, in file order, as spelled (trimmed, cut at a NUL); a header
// whose name is empty is left out, duplicates are not. Empty for a UTF-16 text.
std::vector<std::string> ListSections(std::string_view text);

// The names of the keys of the first section named section (an empty one: the lines before the
// first header), in file order, as spelled (trimmed, cut at a NUL). Only lines with "=" count; a
// name that is empty or starts with ";" is left out, duplicates are not. nullopt when there is no
// such section, or the text is UTF-16.
std::optional<std::vector<std::string>> ListKeys(std::string_view text, std::string_view section);

// text with splice made.
std::string ApplySplice(std::string_view text, const TSplice& splice);

// The blanks, tabs, CRs and Ctrl-Zs that names and values lose at both ends.
std::string_view Trim(std::string_view text);

} // namespace profile
