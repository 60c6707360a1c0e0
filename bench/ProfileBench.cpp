// The benchmark runner. Each case times ours and a reference side by side, paired call by call
// (A, B, A, B...), and prints every pair's times; report.py turns them into medians, ratios and
// spreads. Two ways of measuring, both sides alike:
//   fresh       a new process per measured call, spawned and waited for (the host program
//               build/bin/talverin, the C driver of the library, the raw C program);
//   long-lived  one process calling again and again, in batches timed as a whole.
//
// Every case runs in a process of its own, started for it, so that nothing an earlier case did
// (a large block freed, which makes glibc raise its mmap threshold and serve later large blocks
// from the heap) reaches it. The workload files are made beforehand by another process
// (--prepare), so that the measuring process allocates no large block before its first timed
// call; each case process checks that glibc's mmap threshold is still its default then.
//
//   talverin_bench [--pairs N] [--only REGEX] [--display :N] [--out FILE] [--list]
//
// TALVERIN_BENCH_DIR names the directory of the workloads (default: build/bench-work).

#include "Peers.h"
#include "RawLimit.h"
#include "Workloads.h"
#include "profile/ProfileService.h"
#include "talverin.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int DefaultPairs = 51;
// Cases on files of 16 MiB and more take the least number of pairs that still gives a spread.
constexpr int HeavyPairs = 25;
// In a long-lived process, calls shorter than SingleCallMicros are timed in batches that last
// about BatchMicros, so that the clock's own cost stays negligible; longer ones one by one.
constexpr double SingleCallMicros = 100;
constexpr double BatchMicros = 2000;

fs::path WorkDirectory() {
    const char* configured = std::getenv("TALVERIN_BENCH_DIR");
    return configured && *configured ? fs::path(configured) : fs::path(TALVERIN_BENCH_DIR);
}

double NowMicros() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// ----- workloads -----

// A file to work on: where it is, what ours asks for and the bytes the raw limit looks for.
struct TFile {
    std::string Path;
    std::string QuerySection;
    std::string QueryKey;
    std::string Header = "[Modem(Home)]";
    std::string KeyLine;
};

// The file of a workload name: "S", "L", "prefix", "tiny", "first-4k", "first-64m" or "size-N",
// and a copy of it for writing as "NAME@TAG". On S and prefix ours asks in another letter case
// than the file's; on S the raw limit looks for the file's "Port = " spacing.
TFile File(const std::string& name) {
    TFile file;
    file.Path = (WorkDirectory() / (name + ".ini")).string();
    const std::string base = name.substr(0, name.find('@'));
    if (base == "S") {
        file.QuerySection = "MODEM(HOME)";
        file.QueryKey = "port";
        file.KeyLine = "Port = ";
    } else if (base == "prefix") {
        file.QuerySection = "SECTION1999";
        file.QueryKey = "key19";
        file.Header = "[Section1999]";
        file.KeyLine = "Key19=";
    } else {
        file.QuerySection = "Modem(Home)";
        file.QueryKey = "Port";
        file.KeyLine = "Port=";
    }
    return file;
}

// The same file in the directory of 100,000 files.
TFile CrowdedFile(const std::string& name) {
    TFile file = File(name);
    file.Path = (WorkDirectory() / "dir100k" / (name + ".ini")).string();
    return file;
}

constexpr int CrowdSize = 100000;

