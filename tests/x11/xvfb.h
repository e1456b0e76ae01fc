// A private X server for tests: Xvfb on a display number it picks itself (-displayfd), so
// that tests running at once never collide. Ended when the object goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace xtest {

class Xvfb {
  public:
    // Starts Xvfb with one screen of `screen` ("WIDTHxHEIGHTxDEPTH") and the extra arguments;
    // throws std::runtime_error when it does not come up.
    explicit Xvfb(const std::string& screen = "1920x1200x24", const std::vector<std::string>& extra = {});
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // The display's name, ":N".
    const std::string& name() const { return name_; }

    // Ends the server at once (SIGKILL), as a crash would; does nothing once it is ended.
    void kill();

  private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace xtest
