// The run time's one kind of error.
#pragma once

#include <stdexcept>

namespace rt {

// What an unhandled run-time error carries: the text the user is shown.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace rt
