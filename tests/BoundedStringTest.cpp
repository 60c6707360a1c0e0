/*
 * Checks the bounded string and its Pascal-style helpers at their edges: a source that ends
 * without a NUL, text that would pass 255 characters, and positions outside the text. Positions
 * count from one, so zero is free to mean "not found" in Pos and removes nothing in Delete. The
 * cases compare against plain std::string values, so an error in the length and one in the
 * contents both show.
 */
#include "Dllform/BoundedString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

using Dllform::Delete;
using Dllform::MaxLength;
using Dllform::Pos;
using Dllform::TBoundedString;

TEST(TBoundedString, ArgumentIsNeverReadPastItsFirst255Characters) {
    // 255 characters and no NUL, right before a page that cannot be read.
#ifdef _WIN32
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const long page = static_cast<long>(system.dwPageSize);
    auto* pages = static_cast<char*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    DWORD previous = 0;
    ASSERT_TRUE(VirtualProtect(pages + page, page, PAGE_NOACCESS, &previous));
#else
    const long page = sysconf(_SC_PAGESIZE);
    auto* pages = static_cast<char*>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
#endif
    // The last character sits on the last readable byte, so reading even one character further
    // faults instead of passing unnoticed.
    char* argument = pages + page - MaxLength;
    std::memset(argument, 'x', MaxLength);

    const TBoundedString text = TBoundedString::FromArgument(argument);
    EXPECT_EQ(text.Length(), MaxLength);
    EXPECT_EQ(text.View(), std::string(MaxLength, 'x'));
    // A NUL inside the limit ends the text: ten x's are kept and the rest is ignored.
    argument[10] = '\0';
    EXPECT_EQ(TBoundedString::FromArgument(argument).View(), std::string(10, 'x'));
#ifdef _WIN32
    VirtualFree(pages, 0, MEM_RELEASE);
#else
    munmap(pages, 2 * page);
#endif
}

TEST(TBoundedString, EveryConcatenationIsCutAt255) {
    const TBoundedString a(std::string(200, 'a'));
    const TBoundedString joined = a + std::string(100, 'b');
    EXPECT_EQ(joined.Length(), MaxLength);
    // 200 a's leave room for 55 of the 100 b's.
    EXPECT_EQ(joined.View(), std::string(200, 'a') + std::string(55, 'b'));
    EXPECT_EQ((joined + "more").View(), joined.View());
    EXPECT_EQ(TBoundedString(std::string(300, 'c')).Length(), MaxLength);
}

TEST(TBoundedString, CopyToWritesTextAndNulOnly) {
    char buffer[Dllform::CallerBufferSize + 4];
    std::memset(buffer, '#', sizeof buffer);
    TBoundedString("abc").CopyTo(buffer);
    EXPECT_STREQ(buffer, "abc");
    // "abc" takes indexes 0 to 2 and its NUL index 3, so index 4 must still hold the filler.
    EXPECT_EQ(buffer[4], '#');
    TBoundedString(std::string(400, 'z')).CopyTo(buffer);
    EXPECT_EQ(std::strlen(buffer), MaxLength);
    // The four spare bytes behind the caller's buffer would show a write past its end.
    EXPECT_EQ(buffer[Dllform::CallerBufferSize], '#');
}

TEST(Pos, FindsTheFirstOccurrenceFromOne) {
    const struct {
        const char* Pattern;
        const char* Text;
        // Zero stands for no match, and an empty pattern counts as no match too.
        std::size_t Expected;
    } cases[] = {
        {"BC", "ABCABC", 2}, {"A", "ABCABC", 1}, {"C", "ABCABC", 3}, {"D", "ABCABC", 0},
        {"", "ABC", 0},      {"abc", "ABC", 0},  {"ABCD", "ABC", 0}, {"x", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Pattern) + " in " + c.Text);
        EXPECT_EQ(Pos(c.Pattern, TBoundedString(c.Text)), c.Expected);
    }
}

TEST(Delete, RemovesByPositionAndCount) {
    const struct {
        std::size_t Position;
        std::size_t Count;
        // From "ABCABC", position 2 and count 2 take out "BC" and leave "AABC"; a count past the
        // end removes the rest, and positions 0 and 7 lie outside and change nothing.
        const char* Expected;
    } cases[] = {
        {2, 2, "AABC"},   {1, 6, ""},       {4, 100, "ABC"}, {0, 3, "ABCABC"},
        {3, 0, "ABCABC"}, {7, 1, "ABCABC"}, {6, 1, "ABCAB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Position) + "," + std::to_string(c.Count));
        EXPECT_EQ(Delete(TBoundedString("ABCABC"), c.Position, c.Count).View(), c.Expected);
    }
}

TEST(UpperCaseAscii, FoldsAsciiLettersOnlyAndKeepsLength) {
    // The literal is split because a, b and c are hex digits and would otherwise be read as part
    // of the escape before them.
    const TBoundedString text("/c/WinCim/\xE9\xFF"
                              "abc-z");
    const TBoundedString upper = Dllform::UpperCaseAscii(text);
    EXPECT_EQ(upper.View(), "/C/WINCIM/\xE9\xFF"
                            "ABC-Z");
    EXPECT_EQ(upper.Length(), text.Length());
}

} // namespace
