// The profile service, a whole CHANGESETTING and whole processes, each measured beside the raw
// limit of the same work (RawLimit.h) and beside the INI libraries a user might reach for, in
// one binary and one run. scripts/bench.sh runs it and prints the ratios.
//
// Names are kind/workload/who: kind read, write, change0, change3, sweep-read, sweep-write,
// memory or process; workload S, L or a size in bytes.

#include "RawLimit.h"
#include "Workloads.h"
#include "profile/ProfileService.h"
#include "talverin.h"

#include <INIReader.h>
#include <benchmark/benchmark.h>
#include <ini.h>
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <malloc.h>
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

fs::path WorkDirectory() {
    const char* configured = std::getenv("TALVERIN_BENCH_DIR");
    const fs::path directory =
        configured && *configured ? fs::path(configured) : fs::path(TALVERIN_BENCH_DIR);
    fs::create_directories(directory);
    return directory;
}

// One file to work on, with the section and key to ask for: ours in another letter case on S,
// the raw limit in the file's own spelling.
struct TWorkload {
    fs::path Path;
    std::string Section;
    std::string Key;
    std::string QuerySection;
    std::string QueryKey;
    std::string RawKeyLine; // the bytes the raw limit looks for: the line break, key and "="
    std::string Header() const { return "[" + Section + "]"; }
};

// The workload of a name, made once per run: "S", "L" or a size in bytes.
const TWorkload& Workload(const std::string& name) {
    static std::map<std::string, TWorkload> made;
    if (const auto found = made.find(name); found != made.end())
        return found->second;
    TWorkload workload;
    workload.Path = WorkDirectory() / (name + ".ini");
    workload.Section = "Modem(Home)";
    workload.Key = "Port";
    workload.RawKeyLine = "\nPort=";
    if (name == "S" || name == "S-process") {
        WriteFile(workload.Path, bench::SmallFile());
        workload.QuerySection = "MODEM(HOME)";
        workload.QueryKey = "port";
        workload.RawKeyLine = "\nPort = ";
    } else {
        WriteFile(workload.Path, name == "L"
                                     ? bench::LargeFile(workload.Section, workload.Key)
                                     : bench::SizedFile(std::stoull(name), workload.Section, workload.Key));
        workload.QuerySection = workload.Section;
        workload.QueryKey = workload.Key;
    }
    return made.emplace(name, workload).first->second;
}

// Values that take turns, so that every write changes the file.
const char* Alternate() {
    static unsigned turn = 0;
    return ++turn % 2 ? "COM3" : "COM4";
}

// ----- reads -----

void OursRead(benchmark::State& state, const TWorkload& w) {
    char buffer[60];
    const std::string file = w.Path.string();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            profile::ReadProfileString(w.QuerySection, w.QueryKey, " ", buffer, sizeof buffer, file));
}

void RawRead(benchmark::State& state, const TWorkload& w) {
    const std::string header = w.Header();
    const std::string keyLine = w.RawKeyLine;
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::RawRead(w.Path.c_str(), header, keyLine));
}

// inih, stopping at the match: its reader reports the end of the file once the key is found.
struct TInihSearch {
    const char* Section;
    const char* Key;
    FILE* File = nullptr;
    bool Found = false;
    std::string Value;
};

void InihRead(benchmark::State& state, const TWorkload& w) {
    const auto handler = [](void* user, const char* section, const char* name, const char* value) -> int {
        auto* search = static_cast<TInihSearch*>(user);
        if (!search->Found && strcasecmp(section, search->Section) == 0 &&
            strcasecmp(name, search->Key) == 0) {
            search->Found = true;
            search->Value = value;
        }
        return 1;
    };
    const auto reader = [](char* line, int size, void* stream) -> char* {
        auto* search = static_cast<TInihSearch*>(stream);
        return search->Found ? nullptr : std::fgets(line, size, search->File);
    };
    for (auto _ : state) {
        TInihSearch search{w.QuerySection.c_str(), w.QueryKey.c_str(), nullptr, false, {}};
        search.File = std::fopen(w.Path.c_str(), "r");
        ini_parse_stream(reader, &search, handler, &search);
        std::fclose(search.File);
        benchmark::DoNotOptimize(search.Value);
    }
}