std::string Content(const std::string& base) {
    if (base == "S")
        return bench::SmallFile();
    if (base == "L")
        return bench::LargeFile("Modem(Home)", "Port");
    if (base == "prefix")
        return bench::SharedPrefixFile();
    if (base == "tiny")
        return bench::TinySectionsFile(std::size_t{1} << 20, "Modem(Home)", "Port");
    if (base == "first-4k")
        return bench::FirstSectionFile(4096, "Modem(Home)", "Port");
    if (base == "first-64m")
        return bench::FirstSectionFile(std::size_t{64} << 20, "Modem(Home)", "Port");
    if (base.starts_with("size-"))
        return bench::SizedFile(std::stoull(base.substr(5)), "Modem(Home)", "Port");
    throw std::runtime_error("no workload named " + base);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

// A client installation: windows/win.ini names WINCIM/CLIENT.INI, whose active session is Home,
// and CIS.INI above WINCIM holds the workload.
struct TClient {
    std::string Windows;
    std::string CisIni;
};

TClient Client(const std::string& name) {
    const fs::path root = WorkDirectory() / ("client-" + name);
    return {(root / "windows").string(), (root / "CIS.INI").string()};
}

void MakeClient(const std::string& name) {
    const fs::path root = WorkDirectory() / ("client-" + name);
    fs::create_directories(root / "windows");
    fs::create_directories(root / "WINCIM");
    const fs::path session = root / "WINCIM" / "CLIENT.INI";
    WriteFile(root / "windows" / "win.ini",
              "[windows]\r\nload=\r\n\r\n[GO]\r\nExecutable=CLIENT.EXE " + session.string() + "\r\n");
    WriteFile(session, "[Active Session]\r\nActive=Home\r\n\r\n[Sessions]\r\nHome=Dial-up\r\n");
    WriteFile(root / "CIS.INI", Content(name.substr(0, name.find('@'))));
}

// 100,000 empty files in one directory, made with openat and close, and the files written there.
void MakeCrowd(const std::vector<std::string>& files) {
    const fs::path directory = WorkDirectory() / "dir100k";
    fs::create_directories(directory);
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + directory.string());
    char name[32];
    for (int i = 0; i < CrowdSize; ++i) {
        std::snprintf(name, sizeof name, "f%06d", i);
        const int file = openat(fd, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (file < 0) {
            close(fd);
            throw std::runtime_error("cannot create a file in " + directory.string());
        }
        close(file);
    }
    close(fd);
    for (const std::string& file : files)
        WriteFile(directory / (file + ".ini"), Content(file.substr(0, file.find('@'))));
}

void RemoveCrowd() {
    std::error_code ignored;
    fs::remove_all(WorkDirectory() / "dir100k", ignored);
}

// Makes each workload named: "NAME" or "NAME@TAG" a file, "client-NAME@TAG" a client,
// "dir100k:NAME@TAG" a file among 100,000.
void Prepare(const std::vector<std::string>& names) {
    fs::create_directories(WorkDirectory());
    std::vector<std::string> crowded;
    for (const std::string& name : names) {
        if (name.starts_with("client-"))
            MakeClient(name.substr(7));
        else if (name.starts_with("dir100k:"))
            crowded.push_back(name.substr(8));
        else
            WriteFile(File(name).Path, Content(name.substr(0, name.find('@'))));
    }
    if (!crowded.empty())
        MakeCrowd(crowded);
}

// ----- processes -----

// A program to run as a fresh process: its arguments and environment, made before timing.
class TProgram {
public:
    TProgram(std::vector<std::string> arguments, const std::vector<std::pair<std::string, std::string>>& set,
             const std::vector<std::string>& unset = {})
        : arguments_(std::move(arguments)) {
        for (char** entry = environ; *entry; ++entry) {
            const std::string_view text = *entry;
            const std::string name(text.substr(0, text.find('=')));
            const bool replaced = std::any_of(set.begin(), set.end(), [&](const auto& s) { return s.first == name; });
            if (!replaced && std::find(unset.begin(), unset.end(), name) == unset.end())
                environment_.emplace_back(text);
        }
        for (const auto& [name, value] : set)
            environment_.push_back(name + "=" + value);
        Point();
    }
    // The pointers point into this object's own strings: a copy points into its own.
    TProgram(const TProgram& other) : arguments_(other.arguments_), environment_(other.environment_) { Point(); }
    TProgram& operator=(const TProgram&) = delete;
    char* const* Argv() const { return argv_.data(); }
    char* const* Envp() const { return envp_.data(); }
    const std::string& Name() const { return arguments_.front(); }

private:
    void Point() {
        for (std::string& argument : arguments_)
            argv_.push_back(argument.data());
        argv_.push_back(nullptr);
        for (std::string& entry : environment_)
            envp_.push_back(entry.data());
        envp_.push_back(nullptr);
    }

    std::vector<std::string> arguments_;
    std::vector<std::string> environment_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

struct TRun {
    double Micros = 0;
    bool Ok = false;
    long MaxRssKilobytes = 0;
    std::string Failure;
};

// Runs program to its end, with standard output on output (or /dev/null) and standard error on
// the log; timed from the spawn to the reap.
TRun Run(const TProgram& program, int output = -1) {
    static const int log =
        open((WorkDirectory() / "stderr.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (log >= 0)
        posix_spawn_file_actions_adddup2(&actions, log, 2);
    TRun run;
    pid_t pid = 0;
    const double start = NowMicros();
    const int error = posix_spawnp(&pid, program.Argv()[0], &actions, nullptr, program.Argv(), program.Envp());
    int status = 0;
    rusage usage{};
    const bool reaped = error == 0 && wait4(pid, &status, 0, &usage) == pid;
    run.Micros = NowMicros() - start;
    posix_spawn_file_actions_destroy(&actions);
    run.MaxRssKilobytes = usage.ru_maxrss;
    run.Ok = reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (error != 0)
        run.Failure = program.Name() + ": " + std::strerror(error);
    else if (!run.Ok)
        run.Failure = program.Name() + (WIFSIGNALED(status) ? " ended by signal " + std::to_string(WTERMSIG(status))
                                                            : " exited with status " + std::to_string(WEXITSTATUS(status)));
    return run;
}

// Whether glibc would still serve a 1 MiB block with a mapping of its own, as it does before any
// large block was freed: asked in a forked child, whose probe leaves this process as it was.
// "yes", "no", or "unknown" where malloc is not glibc's (the sanitizers replace it).
std::string MmapThresholdIsDefault() {
    int channel[2];
    if (pipe(channel) != 0)
        return "unknown";
    const pid_t pid = fork();
    if (pid == 0) {
        const struct mallinfo2 before = mallinfo2();
        void* volatile block = std::malloc(std::size_t{1} << 20);
        const struct mallinfo2 after = mallinfo2();
        const char answer = before.arena == 0 && after.arena == 0 && after.hblks == 0 ? 'u'
                            : after.hblks > before.hblks                              ? 'y'
                                                                                      : 'n';
        std::free(block);
        (void)!write(channel[1], &answer, 1);
        _exit(0);
    }
    close(channel[1]);
    char answer = 'u';
    if (pid < 0 || read(channel[0], &answer, 1) != 1)
        answer = 'u';
    close(channel[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return answer == 'y' ? "yes" : answer == 'n' ? "no" : "unknown";
}

// ----- the cases -----

// One side of a pair. Fresh: two programs that take turns (for writes, two values, so that each
// call really writes). Long-lived: a call made again and again in this process.
struct TSide {
    std::string Label;
    std::vector<TProgram> Programs;
    std::function<bool()> Call;
};

enum class TKind { Pair, Memory, Syscalls, Contention };

struct TCase {
    std::string Name; // "read-L/fresh"
    TKind Kind = TKind::Pair;
    std::vector<std::string> Workloads;
    bool Heavy = false;
    std::function<TSide()> A;
    std::function<TSide()> B;
    // An untimed pause before each timed call, for work that goes on after a call returns.
    int SettleMilliseconds = 0;
};

struct TContext {
    std::string Display; // the X server of the beep case; empty when there is none
};

// Values that take turns, one turn per side, so that every write changes the file.
std::function<const char*()> Turns() {
    auto turn = std::make_shared<unsigned>(0);
    return [turn] { return ++*turn % 2 ? "COM3" : "COM4"; };
}

std::vector<TProgram> Alternating(const std::function<TProgram(const char*)>& make) {
    std::vector<TProgram> programs;
    programs.push_back(make("COM3"));
    programs.push_back(make("COM4"));
    return programs;
}

const std::vector<std::string> NoDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

TSide FreshGet(const TFile& f) {
    return {"talverin get", {TProgram({TALVERIN_HOST, "get", f.Path, f.QuerySection, f.QueryKey}, {}, NoDisplay)}, {}};
}
TSide FreshRawGet(const TFile& f) {
    return {"raw C get", {TProgram({TALVERIN_RAW, "get", f.Path, f.Header, f.KeyLine}, {}, NoDisplay)}, {}};
}
TSide FreshRawFloor(const TFile& f) {
    return {"raw C floor", {TProgram({TALVERIN_RAW, "floor", f.Path}, {}, NoDisplay)}, {}};
}
TSide FreshSet(const TFile& f) {
    return {"talverin set", Alternating([f](const char* v) {
                return TProgram({TALVERIN_HOST, "set", f.Path, f.QuerySection, f.QueryKey, v}, {}, NoDisplay);
            }),
            {}};
}
TSide FreshRawSet(const TFile& f) {
    return {"raw C set", Alternating([f](const char* v) {
                return TProgram({TALVERIN_RAW, "set", f.Path, f.Header, f.KeyLine, v}, {}, NoDisplay);
            }),
            {}};
}
TSide FreshChange(const TClient& c, const std::string& display = {}) {
    std::vector<std::pair<std::string, std::string>> set = {{"WINDIR", c.Windows}};
    std::vector<std::string> unset = NoDisplay;
    if (!display.empty()) {
        set.emplace_back("DISPLAY", display);
        unset = {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    }
    return {display.empty() ? "talverin change 0" : "talverin change 0, DISPLAY " + display,
            Alternating([=](const char* v) {
                return TProgram({TALVERIN_HOST, "change", "Modem", "Port", v, "CIS.INI", "0"}, set, unset);
            }),
            {}};
}
TSide FreshDriverChange(const TClient& c) {
    return {"C driver CHANGESETTING 0", Alternating([c](const char* v) {
                return TProgram({TALVERIN_DRIVER, TALVERIN_LIBRARY, "Modem", "Port", v, "CIS.INI", "0"},
                                {{"WINDIR", c.Windows}}, NoDisplay);
            }),
            {}};
}
TSide FreshRawChange(const TClient& c, const std::string& keyLine) {
    return {"raw C change", Alternating([=](const char* v) {
                return TProgram({TALVERIN_RAW, "change", c.Windows, "Modem", keyLine, v, "CIS.INI"}, {}, NoDisplay);
            }),
            {}};
}

TSide LongRead(const TFile& f) {
    return {"ReadProfileString", {}, [f] {
                char buffer[60];
                return profile::ReadProfileString(f.QuerySection, f.QueryKey, " ", buffer, sizeof buffer, f.Path) > 0;
            }};
}
TSide LongRawRead(const TFile& f) {
    return {"raw read", {}, [f] { return RawRead(f.Path.c_str(), f.Header.c_str(), f.KeyLine.c_str()).Found != 0; }};
}
TSide LongRawFloor(const TFile& f) {
    return {"raw floor", {}, [f] { return RawReadFloor(f.Path.c_str()) >= 0; }};
}
TSide LongWrite(const TFile& f) {
    // Every timed write must replace the file. Only the first, untimed one may find the value that
    // an earlier run left there.
    return {"WriteProfileString", {}, [f, next = Turns(), first = std::make_shared<bool>(true)] {
                using TStatus = profile::TWriteResult::TStatus;
                const profile::TWriteResult result = profile::WriteProfileString(f.QuerySection, f.QueryKey, next(), f.Path);
                const bool ok = result.Status == TStatus::Saved || (*first && result.Status == TStatus::Unchanged);
                *first = false;
                if (!ok)
                    std::fprintf(stderr, "talverin_bench: %s not saved (status %d): %s\n", f.Path.c_str(),
                                 static_cast<int>(result.Status), result.Reason.c_str());
                return ok;
            }};
}
TSide LongRawWrite(const TFile& f) {
    return {"raw write", {}, [f, next = Turns()] {
                return RawWrite(f.Path.c_str(), f.Header.c_str(), f.KeyLine.c_str(), next()) == 0;
            }};
}
TSide LongChange(const TClient& c) {
    void* library = dlopen(TALVERIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto* change = library ? reinterpret_cast<decltype(&CHANGESETTING)>(dlsym(library, "CHANGESETTING")) : nullptr;
    setenv("WINDIR", c.Windows.c_str(), 1);
    return {"CHANGESETTING 0", {}, [change, next = Turns()] {
                if (!change)
                    return false;
                char section[256] = "Modem";
                char value[256];
                std::snprintf(value, sizeof value, "%s", next());
                change(section, "Port", value, "CIS.INI", "0");
                return std::strcmp(section, "Modem(Home)") == 0;
            }};
}
TSide LongRawChange(const TClient& c, const std::string& keyLine) {
    return {"raw change", {}, [c, keyLine, next = Turns()] {
                char qualified[256];
                return RawChange(c.Windows.c_str(), "Modem", keyLine.c_str(), next(), "CIS.INI", qualified,
                                 sizeof qualified) == 0;
            }};
}

std::vector<TCase> Cases() {
    std::vector<TCase> cases;
    const auto pair = [&](std::string name, std::vector<std::string> workloads, std::function<TSide()> a,
                          std::function<TSide()> b, bool heavy = false) {
        cases.push_back({std::move(name), TKind::Pair, std::move(workloads), heavy, std::move(a), std::move(b)});
    };
    // Reads, the floor under them, and a key near the start of a large file.
    for (const std::string w : {"S", "L", "prefix", "tiny"}) {
        const std::string id = "read-" + w;
        pair(id + "/fresh", {w}, [w] { return FreshGet(File(w)); }, [w] { return FreshRawGet(File(w)); });
        pair(id + "/long-lived", {w}, [w] { return LongRead(File(w)); }, [w] { return LongRawRead(File(w)); });
    }
    for (const std::string w : {"S", "L"}) {
        pair("floor-" + w + "/fresh", {w}, [w] { return FreshGet(File(w)); }, [w] { return FreshRawFloor(File(w)); });
        pair("floor-" + w + "/long-lived", {w}, [w] { return LongRead(File(w)); },
             [w] { return LongRawFloor(File(w)); });
    }
    pair("read-first-64m/fresh", {"first-64m", "first-4k"}, [] { return FreshGet(File("first-64m")); },
         [] { return FreshGet(File("first-4k")); }, true);
    pair("read-first-64m/long-lived", {"first-64m", "first-4k"}, [] { return LongRead(File("first-64m")); },
         [] { return LongRead(File("first-4k")); }, true);
    // Durable writes, also beside 100,000 files.
    for (const std::string w : {"S", "L"}) {
        pair("write-" + w + "/fresh", {w + "@ours", w + "@raw"}, [w] { return FreshSet(File(w + "@ours")); },
             [w] { return FreshRawSet(File(w + "@raw")); });
        pair("write-" + w + "/long-lived", {w + "@ours", w + "@raw"}, [w] { return LongWrite(File(w + "@ours")); },
             [w] { return LongRawWrite(File(w + "@raw")); });
    }
    pair("write-dir100k/fresh", {"dir100k:S@ours", "dir100k:S@raw"}, [] { return FreshSet(CrowdedFile("S@ours")); },
         [] { return FreshRawSet(CrowdedFile("S@raw")); });
    pair("write-dir100k/long-lived", {"dir100k:S@ours", "dir100k:S@raw"},
         [] { return LongWrite(CrowdedFile("S@ours")); }, [] { return LongRawWrite(CrowdedFile("S@raw")); });
    // A mode "0" change: the host program, the library alone under a C host, and in process.
    pair("change-S/fresh", {"client-S@ours", "client-S@raw"}, [] { return FreshChange(Client("S@ours")); },
         [] { return FreshRawChange(Client("S@raw"), "Port = "); });
    pair("change-S/fresh-library", {"client-S@lib", "client-S@raw"},
         [] { return FreshDriverChange(Client("S@lib")); },
         [] { return FreshRawChange(Client("S@raw"), "Port = "); });
    pair("change-S/long-lived", {"client-S@ours", "client-S@raw"}, [] { return LongChange(Client("S@ours")); },
         [] { return LongRawChange(Client("S@raw"), "Port = "); });
    // The beep on a display against the same change without one. bench.sh starts its X server
    // with -noreset, as a desktop's server behaves with its clients connected; a server that resets
    // when its last client leaves goes on working after the change has returned, so each call still
    // waits a moment first, and neither side pays for a reset that the other began.
    pair("beep-S/fresh", {"client-S@beep", "client-S@quiet"},
         [] {
             const char* display = std::getenv("TALVERIN_BENCH_XVFB");
             return FreshChange(Client("S@beep"), display && *display ? display : "none");
         },
         [] { return FreshChange(Client("S@quiet")); });
    cases.back().SettleMilliseconds = 200;
    // Peak memory of a fresh process reading (and writing) 64 MiB, against the same process without.
    const std::string big = "size-" + std::to_string(std::size_t{64} << 20);
    cases.push_back({"memory-read-64m/fresh", TKind::Memory, {big}, true, [big] { return FreshGet(File(big)); },
                     [] { return FreshGet(File("missing")); }});
    cases.push_back({"memory-write-64m/fresh", TKind::Memory, {big + "@memory", "S@memory"}, true,
                     [big] { return FreshSet(File(big + "@memory")); }, [] { return FreshSet(File("S@memory")); }});
    // The system calls of one mode "0" change: with the call against only loading the library.
    cases.push_back({"syscalls-change-S", TKind::Syscalls, {"client-S@strace"}, false,
                     [] { return FreshDriverChange(Client("S@strace")); },
                     [] { return FreshRawChange(Client("S@strace"), "Port = "); }});
    // Writers at once on one file: ours against raw writers that take turns by flock, on four CPUs
    // (the pinned one and the three below it), as writers at once have them, and on the one.
    for (const char* way : {"4-cpus", "1-cpu"})
        cases.push_back({std::string("contend-16/") + way, TKind::Contention, {"S@contend-ours", "S@contend-raw"},
                         true, [] { return TSide{"WriteProfileString, 16 writers", {}, {}}; },
                         [] { return TSide{"raw flock writers, 16", {}, {}}; }});
    // The INI libraries a user might reach for, beside the raw limit.
    for (const std::string w : {"S", "L"}) {
        pair("peer-inih-read-" + w + "/long-lived", {w},
             [w] {
                 const TFile f = File(w);
                 return TSide{"inih", {}, [f] { return bench::InihRead(f.Path, f.QuerySection, f.QueryKey) > 0; }};
             },
             [w] { return LongRawRead(File(w)); });
        pair("peer-simpleini-read-" + w + "/long-lived", {w},
             [w] {
                 const TFile f = File(w);
                 return TSide{"SimpleIni", {}, [f] { return bench::SimpleIniRead(f.Path, f.QuerySection, f.QueryKey) > 0; }};
             },
             [w] { return LongRawRead(File(w)); });
        pair("peer-simpleini-write-" + w + "/long-lived", {w + "@simpleini", w + "@raw"},
             [w] {
                 const TFile f = File(w + "@simpleini");
                 return TSide{"SimpleIni, not durable", {}, [f, next = Turns()] {
                                  return bench::SimpleIniWrite(f.Path, f.QuerySection, f.QueryKey, next());
                              }};
             },
             [w] { return LongRawWrite(File(w + "@raw")); });
    }
    pair("peer-crudini-write-S/fresh", {"S@crudini", "S@raw"},
         [] {
             const TFile f = File("S@crudini");
             return TSide{"crudini --set", Alternating([f](const char* v) {
                              return TProgram({"crudini", "--set", f.Path, "Modem(Home)", "Port", v}, {}, NoDisplay);
                          }),
                          {}};
         },
         [] { return FreshRawSet(File("S@raw")); });
    // The size sweep, 1 KiB to 64 MiB.
    for (std::size_t size = 1 << 10; size <= (std::size_t{64} << 20); size *= 4) {
        const std::string w = "size-" + std::to_string(size);
        const std::string id = std::to_string(size);
        const bool heavy = size >= (std::size_t{16} << 20);
        pair("sweep-read-" + id + "/long-lived", {w}, [w] { return LongRead(File(w)); },
             [w] { return LongRawRead(File(w)); }, heavy);
        pair("sweep-read-" + id + "/fresh", {w}, [w] { return FreshGet(File(w)); }, [w] { return FreshRawGet(File(w)); },
             heavy);
        pair("sweep-write-" + id + "/long-lived", {w + "@ours", w + "@raw"}, [w] { return LongWrite(File(w + "@ours")); },
             [w] { return LongRawWrite(File(w + "@raw")); }, heavy);
        if (size <= (std::size_t{16} << 20)) {
            pair("sweep-inih-" + id + "/long-lived", {w},
                 [w] {
                     const TFile f = File(w);
                     return TSide{"inih", {}, [f] { return bench::InihRead(f.Path, f.QuerySection, f.QueryKey) > 0; }};
                 },
                 [w] { return LongRawRead(File(w)); }, heavy);
            pair("sweep-simpleini-" + id + "/long-lived", {w},
                 [w] {
                     const TFile f = File(w);
                     return TSide{"SimpleIni", {}, [f] { return bench::SimpleIniRead(f.Path, f.QuerySection, f.QueryKey) > 0; }};
                 },
                 [w] { return LongRawRead(File(w)); }, heavy);
        }
    }
    return cases;
}

// ----- measuring -----

std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += {'\\', c};
        else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else
            out += c;
    }
    return out + "\"";
}

std::string Numbers(const std::vector<double>& values) {
    std::ostringstream out;
    out << "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        out << (i ? "," : "") << values[i];
    return out.str() + "]";
}

// Times one measured call (or batch) of a side; false and why when the call failed.
struct TTiming {
    double Micros = 0;
    std::string Failure;
};

TTiming Measure(const TSide& side, std::size_t& turn, int batch) {
    if (!side.Programs.empty()) {
        const TRun run = Run(side.Programs[turn++ % side.Programs.size()]);
        return {run.Micros, run.Ok ? "" : run.Failure};
    }
    const double start = NowMicros();
    for (int i = 0; i < batch; ++i)
        if (!side.Call())
            return {0, side.Label + " failed (see " + (WorkDirectory() / "stderr.log").string() + ")"};
    return {(NowMicros() - start) / batch, ""};
}

// How a round of writers at once went: changes made per second by all, and the longest one change
// took, waiting for the lock included.
struct TContended {
    double PerSecond = 0;
    double WorstMillis = 0;
    std::string Failure;
};

constexpr int ContendingWriters = 16;
constexpr double ContendingSeconds = 1.0;

// Starts ContendingWriters processes that change the key of f at once for ContendingSeconds, each
// with values of its own so that every change writes: through the library (ours) or as raw flock
// writers.
TContended Contend(const TFile& f, bool ours) {
    int start[2];
    int results[2];
    if (pipe(start) != 0 || pipe(results) != 0)
        return {0, 0, "cannot make a pipe"};
    std::vector<pid_t> writers;
    for (int w = 0; w < ContendingWriters; ++w) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(start[1]);
            close(results[0]);
            char go;
            (void)!read(start[0], &go, 1);
            long count = 0;
            double worst = 0;
            bool failed = false;
            const double begin = NowMicros();
            for (double now = begin; now - begin < ContendingSeconds * 1e6 && !failed;) {
                char value[32];
                std::snprintf(value, sizeof value, "W%d-%ld", w, count);
                if (ours) {
                    const profile::TWriteResult result =
                        profile::WriteProfileString(f.QuerySection, f.QueryKey, value, f.Path);
                    failed = result.Status != profile::TWriteResult::TStatus::Saved;
                    if (failed)
                        std::fprintf(stderr, "talverin_bench: writer %d: %s\n", w, result.Reason.c_str());
                } else {
                    failed = RawLockedWrite(f.Path.c_str(), f.Header.c_str(), f.KeyLine.c_str(), value) != 0;
                }
                const double after = NowMicros();
                worst = std::max(worst, after - now);
                now = after;
                ++count;
            }
            char line[64];
            const int length = std::snprintf(line, sizeof line, "%ld %f %d\n", count, worst, failed ? 1 : 0);
            (void)!write(results[1], line, static_cast<std::size_t>(length));
            _exit(0);
        }
        if (pid > 0)
            writers.push_back(pid);
    }
    close(start[0]);
    close(results[1]);
    const double begin = NowMicros();
    close(start[1]); // all start at once
    std::string text;
    char chunk[4096];
    for (ssize_t got; (got = read(results[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(got));
    const double elapsed = NowMicros() - begin;
    close(results[0]);
    for (const pid_t pid : writers)
        waitpid(pid, nullptr, 0);
    if (static_cast<int>(writers.size()) != ContendingWriters)
        return {0, 0, "cannot start the writers"};
    TContended round;
    std::istringstream lines(text);
    long total = 0;
    int reported = 0;
    for (long count; lines >> count;) {
        double worst = 0;
        int failed = 0;
        lines >> worst >> failed;
        if (failed)
            return {0, 0, "a writer failed (see " + (WorkDirectory() / "stderr.log").string() + ")"};
        total += count;
        round.WorstMillis = std::max(round.WorstMillis, worst / 1000);
        ++reported;
    }
    if (reported != ContendingWriters)
        return {0, 0, "a writer did not report"};
    round.PerSecond = static_cast<double>(total) / (elapsed / 1e6);
    return round;
}

// Runs one case in this process and prints its result as one JSON object.
int RunCase(const TCase& c, int pairs) {
    std::ostringstream out;
    out << "{\"name\":" << Quoted(c.Name);
    const auto finish = [&](const std::string& failure) {
        if (!failure.empty())
            out << ",\"error\":" << Quoted(failure);
        std::printf("%s}\n", out.str().c_str());
        return failure.empty() ? 0 : 1;
    };
    TSide a = c.A();
    TSide b = c.B();
    out << ",\"a\":" << Quoted(a.Label) << ",\"b\":" << Quoted(b.Label);
    if (c.Name.starts_with("beep-") && !std::getenv("TALVERIN_BENCH_XVFB"))
        return finish("skipped: no X server was given (scripts/bench.sh starts Xvfb)");

    if (c.Kind == TKind::Syscalls) {
        // strace -f -c of the C driver with the call and with only the loading, of the host
        // program's whole change, and of the raw C program's.
        if (Run(TProgram({"strace", "-V"}, {})).Ok == false)
            return finish("skipped: strace is not installed");
        // Each program is traced in two variants: the first, untraced, writes COM3 and warms the
        // caches, the second, traced, writes COM4, so that the traced call really writes.
        std::vector<std::tuple<std::string, TProgram, TProgram>> traced;
        const fs::path directory = WorkDirectory();
        const std::string windows = Client("S@strace").Windows;
        // LeakSanitizer cannot run under ptrace: in a sanitized build the traced programs go
        // without it. Other builds ignore the variable.
        const char* asanOptions = std::getenv("ASAN_OPTIONS");
        const std::pair<std::string, std::string> noLeakCheck = {
            "ASAN_OPTIONS", std::string(asanOptions ? asanOptions : "") + (asanOptions && *asanOptions ? ":" : "") +
                                "detect_leaks=0"};
        const auto traceOf = [&](const std::string& key, const TProgram& warm, const TProgram& program,
                                   const std::vector<std::string>& extra) {
            std::vector<std::string> arguments = {"strace", "-f", "-c", "-o",
                                                  (directory / ("strace-" + key + ".txt")).string(), "--"};
            for (char* const* argument = program.Argv(); *argument; ++argument)
                arguments.emplace_back(*argument);
            arguments.insert(arguments.end(), extra.begin(), extra.end());
            std::vector<std::string> warmArguments;
            for (char* const* argument = warm.Argv(); *argument; ++argument)
                warmArguments.emplace_back(*argument);
            warmArguments.insert(warmArguments.end(), extra.begin(), extra.end());
            traced.emplace_back(key, TProgram(warmArguments, {{"WINDIR", windows}}, NoDisplay),
                                TProgram(arguments, {{"WINDIR", windows}, noLeakCheck}, NoDisplay));
        };
        const TSide host = FreshChange(Client("S@strace"));
        traceOf("library-call", a.Programs[0], a.Programs[1], {});
        traceOf("library-load-only", a.Programs[0], a.Programs[1], {"--load-only"});
        traceOf("host-change", host.Programs[0], host.Programs[1], {});
        traceOf("raw-change", b.Programs[0], b.Programs[1], {});
        for (const auto& [key, warm, program] : traced) {
            const TRun warmed = Run(warm);
            const TRun run = Run(program);
            if (!warmed.Ok || !run.Ok)
                return finish(warmed.Ok ? run.Failure : warmed.Failure);
            std::ifstream in(directory / ("strace-" + key + ".txt"));
            std::stringstream text;
            text << in.rdbuf();
            out << ",\"strace-" << key << "\":" << Quoted(text.str());
        }
        return finish("");
    }

    if (c.Kind == TKind::Memory) {
        std::vector<double> peakA, peakB;
        for (int i = 0; i < std::max(pairs / 4, 3); ++i) {
            for (auto* side : {&a, &b}) {
                const TRun run = Run(side->Programs[static_cast<std::size_t>(i) % side->Programs.size()]);
                // A read of a missing file fails by design: only its memory counts.
                if (!run.Ok && !(side == &b && c.Name.starts_with("memory-read")))
                    return finish(run.Failure);
                (side == &a ? peakA : peakB).push_back(static_cast<double>(run.MaxRssKilobytes));
            }
        }
        out << ",\"unit\":\"KiB\",\"times_a\":" << Numbers(peakA) << ",\"times_b\":" << Numbers(peakB);
        return finish("");
    }

    if (c.Kind == TKind::Contention) {
        // Rounds of each side by turns; the ratio of a pair is ours over the raw writers' changes
        // per second (higher is better, unlike the times of the other cases).
        if (c.Name.ends_with("/4-cpus")) {
            cpu_set_t pinned;
            CPU_ZERO(&pinned);
            sched_getaffinity(0, sizeof pinned, &pinned);
            int last = 0;
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                if (CPU_ISSET(cpu, &pinned))
                    last = cpu;
            cpu_set_t four;
            CPU_ZERO(&four);
            const int first = last >= 3 ? last - 3 : 0;
            for (int cpu = first; cpu < first + 4; ++cpu)
                CPU_SET(cpu, &four);
            if (sched_setaffinity(0, sizeof four, &four) != 0 || CPU_COUNT(&four) != 4)
                return finish("skipped: four CPUs cannot be had here");
            out << ",\"cpus\":\"" << first << "-" << first + 3 << "\"";
        }
        std::vector<double> rateA, rateB, worstA, worstB;
        for (int i = 0; i < std::max(pairs / 4, 3); ++i) {
            for (const bool ours : {true, false}) {
                const TContended round = Contend(File(ours ? "S@contend-ours" : "S@contend-raw"), ours);
                if (!round.Failure.empty())
                    return finish(round.Failure);
                (ours ? rateA : rateB).push_back(round.PerSecond);
                (ours ? worstA : worstB).push_back(round.WorstMillis);
            }
        }
        out << ",\"unit\":\"changes/s\",\"writers\":" << ContendingWriters << ",\"times_a\":" << Numbers(rateA)
            << ",\"times_b\":" << Numbers(rateB) << ",\"worst_ms_a\":" << Numbers(worstA)
            << ",\"worst_ms_b\":" << Numbers(worstB);
        return finish("");
    }

    // Nothing in this process has freed a large block yet: glibc's mmap threshold must be the
    // default, as in a host that calls for the first time.
    out << ",\"mmap_threshold_default\":" << Quoted(MmapThresholdIsDefault());
    const bool fresh = !a.Programs.empty();
    out << ",\"way\":" << Quoted(fresh ? "fresh" : "long-lived");
    std::size_t turnA = 0, turnB = 0;
    // One untimed pair warms the caches; in a long-lived process a second one sizes each side's
    // batches by that side's own time, so that a short call after a long one of the other side
    // is not timed alone, with the caches the other side emptied.
    const TTiming warmA = Measure(a, turnA, 1);
    const TTiming warmB = Measure(b, turnB, 1);
    if (!warmA.Failure.empty() || !warmB.Failure.empty())
        return finish(warmA.Failure.empty() ? warmB.Failure : warmA.Failure);
    int batchA = 1, batchB = 1;
    if (!fresh) {
        const auto batchOf = [](double micros) {
            return micros < SingleCallMicros
                       ? static_cast<int>(std::clamp(std::ceil(BatchMicros / std::max(micros, 0.01)), 1.0, 10000.0))
                       : 1;
        };
        batchA = batchOf(Measure(a, turnA, 1).Micros);
        batchB = batchOf(Measure(b, turnB, 1).Micros);
    }
    const auto settle = [&] {
        if (c.SettleMilliseconds > 0)
            usleep(static_cast<useconds_t>(c.SettleMilliseconds) * 1000);
    };
    std::vector<double> timesA, timesB;
    for (int i = 0; i < pairs; ++i) {
        settle();
        const TTiming timedA = Measure(a, turnA, batchA);
        settle();
        const TTiming timedB = Measure(b, turnB, batchB);
        if (!timedA.Failure.empty() || !timedB.Failure.empty())
            return finish(timedA.Failure.empty() ? timedB.Failure : timedA.Failure);
        timesA.push_back(timedA.Micros);
        timesB.push_back(timedB.Micros);
    }
    out << ",\"unit\":\"us\",\"batch_a\":" << batchA << ",\"batch_b\":" << batchB << ",\"times_a\":" << Numbers(timesA)
        << ",\"times_b\":" << Numbers(timesB);
    return finish("");
}

// ----- the whole run -----

std::string Self() {
    std::error_code failed;
    return fs::read_symlink("/proc/self/exe", failed).string();
}

// Runs this program again with arguments; its standard output, or nullopt when it failed.
std::optional<std::string> RunSelf(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {Self()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const TProgram program(all, {});
    char name[] = "/tmp/talverin-bench-XXXXXX";
    const int output = mkstemp(name);
    if (output < 0)
        return std::nullopt;
    unlink(name);
    const TRun run = Run(program, output);
    std::string text;
    lseek(output, 0, SEEK_SET);
    char chunk[4096];
    for (ssize_t got; (got = read(output, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(got));
    close(output);
    if (!run.Ok && text.empty())
        return std::nullopt;
    return text;
}

std::string CpuModel() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);)
        if (line.starts_with("model name"))
            return line.substr(line.find(':') + 2);
    return "unknown";
}

int RunAll(const std::vector<TCase>& cases, int pairs, const std::string& outPath) {
    std::set<std::string> workloads;
    for (const TCase& c : cases)
        workloads.insert(c.Workloads.begin(), c.Workloads.end());
    std::vector<std::string> prepare = {"--prepare"};
    prepare.insert(prepare.end(), workloads.begin(), workloads.end());
    std::fprintf(stderr, "making %zu workloads in %s\n", workloads.size(), WorkDirectory().c_str());
    if (!RunSelf(prepare)) {
        std::fprintf(stderr, "talverin_bench: cannot make the workloads (see %s)\n",
                     (WorkDirectory() / "stderr.log").c_str());
        return 1;
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    sched_getaffinity(0, sizeof cpus, &cpus);
    utsname system{};
    uname(&system);
    char date[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&now));

    std::ostringstream results;
    results << "{\"date\":" << Quoted(date) << ",\"cpu\":" << Quoted(CpuModel())
            << ",\"cpus_allowed\":" << CPU_COUNT(&cpus) << ",\"kernel\":" << Quoted(system.release)
            << ",\"pairs\":" << pairs << ",\"heavy_pairs\":" << std::min(pairs, HeavyPairs)
            << ",\"glibc_tunables\":" << Quoted(std::getenv("GLIBC_TUNABLES") ? std::getenv("GLIBC_TUNABLES") : "")
            << ",\"cases\":[";
    int failed = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const TCase& c = cases[i];
        const int casePairs = c.Heavy ? std::min(pairs, HeavyPairs) : pairs;
        std::fprintf(stderr, "[%zu/%zu] %s\n", i + 1, cases.size(), c.Name.c_str());
        const std::optional<std::string> line = RunSelf({"--case", c.Name, "--pairs", std::to_string(casePairs)});
        std::string object = line && line->starts_with("{") ? line->substr(0, line->find('\n'))
                                                            : "{\"name\":" + Quoted(c.Name) + ",\"error\":\"the case process failed\"}";
        if (object.find("\"error\"") != std::string::npos && object.find("skipped:") == std::string::npos)
            ++failed;
        results << (i ? ",\n" : "\n") << object;
    }
    results << "\n]}\n";
    if (workloads.contains("dir100k:S@ours") || workloads.contains("dir100k:S@raw"))
        RemoveCrowd();
    std::ofstream out(outPath, std::ios::trunc);
    out << results.str();
    if (!out.flush()) {
        std::fprintf(stderr, "talverin_bench: cannot write %s\n", outPath.c_str());
        return 1;
    }
    std::fprintf(stderr, "results: %s%s\n", outPath.c_str(),
                 failed ? (" (" + std::to_string(failed) + " cases failed)").c_str() : "");
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string only, caseName, outPath = (WorkDirectory() / "results.json").string();
    int pairs = DefaultPairs;
    bool list = false;
    try {
        if (!arguments.empty() && arguments[0] == "--prepare") {
            Prepare({arguments.begin() + 1, arguments.end()});
            return 0;
        }
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            const std::string& argument = arguments[i];
            const bool hasValue = i + 1 < arguments.size();
            if (argument == "--pairs" && hasValue)
                pairs = std::stoi(arguments[++i]);
            else if (argument == "--only" && hasValue)
                only = arguments[++i];
            else if (argument == "--case" && hasValue)
                caseName = arguments[++i];
            else if (argument == "--out" && hasValue)
                outPath = arguments[++i];
            else if (argument == "--display" && hasValue)
                setenv("TALVERIN_BENCH_XVFB", arguments[++i].c_str(), 1);
            else if (argument == "--list")
                list = true;
            else {
                std::fprintf(stderr, "usage: talverin_bench [--pairs N] [--only REGEX] [--display :N] [--out FILE] [--list]\n");
                return 2;
            }
        }
        if (pairs < 1) {
            std::fprintf(stderr, "talverin_bench: --pairs takes a positive number\n");
            return 2;
        }
        std::vector<TCase> cases = Cases();
        if (!caseName.empty()) {
            for (const TCase& c : cases)
                if (c.Name == caseName)
                    return RunCase(c, pairs);
            std::fprintf(stderr, "talverin_bench: no case named %s\n", caseName.c_str());
            return 2;
        }
        if (!only.empty()) {
            const std::regex pattern(only);
            std::erase_if(cases, [&](const TCase& c) { return !std::regex_search(c.Name, pattern); });
        }
        if (list) {
            for (const TCase& c : cases)
                std::printf("%s\n", c.Name.c_str());
            return 0;
        }
        // The cases set the display themselves: a change beeps, and only the beep case may reach one.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        return RunAll(cases, pairs, outPath);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "talverin_bench: %s\n", error.what());
        return 1;
    }
}
