// Reads in chunks over the scripted stand-in for the system's primitives: a read caught in the
// client's rewrite of its file in place (between its truncate and its write) is read again when
// what it finds is to be shown, and once only otherwise.
#include "ScriptedFilePrimitives.h"
#include "profile/FileBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using scripted::Script;
using TStatus = profile::TChunkedRead::TStatus;
const std::string Original = "[S]\nK=1\n";

TEST(ChunkedReadTest, AReadTheClientToreIsReadAgainWhenItIsToBeShown) {
    const struct {
        const char* Name;
        int TornReads;
        bool Settled;
        std::string Seen; // what the last read handed over
        int Restarts;
    } cases[] = {
        {"a plain read, torn", 1, false, "", 0},
        {"a read to be shown, torn once", 1, true, Original, 1},
        {"a read to be shown, not torn", 0, true, Original, 0},
        {"a read to be shown, torn at every read", 5, true, "", profile::SettledReadAttempts - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        scripted::Reset();
        Script().Bytes = Original;
        scripted::StampFileAt(-10'000'000'000);
        Script().TornReadsBefore = c.TornReads;
        std::string seen;
        int restarts = 0;
        const auto consume = [&](std::string_view chunk) {
            seen.append(chunk);
            return false;
        };
        const profile::TChunkedRead read = c.Settled ? profile::ReadInChunksSettled("a.ini", consume, [&] {
            seen.clear();
            ++restarts;
        })
                                                     : profile::ReadInChunks("a.ini", consume);
        EXPECT_EQ(read.Status, TStatus::Read);
        EXPECT_EQ(seen, c.Seen);
        EXPECT_EQ(restarts, c.Restarts);
    }
}

} // namespace
