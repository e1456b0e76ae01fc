// A stand-in for the message box dialog until the real one is written: no box is shown.
#include "platform/x11/x11_dialog.h"

namespace x11 {

bool showDialog(DialogHost&, Window, const std::string&, const std::string&, std::string& reason) {
    reason = "no dialog yet";
    return false;
}

}  // namespace x11
