#include "WinWarningBox.h"

namespace forms::win {

bool ShowWarningBox(std::string_view /*text*/) {
    // No window yet: the text goes to standard error.
    return false;
}

} // namespace forms::win
