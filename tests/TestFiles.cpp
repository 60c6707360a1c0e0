// The tests' files, the same on every system: reading and writing them whole, the fixtures in
// tests/data, and what a folder holds.
#include "TestSupport.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace testing_support {

namespace fs = std::filesystem;

std::string Fixture(std::string_view name) {
    return ReadBytes(fs::path(TALVERIN_TEST_DATA) / name);
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        ADD_FAILURE() << "cannot read " << path;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        ADD_FAILURE() << "cannot write " << path;
}

std::vector<std::string> DirectoryEntries(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace testing_support
