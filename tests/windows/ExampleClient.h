#pragma once

#include "TestSupport.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

// A fresh copy of the example's client in C:\Client and its win.ini in the Windows directory, for
// each test; both are removed, and win.ini put back, afterwards. Any folder C:\CLIENT in another
// letter case is removed first: Wine prefers an exact-case match, so a stale one would take the
// writes. The Windows directory is the system's, so these tests run one at a time.
class TExampleClientTest : public TTempDirTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // C:\Client, and the bytes its cis.ini has in the example.
    const std::filesystem::path& ClientDir() const { return client_; }
    std::filesystem::path CisIni() const { return client_ / "cis.ini"; }
    static std::string ExampleCisIni();

private:
    std::filesystem::path client_;
};

// text with each first occurrence of .first replaced by .second; fails the test when one is missing.
std::string Edited(std::string text, const std::vector<std::pair<std::string, std::string>>& edits);

// Whether text holds part.
bool Holds(std::string_view text, std::string_view part);

} // namespace testing_support
