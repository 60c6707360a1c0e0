#include "X11Probe.h"

#include "Sockets.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace forms::posix {

namespace {

using TClock = std::chrono::steady_clock;

constexpr int X11TcpPort = 6000;
constexpr int MaxDisplayNumber = 65535 - X11TcpPort;
constexpr const char* X11SocketDirectory = "/tmp/.X11-unix/X";
constexpr std::string_view CookieName = "MIT-MAGIC-COOKIE-1";
// An authority file is a few entries; a larger one is not read.
constexpr std::size_t MaxAuthorityFile = 1 << 16;

// The address families of an authority file's entries.
constexpr std::uint16_t FamilyInternet = 0;
constexpr std::uint16_t FamilyInternet6 = 6;
constexpr std::uint16_t FamilyLocal = 256;
constexpr std::uint16_t FamilyWild = 65535;

// Where a display is, as DISPLAY spells it.
struct TX11Place {
    std::vector<std::string> SocketPaths; // local sockets to try in turn; a leading '\0' is abstract
    std::string Host;                     // the TCP host when there are no socket paths
    std::string Number;                   // the display number, as written
};

bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The display number of "N" or "N.S"; empty when it is neither, or too large for a TCP port.
std::string DisplayNumber(std::string_view text) {
    const std::string_view number = text.substr(0, text.find('.'));
    const std::string_view screen = number.size() < text.size() ? text.substr(number.size() + 1) : "0";
    if (!AllDigits(number) || !AllDigits(screen) || number.size() > 5 ||
        std::stoi(std::string(number)) > MaxDisplayNumber)
        return {};
    return std::string(number);
}

std::optional<TX11Place> ParseDisplay(std::string_view display) {
    const std::size_t colon = display.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    TX11Place place;
    if (display.front() == '/') {
        // A socket's own path: the whole name (the socket file may be named "...:N"), then the
        // same without a screen number, then the path before ":N".
        place.SocketPaths.emplace_back(display);
        if (const std::size_t dot = display.rfind('.'); dot != std::string_view::npos && dot > colon)
            place.SocketPaths.emplace_back(display.substr(0, dot));
        place.SocketPaths.emplace_back(display.substr(0, colon));
        place.Number = DisplayNumber(display.substr(colon + 1));
        return place;
    }
    place.Number = DisplayNumber(display.substr(colon + 1));
    if (place.Number.empty())
        return std::nullopt;
    std::string_view host = display.substr(0, colon);
    std::string_view protocol;
    if (const std::size_t slash = host.find('/'); slash != std::string_view::npos) {
        protocol = host.substr(0, slash);
        host = host.substr(slash + 1);
    }
    if (host.ends_with(':')) // DECnet, "host::N": not ours to reach
        return std::nullopt;
    if (protocol == "unix" || (protocol.empty() && (host.empty() || host == "unix"))) {
        const std::string file = X11SocketDirectory + place.Number;
        place.SocketPaths = {std::string(1, '\0') + file, file};
        return place;
    }
    if (!protocol.empty() && protocol != "tcp" && protocol != "inet" && protocol != "inet6")
        return std::nullopt;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    place.Host = host.empty() ? "localhost" : std::string(host);
    return place;
}

class TSocket {
public:
    explicit TSocket(int fd) : fd_(fd) {}
    ~TSocket() {
        if (fd_ >= 0)
            close(fd_);
    }
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    int Fd() const { return fd_; }
    // The descriptor, no longer closed here.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

int ConnectLocal(const std::string& path, TClock::time_point deadline) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.data(), path.size());
    // An abstract name counts its bytes; a file name ends at its terminator.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() +
                                               (path.front() == '\0' ? 0 : 1));
    return Connect(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length, deadline);
}

// An address a TCP connection may be made to.
struct TTcpAddress {
    int Family = AF_UNSPEC;
    sockaddr_storage Address{};
    socklen_t Length = 0;
};

