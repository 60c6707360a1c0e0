/*
 * Turns a file's final path into a mutex name and takes, waits for and releases that mutex.
 * Spellings that differ only in letter case or slash direction meet at one name, and a long path
 * is replaced by its hash. LockWatching calls Lock in short slices and asks its callback between
 * them whether the file is unchanged. A lock must be released on the thread that took it, since
 * Windows ties a mutex to its owning thread.
 */
#include "ProfileMutex.h"

#include <algorithm>
#include <cstdint>

namespace profile::win {

namespace {

constexpr std::wstring_view NamePrefix = L"Local\\TALVERIN-";

// 64-bit FNV-1a over the UTF-16 units of text, from seed: two seeds give the 128 bits a hashed name
// carries. Not a secret: a collision only makes two files share one lock.
std::uint64_t Hash(std::wstring_view text, std::uint64_t seed) {
    std::uint64_t hash = seed;
    for (const wchar_t unit : text) {
        for (const unsigned byte :
             {static_cast<unsigned>(unit) & 0xFFu, (static_cast<unsigned>(unit) >> 8) & 0xFFu}) {
            // The low byte of each unit goes in first. Another order or constant would give other
            // names, and differently built processes would no longer exclude each other.
            hash ^= byte;
            hash *= 0x100000001B3ull;
        }
    }
    return hash;
}

void AppendHex(std::wstring& text, std::uint64_t value) {
    constexpr wchar_t Digits[] = L"0123456789ABCDEF";
    for (int shift = 60; shift >= 0; shift -= 4)
        text += Digits[(value >> shift) & 0xF];
}

} // namespace

std::wstring ProfileMutexName(std::wstring_view finalPath) {
    std::wstring key(finalPath);
    if (!key.empty()) {
        // The system's upper case, as its file names match regardless of it; the invariant
        // locale's, so that every process of the session names the mutex alike.
        std::wstring upper(key.size(), L'\0');
        const int length =
            LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, key.data(), static_cast<int>(key.size()),
                          upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
        // On failure the call gives 0, and the key keeps the case it came in.
        if (length == static_cast<int>(key.size()))
            key = std::move(upper);
    }
    for (wchar_t& unit : key)
        if (unit == L'\\')
            unit = L'/';
    std::wstring name(NamePrefix);
    // The prefix counts too: its 15 characters leave 245 of MAX_PATH's 260 for the key, and a key
    // of 246 is hashed.
    if (name.size() + key.size() <= MAX_PATH) {
        name += key;
        return name;
    }
    name += L'#';
    AppendHex(name, Hash(key, 0xCBF29CE484222325ull));
    AppendHex(name, Hash(key, 0x84222325CBF29CE4ull));
    return name;
}

TMutexWait TProfileMutex::Lock(const std::wstring& name, std::chrono::steady_clock::time_point deadline) {
    Unlock();
    // FALSE asks for no ownership at creation, so the wait below is the one way to get it, whether
    // the mutex is new or already existed.
    THandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
    if (!mutex)
        return TMutexWait::Failed;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // With 2500 ms left the waits are about 1000, 1000 and 500 ms. A deadline already passed
        // gives 0, which still takes a free mutex.
        const DWORD wait =
            left.count() <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left.count(), 1000));
        switch (WaitForSingleObject(mutex.Get(), wait)) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED: // its holder ended without releasing it: ours now
            mutex_ = std::move(mutex);
            name_ = name;
            return TMutexWait::Locked;
        case WAIT_TIMEOUT:
            if (left.count() <= 0)
                return TMutexWait::TimedOut;
            break;
        default:
            return TMutexWait::Failed;
        }
    }
}

TMutexWait TProfileMutex::LockWatching(const std::wstring& name,
                                       std::chrono::steady_clock::time_point deadline,
                                       const std::function<bool()>& unmoved) {
    constexpr auto Look = std::chrono::milliseconds(100);
    const auto heldUntil = std::chrono::steady_clock::now() + HeldMutexTimeout;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const TMutexWait wait = Lock(name, std::min({deadline, heldUntil, now + Look}));
        if (wait != TMutexWait::TimedOut)
            return wait;
        const auto after = std::chrono::steady_clock::now();
        if (after >= deadline)
            return TMutexWait::TimedOut;
        // Asked before the held limit, so a change seen in the last slice gives Moved, and a new
        // call starts a fresh limit.
        if (!unmoved())
            return TMutexWait::Moved;
        if (after >= heldUntil)
            return TMutexWait::HeldStill;
    }
}

void TProfileMutex::Unlock() {
    if (mutex_) {
        ReleaseMutex(mutex_.Get());
        mutex_.Reset();
    }
    name_.clear();
}

} // namespace profile::win
