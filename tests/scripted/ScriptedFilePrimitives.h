#pragma once

#include "profile/FilePrimitives.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A stand-in for the file layer's primitives, linked with the shared rounds in place of a system's:
// one file, clocks that move only when the rounds pause or a step costs time, and a script of
// what the other programs do meanwhile. It lets the rounds' table run in-process, on every system.
namespace scripted {

// What the script does at a moment of the monotonic clock, counted from the start of the replace.
struct TEvent {
    std::chrono::milliseconds At;
    std::function<void()> Action;
};

struct TScript {
    // The one file: whether it is there, its bytes and its stamp (Size follows the bytes).
    bool Exists = true;
    std::string Bytes;
    profile::files::TFileStamp Stamp;
    bool ReadOnly = false;

    // The clocks: the file clock starts at WallStart, in nanoseconds since 1970, and both move
    // together with every pause.
    std::int64_t WallStart = 1'700'000'000'300'000'000; // 0.3 s into a second
    std::chrono::nanoseconds Elapsed{0};

    // How the system behaves.
    bool StampKeepsDecision = true;
    int RacedLocks = 0;                       // locks lost to another writer; -1: every one
    std::chrono::milliseconds RaceCost{1000}; // what each lost lock costs
    int ChangesAtLock = 0;                    // locks taken just after the client wrote
    int ChangesUnderLock = 0;                 // reads under the lock after which the client writes
    int TornReadsBefore = 0;                  // reads before the lock that catch the client's rewrite
                                              // between its truncate and its write
    bool UnnamedCannotBeLinked = false;       // an unnamed temporary file needs a named one
    int BusyCommits = 0;                      // commits refused for now; -1: every one
    int RewritesDuringCopy = 0;               // copies of the file's bytes into a new version after
                                              // which the client writes it anew, in place
    std::function<std::string(const std::string&)> Rewrite; // how it writes it: from the bytes it has
    std::vector<TEvent> Events;               // what others do, when

    // What the rounds did.
    int Locks = 0;
    int Commits = 0;
    std::vector<bool> Temporaries; // for each temporary file made: whether it had no name
    std::uint64_t CopiedBytes = 0; // bytes of the file copied into new versions
};

// The script the primitives follow; Reset() starts a fresh one.
TScript& Script();
void Reset();

// The monotonic time since the replace began.
std::chrono::nanoseconds Elapsed();

// The client writes its file in place: new bytes, with the time now.
void ClientWrites(const std::string& bytes);

// The file's stamp for a time of modification, a given number of nanoseconds from WallStart.
void StampFileAt(std::int64_t fromWallStart);

} // namespace scripted