void AppendAddresses(const addrinfo* list, std::vector<TTcpAddress>& addresses) {
    for (const addrinfo* at = list; at; at = at->ai_next) {
        if ((at->ai_family != AF_INET && at->ai_family != AF_INET6) || at->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        TTcpAddress address;
        address.Family = at->ai_family;
        std::memcpy(&address.Address, at->ai_addr, at->ai_addrlen);
        address.Length = at->ai_addrlen;
        addresses.push_back(address);
    }
}

// A lookup of a name by the resolver, running in a thread of the C library's.
struct TNameLookup {
    std::string Host;
    std::string Port;
    addrinfo Hints{};
    gaicb Request{};
    TNameLookup* Next = nullptr;
};

// Lookups given up at their deadline. The resolver's thread still writes into each until it has
// its answer, so they are never freed; they are few (one for each call that met a resolver that
// does not answer) and small.
constinit std::atomic<TNameLookup*> AbandonedLookups{nullptr};

void Abandon(TNameLookup* lookup) {
    lookup->Next = AbandonedLookups.load();
    while (!AbandonedLookups.compare_exchange_weak(lookup->Next, lookup)) {
    }
}

// The addresses of host at port, numeric ones without the resolver; a name through an
// asynchronous lookup, waited for until the deadline and then abandoned: a resolver that never
// answers (a name server that is down, a VPN that has gone) would otherwise block for as long as
// its own time limits, some seconds for each try. Empty when the host has no address in time.
std::vector<TTcpAddress> Resolve(const std::string& host, const std::string& port, TClock::time_point deadline) {
    std::vector<TTcpAddress> addresses;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
    // localhost is the loopback, as the system's hosts file has it, wherever the resolver is.
    const std::vector<std::string> numeric =
        host == "localhost" ? std::vector<std::string>{"::1", "127.0.0.1"} : std::vector<std::string>{host};
    bool isNumeric = true;
    for (const std::string& name : numeric) {
        addrinfo* found = nullptr;
        const int error = getaddrinfo(name.c_str(), port.c_str(), &hints, &found);
        if (error == 0) {
            AppendAddresses(found, addresses);
            freeaddrinfo(found);
        } else if (error == EAI_NONAME) {
            isNumeric = false;
        }
    }
    if (isNumeric)
        return addresses;
    auto* lookup = new (std::nothrow) TNameLookup;
    if (!lookup)
        return addresses;
    lookup->Host = host;
    lookup->Port = port;
    lookup->Hints.ai_socktype = SOCK_STREAM;
    lookup->Hints.ai_flags = AI_NUMERICSERV;
    lookup->Request.ar_name = lookup->Host.c_str();
    lookup->Request.ar_service = lookup->Port.c_str();
    lookup->Request.ar_request = &lookup->Hints;
    gaicb* requests[] = {&lookup->Request};
    if (getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr) != 0) {
        delete lookup;
        return addresses;
    }
    const gaicb* const waiting[] = {&lookup->Request};
    while (gai_error(&lookup->Request) == EAI_INPROGRESS) {
        const int left = RemainingMs(deadline);
        if (left == 0) {
            // Not yet started: cancelled, and then no longer touched. Else it runs on.
            const int cancelled = gai_cancel(&lookup->Request);
            if (cancelled == EAI_NOTCANCELED) {
                Abandon(lookup);
                return addresses;
            }
            break;
        }
        const timespec wait{left / 1000, static_cast<long>(left % 1000) * 1000000};
        gai_suspend(waiting, 1, &wait);
    }
    if (gai_error(&lookup->Request) == 0) {
        AppendAddresses(lookup->Request.ar_result, addresses);
        freeaddrinfo(lookup->Request.ar_result);
    }
    delete lookup;
    return addresses;
}

// Connects over TCP; what it reached goes to family and address, for the authority lookup.
int ConnectTcp(const TX11Place& place, TClock::time_point deadline, std::uint16_t& family,
               std::string& address) {
    const std::string port = std::to_string(X11TcpPort + std::atoi(place.Number.c_str()));
    int fd = -1;
    for (const TTcpAddress& at : Resolve(place.Host, port, deadline)) {
        if (fd >= 0 || RemainingMs(deadline) == 0)
            break;
        fd = Connect(at.Family, reinterpret_cast<const sockaddr*>(&at.Address), at.Length, deadline);
        if (fd < 0)
            continue;
        if (at.Family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(&at.Address);
            family = FamilyInternet;
            address.assign(reinterpret_cast<const char*>(&in->sin_addr), 4);
            // Xlib files the loopback under the machine's own name, as for a local socket.
            if (address[0] == 127)
                family = FamilyLocal;
        } else {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&at.Address);
            family = FamilyInternet6;
            address.assign(reinterpret_cast<const char*>(&in6->sin6_addr), 16);
            if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr))
                family = FamilyLocal;
        }
    }
    return fd;
}

