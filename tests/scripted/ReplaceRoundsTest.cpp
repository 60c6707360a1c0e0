// The rounds of a replace, run in-process over a scripted stand-in for the system's primitives:
// the same table on every system, for both ways a system may keep a decision made before its lock
// (a stamp that has not moved, or the bytes compared whole).
#include "ScriptedFilePrimitives.h"
#include "profile/ProfileFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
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

// Sets "K=1" to "K=2" in pieces of lines: the change goes where that line is found.
class TSetK : public profile::TPieceEdit {
public:
    bool Feed(std::string_view lines) override {
        const std::size_t at = lines.find("\nK=1\n");
        if (at != std::string_view::npos) {
            found_ = offset_ + at + 3;
            return true;
        }
        offset_ += lines.size();
        return false;
    }
    std::optional<profile::TEditDecision> Decide() override {
        if (!found_)
            return profile::TEditDecision(profile::TNoChange{});
        return profile::TEditDecision(profile::TSplice{*found_, *found_ + 1, "2"});
    }

private:
    std::size_t offset_ = 0;
    std::optional<std::size_t> found_;
};

// A file of a few MiB, "K=1" in its middle.
std::string LargeFile(char filler) {
    const std::string lines(3 << 20, filler);
    std::string text = "[S]\n";
    for (std::size_t at = 0; at < lines.size(); at += 64)
        text += lines.substr(at, 63) + "\n";
    text.insert(text.size() / 2, "\nK=1\n");
    return text + "[T]\nL=1\n";
}

// The client writes a large file anew in place while its new version is copied from it: the copy
// holds some old bytes and some new ones, and must never take the file's name. The round goes
// again on the new bytes; a client that keeps at it makes the write give up, its file as it wrote it.
TEST(ReplaceRoundsTest, ACopyOfAFileItsClientRewroteMeanwhileIsNeverCommitted) {
    // Each round copies twice: the bytes before the change and those after it.
    for (const int rewrites : {1, 2, 3, 100}) {
        SCOPED_TRACE(std::to_string(rewrites) + " rewrites during the copies");
        scripted::Reset();
        Script().Bytes = LargeFile('x');
        scripted::StampFileAt(-10 * Second);
        Script().RewritesDuringCopy = rewrites;
        std::string written;
        Script().Rewrite = [&written](const std::string& bytes) {
            written = bytes;
            for (char& c : written) {
                if (c == 'x' || c == 'y')
                    c = c == 'x' ? 'y' : 'x';
            }
            return written;
        };
        int wholeEdits = 0;
        const profile::TReplaceResult result = profile::ReplaceFile(
            "a.ini",
            [&](std::string_view) -> profile::TEditDecision {
                ++wholeEdits;
                return profile::TNoChange{};
            },
            [] { return std::make_unique<TSetK>(); });
        if (rewrites < 100) {
            EXPECT_EQ(result.Status, TStatus::Written) << result.Reason;
            std::string expected = written;
            expected[expected.find("\nK=1\n") + 3] = '2';
            EXPECT_TRUE(Script().Bytes == expected) << "a mixed or wrong file was committed";
            EXPECT_EQ(Script().Commits, 1);
        } else {
            EXPECT_EQ(result.Status, TStatus::Failed);
            EXPECT_NE(result.Reason.find("changed while it was being saved"), std::string::npos) << result.Reason;
            EXPECT_TRUE(Script().Bytes == written) << "the client's file was not left as it wrote it";
            EXPECT_EQ(Script().Commits, 0);
        }
        EXPECT_EQ(wholeEdits, 0) << "the large file was held whole";
        EXPECT_GT(Script().CopiedBytes, 0u);
    }
}

// A file the pieces leave to the whole-text edit, and a small one, are decided on whole.
TEST(ReplaceRoundsTest, AFileThePiecesLeaveAloneIsDecidedOnWhole) {
    struct TLeaveToWhole : profile::TPieceEdit {
        bool Feed(std::string_view) override { return true; }
        std::optional<profile::TEditDecision> Decide() override { return std::nullopt; }
    };
    for (const std::string& bytes : {LargeFile('x'), Original}) {
        scripted::Reset();
        Script().Bytes = bytes;
        scripted::StampFileAt(-10 * Second);
        const profile::TReplaceResult result = profile::ReplaceFile(
            "a.ini",
            [](std::string_view current) -> profile::TEditDecision {
                return profile::TSplice{current.size(), current.size(), "New=v\n"};
            },
            [] { return std::make_unique<TLeaveToWhole>(); });
        EXPECT_EQ(result.Status, TStatus::Written) << result.Reason;
        EXPECT_TRUE(Script().Bytes == bytes + "New=v\n");
        EXPECT_EQ(Script().CopiedBytes, 0u);
    }
}

} // namespace
