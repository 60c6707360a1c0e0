#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

// The profile service keeps its names: the system's macros would rename them.
#undef ReplaceFile
#undef WriteProfileString

// What the Windows file layer's tests share: text in code page 1252, the helper processes of
// FileLayerChild.cpp, named events to step with them, and a look for leftover temporary files.
namespace file_layer_test {

// path in code page 1252, as the library takes file names.
std::string Narrow(const std::filesystem::path& path);

// text, in code page 1252, as UTF-16.
std::wstring Wide(std::string_view text);

// A named event of this process's own, manual-reset, not set.
class TEvent {
public:
    TEvent();
    ~TEvent();
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;
    const std::string& Name() const { return name_; }
    void Set() const;
    HANDLE Handle() const { return handle_; }

private:
    std::string name_;
    HANDLE handle_;
};

// A helper process running one role of FileLayerChild.cpp, killed if it still runs at the end.
class TChild {
public:
    explicit TChild(const std::vector<std::string>& arguments);
    ~TChild();
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;
    bool Started() const { return process_ != nullptr; }
    // Its process number, which stays its own while this object lives, ended or not.
    DWORD Id() const { return process_ ? GetProcessId(process_) : 0; }
    // Whether it set event within milliseconds; false as soon as it ends without.
    bool Signals(const TEvent& event, DWORD milliseconds) const;
    // Whether it ended within milliseconds.
    bool EndsWithin(DWORD milliseconds) const;
    // Waits for the end (at most two minutes, then kills it) and gives its exit status; -1 when it
    // had to be killed.
    int Wait();
    // What it wrote to stdout and stderr; complete once Wait() returned.
    std::string Output() const;

private:
    HANDLE process_ = nullptr;
    DWORD startError_ = ERROR_SUCCESS;
    std::filesystem::path output_;
};

// The names of the temporary files a replace leaves in directory (".<name>.<...>.tmp"): none once
// it is done, however it ended.
std::vector<std::string> TemporaryFiles(const std::filesystem::path& directory);

} // namespace file_layer_test
