#pragma once

// The library loaded as a host loads it, with dlopen, for tests that call its exports.
#include "TestSupport.h"
#include "talverin.h"

#include <cstring>
#include <string>

#include <dlfcn.h>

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
        library_ = dlopen(TALVERIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        wep_ = reinterpret_cast<decltype(&WEP)>(dlsym(library_, "WEP"));
        showSetting_ = reinterpret_cast<decltype(&SHOWSETTING)>(dlsym(library_, "SHOWSETTING"));
        changeSetting_ = reinterpret_cast<decltype(&CHANGESETTING)>(dlsym(library_, "CHANGESETTING"));
        ASSERT_TRUE(wep_ && showSetting_ && changeSetting_);
    }
    void TearDown() override {
        if (library_)
            dlclose(library_);
        TTempDirTest::TearDown();
    }

    void* library_ = nullptr;
    decltype(&WEP) wep_ = nullptr;
    decltype(&SHOWSETTING) showSetting_ = nullptr;
    decltype(&CHANGESETTING) changeSetting_ = nullptr;
};

} // namespace testing_support
