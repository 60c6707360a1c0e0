#include "profile/Cp1252.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>

namespace {

using profile::cp1252::TUndefined;

// The library converts with its own table, never the system's; this is where the two are held
// side by side, so that the choice for the five undefined bytes stays the system's own.
TEST(Cp1252Platform, EachByteConvertsAsTheSystemConvertsIt) {
    for (unsigned byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const char in = static_cast<char>(byte);
        wchar_t out[2] = {};
        ASSERT_EQ(MultiByteToWideChar(1252, MB_ERR_INVALID_CHARS, &in, 1, out, 2), 1);
        EXPECT_EQ(static_cast<char32_t>(out[0]),
                  profile::cp1252::ToUnicode(static_cast<unsigned char>(byte)));
        EXPECT_EQ(profile::cp1252::ToWide(std::string(1, in)), std::wstring(1, out[0]));
    }
}

TEST(Cp1252Platform, EachUnitHasTheByteTheSystemGivesWithoutLookAlikes) {
    for (unsigned unit = 0; unit < 0x10000; ++unit) {
        const wchar_t in = static_cast<wchar_t>(unit);
        char out[4] = {};
        BOOL usedDefault = FALSE;
        const int count =
            WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, &in, 1, out, sizeof out, nullptr, &usedDefault);
        const std::optional<unsigned char> system =
            count == 1 && !usedDefault ? std::optional<unsigned char>(static_cast<unsigned char>(out[0]))
                                       : std::nullopt;
        ASSERT_EQ(profile::cp1252::FromUnicode(in, TUndefined::C1Controls), system) << std::hex << unit;
    }
}

} // namespace
