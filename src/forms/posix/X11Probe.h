#pragma once

#include <chrono>
#include <string>
#include <string_view>

// Whether a display server answers, the X server that DISPLAY names or a Wayland compositor, asked
// on a socket of our own that never blocks, before any toolkit connects: Xlib and Qt wait without
// end for a server that accepts a connection and never replies (a frozen session, a stale
// forwarded display). The X bell goes out on such a socket too.
namespace forms::posix {

enum class TX11Answer {
    Silent,   // nothing listens there, or nothing replied in time
    Refused,  // the server replied, but refused the connection (most often its authorization)
    Accepted, // the server replied and would take a client
};

// Connects to display (the syntax of DISPLAY: ":N", ":N.S", "unix:N", "host:N" over TCP port
// 6000 + N, or a socket's path followed by ":N"), sends the connection setup with the
// MIT-MAGIC-COOKIE-1 that XAUTHORITY or ~/.Xauthority holds for it, if any, and waits at most
// budget in all for the reply. The socket is closed before returning, unless keepOpen is given and
// the server replied: then the connection is left open and its descriptor stored there, for the
// caller to close. A numeric host and localhost (the loopback) never go to the resolver; another
// name is looked up within the same budget, and a display whose name has no answer by then counts
// as Silent.
TX11Answer AskX11Server(std::string_view display, std::chrono::milliseconds budget, int* keepOpen = nullptr);

// Rings the bell of the X server at display (the syntax AskX11Server takes), asked as AskX11Server
// asks it: a Bell request at the keyboard's base volume and a request with a reply go out in the
// same write as the connection setup, and the connection is closed once that reply has come, or
// when budget is spent. The server runs the bell as soon as it has accepted us; the reply is
// waited for because an X server drops, unread, a connection whose client has already closed it.
// Accepted when the server took us and ran the bell; Refused when it refused us (a cookie it does
// not know); Silent when nothing listens there or the server did not answer in time.
TX11Answer RingX11Bell(std::string_view display, std::chrono::milliseconds budget);

// Whether the authority file that AskX11Server reads for its cookie (XAUTHORITY, else
// ~/.Xauthority) is one that Xlib and libxcb may be handed: none at all, or a regular file. A FIFO
// or a device (/dev/zero), which AskX11Server never reads, would keep them reading or waiting
// without end.
bool AuthorityFileReadable();

// Whether the Wayland compositor listening on the socket at path answers a sync request within
// budget, asked on a socket of our own that never blocks: a socket file left by a compositor that
// has gone refuses the connection, and Qt's Wayland platform would end the process on it; one that
// has frozen would keep Qt waiting.
bool AskWaylandCompositor(const std::string& path, std::chrono::milliseconds budget);

} // namespace forms::posix
