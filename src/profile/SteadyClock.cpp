// The file layer's monotonic clock and its pause: the same on every system, so they are no system's
// primitives; the tests' scripted primitives give their own in their place.
#include "FilePrimitives.h"

#include <thread>

namespace profile::files {

std::chrono::steady_clock::time_point MonotonicNow() {
    return std::chrono::steady_clock::now();
}

void Pause(std::chrono::nanoseconds pause) {
    std::this_thread::sleep_for(pause);
}

} // namespace profile::files
