// Runs the same reads, writes, deletions and listings through our profile service and through
// Wine's own GetPrivateProfileStringA, WritePrivateProfileStringA and
// GetPrivateProfileSectionNamesA (tests/wine/ProfileProbe.c, run under wine64), and compares what
// they give. Every case where we differ from Wine on purpose is in
// DeliberateDifferences below, with its reason; any other difference fails.

#include "profile/IniText.h"
#include "profile/ProfileService.h"

#include "ChangeCheck.h"
#include "RemovedLines.h"
#include "TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

// What one call is, as the table of deliberate differences sees it.
struct TCase {
    // Read, Write and List stand for one call each. Contents and Bytes stand for a whole file
    // after its writes: Contents for what Wine reads back from each copy, Bytes for the raw bytes
    // of the two copies.
    enum class TKind { Read, Write, Contents, Bytes, List };
    TKind Kind;
    std::string File; // the corpus file's name
    // For a List case an empty section means that the section names themselves are listed.
    // Contents and Bytes cases leave it empty too, as they concern the whole file.
    std::string Section;
    std::string Key;     // for a listing of sections, empty
    std::string Default; // reads only
    std::size_t Size = 0;
    // For Write this speaks of that one call. For Contents and Bytes it is set when at least one
    // write to the file was refused, since one skipped write is enough to make the two copies
    // differ.
    bool OursRefused = false; // writes only: our service refused the input
};
using TKind = TCase::TKind;

// Counts only the space as blank, not a tab. An empty text gives true as well, so a caller that
// means "blanks and at least one" has to test for empty itself, as the first rule below does.
bool AllBlank(std::string_view text) {
    return text.find_first_not_of(' ') == std::string_view::npos;
}

// The one list of the cases where we differ from Wine on purpose.
struct TDeliberateDifference {
    // Also the key under which hits are counted, and the text that the tests pass to
    // ExpectEverySeen. A changed name has to be changed there too, or that test reports the
    // difference as not seen.
    const char* Name;
    const char* Reason;
    // Gets the case but not the two answers, so whatever differs in a covered case is let through.
    // Keep each condition as narrow as the reason allows: a broad one would hide real regressions.
    std::function<bool(const TCase&)> Covers;
};

// The order matters, as a difference is counted under the first entry that covers it. A read of
// utf16be.ini with the default " " goes to the all-blank entry, so the UTF-16BE entry is counted
// through the other defaults. The catch-all for Bytes stands last so that the entries for UTF-16BE
// files and refused input get their own hits first.
const std::vector<TDeliberateDifference>& DeliberateDifferences() {
    static const std::vector<TDeliberateDifference> differences = {
        {"an all-blank default gives nothing",
         "Windows drops a default's trailing blanks, so the one-blank default gives count 0 and an empty "
         "buffer; Wine keeps one blank. The library relies on the Windows behaviour.",
         [](const TCase& c) { return c.Kind == TKind::Read && !c.Default.empty() && AllBlank(c.Default); }},
        {"a quoted value that fits exactly comes back whole",
         "Windows drops the opening quote before cutting to size - 1; Wine cuts first and returns one "
         "character fewer.",
         [](const TCase& c) { return c.Kind == TKind::Read && c.File == "quotes.ini" && c.Key == "fit"; }},
        {"a UTF-16BE file is neither read nor written",
         "The platform reads only UTF-16LE among the UTF-16 files (Wine reads UTF-16BE too, and writes it "
         "back as UTF-16LE): ours reads one as empty and refuses to write to it, so it is never corrupted.",
         [](const TCase& c) {
             // One name for each corpus: reads and listings, writes, and deletions. Kind is not
             // tested, so the results of the calls, the contents and the bytes of these files are
             // all covered.
             return c.File == "utf16be.ini" || c.File == "w-utf16be.ini" || c.File == "w-del-utf16be.ini";
         }},
        {"a name with a character code page 1252 lacks reads as \"?\"",
         "In a UTF-16LE file, the lines are found on the text with \"?\" for each unit that code page "
         "1252 lacks, so that no look-alike (\"=\" for the full-width equals sign, \"[\" for a "
         "bracket) can change what is a name, a header or a value; only a value's own units get the "
         "look-alikes. A query \"?\" then finds a key whose name is such a character, where Wine, "
         "which compares the names in UTF-16, finds none; and a listing gives \"?k\" for a key whose "
         "name is A with a macron and k, where Wine gives its look-alike \"Ak\" (which finds nothing "
         "either).",
         [](const TCase& c) {
             // Both halves rest on the same two key lines of the corpus file: the one named
             // U+4E2D, which the query "?" finds, and the one named U+0100 followed by k, which
             // changes the listing of [S].
             return c.File == "utf16le-wide.ini" &&
                    ((c.Kind == TKind::Read && c.Key == "?") || (c.Kind == TKind::List && c.Section == "S"));
         }},
        {"the bytes after a UTF-8 byte-order mark are not decoded",
         "The client's files are ANSI: the bytes pass through as they are. Wine decodes them to code page "
         "1252.",
         [](const TCase& c) { return c.File == "utf8bom.ini" && c.Key == "u"; }},
        {"input that would bend the file is refused",
         "CR or LF in a name or value, a key that is empty, holds '=' or starts with '[', and an empty "
         "section would add, split or hide lines. Wine writes them raw. A deletion with an empty key or "
         "section name is refused too, as Windows crashes on one; Wine deletes a line \"=v\", or a key "
         "before the first header.",
         [](const TCase& c) { return c.Kind != TKind::Read && c.Kind != TKind::List && c.OursRefused; }},
        {"an empty key name is left out of a listing",
         "In the platform's list of NUL-terminated names an empty name reads as the list's end: Wine puts "
         "one in for a key line such as \"=v\", so the names after it are lost to its readers (all of them "
         "when it comes first). Ours leaves the empty name out and lists the others.",
         [](const TCase& c) {
             // These are the listed files with a key line whose name is empty: "=emptyname", a
             // line that starts with a NUL, and "=e". A listing of sections is not covered, hence
             // the test of Section.
             return c.Kind == TKind::List && !c.Section.empty() &&
                    (c.File == "values.ini" || c.File == "nulbytes.ini" || c.File == "emptyname.ini");
         }},
        {"names to delete or list by are trimmed as for reading",
         "A deletion or a listing of keys finds the key or section that a read of the same names finds: "
         "\" S \" deletes or lists [S]. Wine compares the names untrimmed there, and finds nothing.",
         [](const TCase& c) {
             // The deletion shows in what is left in the file, so it is matched as Contents by
             // file name. A listing is matched by its section name: one that trimming changes,
             // such as " S " or "V ".
             return (c.Kind == TKind::Contents && c.File == "w-del-trim.ini") ||
                    (c.Kind == TKind::List && profile::Trim(c.Section) != c.Section);
         }},
        {"every other byte stays",
         "Wine rewrites the whole file on a write: it drops what it cannot parse (a [] header, text after "
         "a NUL) and may respell the rest. We change only the key's line, and check that below.",
         [](const TCase& c) { return c.Kind == TKind::Bytes; }},
    };
    return differences;
}