void SimpleIniRead(benchmark::State& state, const TWorkload& w) {
    for (auto _ : state) {
        CSimpleIniA ini;
        ini.LoadFile(w.Path.c_str());
        benchmark::DoNotOptimize(ini.GetValue(w.QuerySection.c_str(), w.QueryKey.c_str()));
    }
}

// ----- writes -----

void OursWrite(benchmark::State& state, const TWorkload& w) {
    const std::string file = w.Path.string();
    for (auto _ : state)
        if (!profile::WriteProfileString(w.QuerySection, w.QueryKey, Alternate(), file))
            state.SkipWithError("the write failed");
}

void OursWriteUnchanged(benchmark::State& state, const TWorkload& w) {
    const std::string file = w.Path.string();
    profile::WriteProfileString(w.QuerySection, w.QueryKey, "COM2", file);
    for (auto _ : state)
        if (!profile::WriteProfileString(w.QuerySection, w.QueryKey, "COM2", file))
            state.SkipWithError("the write failed");
}

void RawWrite(benchmark::State& state, const TWorkload& w, bool durable) {
    const std::string temp = w.Path.string() + ".raw-tmp";
    const std::string directory = w.Path.parent_path().string();
    const std::string header = w.Header();
    const std::string keyLine = w.RawKeyLine;
    for (auto _ : state)
        if (!bench::RawWrite(w.Path.c_str(), temp.c_str(), directory.c_str(), header, keyLine, Alternate(),
                             durable))
            state.SkipWithError("the raw write failed");
}

void SimpleIniWrite(benchmark::State& state, const TWorkload& w) {
    // SimpleIni rewrites the whole file in its own layout: a copy keeps the workload as it was.
    const fs::path copy = w.Path.string() + ".simpleini";
    fs::copy_file(w.Path, copy, fs::copy_options::overwrite_existing);
    for (auto _ : state) {
        CSimpleIniA ini;
        ini.LoadFile(copy.c_str());
        ini.SetValue(w.QuerySection.c_str(), w.QueryKey.c_str(), Alternate());
        if (ini.SaveFile(copy.c_str()) < 0)
            state.SkipWithError("SimpleIni could not save");
    }
}

// ----- a whole CHANGESETTING -----

// A client installation whose CIS.INI is the workload's file: win.ini, its session file, and the
// library loaded as a host loads it.
struct TClient {
    fs::path Root;
    fs::path CisIni;
    fs::path SessionFile;
    fs::path WinIni;
    decltype(&CHANGESETTING) ChangeSetting = nullptr;
};

const TClient& Client(const std::string& name) {
    static std::map<std::string, TClient> made;
    if (const auto found = made.find(name); found != made.end())
        return found->second;
    TClient client;
    client.Root = WorkDirectory() / ("client-" + name);
    fs::create_directories(client.Root / "windows");
    fs::create_directories(client.Root / "WINCIM");
    client.WinIni = client.Root / "windows" / "win.ini";
    client.SessionFile = client.Root / "WINCIM" / "CLIENT.INI";
    client.CisIni = client.Root / "CIS.INI";
    WriteFile(client.WinIni, "[windows]\r\nload=\r\n\r\n[GO]\r\nExecutable=CLIENT.EXE " +
                                 client.SessionFile.string() + "\r\n");
    WriteFile(client.SessionFile, "[Active Session]\r\nActive=Home\r\n\r\n[Sessions]\r\nHome=Dial-up\r\n");
    fs::copy_file(Workload(name).Path, client.CisIni, fs::copy_options::overwrite_existing);
    void* library = dlopen(TALVERIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library)
        client.ChangeSetting = reinterpret_cast<decltype(&CHANGESETTING)>(dlsym(library, "CHANGESETTING"));
    return made.emplace(name, client).first->second;
}