std::string HostName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

std::string ReadSmallFile(const char* path) {
    std::string bytes;
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return bytes;
    struct stat status;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::size_t>(status.st_size) <= MaxAuthorityFile) {
        bytes.resize(static_cast<std::size_t>(status.st_size));
        std::size_t got = 0;
        for (ssize_t n; got < bytes.size() && (n = read(fd, bytes.data() + got, bytes.size() - got)) > 0;)
            got += static_cast<std::size_t>(n);
        bytes.resize(got);
    }
    close(fd);
    return bytes;
}

// The MIT-MAGIC-COOKIE-1 that the authority file holds for the display; empty when none.
// The authority file Xlib and libxcb read: XAUTHORITY, else ~/.Xauthority; empty when neither.
std::string AuthorityPath() {
    if (const char* authority = std::getenv("XAUTHORITY"); authority && *authority)
        return authority;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.Xauthority";
    return {};
}

std::string FindCookie(std::uint16_t family, const std::string& address, const std::string& number) {
    const std::string path = AuthorityPath();
    if (path.empty())
        return {};
    const std::string file = ReadSmallFile(path.c_str());
    std::size_t at = 0;
    const auto take16 = [&](std::uint16_t& value) {
        if (at + 2 > file.size())
            return false;
        value = static_cast<std::uint16_t>((static_cast<unsigned char>(file[at]) << 8) |
                                           static_cast<unsigned char>(file[at + 1]));
        at += 2;
        return true;
    };
    const auto takeField = [&](std::string& value) {
        std::uint16_t length = 0;
        if (!take16(length) || at + length > file.size())
            return false;
        value = file.substr(at, length);
        at += length;
        return true;
    };
    for (;;) {
        std::uint16_t entryFamily = 0;
        std::string entryAddress, entryNumber, name, data;
        if (!take16(entryFamily) || !takeField(entryAddress) || !takeField(entryNumber) || !takeField(name) ||
            !takeField(data))
            return {};
        const bool addressMatches =
            entryFamily == FamilyWild || (entryFamily == family && entryAddress == address);
        if (addressMatches && (entryNumber.empty() || entryNumber == number) && name == CookieName)
            return data;
    }
}

void AppendPadded(std::string& request, std::string_view bytes) {
    request += bytes;
    request.append((4 - bytes.size() % 4) % 4, '\0');
}

// The connection setup: little-endian, protocol 11.0, and the cookie when there is one.
std::string SetupRequest(const std::string& cookie) {
    const auto u16 = [](std::size_t value) {
        return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
    };
    const std::string_view name = cookie.empty() ? std::string_view() : CookieName;
    std::string request = "l";
    request += '\0';
    request += u16(11) + u16(0) + u16(name.size()) + u16(cookie.size()) + std::string(2, '\0');
    AppendPadded(request, name);
    AppendPadded(request, cookie);
    return request;
}

// A connection to an X server and the connection setup to send first on it.
struct TX11Connection {
    int Fd = -1; // -1 when nothing could be reached
    std::string Setup;
};

// Connects to display, without blocking past the deadline, and makes its connection setup with
// the cookie the authority file holds for it.
TX11Connection ConnectX11(std::string_view display, TClock::time_point deadline) {
    TX11Connection connection;
    if (display.empty())
        return connection;
    const std::optional<TX11Place> place = ParseDisplay(display);
    if (!place)
        return connection;
    std::uint16_t family = FamilyLocal;
    std::string address;
    if (!place->SocketPaths.empty()) {
        for (const std::string& path : place->SocketPaths)
            if (connection.Fd < 0)
                connection.Fd = ConnectLocal(path, deadline);
        address = HostName();
    } else {
        connection.Fd = ConnectTcp(*place, deadline, family, address);
        if (family == FamilyLocal)
            address = HostName();
    }
    if (connection.Fd >= 0)
        connection.Setup = SetupRequest(FindCookie(family, address, place->Number));
    return connection;
}

