// The system's own win.ini, which the service reads through GetProfileStringA: whatever the system
// keeps of it, wherever it keeps it, is what a read of the bare name gives.
#include "TestSupport.h"
#include "profile/ProfileService.h"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

#undef WriteProfileString

namespace {

using TRead = profile::TSettingRead::TStatus;

class FileLayerWinIniTest : public testing_support::TTempDirTest {};

TEST_F(FileLayerWinIniTest, TheBareNameReadsWhatTheSystemKeeps) {
    const std::string longValue(3000, 'v');
    ASSERT_TRUE(WriteProfileStringA("TalverinWinIni", "Key", "value"));
    ASSERT_TRUE(WriteProfileStringA("TalverinWinIni", "Empty", ""));
    ASSERT_TRUE(WriteProfileStringA("TalverinWinIni", "Long", longValue.c_str()));
    const struct {
        const char* Case;
        const char* File;
        const char* Key;
        TRead Status;
        std::string Value;
    } cases[] = {
        {"a value", "win.ini", "Key", TRead::Found, "value"},
        {"the name in capitals", "WIN.INI", "key", TRead::Found, "value"},
        {"the name in mixed case", "Win.Ini", "KEY", TRead::Found, "value"},
        {"an empty value", "win.ini", "Empty", TRead::Found, ""},
        {"a value longer than any first buffer", "win.ini", "Long", TRead::Found, longValue},
        {"a missing key", "win.ini", "None", TRead::Missing, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        const profile::TSettingRead read = profile::ReadProfileSetting("TalverinWinIni", c.Key, c.File);
        EXPECT_EQ(read.Status, c.Status) << read.Reason;
        EXPECT_EQ(read.Value, c.Value);
    }
    // The buffer of the counted read is cut as ever, and the default stands for a missing key.
    char buffer[4];
    EXPECT_EQ(profile::ReadProfileString("TalverinWinIni", "Key", "d", buffer, sizeof buffer, "win.ini"), 3u);
    EXPECT_STREQ(buffer, "val");
    EXPECT_EQ(profile::ReadProfileString("TalverinWinIni", "None", "d", buffer, sizeof buffer, "win.ini"),
              1u);
    EXPECT_STREQ(buffer, "d");
}

} // namespace