// The deliberate difference that allows c to differ, or null.
const TDeliberateDifference* Allowing(const TCase& c) {
    for (const TDeliberateDifference& difference : DeliberateDifferences())
        if (difference.Covers(c))
            return &difference;
    return nullptr;
}

// Has to spell bytes just as the probe's PutHex does, lower case and "." for nothing, because our
// result lines are compared with the probe's as text. In a script the "." matters too: the probe
// splits on blanks, so an empty field would vanish and shift the ones after it, while "." has
// length 1, decodes to 1 / 2 = 0 bytes and gives an empty string.
std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    if (bytes.empty())
        return ".";
    std::string hex;
    // Taken as unsigned char because a plain char may be signed: 0xe9 would then be negative and
    // index before the start of digits.
    for (const unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

// For failure messages only. The backslash is escaped as well, so that a \x1a in a message stands
// for the byte and not for four characters of the file.
std::string Printable(std::string_view bytes) {
    std::string text;
    for (const unsigned char byte : bytes) {
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            text += static_cast<char>(byte);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            text += escaped;
        }
    }
    return text;
}

// A throwaway Wine prefix and the probe run in it.
class TWine {
public:
    // Starts Wine once, or says why it cannot start here.
    static std::unique_ptr<TWine> Start(const fs::path& prefix, std::string& whyNot) {
        // The constructor is private, so std::make_unique cannot reach it. From here on the
        // unique_ptr owns the object, and leaving early on a failure still runs the destructor,
        // which stops a server that may have been started.
        auto wine = std::unique_ptr<TWine>(new TWine(prefix));
        const fs::path script = prefix.parent_path() / "ping.txt";
        // An empty script makes the probe open both files, run no call and exit 0. Any other
        // status therefore means that Wine or the probe itself did not start, not that some
        // profile call failed. The ping files lie beside the prefix, not in it, as Wine creates
        // that directory on its first run.
        WriteBytes(script, "");
        const testing_support::TProcessResult result = wine->Run(script, prefix.parent_path() / "ping.out");
        if (result.ExitStatus != 0) {
            whyNot = "wine64 did not run the probe (exit status " + std::to_string(result.ExitStatus) +
                     "): " + result.Err.substr(0, 2000);
            return nullptr;
        }
        return wine;
    }
    ~TWine() {
        // The wine server outlives its last program by a few seconds: stop it now.
        testing_support::RunProcess(TALVERIN_WINESERVER, {"-k"}, Environment());
    }

    // Gives the exit status and the error output as they are, and the results stay in the file.
    // Judging the status is left to the caller: Start turns a failure into a reason to skip,
    // RunProbe into a test failure.
    testing_support::TProcessResult Run(const fs::path& script, const fs::path& results) const {
        return testing_support::RunProcess(TALVERIN_WINE_LOADER,
                                           {TALVERIN_WINE_PROBE, WindowsPath(script), WindowsPath(results)},
                                           Environment());
    }
    // A Linux path as Wine's Z: drive names it.
    static std::string WindowsPath(const fs::path& path) {
        // Wine maps Z: to the root of the Linux file system, so /tmp/a.ini becomes Z:\tmp\a.ini.
        // The full path also keeps the profile calls away from the Windows directory, where they
        // look for a file given by its bare name.
        std::string text = "Z:" + path.string();
        std::replace(text.begin(), text.end(), '/', '\\');
        return text;
    }

private:
    explicit TWine(fs::path prefix) : prefix_(std::move(prefix)) {}
    // Shared by the probe's runs and by the wineserver -k of the destructor: the prefix is what
    // selects the server, so the two must agree or the wrong server, or none, would be stopped.
    // WINEDEBUG=-all silences Wine's debug output, and the empty override turns off mscoree and
    // mshtml, for which a new prefix would otherwise offer to install Mono and Gecko.
    std::vector<std::string> Environment() const {
        return {"WINEPREFIX=" + prefix_.string(), "WINEDEBUG=-all",
                "WINEDLLOVERRIDES=mscoree,mshtml=", "DISPLAY", "WAYLAND_DISPLAY"};
    }
    fs::path prefix_;
};

// One read: a query of a corpus file, asked with a default and a buffer size.
struct TRead {
    TCase Case;
    std::string Ours;
};

// One corpus file and the names to look up in it.
struct TCorpusFile {
    std::string Name;
    std::optional<std::string> Bytes; // nullopt: no such file; "dir": a directory stands there
    // Pairs of section and key. The read test asks each pair with every entry of ReadVariants; the
    // listing test uses the sections alone.
    std::vector<std::pair<std::string, std::string>> Queries;
    // When set, a directory is created under the file's name and Bytes is not looked at.
    bool Directory = false;
};

// The bytes of a UTF-16LE file, with its mark, that holds text.
std::string Utf16LeUnits(std::u16string_view text) {
    // Each unit is written low byte first: U+4E2D gives 2d 4e. A character beyond U+FFFF is
    // already two units in a u"" literal, so U+1F600 gives 3d d8 00 de.
    std::string bytes = "\xff\xfe";
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xff);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// The bytes of a UTF-16BE file, with its mark, that holds ASCII text.
std::string Utf16Be(std::string_view ascii) {
    std::string bytes = "\xfe\xff";
    for (const char c : ascii) {
        // Added as a char, not as the literal "\0", which would count as an empty string and add
        // nothing. The zero is the high byte and comes first here: "S" gives 00 53.
        bytes += '\0';
        bytes += c;
    }
    return bytes;
}

