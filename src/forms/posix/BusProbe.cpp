/*
 * Finds out within a time budget whether a D-Bus message bus reads what its clients send. An
 * address is split into entries, the first one that accepts a connection is sent the opening of an
 * authentication, and a single reply byte counts as an answer. One deadline, fixed before the
 * first connection, is passed down through connecting, sending and waiting, so the entries share
 * the budget. A bus that stays silent or hangs up gives false, and the socket is closed either
 * way.
 */
#include "BusProbe.h"

#include "Sockets.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace forms::posix {

namespace {

using TClock = std::chrono::steady_clock;

// One entry of a bus address: its transport and its keys, unescaped.
struct TBusEntry {
    std::string Transport;
    std::vector<std::pair<std::string, std::string>> Keys;

    // The first of repeated keys wins; nullopt means absent, unlike a key present with an empty
    // value.
    std::optional<std::string> Key(std::string_view name) const {
        for (const auto& [key, value] : Keys)
            if (key == name)
                return value;
        return std::nullopt;
    }
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A value with its "%XX" escapes undone; nullopt when an escape is malformed.
std::optional<std::string> Unescape(std::string_view text) {
    std::string value;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            value += text[i];
            continue;
        }
        // Both digits must lie inside text: in "%2F" i + 2 is 2 and the size 3, which passes,
        // while "%2" is refused.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = HexDigit(text[i + 1]);
        const int low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // "%2F" gives 2 * 16 + 15 = 47, a slash.
        value += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return value;
}

// The entries of address; an entry that does not parse is left out, as the bus library refuses it.
std::vector<TBusEntry> ParseAddress(std::string_view address) {
    std::vector<TBusEntry> entries;
    for (std::size_t start = 0; start <= address.size();) {
        const std::size_t end = std::min(address.find(';', start), address.size());
        const std::string_view text = address.substr(start, end - start);
        // Advanced before the continue below, or a skipped entry would repeat for ever; after the
        // last entry start is size + 1, which ends the loop.
        start = end + 1;
        const std::size_t colon = text.find(':');
        if (colon == std::string_view::npos || colon == 0)
            continue;
        TBusEntry entry;
        entry.Transport = std::string(text.substr(0, colon));
        bool valid = true;
        std::string_view keys = text.substr(colon + 1);
        // A trailing comma is accepted, since at then equals the size, but an empty pair between
        // two commas has no "=" and spoils the entry.
        for (std::size_t at = 0; valid && at < keys.size();) {
            const std::size_t comma = std::min(keys.find(',', at), keys.size());
            const std::string_view pair = keys.substr(at, comma - at);
            at = comma + 1;
            const std::size_t equals = pair.find('=');
            const std::optional<std::string> value =
                equals == std::string_view::npos ? std::nullopt : Unescape(pair.substr(equals + 1));
            valid = equals != std::string_view::npos && equals > 0 && value.has_value();
            if (valid)
                entry.Keys.emplace_back(std::string(pair.substr(0, equals)), *value);
        }
        if (valid)
            entries.push_back(std::move(entry));
    }
    return entries;
}

int ConnectUnix(const std::string& name, bool abstract, TClock::time_point deadline) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    // A path must leave room for its terminating NUL, an abstract name for the NUL byte in front
    // of it; the zeroed address supplies both.
    if (name.empty() || name.size() + offset >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path + offset, name.data(), name.size());
    // The length counts a path's terminating NUL but adds nothing after an abstract name, where
    // each byte counted is part of the name. With sun_path at offset 2, "/run/bus" gives 2 + 0 + 8
    // + 1 = 11.
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size() + (abstract ? 0 : 1));
    return Connect(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length, deadline);
}

// Over TCP, to a numeric host only: a name would go to the resolver, which may not answer.
int ConnectTcp(const TBusEntry& entry, TClock::time_point deadline) {
    const std::optional<std::string> host = entry.Key("host");
    const std::optional<std::string> port = entry.Key("port");
    if (!port)
        return -1;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    // Without a host key the loopback address is tried; the port must be numeric too.
    if (getaddrinfo(host ? host->c_str() : "127.0.0.1", port->c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (const addrinfo* at = found; at && fd < 0 && RemainingMs(deadline) > 0; at = at->ai_next)
        fd = Connect(at->ai_family, at->ai_addr, at->ai_addrlen, deadline);
    // Freed only after the loop, because Connect reads the addresses from this list.
    freeaddrinfo(found);
    return fd;
}

// Whether a bus on fd answers the start of an authentication: the NUL byte every client sends
// first, and an EXTERNAL authentication as our user. Any reply (OK, REJECTED, ERROR) shows that the
// bus reads its clients; the connection is then dropped before it begins.
bool Answers(int fd, TClock::time_point deadline) {
    std::string hexUid;
    // The user id goes out as the hex codes of its decimal digits: 1000 becomes "31303030".
    for (const char digit : std::to_string(getuid())) {
        static constexpr char Hex[] = "0123456789abcdef";
        hexUid += Hex[static_cast<unsigned char>(digit) >> 4];
        hexUid += Hex[static_cast<unsigned char>(digit) & 0xF];
    }
    const std::string request = std::string(1, '\0') + "AUTH EXTERNAL " + hexUid + "\r\n";
    if (!SendAll(fd, request, deadline))
        return false;
    for (;;) {
        char reply = 0;
        const ssize_t got = recv(fd, &reply, 1, 0);
        if (got > 0)
            return true;
        if (got < 0 && errno == EINTR)
            continue;
        // Nothing has arrived yet, so wait for what is left of the budget and read again; a closed
        // connection, where got is 0, falls through to false.
        if (got < 0 && errno == EAGAIN && WaitFor(fd, POLLIN, deadline))
            continue;
        return false;
    }
}

} // namespace

// The first entry that connects settles the answer, even when it stays silent; one that does not
// connect is passed over.
bool AskBus(std::string_view address, std::chrono::milliseconds budget) {
    const TClock::time_point deadline = TClock::now() + budget;
    for (const TBusEntry& entry : ParseAddress(address)) {
        int fd = -1;
        if (entry.Transport == "unix") {
            if (const std::optional<std::string> path = entry.Key("path"))
                fd = ConnectUnix(*path, false, deadline);
            else if (const std::optional<std::string> name = entry.Key("abstract"))
                fd = ConnectUnix(*name, true, deadline);
        } else if (entry.Transport == "tcp") {
            fd = ConnectTcp(entry, deadline);
        } else {
            // Another transport ends the search, so entries listed after it are not reached.
            return false;
        }
        if (fd < 0)
            continue;
        const bool answers = Answers(fd, deadline);
        close(fd);
        return answers;
    }
    return false;
}

// The first variable that is set and not empty decides alone: if its bus is silent, nothing else
// is asked.
bool AccessibilityBusAnswers(std::chrono::milliseconds budget) {
    for (const char* name : {"AT_SPI_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"})
        if (const char* address = std::getenv(name); address && *address)
            return AskBus(address, budget);
    // Without an address the bus library looks for the socket "bus" of the user's runtime directory.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string path = std::string(runtime) + "/bus";
        struct stat status;
        if (stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
            const TClock::time_point deadline = TClock::now() + budget;
            // Connected directly, not through AskBus, so a "%", "," or ";" in the directory needs
            // no escaping.
            const int fd = ConnectUnix(path, false, deadline);
            if (fd < 0)
                return false;
            const bool answers = Answers(fd, deadline);
            close(fd);
            return answers;
        }
    }
    return false;
}

} // namespace forms::posix
