/*
 * Puts a copy of the example's client folder on the drive that holds the Windows directory before
 * each test and takes it away afterwards. The set-up clears folders of that name, copies, and
 * records the new one in client_, from which the tear-down knows what to remove. Two free
 * functions edit and search file text.
 */
#include "ExampleClient.h"

#include "profile/AsciiCase.h"

namespace testing_support {

namespace fs = std::filesystem;

namespace {

const fs::path ExamplePrefix = fs::path(TALVERIN_EXAMPLES) / "wine-prefix" / "drive_c";

void RemoveEveryCase(const fs::path& folder, std::string_view name) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (profile::EqualIgnoringAsciiCase(entry.path().filename().string(), name))
            fs::remove_all(entry.path());
}

} // namespace

void TExampleClientTest::SetUp() {
    TTempDirTest::SetUp();
    // A fatal failure in the base's set-up returns only from that function, so without this check
    // the copying would go on.
    if (HasFatalFailure())
        return;
    const fs::path drive = WindowsDir().root_path();
    ASSERT_FALSE(drive.empty());
    RemoveEveryCase(drive, "Client");
    client_ = drive / "Client";
    fs::copy(ExamplePrefix / "Client", client_, fs::copy_options::recursive);
    fs::copy_file(ExamplePrefix / "windows" / "win.ini", WindowsDir() / "win.ini",
                  fs::copy_options::overwrite_existing);
}

void TExampleClientTest::TearDown() {
    std::error_code ignored;
    if (!client_.empty())
        fs::remove_all(client_, ignored);
    TTempDirTest::TearDown();
}

std::string TExampleClientTest::ExampleCisIni() {
    return ReadBytes(ExamplePrefix / "Client" / "cis.ini");
}

std::string Edited(std::string text, const std::vector<std::pair<std::string, std::string>>& edits) {
    for (const auto& [from, to] : edits) {
        // The search sees the text as the earlier edits left it, so a pair can match what one
        // before it put in.
        const std::size_t at = text.find(from);
        if (at == std::string::npos) {
            ADD_FAILURE() << "no " << from << " to edit";
            continue;
        }
        text.replace(at, from.size(), to);
    }
    return text;
}

bool Holds(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

} // namespace testing_support
