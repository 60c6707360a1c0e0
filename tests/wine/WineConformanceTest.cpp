// Runs the same reads and writes through our profile service and through Wine's own
// GetPrivateProfileStringA and WritePrivateProfileStringA (tests/wine/ProfileProbe.c, run under
// wine64), and compares what they give. Every case where we differ from Wine on purpose is in
// DeliberateDifferences below, with its reason; any other difference fails.

#include "profile/IniText.h"
#include "profile/ProfileService.h"

#include "ChangeCheck.h"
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
    enum class TKind { Read, Write, Contents, Bytes };
    TKind Kind;
    std::string File; // the corpus file's name
    std::string Section;
    std::string Key;
    std::string Default; // reads only
    std::size_t Size = 0;
    bool OursRefused = false; // writes only: our service refused the input
};
using TKind = TCase::TKind;

bool AllBlank(std::string_view text) {
    return text.find_first_not_of(' ') == std::string_view::npos;
}

// The one list of the cases where we differ from Wine on purpose.
struct TDeliberateDifference {
    const char* Name;
    const char* Reason;
    std::function<bool(const TCase&)> Covers;
};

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
        {"a UTF-16 file is not decoded",
         "Reading a UTF-16 file may give the default; writing to one is refused, so it is never corrupted. "
         "Wine decodes and re-encodes it.",
         [](const TCase& c) { return c.File == "utf16le.ini" || c.File == "w-utf16le.ini"; }},
        {"the bytes after a UTF-8 byte-order mark are not decoded",
         "The client's files are ANSI: the bytes pass through as they are. Wine decodes them to code page "
         "1252.",
         [](const TCase& c) { return c.File == "utf8bom.ini" && c.Key == "u"; }},
        {"input that would bend the file is refused",
         "CR or LF in a name or value, a key that is empty, holds '=' or starts with '[', and an empty "
         "section would add, split or hide lines. Wine writes them raw.",
         [](const TCase& c) { return c.Kind != TKind::Read && c.OursRefused; }},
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

std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    if (bytes.empty())
        return ".";
    std::string hex;
    for (const unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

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
        auto wine = std::unique_ptr<TWine>(new TWine(prefix));
        const fs::path script = prefix.parent_path() / "ping.txt";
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

    testing_support::TProcessResult Run(const fs::path& script, const fs::path& results) const {
        return testing_support::RunProcess(TALVERIN_WINE_LOADER,
                                           {TALVERIN_WINE_PROBE, WindowsPath(script), WindowsPath(results)},
                                           Environment());
    }
    // A Linux path as Wine's Z: drive names it.
    static std::string WindowsPath(const fs::path& path) {
        std::string text = "Z:" + path.string();
        std::replace(text.begin(), text.end(), '/', '\\');
        return text;
    }

private:
    explicit TWine(fs::path prefix) : prefix_(std::move(prefix)) {}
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
    std::vector<std::pair<std::string, std::string>> Queries;
    bool Directory = false;
};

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
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 151 + 17) & 0xff);
    const std::string longName(300, 'n');
    const std::string longKey(300, 'm');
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
        {"utf8bom.ini", "\xef\xbb\xbf[S]\r\nk=v\r\nu=caf\xc3\xa9\r\n", {{"S", "k"}, {"S", "u"}}},
    };
}

// The defaults and buffer sizes every query is asked with: the library's own (" ", 60), a large
// buffer, the cut, and the smallest buffer.
const std::vector<std::pair<std::string, std::size_t>>& ReadVariants() {
    static const std::vector<std::pair<std::string, std::size_t>> variants = {
        {" ", 60}, {"dflt  ", 8192}, {"dflt", 5}, {"dflt", 1}, {"", 60}};
    return variants;
}

// The line the probe prints for a read, made from our engine's answer.
std::string OurRead(const std::string& path, const TCase& c) {
    constexpr std::size_t Guard = 64;
    std::string buffer(c.Size + Guard, '#');
    const std::size_t count =
        profile::ReadProfileString(c.Section, c.Key, c.Default, buffer.data(), c.Size, path);
    const bool untouched = std::all_of(buffer.begin() + static_cast<long>(c.Size), buffer.end(),
                                       [](char b) { return b == '#'; });
    return "R " + std::to_string(count) + " " +
           Hex(std::string_view(buffer).substr(0, count < c.Size ? count : 0)) + " " +
           (count < c.Size && buffer[count] == '\0' ? "1" : "0") + " " + (untouched ? "1" : "0");
}

// One sequence of writes to one file.
struct TWriteFile {
    std::string Name;
    std::optional<std::string> Bytes;               // nullopt: the file does not exist yet
    std::vector<std::array<std::string, 3>> Writes; // section, key, value
};

std::vector<TWriteFile> WriteCorpus() {
    const std::string client = "[General]\r\nVersion=1.0\r\n\r\n[Modem(Home)]\r\nPort=COM2\r\n; comment\r\n"
                               "Speed=9600\r\n\r\n[Modem(Office)]\r\nPort=COM1\r\n";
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
        {"w-utf8bom.ini",
         "\xef\xbb\xbf[S]\r\nk=v\r\n",
         {{"S", "k", "new"}, {"T", "x", "1"}, {"S", "added", "2"}}},
    };
    // Input that bends the file: one file each, so that what Wine writes for one does not meet the next.
    const std::vector<std::array<std::string, 3>> bending = {
        {"S", "k", "a\r\nb"}, {"S", "k", "a\nb"}, {"S", "a=b", "v"}, {"S", "[x]", "v"},
        {"S", "", "v"},       {"S", "  ", "v"},   {"", "k", "v"},    {"S\r\nT", "k", "v"},
    };
    for (std::size_t i = 0; i < bending.size(); ++i)
        files.push_back({"w-bend" + std::to_string(i) + ".ini", "[S]\r\nk=v\r\n", {bending[i]}});
    return files;
}