// The little-endian counterpart for plain ASCII: "S" gives 53 00. Text with other characters goes
// through Utf16LeUnits, as a byte from 0x80 up would be widened here without any decoding.
std::string Utf16Le(std::string_view ascii) {
    std::string bytes = "\xff\xfe";
    for (const char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

std::vector<TCorpusFile> ReadCorpus() {
    std::string binary;
    // The factor 151 is odd, so 256 steps in a row give each byte value once, and 4096 steps go
    // through them all 16 times. The bytes begin 11 a8 3f and are the same in every run, so a
    // failure can be repeated.
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 151 + 17) & 0xff);
    // Long enough to show a name that is cut on the way. The queries with substr(1), 299
    // characters, are near misses: they tell a full comparison from one that looks at a part of
    // the name.
    const std::string longName(300, 'n');
    const std::string longKey(300, 'm');
    // Two rules for adding an entry. Text with a NUL needs the s suffix, or the string ends at the
    // first NUL. And a \x escape swallows every hex digit after it, so a byte followed by a letter
    // from a to f or by a digit needs the literal split in two. Some file and key names are also
    // matched in DeliberateDifferences, so renaming one here uncovers its difference.
    return {
        {"endings.ini",
         "[A]\r\nk=crlf\r\n[B]\nk=lf\n[C]\rk=cr\r[D]\r\nk=last",
         {{"A", "k"}, {"B", "k"}, {"C", "k"}, {"D", "k"}, {"d", "K"}}},
        {"trim.ini",
         "[ S ]\r\n  key one \t= \x1a value  with  inner \t\x1a\r\n\t[T]\r\n\tk=\tv\r\n",
         {{"S", "key one"}, {" S ", "key one "}, {"T", "k"}, {"S", "key"}}},
        {"values.ini",
         "[S]\r\na==v\r\nnoequals\r\nempty=\r\nblank=   \r\n;k=1\r\nc=v ; "
         "note\r\n=emptyname\r\ndup\r\ndup=later\r\n",
         {{"S", "a"},
          {"S", "noequals"},
          {"S", "empty"},
          {"S", "blank"},
          {"S", ";k"},
          {"S", "c"},
          {"S", ""},
          {"S", "missing"},
          {"S", "dup"},
          {"missing", "a"}}},
        {"quotes.ini",
         "[Q]\r\nd=\"x\"\r\ne=\"\"\r\ns='x'\r\nn=\"'x'\"\r\ni=\"a\"b\"\r\nu=\"open\r\nv=close\"\r\n"
         "one=\"\r\nfit=\"abcd\"\r\nlong=\"abcdefgh\"\r\n\"k\"=quoted name\r\n",
         {{"Q", "d"},
          {"Q", "e"},
          {"Q", "s"},
          {"Q", "n"},
          {"Q", "i"},
          {"Q", "u"},
          {"Q", "v"},
          {"Q", "one"},
          {"Q", "fit"},
          {"Q", "long"},
          {"Q", "k"},
          {"Q", "\"k\""}}},
        // Not "nul.ini": NUL, with any extension, is the null device on Windows.
        {"nulbytes.ini",
         "[S]\r\nk=ab\0cd\r\nk2\0x=v\r\nk3=v3\r\nsp=ab \0cd\r\nq=\"ab\0\"\r\n\0z=1\r\n[T\0U]\r\nt=1\r\n"
         "[V \0]\r\nv=1\r\n"s,
         {{"S", "k"},
          {"S", "k2"},
          {"S", "k2x"},
          {"S", "k3"},
          {"S", "sp"},
          {"S", "q"},
          {"S", ""},
          {"S", "z"},
          {"T", "t"},
          {"V", "v"}}},
        {"spaces.ini",
         "[S]\r\nvt=\x0bv\x0b\r\nff=\x0cv\x0c\r\nnb=\xa0v\xa0\r\nel=\x85v\x85\r\n\x0b[T]\r\nt=1\r\n",
         {{"S", "vt"}, {"S", "ff"}, {"S", "nb"}, {"S", "el"}, {"T", "t"}}},
        {"ansi.ini",
         "[S\xe9]\r\nk\xc9=\x80\x9f\xff\r\n",
         {{"S\xe9", "k\xc9"}, {"S\xc9", "k\xc9"}, {"S\xe9", "k\xe9"}}},
        {"empty.ini", "", {{"S", "k"}}},
        {"binary.ini", binary, {{"S", "k"}}},
        {"missing.ini", std::nullopt, {{"S", "k"}}},
        {"dir.ini", std::nullopt, {{"S", "k"}}, true},
        {"long.ini",
         "[S]\r\nk=" + std::string(5000, 'v') + "\r\n[" + longName + "]\r\n" + longKey + "=x\r\n",
         {{"S", "k"}, {longName, longKey}, {longName.substr(1), longKey}, {longName, longKey.substr(1)}}},
        {"case.ini", "[GO]\r\nExecutable=x y\r\n", {{"go", "executable"}, {"Go", "EXECUTABLE"}}},
        {"headers.ini",
         "[ A ]\r\na=1\r\n[A]]\r\nb=2\r\n[[B]]\r\nc=3\r\n[C] trailing\r\nd=4\r\n[nobracket\r\ne=5\r\n",
         {{"A", "a"}, {"A]", "b"}, {"[B]", "c"}, {"C", "d"}, {"C", "e"}, {"nobracket", "e"}}},
        {"dupes.ini",
         "[S]\r\nk=first\r\nk=second\r\n[S]\r\nk=third\r\nonly=later\r\n",
         {{"S", "k"}, {"S", "only"}}},
        {"orphan.ini", "k=orphan\r\n[S]\r\nk=v\r\n", {{"S", "k"}}},
        {"utf16le.ini", Utf16Le("[S]\r\nk=v\r\n"), {{"S", "k"}}},
        {"utf16le-wide.ini",
         Utf16LeUnits(
             u"[S]\r\ncjk=\u4E2D\r\npair=\U0001F600!\r\nmacron=\u0100x\r\nfull=\uFF58\uFF1D\r\n"
             u"euro=\u20AC\u00E9\u0081\r\n\u4E2D=named\r\n\u0100k=look-alike\r\n[\u00C9]\r\ne=1\r\n"),
         {{"S", "cjk"},
          {"S", "pair"},
          {"S", "macron"},
          {"S", "full"},
          {"S", "euro"},
          {"S", "?"},
          {"\xc9", "e"}}},
        {"utf16be.ini", Utf16Be("[S]\r\nk=v\r\n"), {{"S", "k"}}},
        {"utf8bom.ini", "\xef\xbb\xbf[S]\r\nk=v\r\nu=caf\xc3\xa9\r\n", {{"S", "k"}, {"S", "u"}}},
    };
}

