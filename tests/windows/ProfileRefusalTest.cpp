// What the profile service refuses to write on Windows, whichever backend it was built with: the
// same table runs in the engine's builds and in the one on the system's profile functions, and
// each case gets the same answer and leaves the file as it was. Only devices that take anything
// and keep nothing are named: the null device in its many spellings.
#include "FileLayerSupport.h"
#include "TestSupport.h"
#include "profile/ProfileService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;
using file_layer_test::Narrow;
using testing_support::ReadBytes;
using testing_support::WriteBytes;
using TWrite = profile::TWriteResult::TStatus;

constexpr std::string_view Original = "[S]\r\nK=old\r\n";

class ProfileRefusalTest : public testing_support::TTempDirTest {};

TEST_F(ProfileRefusalTest, DevicesReadOnlyFilesAndStreamsAreRefusedBeforeAnyWrite) {
    const struct {
        const char* Case;
        std::function<std::string(const fs::path& dir)> Make; // the name to write to
        TWrite Status;
        std::string Reason; // a part of the reason
    } cases[] = {
        {"the null device by name", [](const fs::path&) { return std::string("NUL"); }, TWrite::Failed,
         "is not a regular file"},
        {"a reserved name with an extension, in a folder",
         [](const fs::path& dir) { return Narrow(dir / "nul.ini"); }, TWrite::Failed,
         "is not a regular file"},
        {"a reserved name with two extensions, in a folder that does not exist",
         [](const fs::path& dir) { return Narrow(dir / "none" / "NUL.tar.ini"); }, TWrite::Failed,
         "is not a regular file"},
        {"a device path", [](const fs::path&) { return std::string("\\\\.\\NUL"); }, TWrite::Failed,
         "is not a regular file"},
        {"a device in the long-path form", [](const fs::path&) { return std::string("\\\\?\\NUL"); },
         TWrite::Failed, "is not a regular file"},
        {"a device by its object name",
         [](const fs::path&) { return std::string("\\\\?\\GLOBALROOT\\Device\\Null"); }, TWrite::Failed,
         "is not a regular file"},
        {"a read-only file",
         [](const fs::path& dir) {
             WriteBytes(dir / "a.ini", Original);
             SetFileAttributesW((dir / "a.ini").c_str(), FILE_ATTRIBUTE_READONLY);
             return Narrow(dir / "a.ini");
         },
         TWrite::Failed, "is read-only"},
        {"a stream of the file",
         [](const fs::path& dir) {
             WriteBytes(dir / "a.ini", Original);
             return Narrow(dir / "a.ini") + ":s";
         },
         TWrite::Refused, "\":\""},
    };
    const struct {
        const char* Name;
        std::function<profile::TWriteResult(const std::string& file)> Change;
    } changes[] = {
        {"a write",
         [](const std::string& file) { return profile::WriteProfileString("S", "K", "new", file); }},
        {"an edit",
         [](const std::string& file) {
             return profile::EditProfileString("S", "K", file, [](std::optional<std::string_view>) {
                 return std::optional<std::string>("new");
             });
         }},
        {"a deletion", [](const std::string& file) { return profile::DeleteProfileKey("S", "K", file); }},
        {"a section's deletion",
         [](const std::string& file) { return profile::DeleteProfileSection("S", file); }},
    };
    for (const auto& c : cases) {
        for (const auto& change : changes) {
            SCOPED_TRACE(std::string(c.Case) + ", " + change.Name);
            const fs::path dir =
                Dir() / (std::to_string(&c - cases) + "-" + std::to_string(&change - changes));
            fs::create_directory(dir);
            const std::string name = c.Make(dir);
            const bool hadFile = fs::is_regular_file(dir / "a.ini");
            const profile::TWriteResult result = change.Change(name);
            EXPECT_EQ(result.Status, c.Status) << result.Reason;
            EXPECT_NE(result.Reason.find(c.Reason), std::string::npos) << result.Reason;
            if (hadFile) {
                SetFileAttributesW((dir / "a.ini").c_str(), FILE_ATTRIBUTE_NORMAL);
                EXPECT_EQ(ReadBytes(dir / "a.ini"), Original);
            }
            EXPECT_FALSE(fs::exists(dir / "none"));
        }
    }
}

} // namespace
