// The profile service's backend on the system's own profile functions: GetPrivateProfileStringA and
// WritePrivateProfileStringA read and write the setting files, with the service's face above them,
// which refuses input that would add, split or hide a line before any call, as for the engine.
// Values are read whole by growing the buffer; a failed write is told with the system's reason.
// The edit path holds the file's named mutex, the engine's own, from its read to its write, so that
// writers of this library never undo each other's changes, whichever backend they were built with.
// The file is judged first as the engine's replace judges it, with the same words: what is not a
// regular file (a device, by whatever name) is never handed to the system's functions, which would
// write to it and tell success, and a read-only file is not rewritten.
//
// What the system cannot give: a file it cannot read reads as missing (it tells no error), and the
// write is as atomic and as durable as the system makes it. The A functions take text in the
// system's ANSI code page: the library's text is in code page 1252, so where the ANSI code page is
// another, names and values with characters above 0x7F are refused rather than changed; and they
// take no path of MAX_PATH characters or more, which is refused too.
#include "../ProfileBackend.h"

#include "../FileLayerTexts.h"
#include "../IniText.h"
#include "ProfileMutex.h"
#include "WinFile.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

namespace profile::backend {

namespace {

using TStatus = TWriteResult::TStatus;

// How long a writer waits for other writers of this library before it gives up.
constexpr auto LockTimeout = std::chrono::seconds(60);

// A profile function's answer in a buffer that grows until the answer fits: call(buffer, size)
// gives the count the function returns, and spare is how many of the buffer's last characters a
// whole answer leaves free (the functions give size - 1, or size - 2 for lists, when they cut).
// false when no buffer the call can take holds it.
template <typename TCall> bool ReadGrowing(DWORD spare, const TCall& call, std::string& answer) {
    std::string buffer(256, '\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = call(buffer.data(), size);
        if (length + spare < size) {
            buffer.resize(length);
            answer = std::move(buffer);
            return true;
        }
        if (size > MAXDWORD / 2)
            return false;
        buffer.assign(static_cast<std::size_t>(size) * 2, '\0');
    }
}

// Whether text can reach the system's A functions as it is: code page 1252 is theirs too, or text
// is ASCII.
bool ReachesTheSystem(std::string_view text) {
    return GetACP() == win::LibraryCodePage ||
           std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

std::optional<std::string> CheckNames(const std::string& path,
                                      std::initializer_list<std::string_view> texts) {
    if (path.size() >= MAX_PATH)
        return "the system's profile functions take no path as long as " + path;
    if (!ReachesTheSystem(path))
        return "the system's code page is not 1252, and " + path + " has characters above 0x7F";
    for (std::string_view text : texts)
        if (!ReachesTheSystem(text))
            return "the system's code page is not 1252, and " + std::string(text) +
                   " has characters above 0x7F";
    return std::nullopt;
}

namespace {

// Whether systemPath, a path as the system takes it, is in the "\\?\" form but names no file on a
// drive or a share: a device by its object name (\\?\NUL, \\?\PhysicalDrive0, \\?\C:, the
// \\?\GLOBALROOT names), never to be opened, since its driver may act on an open.
bool NamesDevice(std::wstring_view systemPath) {
    constexpr std::wstring_view LongPrefix = L"\\\\?\\";
    if (systemPath.substr(0, LongPrefix.size()) != LongPrefix)
        return false;
    const std::wstring_view rest = systemPath.substr(LongPrefix.size());
    const bool drive = rest.size() >= 3 && IsAsciiLetter(rest[0]) && rest[1] == L':' && rest[2] == L'\\';
    const bool share = rest.size() >= 4 && FoldAscii(rest[0]) == L'U' && FoldAscii(rest[1]) == L'N' &&
                       FoldAscii(rest[2]) == L'C' && rest[3] == L'\\';
    return !drive && !share;
}

// What path leads to, opened for reading as the engine's replace opens it, so that a device is
// never opened. Failed with error set when the path cannot be put as the system takes it.
win::TOpenedFile OpenFile(const std::string& path, std::string& error) {
    win::TOpenedFile opened;
    win::TSystemPath systemPath = win::SystemPath(path);
    if (!systemPath.Error.empty()) {
        error = std::move(systemPath.Error);
        opened.Status = win::TOpenedFile::TStatus::Failed;
        return opened;
    }
    if (NamesDevice(systemPath.Path)) {
        opened.Status = win::TOpenedFile::TStatus::NotRegular;
        return opened;
    }
    return win::OpenRegularFile(systemPath.Path);
}

// Whether path leads to a regular file that can be opened for reading: what the system reads as a
// file. Anything else reads as missing, and is never handed to the system's functions.
bool IsReadableFile(const std::string& path) {
    std::string error;
    return OpenFile(path, error).Status == win::TOpenedFile::TStatus::Opened;
}

// A name for a profile function: cut at a NUL, as the function would read it.
std::string Name(std::string_view text) {
    return std::string(text.substr(0, text.find('\0')));
}

// The lock of the file at path, held for one edit.
std::optional<std::string> Lock(const std::string& path, win::TProfileMutex& mutex) {
    const win::TSystemPath systemPath = win::SystemPath(path);
    if (!systemPath.Error.empty())
        return systemPath.Error;
    // The system writes in place: a writer that takes its turn changes the file, one that holds
    // the mutex for seconds without doing so is given up on.
    const auto stateNow = [&] {
        std::optional<win::TFileState> state;
        const win::TOpenedFile file = win::OpenRegularFile(systemPath.Path);
        if (file.Status == win::TOpenedFile::TStatus::Opened)
            state = file.State;
        return state;
    };
    const auto same = [](const std::optional<win::TFileState>& a, const std::optional<win::TFileState>& b) {
        if (!a || !b)
            return !a && !b;
        return win::SameFile(*a, *b) && a->Size == b->Size &&
               a->LastWrite == b->LastWrite && a->Change == b->Change;
    };
    std::optional<win::TFileState> seen = stateNow();
    const std::wstring name = win::ProfileMutexName(win::LockPath(systemPath.Path));
    const auto deadline = std::chrono::steady_clock::now() + LockTimeout;
    for (;;) {
        switch (mutex.LockWatching(name, deadline, [&] {
            std::optional<win::TFileState> now = stateNow();
            return same(std::exchange(seen, now), now);
        })) {
        case win::TMutexWait::Locked:
            return std::nullopt;
        case win::TMutexWait::Moved:
            continue;
        case win::TMutexWait::TimedOut:
            return "cannot lock " + path + ": another writer kept it locked";
        case win::TMutexWait::HeldStill:
            return "cannot lock " + path + ": " + std::string(texts::HeldByAnother);
        case win::TMutexWait::Failed:
            return win::SystemError(texts::CannotLock, path, GetLastError());
        }
    }
}

// Writes value (nullptr: deletes the key; key nullptr too: the section) through the system.
// The system would rewrite a read-only file where it may (for an administrator, or as root under
// Wine): the engine's replace refuses it once a change is to be made, and so is it refused here.
TWriteResult Write(const std::string& path, std::string_view section, const char* key, const char* value) {
    std::string error;
    const win::TOpenedFile file = OpenFile(path, error);
    if (file.Status == win::TOpenedFile::TStatus::Opened &&
        (file.State.Attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return {TStatus::Failed, texts::ReadOnly(path)};
    const std::string sectionName = Name(section);
    if (!WritePrivateProfileStringA(sectionName.c_str(), key, value, path.c_str()))
        return {TStatus::Failed, win::SystemError("cannot write", path, GetLastError())};
    return {TStatus::Saved, {}};
}

// The value written for value: without its leading blanks, which a reader would drop.
std::string_view Written(std::string_view value) {
    const std::size_t start = value.find_first_not_of(" \t");
    return start == std::string_view::npos ? std::string_view() : value.substr(start);
}

// The NUL-separated names of a list the system gave, as a vector.
std::vector<std::string> Names(std::string_view list) {
    std::vector<std::string> names;
    while (!list.empty()) {
        const std::size_t end = std::min(list.find('\0'), list.size());
        if (end > 0)
            names.emplace_back(list.substr(0, end));
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    return names;
}

// The section names of the file at path as the system lists them; false when the list is too long.
bool SystemSections(const std::string& path, std::vector<std::string>& sections) {
    std::string list;
    if (!ReadGrowing(
            2,
            [&](char* buffer, DWORD size) {
                return GetPrivateProfileSectionNamesA(buffer, size, path.c_str());
            },
            list))
        return false;
    sections = Names(list);
    return true;
}

} // namespace

std::optional<TWriteResult> CheckTarget(const std::string& path) {
    std::string error;
    const win::TOpenedFile file = OpenFile(path, error);
    switch (file.Status) {
    case win::TOpenedFile::TStatus::Opened:
    case win::TOpenedFile::TStatus::Missing:
        return std::nullopt;
    case win::TOpenedFile::TStatus::NotRegular:
        return TWriteResult{TStatus::Failed, texts::NotRegular(path)};
    case win::TOpenedFile::TStatus::Failed:
        break;
    }
    if (!error.empty())
        return TWriteResult{TStatus::Failed, std::move(error)};
    return TWriteResult{TStatus::Unreadable, win::SystemReason(file.Error)};
}

// The system's functions read as they read: a way to read is not theirs to take.
TSettingRead ReadSetting(const std::string& path, std::string_view section, std::string_view key, TReadWay) {
    using TRead = TSettingRead::TStatus;
    if (!IsReadableFile(path))
        return {TRead::Missing, {}, {}};
    const std::string sectionName = Name(section);
    const std::string keyName = Name(key);
    // The system gives the default only for a missing key: a value that equals two defaults in turn
    // is no value. Wine cuts a quoted value that fits exactly by one more character than it says,
    // so a whole value leaves two characters spare.
    const auto read = [&](const char* defaultValue, std::string& value) {
        return ReadGrowing(
            2,
            [&](char* buffer, DWORD size) {
                return GetPrivateProfileStringA(sectionName.c_str(), keyName.c_str(), defaultValue, buffer,
                                                size, path.c_str());
            },
            value);
    };
    std::string value;
    if (!read("\x01", value))
        return {TRead::Unreadable, {}, "the value of " + keyName + " is too long"};
    if (value == "\x01") {
        if (!read("\x02", value))
            return {TRead::Unreadable, {}, "the value of " + keyName + " is too long"};
        if (value == "\x02")
            return {TRead::Missing, {}, {}};
    }
    return {TRead::Found, std::move(value), {}};
}

TNameList ListSections(const std::string& path) {
    using TRead = TSettingRead::TStatus;
    if (!IsReadableFile(path))
        return {TRead::Missing, {}, {}};
    std::vector<std::string> sections;
    if (!SystemSections(path, sections))
        return {TRead::Unreadable, {}, "the list of sections is too long"};
    return {TRead::Found, std::move(sections), {}};
}

TNameList ListKeys(const std::string& path, std::string_view section) {
    using TRead = TSettingRead::TStatus;
    if (!IsReadableFile(path))
        return {TRead::Missing, {}, {}};
    // The system lists no keys for a section that is not there, as for one that has none.
    std::vector<std::string> sections;
    if (!SystemSections(path, sections))
        return {TRead::Unreadable, {}, "the list of sections is too long"};
    const std::string_view wanted = Trim(Name(section));
    if (std::none_of(sections.begin(), sections.end(),
                     [&](const std::string& name) { return EqualIgnoringAsciiCase(name, wanted); }))
        return {TRead::Missing, {}, {}};
    const std::string sectionName = Name(section);
    std::string list;
    if (!ReadGrowing(
            2,
            [&](char* buffer, DWORD size) {
                return GetPrivateProfileStringA(sectionName.c_str(), nullptr, "", buffer, size, path.c_str());
            },
            list))
        return {TRead::Unreadable, {}, "the list of keys is too long"};
    return {TRead::Found, Names(list), {}};
}

TWriteResult Change(const std::string& path, std::string_view section, std::string_view key,
                    const TNewValue& value) {
    const std::string fixed(std::holds_alternative<std::string_view>(value)
                                ? std::get<std::string_view>(value)
                                : std::string_view());
    const auto decide = [&](const TSettingRead& read) -> std::optional<std::string> {
        if (std::holds_alternative<std::string_view>(value))
            return fixed;
        const bool found = read.Status == TSettingRead::TStatus::Found;
        return (*std::get<const TValueEdit*>(value))(found ? std::optional<std::string_view>(read.Value)
                                                           : std::nullopt);
    };
    // A change that is made already needs no lock.
    if (!decide(ReadSetting(path, section, key)))
        return {TStatus::Unchanged, {}};
    win::TProfileMutex mutex;
    if (std::optional<std::string> error = Lock(path, mutex))
        return {TStatus::Failed, std::move(*error)};
    const TSettingRead current = ReadSetting(path, section, key);
    const std::optional<std::string> edited = decide(current);
    if (!edited)
        return {TStatus::Unchanged, {}};
    if (std::optional<std::string> refusal = CheckWritable(section, key, *edited))
        return {TStatus::Refused, std::move(*refusal)};
    if (std::optional<std::string> refusal = CheckNames(path, {*edited}))
        return {TStatus::Refused, std::move(*refusal)};
    const std::string_view written = Written(*edited);
    if (current.Status == TSettingRead::TStatus::Found && current.Value == UnquoteValue(Trim(written)))
        return {TStatus::Unchanged, {}};
    return Write(path, section, Name(key).c_str(), std::string(written).c_str());
}

TWriteResult Delete(const std::string& path, std::string_view section, std::optional<std::string_view> key) {
    win::TProfileMutex mutex;
    if (std::optional<std::string> error = Lock(path, mutex))
        return {TStatus::Failed, std::move(*error)};
    if (key) {
        const std::vector<std::string> keys = ListKeys(path, section).Names;
        if (std::none_of(keys.begin(), keys.end(),
                         [&](const std::string& name) { return EqualIgnoringAsciiCase(name, Trim(*key)); }))
            return {TStatus::Unchanged, {}};
        return Write(path, section, Name(*key).c_str(), nullptr);
    }
    const std::vector<std::string> sections = ListSections(path).Names;
    if (std::none_of(sections.begin(), sections.end(),
                     [&](const std::string& name) { return EqualIgnoringAsciiCase(name, Trim(section)); }))
        return {TStatus::Unchanged, {}};
    return Write(path, section, nullptr, nullptr);
}

} // namespace profile::backend