void OursChange(benchmark::State& state, const std::string& name, bool addToken) {
    const TClient& client = Client(name);
    if (!client.ChangeSetting) {
        state.SkipWithError("cannot load the library");
        return;
    }
    setenv("WINDIR", (client.Root / "windows").c_str(), 1);
    bool adding = false;
    for (auto _ : state) {
        char section[256] = "Modem";
        char value[256];
        // Mode 3 adds a token; mode 4 takes it away again, so the value does not grow.
        adding = !adding;
        std::snprintf(value, sizeof value, "%s", addToken ? "X" : Alternate());
        client.ChangeSetting(section, "Port", value, "CIS.INI", addToken ? (adding ? "3" : "4") : "0");
    }
}

// The raw limit of a change: its three reads (win.ini, the session file, the setting file) and
// one durable write.
void RawChange(benchmark::State& state, const std::string& name) {
    const TClient& client = Client(name);
    const std::string temp = client.CisIni.string() + ".raw-tmp";
    const std::string directory = client.Root.string();
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench::RawRead(client.WinIni.c_str(), "[GO]", "\nExecutable="));
        benchmark::DoNotOptimize(bench::RawRead(client.SessionFile.c_str(), "[Active Session]", "\nActive="));
        bench::RawWrite(client.CisIni.c_str(), temp.c_str(), directory.c_str(), "[Modem(Home)]",
                        Workload(name).RawKeyLine, Alternate(), true);
    }
}

// ----- peak memory -----

long StatusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field))
            return std::stol(line.substr(std::strlen(field)));
    return -1;
}

// The most memory op takes beyond what the process held before, in a child of its own.
double PeakExtraBytes(const std::function<void()>& op) {
    int channel[2];
    if (pipe(channel) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // Memory that earlier cases freed would otherwise be handed out again without being
        // counted: give it back first, then start the peak again from here.
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = StatusKilobytes("VmRSS:");
        op();
        const double extra = static_cast<double>(StatusKilobytes("VmHWM:") - before) * 1024.0;
        (void)!write(channel[1], &extra, sizeof extra);
        _exit(0);
    }
    close(channel[1]);
    double extra = -1;
    (void)!read(channel[0], &extra, sizeof extra);
    close(channel[0]);
    waitpid(pid, nullptr, 0);
    return extra;
}

void PeakMemory(benchmark::State& state, const TWorkload& w, bool writing) {
    const double size = static_cast<double>(fs::file_size(w.Path));
    double extra = 0;
    for (auto _ : state) {
        const char* value = Alternate();
        extra =
            std::max(extra, PeakExtraBytes([&] {
                         char buffer[60];
                         if (writing)
                             profile::WriteProfileString(w.QuerySection, w.QueryKey, value, w.Path.string());
                         else
                             profile::ReadProfileString(w.QuerySection, w.QueryKey, " ", buffer,
                                                        sizeof buffer, w.Path.string());
                     }));
    }
    // The most any call took, over the file's size.
    state.counters["peak_over_size"] = extra / size;
}

// ----- whole processes -----

// Runs a program to its end; false when it failed.
bool RunProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return error == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Process(benchmark::State& state,
             const std::function<std::vector<std::string>(const char* value)>& command) {
    for (auto _ : state)
        if (!RunProgram(command(Alternate()))) {
            state.SkipWithError(("failed: " + command("COM3").front()).c_str());
            return;
        }
}

void Register(const std::string& name, const std::function<void(benchmark::State&)>& body) {
    benchmark::RegisterBenchmark(name.c_str(), [body](benchmark::State& state) { body(state); })
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
}

