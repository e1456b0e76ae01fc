// Waiting on descriptors, for the event loops of the Linux backends and their message box.
#pragma once

#include <poll.h>

#include <vector>

namespace posix {

// Waits as poll(2) does until one of `fds` is ready or `timeout` milliseconds have passed (-1:
// no limit), again with the time left after EINTR or EAGAIN (GLFW's _glfwPollPOSIX). The number
// of descriptors ready, 0 when the time ran out, or -1 with errno for any other failure.
int waitFor(std::vector<pollfd>& fds, int timeout);

}  // namespace posix
