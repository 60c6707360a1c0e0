// The rounds of a replace, run in-process over a scripted stand-in for the system's primitives:
// the same table on every system, for both ways a system may keep a decision made before its lock
// (a stamp that has not moved, or the bytes compared whole).
#include "ScriptedFilePrimitives.h"
#include "profile/ProfileFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TStatus = profile::TReplaceResult::TStatus;
using scripted::Script;

constexpr std::int64_t Millisecond = 1'000'000;
constexpr std::int64_t Second = 1'000 * Millisecond;
const std::string Original = "[S]\nK=1\n";

// Adds "New=v\n" at the end of whatever the file holds.
profile::TReplaceResult AddKey() {
    return profile::ReplaceFile("a.ini", [](std::string_view current) -> profile::TEditDecision {
        return profile::TSplice{current.size(), current.size(), "New=v\n"};
    });
}

struct TCase {
    const char* Name;
    std::function<void(scripted::TScript&)> Set;
    TStatus Status;
    std::string Reason;             // found in the result's reason; empty when the reason is
    std::string Bytes;              // the file afterwards
    std::chrono::milliseconds From; // how long the replace took by the monotonic clock: from
    std::chrono::milliseconds To;   // and to
};

// An empty file whose time is from the file clock's start.
std::function<void(scripted::TScript&)> EmptyAt(std::int64_t time,
                                                std::vector<scripted::TEvent> events = {}) {
    return [=](scripted::TScript& script) {
        script.Bytes.clear();
        scripted::StampFileAt(time);
        script.Events = events;
    };
}

// The client writes its file anew at a moment.
scripted::TEvent ClientWritesAt(std::chrono::milliseconds at, std::string bytes) {
    return {at, [bytes] { scripted::ClientWrites(bytes); }};
}

const std::string Client = "[C]\nA=1\n";
// The file clock starts 0.3 s into a second: a whole-second time is 0.3 s, 1.3 s... before it.
constexpr std::int64_t WholeSecondBefore = -300 * Millisecond;

const TCase Cases[] = {
    {"a plain change", [](scripted::TScript&) {}, TStatus::Written, "", Original + "New=v\n", 0ms, 0ms},
    {"a new file",
     [](scripted::TScript& s) {
         s.Exists = false;
         s.Bytes.clear();
     },
     TStatus::Written, "", "New=v\n", 0ms, 0ms},
    {"raced a few times", [](scripted::TScript& s) { s.RacedLocks = 3; }, TStatus::Written, "",
     Original + "New=v\n", 3000ms, 3000ms},
    {"raced until the deadline", [](scripted::TScript& s) { s.RacedLocks = -1; }, TStatus::Failed,
     "other writers kept replacing it", Original, 60'000ms, 61'000ms},
    {"changed twice under the lock",
     [](scripted::TScript& s) {
         s.ChangesAtLock = 1;
         s.ChangesUnderLock = 2;
     },
     TStatus::Written, "", Original + "###New=v\n", 0ms, 0ms},
    {"changed three times under the lock",
     [](scripted::TScript& s) {
         s.ChangesAtLock = 1;
         s.ChangesUnderLock = 3;
     },
     TStatus::Failed, "changed while it was being saved", Original + "####", 0ms, 0ms},
    {"read-only", [](scripted::TScript& s) { s.ReadOnly = true; }, TStatus::Failed, "is read-only", Original,
     0ms, 0ms},
    {"other hard links", [](scripted::TScript& s) { s.Stamp.Links = 2; }, TStatus::Failed, "other hard links",
     Original, 0ms, 0ms},
    {"an empty file emptied long ago", EmptyAt(-5 * Second), TStatus::Written, "", "New=v\n", 0ms, 0ms},
    {"an empty file that settles when its client writes it",
     EmptyAt(-100 * Millisecond, {ClientWritesAt(600ms, Client)}), TStatus::Written, "", Client + "New=v\n",
     600ms, 640ms},
    {"an empty file that stays empty", EmptyAt(-100 * Millisecond), TStatus::Written, "", "New=v\n", 1000ms,
     1040ms},
    {"an empty file with a time in the future", EmptyAt(3600 * Second), TStatus::Written, "", "New=v\n",
     1000ms, 1040ms},
    {"an empty file on whole-second times, emptied long ago", EmptyAt(WholeSecondBefore - 5 * Second),
     TStatus::Written, "", "New=v\n", 0ms, 0ms},
    {"an empty file on whole-second times that its client writes 400 ms later",
     EmptyAt(WholeSecondBefore - Second, {ClientWritesAt(400ms, Client)}), TStatus::Written, "",
     Client + "New=v\n", 400ms, 440ms},
    {"an unnamed temporary file that cannot be linked",
     [](scripted::TScript& s) { s.UnnamedCannotBeLinked = true; }, TStatus::Written, "", Original + "New=v\n",
     0ms, 0ms},
    {"a commit refused for a while", [](scripted::TScript& s) { s.BusyCommits = 10; }, TStatus::Written, "",
     Original + "New=v\n", 500ms, 500ms},
    {"a commit refused for good", [](scripted::TScript& s) { s.BusyCommits = -1; }, TStatus::Failed,
     "(another program keeps it open)", Original, 5000ms, 5050ms},
};