void RegisterAll() {
    for (const std::string name : {"S", "L"}) {
        Register("read/" + name + "/raw", [name](auto& s) { RawRead(s, Workload(name)); });
        Register("read/" + name + "/ours", [name](auto& s) { OursRead(s, Workload(name)); });
        Register("read/" + name + "/inih", [name](auto& s) { InihRead(s, Workload(name)); });
        Register("read/" + name + "/simpleini", [name](auto& s) { SimpleIniRead(s, Workload(name)); });
        Register("write/" + name + "/raw", [name](auto& s) { RawWrite(s, Workload(name), true); });
        Register("write/" + name + "/ours", [name](auto& s) { OursWrite(s, Workload(name)); });
        Register("write/" + name + "/ours-unchanged",
                 [name](auto& s) { OursWriteUnchanged(s, Workload(name)); });
        Register("write/" + name + "/raw-not-durable",
                 [name](auto& s) { RawWrite(s, Workload(name), false); });
        Register("write/" + name + "/simpleini-not-durable",
                 [name](auto& s) { SimpleIniWrite(s, Workload(name)); });
        Register("change0/" + name + "/raw", [name](auto& s) { RawChange(s, name); });
        Register("change0/" + name + "/ours", [name](auto& s) { OursChange(s, name, false); });
        Register("change3/" + name + "/raw", [name](auto& s) { RawChange(s, name); });
        Register("change3/" + name + "/ours", [name](auto& s) { OursChange(s, name, true); });
    }
    for (std::size_t size = 1 << 10; size <= (std::size_t{64} << 20); size *= 4) {
        const std::string name = std::to_string(size);
        Register("sweep-read/" + name + "/raw", [name](auto& s) { RawRead(s, Workload(name)); });
        Register("sweep-read/" + name + "/ours", [name](auto& s) { OursRead(s, Workload(name)); });
        Register("sweep-read/" + name + "/inih", [name](auto& s) { InihRead(s, Workload(name)); });
        Register("sweep-read/" + name + "/simpleini", [name](auto& s) { SimpleIniRead(s, Workload(name)); });
        Register("sweep-write/" + name + "/raw", [name](auto& s) { RawWrite(s, Workload(name), true); });
        Register("sweep-write/" + name + "/ours", [name](auto& s) { OursWrite(s, Workload(name)); });
    }
    for (const std::string name : {"1048576", "67108864"}) {
        Register("memory/" + name + "/ours-read", [name](auto& s) { PeakMemory(s, Workload(name), false); });
        Register("memory/" + name + "/ours-write", [name](auto& s) { PeakMemory(s, Workload(name), true); });
    }

    // Whole processes on S: the host program, crudini, and a raw C process doing the same work.
    const auto small = [] { return Workload("S-process").Path.string(); };
    Register("process/S/raw", [small](auto& s) {
        Process(s, [&](const char* v) {
            return std::vector<std::string>{TALVERIN_RAW_SET, small(), "[Modem(Home)]", "\nPort = ", v};
        });
    });
    Register("process/S/talverin-set", [small](auto& s) {
        Process(s, [&](const char* v) {
            return std::vector<std::string>{TALVERIN_HOST, "set", small(), "Modem(Home)", "Port", v};
        });
    });
    Register("process/S/talverin-change0", [](auto& s) {
        const TClient& client = Client("S");
        setenv("WINDIR", (client.Root / "windows").c_str(), 1);
        Process(s, [&](const char* v) {
            return std::vector<std::string>{TALVERIN_HOST, "change", "Modem", "Port", v, "CIS.INI", "0"};
        });
    });
    Register("process/S/crudini", [small](auto& s) {
        Process(s, [&](const char* v) {
            return std::vector<std::string>{"crudini", "--set", small(), "Modem(Home)", "Port", v};
        });
    });
}

} // namespace

int main(int argc, char** argv) {
    // A change beeps when it is done: no display and no terminal keep that silent and cheap.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
