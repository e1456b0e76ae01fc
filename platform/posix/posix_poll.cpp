// Waiting on descriptors (see posix_poll.h).
#include "platform/posix/posix_poll.h"

#include <cerrno>
#include <chrono>

namespace posix {

int waitFor(std::vector<pollfd>& fds, int timeout) {
    using Clock = std::chrono::steady_clock;
    // Fixed once before the loop, so repeated interruptions can't stretch the wait; read only when
    // `timeout` is positive.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout);
    for (;;) {
        for (pollfd& fd : fds) fd.revents = 0;
        int left = timeout;
        if (timeout > 0) {
            // Rounded up, so 0.4 ms left waits 1 ms instead of timing out early; past the
            // deadline, 0 still polls once without blocking.
            const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            left = remaining.count() > 0 ? static_cast<int>(remaining.count()) : 0;
        }
        const int ready = poll(fds.data(), fds.size(), left);
        if (ready >= 0 || (errno != EINTR && errno != EAGAIN)) return ready;
    }
}

}  // namespace posix
