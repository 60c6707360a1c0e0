#pragma once

// The library loaded as a host loads it, with dlopen, for tests that call its exports.
#include "LibraryLoader.h"
#include "TestSupport.h"
#include "talverin.h"

#include <cstring>
#include <memory>
#include <string>

namespace testing_support {

// Caller buffers of 256 bytes, with guard bytes after them that the library must not touch.
struct TBuffers {
    char Section[256 + 8];
    char Value[256 + 8];
    TBuffers(const std::string& section, const std::string& value) {
        std::memset(Section, '#', sizeof Section);
        std::memset(Value, '#', sizeof Value);
        std::memcpy(Section, section.c_str(), section.size() + 1);
        std::memcpy(Value, value.c_str(), value.size() + 1);
    }
    bool GuardsIntact() const {
        for (std::size_t i = 256; i < sizeof Section; ++i)
            if (Section[i] != '#' || Value[i] != '#')
                return false;
        return true;
    }
};

// Loads the library for each test, in a fresh directory.
class TLibraryTest : public TTempDirTest {
protected:
    void SetUp() override {
        TTempDirTest::SetUp();
        library_ = std::make_unique<TLibrary>(TALVERIN_LIBRARY);
        ASSERT_TRUE(library_->Loaded()) << library_->Error();
        wep_ = library_->Wep;
        showSetting_ = library_->ShowSetting;
        changeSetting_ = library_->ChangeSetting;
    }
    void TearDown() override {
        library_.reset();
        TTempDirTest::TearDown();
    }

    std::unique_ptr<TLibrary> library_;
    decltype(&WEP) wep_ = nullptr;
    decltype(&SHOWSETTING) showSetting_ = nullptr;
    decltype(&CHANGESETTING) changeSetting_ = nullptr;
};

} // namespace testing_support