// The defaults and buffer sizes every query is asked with: the library's own (" ", 60), a large
// buffer, the cut, and the smallest buffer.
const std::vector<std::pair<std::string, std::size_t>>& ReadVariants() {
    // Size 5 holds four characters and the NUL, so "dflt" just fits. It is also what brings out
    // the quoted-value difference: of "abcd" in quotes ours gives abcd, while Wine cuts to the
    // quote and abc first. Size 1 has room for the NUL alone. "dflt  " shows whether trailing
    // blanks of a default are dropped when other text stands before them.
    static const std::vector<std::pair<std::string, std::size_t>> variants = {
        {" ", 60}, {"dflt  ", 8192}, {"dflt", 5}, {"dflt", 1}, {"", 60}};
    return variants;
}

// The line the probe prints for a read, made from our engine's answer.
std::string OurRead(const std::string& path, const TCase& c) {
    constexpr std::size_t Guard = 64;
    // Filled with '#' and made longer than the size that the engine is told, as in the probe's
    // Read. A write past the end lands in the guard, where it changes a '#' and is reported
    // instead of damaging other memory.
    std::string buffer(c.Size + Guard, '#');
    const std::size_t count =
        profile::ReadProfileString(c.Section, c.Key, c.Default, buffer.data(), c.Size, path);
    const bool untouched = std::all_of(buffer.begin() + static_cast<long>(c.Size), buffer.end(),
                                       [](char b) { return b == '#'; });
    // Must match the probe's format to the character. A value "v" read with size 60 gives "R 1 76
    // 1 1"; an empty answer with size 1 gives "R 0 . 1 1". A count at or past the size prints "."
    // and 0, so that neither side reads the buffer beyond its end.
    return "R " + std::to_string(count) + " " +
           Hex(std::string_view(buffer).substr(0, count < c.Size ? count : 0)) + " " +
           (count < c.Size && buffer[count] == '\0' ? "1" : "0") + " " + (untouched ? "1" : "0");
}

// One write, or a deletion: of the key when Value is nullopt, of the section when Key is.
struct TWrite {
    std::string Section;
    // A deletion of a section has to leave Value empty too. The test picks the call by Key first,
    // but it picks the check of the changed lines by Value, and would otherwise treat the deletion
    // as an ordinary write.
    std::optional<std::string> Key;
    std::optional<std::string> Value;
};

// One sequence of writes to one file.
struct TWriteFile {
    // Has to be unique within the corpus. The starting bytes of all copies are written before the
    // probe runs, so two entries with one name would share their copies and mix their writes. The
    // names of the UTF-16BE files and of w-del-trim.ini are also matched in DeliberateDifferences.
    std::string Name;
    std::optional<std::string> Bytes; // nullopt: the file does not exist yet
    // Applied in order to the same copy, so each write meets what the earlier ones left. Inserting
    // one changes the starting point of those after it.
    std::vector<TWrite> Writes;
};

// The lines of a file's bytes, losing nothing: a UTF-16LE file's units (after the mark) in UTF-8,
// each half of a surrogate pair on its own, so that only its line breaks give CR and LF bytes;
// any other file's bytes as they are. The checks that a change kept every other byte look at this.
std::string LineView(std::string_view bytes) {
    // Only the little-endian mark leads to decoding. In such a file a raw search for line breaks
    // would go wrong, as a unit like U+4E0A contains the byte 0a without being a line feed.
    if (!bytes.starts_with("\xff\xfe"))
        return std::string(bytes);
    std::string view;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const unsigned low = static_cast<unsigned char>(bytes[i]);
        const unsigned unit = low | static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (unit < 0x80) {
            view += static_cast<char>(unit);
        } else if (unit < 0x800) {
            view += static_cast<char>(0xc0 | unit >> 6);
            view += static_cast<char>(0x80 | (unit & 0x3f));
        } else {
            // Units from 0x800 up take three bytes: U+4E2D gives e4 b8 ad, and the surrogate d83d
            // alone gives ed a0 bd. The latter is not valid UTF-8, but the view is only compared,
            // not decoded. All bytes of these longer forms are 0x80 or more, so none can pass for
            // CR or LF.
            view += static_cast<char>(0xe0 | unit >> 12);
            view += static_cast<char>(0x80 | (unit >> 6 & 0x3f));
            view += static_cast<char>(0x80 | (unit & 0x3f));
        }
    }
    // The loop takes whole units and stops before a lone last byte. The marker makes a file that
    // gains or loses such a byte differ in its view.
    if (bytes.size() % 2 != 0)
        view += "(odd byte)";
    return view;
}

// A field of the probe's script: hex, or "-" for a null pointer.
std::string HexOrNull(const std::optional<std::string>& text) {
    // Keeps an empty text apart from a missing one: "" becomes "." and writes an empty value,
    // while nullopt becomes "-" and deletes.
    return text ? Hex(*text) : "-";
}