TEST(ReplaceRoundsTest, EachCaseEndsAsTheRoundsSayForEitherWayOfKeepingADecision) {
    for (const bool byStamp : {true, false}) {
        for (const TCase& c : Cases) {
            SCOPED_TRACE(std::string(c.Name) + (byStamp ? ", kept by stamp" : ", kept by the bytes"));
            scripted::Reset();
            Script().StampKeepsDecision = byStamp;
            Script().Bytes = Original;
            scripted::StampFileAt(-10 * Second);
            c.Set(Script());
            const profile::TReplaceResult result = AddKey();
            EXPECT_EQ(result.Status, c.Status) << result.Reason;
            if (c.Reason.empty())
                EXPECT_EQ(result.Reason, "");
            else
                EXPECT_NE(result.Reason.find(c.Reason), std::string::npos) << result.Reason;
            EXPECT_EQ(Script().Bytes, c.Bytes);
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(scripted::Elapsed());
            EXPECT_GE(took, c.From);
            EXPECT_LE(took, c.To);
            EXPECT_EQ(Script().Commits, c.Status == TStatus::Written ? 1 : 0);
        }
    }
}

// A system that cannot link an unnamed temporary file here gets a named one on the next round,
// and keeps asking for named ones.
TEST(ReplaceRoundsTest, AnUnnamedTemporaryFileThatCannotBeLinkedIsFollowedByANamedOne) {
    scripted::Reset();
    Script().Bytes = Original;
    scripted::StampFileAt(-10 * Second);
    Script().UnnamedCannotBeLinked = true;
    ASSERT_EQ(AddKey().Status, TStatus::Written);
    EXPECT_EQ(Script().Temporaries, (std::vector<bool>{true, false}));
}

// A change already made, or refused, takes no lock.
TEST(ReplaceRoundsTest, ADecisionThatWritesNothingTakesNoLock) {
    for (const bool refuse : {false, true}) {
        scripted::Reset();
        Script().Bytes = Original;
        scripted::StampFileAt(-10 * Second);
        const profile::TReplaceResult result =
            profile::ReplaceFile("a.ini", [refuse](std::string_view) -> profile::TEditDecision {
                if (refuse)
                    return profile::TRefusal{"no"};
                return profile::TNoChange{};
            });
        EXPECT_EQ(result.Status, refuse ? TStatus::Refused : TStatus::Unchanged);
        EXPECT_EQ(Script().Locks, 0);
    }
}

// A read before the lock that caught the client between its truncate and its write lacks what the
// file holds: an edit that finds nothing to do there (a token to remove that is not there) must not
// be given it. It decides only on the file whole, read again under the lock.
TEST(ReplaceRoundsTest, NothingIsDecidedOnAReadCaughtInTheClientsRewrite) {
    for (const bool byStamp : {true, false}) {
        SCOPED_TRACE(byStamp ? "kept by stamp" : "kept by the bytes");
        scripted::Reset();
        Script().StampKeepsDecision = byStamp;
        Script().Bytes = Original;
        scripted::StampFileAt(-10 * Second);
        Script().TornReadsBefore = 1;
        std::vector<std::string> seen;
        const profile::TReplaceResult result =
            profile::ReplaceFile("a.ini", [&](std::string_view current) -> profile::TEditDecision {
                seen.emplace_back(current);
                if (current.find("K=1\n") == std::string_view::npos)
                    return profile::TNoChange{};
                return profile::TSplice{current.size(), current.size(), "New=v\n"};
            });
        EXPECT_EQ(result.Status, TStatus::Written) << result.Reason;
        EXPECT_EQ(seen, std::vector<std::string>{Original});
        EXPECT_EQ(Script().Bytes, Original + "New=v\n");
    }
}

} // namespace
