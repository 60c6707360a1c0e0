#include "HeldFiles.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace profile {

namespace {

// Two for each replace at work in the process at once; past that a descriptor goes untracked.
constexpr int TableSize = 256;

pthread_mutex_t g_table = PTHREAD_MUTEX_INITIALIZER;
// The held descriptors, each one above its number (0 for a free slot), so that the table starts
// empty with no code run.
int g_held[TableSize];
// How many slots are taken: a descriptor closed while none are (every read's) is no held one, and
// its close looks at no table.
std::atomic<int> g_taken{0};

void BeforeFork() {
    pthread_mutex_lock(&g_table);
}

void InParent() {
    pthread_mutex_unlock(&g_table);
}

// Only calls that are safe in a child of a threaded process: the child's copies of the held
// descriptors lead to /dev/null from now on (closed where it cannot be opened), and whatever closes
// them later closes that.
void InChild() {
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int& slot : g_held) {
        if (slot == 0)
            continue;
        const int fd = slot - 1;
        if (null < 0 || dup3(null, fd, O_CLOEXEC) < 0)
            close(fd);
        slot = 0;
    }
    g_taken.store(0, std::memory_order_relaxed);
    if (null >= 0)
        close(null);
    pthread_mutex_unlock(&g_table);
}

// Once in the process, at the first held descriptor. A static of the function, not pthread_once,
// whose first run costs a system call (a futex wake) in every process.
void InstallHandlers() {
    static const bool installed = pthread_atfork(BeforeFork, InParent, InChild) == 0;
    (void)installed;
}

} // namespace

namespace held_files {

void LockTable() noexcept {
    InstallHandlers();
    pthread_mutex_lock(&g_table);
}

void UnlockTable() noexcept {
    pthread_mutex_unlock(&g_table);
}

void Add(int fd) noexcept {
    for (int& slot : g_held) {
        if (slot == 0) {
            slot = fd + 1;
            g_taken.fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }
}

} // namespace held_files

void CloseHeld(int fd) noexcept {
    const int saved = errno;
    // Only this thread could have made fd a held one, and it did before this load if so.
    if (g_taken.load(std::memory_order_relaxed) == 0) {
        close(fd);
        errno = saved;
        return;
    }
    pthread_mutex_lock(&g_table);
    for (int& slot : g_held) {
        if (slot == fd + 1) {
            slot = 0;
            g_taken.fetch_sub(1, std::memory_order_relaxed);
            break;
        }
    }
    close(fd);
    pthread_mutex_unlock(&g_table);
    errno = saved;
}

} // namespace profile
