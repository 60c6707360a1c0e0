#include "WinDialog.h"

#include "forms/Form.h"

namespace forms::win {

bool RunDialog(TForm& /*form*/) {
    // No window yet: the form counts as closed by its close box.
    return false;
}

} // namespace forms::win