class WineConformanceTest : public testing_support::TTempDirTest {
protected:
    void SetUp() override {
        TTempDirTest::SetUp();
        std::string whyNot;
        wine_ = TWine::Start(Dir() / "wine-prefix", whyNot);
        if (!wine_)
            GTEST_SKIP() << "Wine cannot start on this machine, so the conformance check did not run: "
                         << whyNot;
        fs::create_directory(Corpus());
    }
    void TearDown() override {
        wine_.reset();
        TTempDirTest::TearDown();
    }
    fs::path Corpus() const { return Dir() / "corpus"; }

    // Runs script through the probe and gives its result lines.
    std::vector<std::string> RunProbe(const std::string& script) {
        WriteBytes(Dir() / "script.txt", script);
        const auto result = wine_->Run(Dir() / "script.txt", Dir() / "results.txt");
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
        for (const std::string& name : names)
            EXPECT_TRUE(seen_.count(name)) << "the deliberate difference \"" << name << "\" was not seen";
        for (const auto& [name, count] : seen_)
            std::cout << "deliberate difference \"" << name << "\": " << count << " cases\n";
        std::cout << compared_ << " cases compared with Wine\n";
    }

    std::unique_ptr<TWine> wine_;
    std::map<std::string, int> seen_;
    int compared_ = 0;
};

TEST_F(WineConformanceTest, ReadsGiveWhatWineGives) {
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
    ASSERT_EQ(wine.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const TCase& c = cases[i];
        Compare(c, OurRead((Corpus() / c.File).string(), c), wine[i],
                c.File + " [" + Printable(c.Section) + "] " + Printable(c.Key) + ", default \"" + c.Default +
                    "\", size " + std::to_string(c.Size));
    }
    ExpectEverySeen({"an all-blank default gives nothing",
                     "a quoted value that fits exactly comes back whole", "a UTF-16 file is not decoded",
                     "the bytes after a UTF-8 byte-order mark are not decoded"});
}

TEST_F(WineConformanceTest, WritesReadBackAsWinesOwn) {
    // Each file gets two copies: Wine writes one, we write the other; then Wine reads both.
    std::string script;
    std::vector<TWriteFile> files = WriteCorpus();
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
            SCOPED_TRACE(file.Name + " [" + Printable(section) + "] " + Printable(key) + "=" +
                         Printable(value));
            const std::string before = fs::exists(ourCopy) ? ReadBytes(ourCopy) : std::string();
            const profile::TWriteResult result =
                profile::WriteProfileString(section, key, value, ourCopy.string());
            const std::string after = fs::exists(ourCopy) ? ReadBytes(ourCopy) : std::string();
            const bool refused = result.Status == profile::TWriteResult::TStatus::Refused;
            EXPECT_TRUE(result || refused) << result.Reason;
            if (refused)
                EXPECT_EQ(after, before) << "a refused write changed the file";
            else
                EXPECT_TRUE(testing_support::ChangesOneLineAtMost(before, after))
                    << Printable(before) << "\n->\n"
                    << Printable(after);
            anyRefused[f] = anyRefused[f] || refused;
            oursSaved[f].push_back(static_cast<bool>(result));
            script += "W " + Hex(TWine::WindowsPath(wineCopy)) + " " + Hex(section) + " " + Hex(key) + " " +
                      Hex(value) + "\n";
        }
        script += "D " + Hex(TWine::WindowsPath(wineCopy)) + "\nD " + Hex(TWine::WindowsPath(ourCopy)) + "\n";
    }

    const std::vector<std::string> lines = RunProbe(script);
    std::size_t next = 0;
    const auto take = [&]() { return next < lines.size() ? lines[next++] : std::string("(missing)"); };
    const auto takeContents = [&]() {
        std::string contents;
        for (std::string line = take(); line != "E" && line != "(missing)"; line = take())
            contents += line + "\n";
        return contents;
    };
    for (std::size_t f = 0; f < files.size(); ++f) {
        const TWriteFile& file = files[f];
        for (std::size_t w = 0; w < file.Writes.size(); ++w) {
            const auto& [section, key, value] = file.Writes[w];
            TCase c{TKind::Write, file.Name, section, key, {}, 0, !oursSaved[f][w]};
            Compare(c, oursSaved[f][w] ? "W 1" : "W 0", take(),
                    "the result of writing " + file.Name + " [" + Printable(section) + "] " + Printable(key));
        }
        const std::string wineContents = takeContents();
        const std::string ourContents = takeContents();
        TCase c{TKind::Contents, file.Name, {}, {}, {}, 0, anyRefused[f]};
        Compare(c, ourContents, wineContents, "what Wine reads from " + file.Name + " after the writes");
        const fs::path wineCopy = Corpus() / ("wine-" + file.Name);
        const fs::path ourCopy = Corpus() / ("ours-" + file.Name);
        if (fs::exists(wineCopy) && fs::exists(ourCopy))
            Compare({TKind::Bytes, file.Name, {}, {}, {}, 0, anyRefused[f]}, ReadBytes(ourCopy),
                    ReadBytes(wineCopy), "the bytes of " + file.Name);
    }
    EXPECT_EQ(next, lines.size());
    ExpectEverySeen({"a UTF-16 file is not decoded", "input that would bend the file is refused",
                     "every other byte stays"});
}

} // namespace
