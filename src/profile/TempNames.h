#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The names of the temporary files a replace writes beside its target, and the rule that tells a
// killed writer's leftover from a live writer's file: once for both systems, over the characters of
// each system's names (bytes on POSIX systems, UTF-16 units on Windows).
//
// A temporary file of the target NAME is named stem + "<process>-<counter>-<tick>.tmp", the tick in
// hexadecimal, where the stem is "." + NAME cut to 200 units + "."; an unnamed one that takes a
// name just before its rename takes stem + "tmp".
namespace profile::temp_names {

// How many fresh names are tried before a create gives up.
inline constexpr int FreshNameAttempts = 100;

template <class TChar> std::basic_string<TChar> Widen(std::string_view ascii) {
    return std::basic_string<TChar>(ascii.begin(), ascii.end());
}

// "." + name cut to 200 units + ".": a temporary name stays within the system's limit of a name,
// however long the target's is. A cut through a UTF-16 surrogate pair would leave half a character.
template <class TChar> std::basic_string<TChar> Stem(std::basic_string_view<TChar> name) {
    std::basic_string<TChar> base(name.substr(0, 200));
    if constexpr (sizeof(TChar) == 2) {
        if (!base.empty() && base.back() >= 0xD800 && base.back() <= 0xDBFF)
            base.pop_back();
    }
    return Widen<TChar>(".") + base + Widen<TChar>(".");
}

// A name that no writer of the target has used before, most likely.
template <class TChar>
std::basic_string<TChar> FreshName(std::basic_string_view<TChar> name, std::uint32_t process,
                                   unsigned counter, std::uint64_t tick) {
    constexpr char Digits[] = "0123456789abcdef";
    std::string stamp = std::to_string(process) + "-" + std::to_string(counter) + "-";
    std::string hex;
    for (std::uint64_t left = tick & 0xFFFFFFu; hex.empty() || left != 0; left >>= 4)
        hex.insert(hex.begin(), Digits[left & 0xF]);
    return Stem(name) + Widen<TChar>(stamp + hex + ".tmp");
}

// The one name an unnamed temporary file takes for its rename: writers hold the target's lock from
// before they name it until after the rename, so only a killed writer leaves it behind.
template <class TChar> std::basic_string<TChar> RenameName(std::basic_string_view<TChar> name) {
    return Stem(name) + Widen<TChar>("tmp");
}

// What an entry of the directory is to the sweep.
struct TLeftover {
    bool IsTemporary = false; // a temporary file of this target
    std::uint32_t Writer = 0; // the process that made it; 0 for the rename name, which carries none
};

// Whether entry is a temporary file of the target whose stem is stem, and whose.
template <class TChar>
TLeftover LeftoverOf(std::basic_string_view<TChar> entry, std::basic_string_view<TChar> stem) {
    const std::basic_string<TChar> suffix = Widen<TChar>(".tmp");
    if (entry.size() < stem.size() + 3 || entry.substr(0, stem.size()) != stem)
        return {};
    const std::basic_string_view<TChar> rest = entry.substr(stem.size());
    if (rest == Widen<TChar>("tmp"))
        return {true, 0};
    if (rest.size() <= suffix.size() || rest.substr(rest.size() - suffix.size()) != suffix)
        return {};
    const std::basic_string_view<TChar> stamp = rest.substr(0, rest.size() - suffix.size());
    // "<decimal>-<decimal>-<hexadecimal>", nothing else.
    std::uint64_t process = 0;
    int part = 0;
    bool digits = false;
    for (const TChar c : stamp) {
        const bool decimal = c >= '0' && c <= '9';
        const bool hex = decimal || (part == 2 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (hex) {
            if (part == 0 && (process = process * 10 + static_cast<unsigned>(c - '0')) > 0xFFFFFFFFu)
                return {};
            digits = true;
        } else if (c == '-' && digits && part < 2) {
            ++part;
            digits = false;
        } else {
            return {};
        }
    }
    if (part != 2 || !digits || process == 0)
        return {};
    return {true, static_cast<std::uint32_t>(process)};
}

// Removes the temporary files of the target name that writers killed before their rename left.
// forEachEntry(visit) calls visit with each name in the target's directory; ended(process) says
// whether that process has ended; removeIfUnheld(entry) removes a file that no one holds (open, or
// locked). The process self is never taken for ended. Call it with the target's lock held, so that
// no live writer of this library is between creating its file and taking its lock.
template <class TChar, class TForEach, class TEnded, class TRemove>
void SweepLeftovers(std::basic_string_view<TChar> name, std::uint32_t self, TForEach&& forEachEntry,
                    TEnded&& ended, TRemove&& removeIfUnheld) {
    const std::basic_string<TChar> stem = Stem(name);
    forEachEntry([&](std::basic_string_view<TChar> entry) {
        const TLeftover leftover = LeftoverOf(entry, std::basic_string_view<TChar>(stem));
        if (!leftover.IsTemporary)
            return;
        // The rename name carries no process: its writer's lock alone tells a live one.
        if (leftover.Writer != 0 && (leftover.Writer == self || !ended(leftover.Writer)))
            return;
        removeIfUnheld(entry);
    });
}

} // namespace profile::temp_names