// Reads up to size bytes into buffer, waiting until the deadline for the first; the count, or 0
// when the connection ended or failed or nothing came in time. The socket never blocks, so what
// has arrived is taken at once, and poll waits only when nothing has.
std::size_t Receive(int fd, unsigned char* buffer, std::size_t size, TClock::time_point deadline) {
    for (;;) {
        const ssize_t got = recv(fd, buffer, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN) {
            if (!WaitFor(fd, POLLIN, deadline))
                return 0;
            continue;
        }
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
}

// Connects to display and sends the connection setup, followed by requests, in one write; then
// waits until the deadline for the server's answer to the setup and, when requests were sent, for
// the first byte after it, which the server sends only once it has run them. keepOpen as
// AskX11Server takes it.
TX11Answer Ask(std::string_view display, TClock::time_point deadline, std::string_view requests, int* keepOpen) {
    TX11Connection connection = ConnectX11(display, deadline);
    if (connection.Fd < 0)
        return TX11Answer::Silent;
    TSocket socket(connection.Fd);
    const int fd = connection.Fd;
    if (!SendAll(fd, connection.Setup.append(requests), deadline))
        return TX11Answer::Silent;
    // The answer's 8-byte head starts with its status and ends with the count of 4-byte units that
    // follow. Without requests only the status is read.
    unsigned char head[8] = {};
    const std::size_t headSize = requests.empty() ? 1 : sizeof head;
    for (std::size_t got = 0; got < headSize;) {
        const std::size_t n = Receive(fd, head + got, headSize - got, deadline);
        if (n == 0)
            return got > 0 && head[0] != 1 ? TX11Answer::Refused : TX11Answer::Silent;
        got += n;
    }
    // 1 is Success; 0 (Failed) and 2 (Authenticate, more than Xlib will do) refuse, and the server
    // then runs no request of ours.
    if (head[0] == 1 && !requests.empty()) {
        std::size_t left = 4 * (static_cast<std::size_t>(head[6]) | static_cast<std::size_t>(head[7]) << 8) + 1;
        for (unsigned char chunk[16384]; left > 0;) {
            const std::size_t n = Receive(fd, chunk, std::min(left, sizeof chunk), deadline);
            if (n == 0)
                return TX11Answer::Silent;
            left -= n;
        }
    }
    if (keepOpen)
        *keepOpen = socket.Release();
    return head[0] == 1 ? TX11Answer::Accepted : TX11Answer::Refused;
}

} // namespace

TX11Answer AskX11Server(std::string_view display, std::chrono::milliseconds budget, int* keepOpen) {
    return Ask(display, TClock::now() + budget, {}, keepOpen);
}

TX11Answer RingX11Bell(std::string_view display, std::chrono::milliseconds budget) {
    // Bell (major opcode 104) at the keyboard's base volume (percent 0), then GetInputFocus (43),
    // whose reply shows that the bell has been run: each one 4-byte unit long, in the byte order
    // the setup names.
    constexpr char requests[] = {104, 0, 1, 0, 43, 0, 1, 0};
    return Ask(display, TClock::now() + budget, std::string_view(requests, sizeof requests), nullptr);
}

bool AuthorityFileReadable() {
    const std::string path = AuthorityPath();
    struct stat status;
    return path.empty() || stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode);
}

bool AskWaylandCompositor(const std::string& path, std::chrono::milliseconds budget) {
    const TClock::time_point deadline = TClock::now() + budget;
    if (path.empty() || path.front() == '\0')
        return false;
    const int fd = ConnectLocal(path, deadline);
    if (fd < 0)
        return false;
    const TSocket socket(fd);
    // wl_display (object 1) sync, opcode 0, 12 bytes, asking for callback object 2; in the host's
    // byte order, as the protocol is.
    const std::uint32_t request[3] = {1, (12u << 16) | 0u, 2};
    if (!SendAll(fd, std::string(reinterpret_cast<const char*>(request), sizeof request), deadline))
        return false;
    for (;;) {
        if (!WaitFor(fd, POLLIN, deadline))
            return false;
        char reply = 0;
        const ssize_t got = recv(fd, &reply, 1, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return got > 0;
    }
}

} // namespace forms::posix
