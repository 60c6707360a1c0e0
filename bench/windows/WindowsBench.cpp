// The Windows build's engine against the limits on the same system, in one process: its read of a
// setting against the system's GetPrivateProfileStringA (which keeps the file it read last) and
// against the raw read of the whole file (CreateFile, ReadFile, CloseHandle), and its durable
// change against WritePrivateProfileStringA followed by FlushFileBuffers on the file (which
// writes in place, not atomically). Run under Wine by scripts/bench-windows.sh, or by hand:
//   windows_bench [--dir DIRECTORY] [--pairs N] [--only SUBSTRING]
// Each case times its two sides in pairs, in turns (which side goes first alternates), and prints
// both sides' medians per call, the median of the per-pair ratios with their interquartile range,
// the goal and whether the median meets it. Never timed by the tests.
#include "../Workloads.h"
#include "profile/ProfileService.h"

#include <windows.h>
// The system's name for its own function of the win.ini file, which the engine's would become.
#undef WriteProfileString

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

double Microseconds() {
    static const double perSecond = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return static_cast<double>(frequency.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1e6 / perSecond;
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "windows_bench: %s (error %lu)\n", what.c_str(), GetLastError());
    std::exit(1);
}

void WriteWhole(const std::string& path, const std::string& bytes) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE)
        Fail("cannot create " + path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 24));
        if (!WriteFile(file, bytes.data() + done, wanted, &written, nullptr) || written == 0)
            Fail("cannot write " + path);
        done += written;
    }
    CloseHandle(file);
}

// The raw limit of a read: the whole file opened, read into memory that is kept, and closed.
void RawRead(const std::string& path, std::vector<char>& memory) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        Fail("cannot open " + path);
    DWORD got = 0;
    std::size_t done = 0;
    while (ReadFile(file, memory.data() + done, static_cast<DWORD>(memory.size() - done), &got, nullptr) && got != 0)
        done += got;
    CloseHandle(file);
}

struct TCase {
    std::string Name;
    std::string Ours;
    std::string Other;
    double Goal = 1.0; // the most the median ratio may be; 0 for a case shown without a goal
    int Pairs = 31;
    int Calls = 1;                   // calls timed as one sample, on either side
    std::function<void()> Prepare;   // before each sample, untimed
    std::function<void()> OursCall;  // one call of ours
    std::function<void()> OtherCall; // one call of the other side
};

double Sample(const TCase& c, const std::function<void()>& call) {
    if (c.Prepare)
        c.Prepare();
    const double start = Microseconds();
    for (int i = 0; i < c.Calls; ++i)
        call();
    return (Microseconds() - start) / c.Calls;
}

double Quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const double at = q * static_cast<double>(values.size() - 1);
    const std::size_t low = static_cast<std::size_t>(at);
    const std::size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (at - static_cast<double>(low));
}

bool Run(const TCase& c) {
    // Once each before the pairs: the first call of either side pays for what later ones find ready.
    Sample(c, c.OursCall);
    Sample(c, c.OtherCall);
    std::vector<double> ours, other, ratios;
    for (int pair = 0; pair < c.Pairs; ++pair) {
        double a = 0, b = 0;
        if (pair % 2 == 0) {
            a = Sample(c, c.OursCall);
            b = Sample(c, c.OtherCall);
        } else {
            b = Sample(c, c.OtherCall);
            a = Sample(c, c.OursCall);
        }
        ours.push_back(a);
        other.push_back(b);
        ratios.push_back(a / b);
    }
    const double ratio = Quantile(ratios, 0.5);
    const bool met = c.Goal == 0 || ratio <= c.Goal;
    const std::string goal = c.Goal == 0 ? "no goal" : "goal <= " + std::to_string(c.Goal).substr(0, 4) + "x";
    std::printf("%-22s %-9s %9.1f us  %-24s %9.1f us  %5.2fx (IQR %.2f-%.2f)  %-14s %s\n", c.Name.c_str(),
                c.Ours.c_str(), Quantile(ours, 0.5), c.Other.c_str(), Quantile(other, 0.5), ratio,
                Quantile(ratios, 0.25), Quantile(ratios, 0.75), goal.c_str(),
                c.Goal == 0 ? "" : met ? "met" : "MISSED");
    std::fflush(stdout);
    return met;
}

} // namespace