std::vector<TWriteFile> WriteCorpus() {
    const std::string client = "[General]\r\nVersion=1.0\r\n\r\n[Modem(Home)]\r\nPort=COM2\r\n; comment\r\n"
                               "Speed=9600\r\n\r\n[Modem(Office)]\r\nPort=COM1\r\n";
    // Besides plain changes, w-client.ini covers names in another case, a value equal to the one
    // already there (Speed=9600), blanks around a value, a value in quotes, bytes above 0x7f, an
    // empty value and names with a leading blank. The other files vary the line endings, the
    // headers and the encoding under the same calls.
    std::vector<TWriteFile> files = {
        {"w-client.ini",
         client,
         {{"modem(home)", "port", "COM3"},
          {"Modem(Home)", "Init", "AT&F"},
          {"Modem(Work)", "Port", "COM4"},
          {"MODEM(HOME)", "SPEED", "9600"},
          {"Modem(Home)", "Options", "  lead and trail  "},
          {"Modem(Home)", "Quoted", "\"q\""},
          {"General", "Ansi", "\x80\xe9\xff"},
          {"General", "Long", std::string(1000, 'L')},
          {"Modem(Office)", "Port", ""},
          {" Modem(Office)", " Speed ", "1200"}}},
        {"w-lf-nofinal.ini", "[A]\nx=1\n[B]\ny=2", {{"B", "z", "3"}, {"C", "w", "4"}, {"A", "x", "5"}}},
        {"w-cr.ini", "[A]\rx=1\r", {{"A", "y", "2"}, {"B", "z", "3"}}},
        {"w-dupes.ini",
         "[S]\r\nk=first\r\n[S]\r\nk=third\r\nonly=later\r\n",
         {{"S", "k", "new"}, {"s", "ONLY", "changed"}}},
        {"w-new.ini", std::nullopt, {{"S", "k", "v"}, {"S", "k2", "v2"}, {"T", "k", "v"}}},
        {"w-empty.ini", "", {{"S", "k", "v"}}},
        {"w-headers.ini",
         "[ A ]\r\na=1\r\n[C] trailing\r\nd=4\r\n",
         {{"A", "a", "2"}, {"C", "e", "5"}, {"A]B", "k", "v"}}},
        {"w-lossy.ini", "[]\r\nhidden=1\r\n[S]\r\nk=ab\0cd\r\n"s, {{"S", "n", "1"}}},
        {"w-utf16le.ini", Utf16Le("[S]\r\nk=v\r\n"), {{"S", "k", "new"}}},
        {"w-utf16le-wide.ini",
         Utf16LeUnits(u"[S]\r\nk=v\r\ncjk=\u4E2D\U0001F600\r\n\r\n[T]\r\nt=\u4E2D\r\n"),
         {{"S", "k", "\xe9\x80 new"}, {"S", "added", "1"}, {"T", "t", "x"}, {"U", "u", "2"}}},
        {"w-utf16be.ini", Utf16Be("[S]\r\nk=v\r\n"), {{"S", "k", "new"}}},
        {"w-utf8bom.ini",
         "\xef\xbb\xbf[S]\r\nk=v\r\n",
         {{"S", "k", "new"}, {"T", "x", "1"}, {"S", "added", "2"}}},
    };
    // Input that bends the file: one file each, so that what Wine writes for one does not meet the next.
    const std::vector<TWrite> bending = {
        {"S", "k", "a\r\nb"}, {"S", "k", "a\nb"}, {"S", "a=b", "v"}, {"S", "[x]", "v"},
        {"S", "", "v"},       {"S", "  ", "v"},   {"", "k", "v"},    {"S\r\nT", "k", "v"},
    };
    // The number in the name is the index in bending, so a failure on w-bend3.ini is about the key
    // "[x]".
    for (std::size_t i = 0; i < bending.size(); ++i)
        files.push_back({"w-bend" + std::to_string(i) + ".ini", "[S]\r\nk=v\r\n", {bending[i]}});

    // Deletions of keys (no value) and sections (no key), on awkward files.
    const std::nullopt_t gone = std::nullopt;
    // Several entries repeat a deletion or aim at something absent on purpose. In w-del-dupes.ini
    // k stands under two of the three headers that spell S, and its deletion is asked for three
    // times. w-del-missing.ini starts without a file, which checks that a deletion does not create
    // one.
    const std::vector<TWriteFile> deletions = {
        {"w-del-dupes.ini",
         "[S]\r\nj=1\r\n[T]\r\n[s]\r\nk=2\r\nj=3\r\n[S]\r\nk=4\r\n",
         {{"S", "k", gone}, {"S", "k", gone}, {"S", "k", gone}, {"S", gone, gone}, {"s", "j", gone}}},
        {"w-del-dupes2.ini", "[S]\r\nk=1\r\nK=2\r\n[S]\r\nk=3\r\n", {{"s", "K", gone}, {"S", gone, gone}}},
        {"w-del-lines.ini",
         "[S]\r\nbare\r\n\r\n;c=1\r\nk\r\nk=v\r\nK=w\r\n[x\r\n  j = 2 \r\nlast=1",
         {{"S", "k", gone},
          {"S", "k", gone},
          {"S", ";c", gone},
          {"S", "[x", gone},
          {"S", "last", gone},
          {"S", "missing", gone},
          {"T", "k", gone},
          {"S", "bare", gone},
          {"S", "J", gone}}},
        {"w-del-comments.ini",
         "[A]\r\n; about A\r\na=1\r\nbare\r\n\r\n[B]\r\n; about B\r\nb=2\r\n",
         {{"A", gone, gone}, {"B", "b", gone}}},
        {"w-del-cr.ini", "[A]\ra=1\rk=2\r[B]\rb=1\r", {{"A", "k", gone}, {"B", gone, gone}}},
        {"w-del-lf.ini", "[A]\na=1\n[B]\nb=1", {{"A", gone, gone}, {"B", "b", gone}}},
        {"w-del-last.ini", "[A]\r\na=1\r\n[B]\r\nb=1", {{"B", gone, gone}, {"A", "a", gone}}},
        {"w-del-bom.ini", "\xef\xbb\xbf[S]\r\nk=1\r\n[T]\r\nj=2\r\n", {{"S", gone, gone}, {"T", "j", gone}}},
        {"w-del-missing.ini", std::nullopt, {{"S", "k", gone}, {"S", gone, gone}}},
        {"w-del-case.ini",
         "[General]\r\nVersion=1\r\nName=x\r\n[Other]\r\no=1\r\n",
         {{"GENERAL", "version", gone}, {"other", gone, gone}, {"general", "NAME", gone}}},
        {"w-del-nothing.ini",
         "[S]\r\nk=1\r\n",
         {{"S", "x", gone}, {"X", "k", gone}, {"X", gone, gone}, {"S", "a=b", gone}}},
        {"w-del-headers.ini",
         "[ A ]\r\na=1\r\n[A]]\r\nb=2\r\n[C] trailing\r\nd=4\r\n[nobracket\r\ne=5\r\n",
         {{"A", gone, gone}, {"A]", "b", gone}, {"C", "e", gone}, {"C", gone, gone}}},
        {"w-del-nul.ini", "[S]\r\nk\0x=1\r\nj=2\r\n"s, {{"S", "k", gone}}},
        {"w-del-trim.ini", "[S]\r\nk=1\r\n[T]\r\nt=1\r\n", {{" S ", " k ", gone}, {" T", gone, gone}}},
        {"w-del-emptyname.ini", "[S]\r\n=e\r\nk=1\r\n", {{"S", "", gone}}},
        {"w-del-orphan.ini", "o=1\r\n[S]\r\nk=1\r\n", {{"", "o", gone}}},
        {"w-del-utf16le.ini",
         Utf16LeUnits(u"[S]\r\nk=v\r\nj=\u4E2D\r\n[T]\r\nt=\U0001F600\r\n[V]\r\nv=1\r\n"),
         {{"S", "k", gone}, {"T", gone, gone}}},
        {"w-del-utf16be.ini", Utf16Be("[S]\r\nk=v\r\n"), {{"S", "k", gone}}},
    };
    files.insert(files.end(), deletions.begin(), deletions.end());
    return files;
}