int main(int argc, char** argv) {
    std::string directory = ".";
    std::string only;
    int pairs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--dir" && i + 1 < argc)
            directory = argv[++i];
        else if (argument == "--pairs" && i + 1 < argc)
            pairs = std::atoi(argv[++i]);
        else if (argument == "--only" && i + 1 < argc)
            only = argv[++i];
        else {
            std::fprintf(stderr, "usage: windows_bench [--dir DIRECTORY] [--pairs N] [--only SUBSTRING]\n");
            return 2;
        }
    }
    CreateDirectoryA(directory.c_str(), nullptr);
    // The engine takes "/" for a path, as clients name their files; the system takes it too.
    const std::string small = directory + "/small.ini";
    const std::string mebibyte = directory + "/mebibyte.ini";
    const std::string large = directory + "/large.ini";
    const std::string changed = directory + "/changed.ini";
    const std::string smallText = bench::FirstSectionFile(1024, "Modem", "Port");

    char value[256];
    std::vector<char> memory;
    unsigned counter = 0;
    const auto ours = [&](const std::string& path) {
        return [&, path] {
            if (profile::ReadProfileString("Modem", "Port", "", value, sizeof value, path) != 4)
                Fail("the engine did not read Port in " + path);
        };
    };
    const auto wine = [&](const std::string& path) {
        return [&, path] {
            if (GetPrivateProfileStringA("Modem", "Port", "", value, sizeof value, path.c_str()) != 4)
                Fail("GetPrivateProfileStringA did not read Port in " + path);
        };
    };
    const auto raw = [&](const std::string& path) { return [&, path] { RawRead(path, memory); }; };

    std::vector<TCase> cases;
    cases.push_back({"read-1KiB/first", "engine", "GetPrivateProfileStringA", 1.0, 31, 20, nullptr, ours(small),
                     wine(small)});
    // Beside the goal, for what it tells: the part of a small read that is the system's.
    cases.push_back({"read-1KiB/raw", "engine", "CreateFile+ReadFile", 0, 31, 20, nullptr, ours(small),
                     raw(small)});
    cases.push_back({"read-1MiB/last", "engine", "CreateFile+ReadFile", 1.1, 21, 2, nullptr, ours(mebibyte),
                     raw(mebibyte)});
    cases.push_back({"read-64MiB/last", "engine", "CreateFile+ReadFile", 1.1, 7, 1, nullptr, ours(large),
                     raw(large)});
    cases.push_back({"change-1KiB/durable", "engine", "WritePrivateProfile+Flush", 3.0, 31, 1,
                     [&] { WriteWhole(changed, smallText); },
                     [&] {
                         const std::string next = "COM" + std::to_string(++counter % 9 + 1);
                         if (!profile::WriteProfileString("Modem", "Port", next, changed))
                             Fail("the engine did not change " + changed);
                     },
                     [&] {
                         const std::string next = "COM" + std::to_string(++counter % 9 + 1);
                         if (!WritePrivateProfileStringA("Modem", "Port", next.c_str(), changed.c_str()))
                             Fail("WritePrivateProfileStringA did not change " + changed);
                         const HANDLE file = CreateFileA(changed.c_str(), GENERIC_WRITE,
                                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                         if (file == INVALID_HANDLE_VALUE || !FlushFileBuffers(file))
                             Fail("cannot flush " + changed);
                         CloseHandle(file);
                     }});

    bool madeLarge = false;
    bool allMet = true;
    std::printf("%-22s %-9s %12s  %-24s %12s  %s\n", "case", "ours", "median", "other side", "median",
                "ratio of the pairs");
    for (TCase& c : cases) {
        if (!only.empty() && c.Name.find(only) == std::string::npos)
            continue;
        if (pairs > 0)
            c.Pairs = pairs;
        if (c.Name.rfind("read-1KiB", 0) == 0)
            WriteWhole(small, smallText);
        else if (c.Name.rfind("read-1MiB", 0) == 0)
            WriteWhole(mebibyte, bench::SizedFile(1u << 20, "Modem", "Port"));
        else if (c.Name.rfind("read-64MiB", 0) == 0 && !madeLarge) {
            WriteWhole(large, bench::SizedFile(64u << 20, "Modem", "Port"));
            madeLarge = true;
        }
        if (c.Name.rfind("read-", 0) == 0) {
            // Room for the whole file and the byte that shows its end, kept from call to call.
            WIN32_FILE_ATTRIBUTE_DATA data;
            const std::string& path = c.Name.rfind("read-1KiB", 0) == 0   ? small
                                      : c.Name.rfind("read-1MiB", 0) == 0 ? mebibyte
                                                                          : large;
            if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
                Fail("cannot ask the size of " + path);
            memory.assign(data.nFileSizeLow + 1, '\0');
        }
        allMet = Run(c) && allMet;
    }
    for (const std::string* path : {&small, &mebibyte, &large, &changed})
        DeleteFileA(path->c_str());
    std::printf("%s\n", allMet ? "every goal met" : "some goals missed");
    return 0;
}