class WineConformanceTest : public testing_support::TTempDirTest {
protected:
    void SetUp() override {
        // The base class comes first because Dir() is used right below. GTEST_SKIP returns from
        // SetUp and keeps the test body from running, but TearDown still runs, then with wine_
        // null.
        TTempDirTest::SetUp();
        std::string whyNot;
        wine_ = TWine::Start(Dir() / "wine-prefix", whyNot);
        if (!wine_)
            GTEST_SKIP() << "Wine cannot start on this machine, so the conformance check did not run: "
                         << whyNot;
        fs::create_directory(Corpus());
    }
    void TearDown() override {
        // Stops the Wine server before the base class tears down the directory that holds its
        // prefix.
        wine_.reset();
        TTempDirTest::TearDown();
    }
    fs::path Corpus() const { return Dir() / "corpus"; }

    // Runs script through the probe and gives its result lines.
    std::vector<std::string> RunProbe(const std::string& script) {
        WriteBytes(Dir() / "script.txt", script);
        const auto result = wine_->Run(Dir() / "script.txt", Dir() / "results.txt");
        // An EXPECT, since ASSERT macros cannot be used in a function that returns a value. The
        // function goes on after a failure and may return fewer lines than were asked for, so
        // callers have to check the number before they index. The probe flushes after each call,
        // so the results before a bad script line are still there.
        EXPECT_EQ(result.ExitStatus, 0) << result.Err;
        std::vector<std::string> lines;
        std::istringstream in(ReadBytes(Dir() / "results.txt"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Records a difference: allowed when a deliberate difference covers it, a failure otherwise.
    void Compare(const TCase& c, const std::string& ours, const std::string& wine, const std::string& what) {
        ++compared_;
        // Equality is tested before the table, so a deliberate difference is counted only when it
        // really occurs. That is what gives ExpectEverySeen its meaning.
        if (ours == wine)
            return;
        if (const TDeliberateDifference* difference = Allowing(c)) {
            ++seen_[difference->Name];
            return;
        }
        ADD_FAILURE() << what << "\n  ours: " << ours << "\n  Wine: " << wine;
    }
    // Every deliberate difference of kinds must have been seen: a listed difference that never
    // happens is no longer true.
    void ExpectEverySeen(const std::set<std::string>& names) {
        // Each test names the differences that its own cases can bring out. One that was seen
        // without being named is printed below but does not fail the test.
        for (const std::string& name : names)
            EXPECT_TRUE(seen_.count(name)) << "the deliberate difference \"" << name << "\" was not seen";
        for (const auto& [name, count] : seen_)
            std::cout << "deliberate difference \"" << name << "\": " << count << " cases\n";
        std::cout << compared_ << " cases compared with Wine\n";
    }

    std::unique_ptr<TWine> wine_;
    // Hits by the name of the difference. GoogleTest makes a new fixture object for each test, so
    // the counts, like the Wine prefix, belong to one test.
    std::map<std::string, int> seen_;
    int compared_ = 0;
};

TEST_F(WineConformanceTest, ReadsGiveWhatWineGives) {
    // cases and the script grow together, and the probe answers each R line with exactly one line,
    // so result i belongs to case i. Whatever adds to one must add to the other.
    std::vector<TCase> cases;
    std::string script;
    for (const TCorpusFile& file : ReadCorpus()) {
        const fs::path path = Corpus() / file.Name;
        if (file.Directory)
            fs::create_directory(path);
        else if (file.Bytes)
            WriteBytes(path, *file.Bytes);
        for (const auto& [section, key] : file.Queries) {
            for (const auto& [defaultValue, size] : ReadVariants()) {
                cases.push_back({TKind::Read, file.Name, section, key, defaultValue, size});
                script += "R " + Hex(TWine::WindowsPath(path)) + " " + Hex(section) + " " + Hex(key) + " " +
                          Hex(defaultValue) + " " + std::to_string(size) + "\n";
            }
        }
    }
    const std::vector<std::string> wine = RunProbe(script);
    // An ASSERT, because the loop below indexes wine by the position of the case.
    ASSERT_EQ(wine.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const TCase& c = cases[i];
        // Our reads run after all of Wine's. That is sound because neither side changes the files
        // here; the write test needs a copy for each side instead.
        Compare(c, OurRead((Corpus() / c.File).string(), c), wine[i],
                c.File + " [" + Printable(c.Section) + "] " + Printable(c.Key) + ", default \"" + c.Default +
                    "\", size " + std::to_string(c.Size));
    }
    ExpectEverySeen({"an all-blank default gives nothing",
                     "a quoted value that fits exactly comes back whole",
                     "a UTF-16BE file is neither read nor written",
                     "a name with a character code page 1252 lacks reads as \"?\"",
                     "the bytes after a UTF-8 byte-order mark are not decoded"});
}

// The files whose names are listed: those of the reads, and some with what listings leave out.
std::vector<TCorpusFile> ListCorpus() {
    // Starts from the read corpus so that every awkward file there is listed as well. In the added
    // files the key of each query stays empty, as just the section is used.
    std::vector<TCorpusFile> files = ReadCorpus();
    const std::vector<TCorpusFile> more = {
        {"emptyname.ini", "[S]\r\n=e\r\nk=1\r\n[T]\r\nk=1\r\n =x\r\nj=2\r\n", {{"S", ""}, {"T", ""}}},
        {"listing.ini",
         "[S]\r\nbare\r\n\r\n;c=1\r\n ; d = 1\r\nk\r\nk=v\r\nK=w\r\n[x=1\r\nk2\0x=3\r\nk \0 y=1\r\n"
         "\x1az\x1a=1\r\n[\r\nlast=5\r\n[]\r\nq=1\r\n[ ]\r\n[T\0U]\r\nt=1\r\n[V \0]\r\nv=1\r\n[A]]\r\n"
         "[s]\r\nhidden=1\r\n[ Spaced ]\r\n\ta b = 1 \r\n"s,
         {{"S", ""}, {"s", ""}, {"T", ""}, {"V", ""}, {"V ", ""}, {"A]", ""}, {"Spaced", ""}, {"missing", ""}}},
        {"list-endings.ini", "[A]\ra=1\rb\r[B]\nc=1\nd=2\n[C]\r\ne=1\r\n[D]\r\nf=1", {{"A", ""}, {"B", ""},
                                                                                          {"C", ""}, {"D", ""}}},
        {"list-dupes.ini",
         "[S]\r\nk=1\r\nK=2\r\n[T]\r\n[s]\r\nj=2\r\n[S]\r\n",
         {{"S", ""}, {"s", ""}, {"T", ""}}},
        {"list-case.ini", "[GO]\r\nExecutable=x\r\nEXECUTABLE=y\r\nexecutable\r\n", {{"go", ""}}},
        {"list-bom.ini", "\xef\xbb\xbf[S]\r\nk=1\r\n[T]\r\n", {{"S", ""}, {"T", ""}}},
    };
    files.insert(files.end(), more.begin(), more.end());
    return files;
}

// A listing as its reader sees it: the names up to the first empty one, each in hex.
std::string ListingLine(const std::vector<std::string>& names) {
    // The count is left out on purpose: names after an empty one are lost to a reader, and they
    // should not count here either. For [S] of emptyname.ini, where "=e" comes first, Wine's list
    // gives a bare "L" while ours gives "L 6b", the key k.
    std::string line = "L";
    for (const std::string& name : names) {
        if (name.empty())
            break;
        line += " " + Hex(name);
    }
    return line;
}

// The names of the probe's "L count hex" line.
std::vector<std::string> WineNames(const std::string& line) {
    std::istringstream in(line);
    std::string tag, count, hex;
    in >> tag >> count >> hex;
    std::string bytes;
    // A "." stands for no bytes, so the line "L 0 ." gives no names. Otherwise two digits make one
    // byte: "6b006a00" gives k, NUL, j, NUL, and from that the names k and j.
    for (std::size_t i = 0; hex != "." && i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    std::vector<std::string> names;
    for (std::size_t start = 0; start < bytes.size();) {
        // Without the min, a last name that lacks its NUL would give npos, and npos + 1 wraps
        // round to 0: the loop would start again from the front and not end.
        const std::size_t nul = std::min(bytes.find('\0', start), bytes.size());
        names.push_back(bytes.substr(start, nul - start));
        start = nul + 1;
    }
    return names;
}

TEST_F(WineConformanceTest, ListingsGiveWhatWineGives) {
    std::vector<TCase> cases;
    std::string script;
    for (const TCorpusFile& file : ListCorpus()) {
        const fs::path path = Corpus() / file.Name;
        if (file.Directory)
            fs::create_directory(path);
        else if (file.Bytes)
            WriteBytes(path, *file.Bytes);
        // A set, because many queries of a file share a section: the ten of values.ini leave just
        // "S" and "missing" beside the empty name. Names that differ in case or blanks stay apart
        // and are listed separately.
        std::set<std::string> sections = {""}; // the empty name: list the sections
        for (const auto& query : file.Queries)
            if (!query.first.empty()) // the lines before the first header: do not rely on either
                sections.insert(query.first);
        for (const std::string& section : sections) {
            cases.push_back({TKind::List, file.Name, section, {}, {}, 0});
            // The "-" reaches the probe as a null section, which makes it call
            // GetPrivateProfileSectionNamesA instead of listing keys.
            script += "L " + Hex(TWine::WindowsPath(path)) + " " +
                      (section.empty() ? std::string("-") : Hex(section)) + "\n";
        }
    }
    const std::vector<std::string> wine = RunProbe(script);
    ASSERT_EQ(wine.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const TCase& c = cases[i];
        const std::string path = (Corpus() / c.File).string();
        const profile::TNameList ours =
            c.Section.empty() ? profile::ListProfileSections(path) : profile::ListProfileKeys(c.Section, path);
        // Expected of every file in the corpus, including the missing one, the directory and the
        // UTF-16BE file. Without this check an engine that failed to read could pass with an empty
        // list wherever Wine lists nothing.
        EXPECT_NE(ours.Status, profile::TSettingRead::TStatus::Unreadable) << ours.Reason;
        Compare(c, ListingLine(ours.Names), ListingLine(WineNames(wine[i])),
                c.Section.empty() ? "the sections of " + c.File
                                  : "the keys of " + c.File + " [" + Printable(c.Section) + "]");
    }
    ExpectEverySeen({"an empty key name is left out of a listing",
                     "a UTF-16BE file is neither read nor written",
                     "a name with a character code page 1252 lacks reads as \"?\"",
                     "names to delete or list by are trimmed as for reading"});
}

TEST_F(WineConformanceTest, WritesReadBackAsWinesOwn) {
    // Each file gets two copies: Wine writes one, we write the other; then Wine reads both.
    std::string script;
    std::vector<TWriteFile> files = WriteCorpus();
    // Our side's outcomes, kept because Wine's are known only after the single probe run at the
    // end: one flag for each write here, and one for each file in anyRefused.
    std::vector<std::vector<bool>> oursSaved(files.size());
    std::vector<bool> anyRefused(files.size(), false);
    for (std::size_t f = 0; f < files.size(); ++f) {
        const TWriteFile& file = files[f];
        const fs::path wineCopy = Corpus() / ("wine-" + file.Name);
        const fs::path ourCopy = Corpus() / ("ours-" + file.Name);
        if (file.Bytes) {
            WriteBytes(wineCopy, *file.Bytes);
            WriteBytes(ourCopy, *file.Bytes);
        }
        for (const auto& [section, key, value] : file.Writes) {
            SCOPED_TRACE(file.Name + " [" + Printable(section) + "] " + Printable(key.value_or("(null)")) + "=" +
                         Printable(value.value_or("(null)")));
            // Remembered before the call, as an empty before cannot tell a missing file from an
            // empty one.
            const bool existed = fs::exists(ourCopy);
            const std::string before = existed ? ReadBytes(ourCopy) : std::string();
            // The key is looked at first: without one the whole section goes. With a key but no
            // value the key goes. The probe's W line follows the same convention with its null
            // pointers.
            const profile::TWriteResult result =
                !key     ? profile::DeleteProfileSection(section, ourCopy.string())
                : !value ? profile::DeleteProfileKey(section, *key, ourCopy.string())
                         : profile::WriteProfileString(section, *key, *value, ourCopy.string());
            const std::string after = fs::exists(ourCopy) ? ReadBytes(ourCopy) : std::string();
            const bool refused = result.Status == profile::TWriteResult::TStatus::Refused;
            // A refusal is an accepted outcome here, and Compare later decides whether it is a
            // deliberate one. Any other failure, such as a file that cannot be saved, fails the
            // test at once with its reason.
            EXPECT_TRUE(result || refused) << result.Reason;
            // The three branches hold our service to its promise to leave other bytes alone, which
            // the comparison with Wine cannot do because Wine rewrites the whole file. With no
            // change reported, the bytes must be identical; a write may touch one line; a deletion
            // may only take out whole lines, and the last argument says whether it was for a key
            // or for a section.
            if (refused || result.Status == profile::TWriteResult::TStatus::Unchanged)
                EXPECT_EQ(after, before) << "a write that changed nothing changed the file";
            else if (value)
                EXPECT_TRUE(testing_support::ChangesOneLineAtMost(LineView(before), LineView(after)))
                    << Printable(before) << "\n->\n"
                    << Printable(after);
            else
                EXPECT_TRUE(
                    testing_support::RemovesWholeLines(LineView(before), LineView(after), key.has_value()))
                    << Printable(before) << "\n->\n"
                    << Printable(after);
            if (!value) {
                EXPECT_EQ(fs::exists(ourCopy), existed) << "a deletion created the file";
            }
            anyRefused[f] = anyRefused[f] || refused;
            oursSaved[f].push_back(static_cast<bool>(result));
            // Our write has already happened above, while this line queues the same write for Wine
            // on its own copy.
            script += "W " + Hex(TWine::WindowsPath(wineCopy)) + " " + Hex(section) + " " + HexOrNull(key) +
                      " " + HexOrNull(value) + "\n";
        }
        // Both dumps go through Wine's reader, so the contents are judged by one parser. Wine's
        // copy comes first, and the takeContents calls below rely on that order.
        script += "D " + Hex(TWine::WindowsPath(wineCopy)) + "\nD " + Hex(TWine::WindowsPath(ourCopy)) + "\n";
    }

    const std::vector<std::string> lines = RunProbe(script);
    std::size_t next = 0;
    // Gives a placeholder once the lines run out, so that a probe that stopped early shows up as
    // failed comparisons and not as a read past the end.
    const auto take = [&]() { return next < lines.size() ? lines[next++] : std::string("(missing)"); };
    const auto takeContents = [&]() {
        std::string contents;
        // Collects one D answer up to its E line, which is used up but not kept. The placeholder
        // ends the loop too, or it would run forever on a short result.
        for (std::string line = take(); line != "E" && line != "(missing)"; line = take())
            contents += line + "\n";
        return contents;
    };
    // Consumes the answers in the order in which the script was built: for each file one line for
    // each write, then the two dumps. The loops above and here must keep the same shape.
    for (std::size_t f = 0; f < files.size(); ++f) {
        const TWriteFile& file = files[f];
        for (std::size_t w = 0; w < file.Writes.size(); ++w) {
            const auto& [section, key, value] = file.Writes[w];
            // The flag is taken from the saved outcome of this one write, so a write that our side
            // carried out gets no cover from the refused-input entry.
            TCase c{TKind::Write, file.Name, section, key.value_or(""), {}, 0, !oursSaved[f][w]};
            Compare(c, oursSaved[f][w] ? "W 1" : "W 0", take(),
                    "the result of writing " + file.Name + " [" + Printable(section) + "] " +
                        Printable(key.value_or("(null)")) + "=" + Printable(value.value_or("(null)")));
        }
        const std::string wineContents = takeContents();
        const std::string ourContents = takeContents();
        TCase c{TKind::Contents, file.Name, {}, {}, {}, 0, anyRefused[f]};
        Compare(c, ourContents, wineContents, "what Wine reads from " + file.Name + " after the writes");
        const fs::path wineCopy = Corpus() / ("wine-" + file.Name);
        const fs::path ourCopy = Corpus() / ("ours-" + file.Name);
        // A file can be absent on either side, as when only deletions were asked of a missing one.
        // This comparison cannot fail, since the last entry of the table covers any Bytes case; it
        // counts how often the raw bytes differ. The strict check of our bytes is the one made
        // after each write above.
        if (fs::exists(wineCopy) && fs::exists(ourCopy))
            Compare({TKind::Bytes, file.Name, {}, {}, {}, 0, anyRefused[f]}, ReadBytes(ourCopy),
                    ReadBytes(wineCopy), "the bytes of " + file.Name);
    }
    // Lines left over would mean that the loop and the script are out of step, and that earlier
    // comparisons may have paired the wrong answers.
    EXPECT_EQ(next, lines.size());
    ExpectEverySeen({"a UTF-16BE file is neither read nor written",
                     "input that would bend the file is refused",
                     "names to delete or list by are trimmed as for reading", "every other byte stays"});
}

} // namespace
