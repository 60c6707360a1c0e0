#include "Boundary.h"

#include "Messages.h"
#include "forms/MessageBox.h"
#include "forms/TerminalText.h"

namespace Dllform {

bool ArgumentsPresent(std::string_view procedure, std::initializer_list<TArgument> arguments) {
    for (const TArgument& argument : arguments) {
        if (!argument.Pointer) {
            forms::ShowWarning(Messages::ArgumentMissing(procedure, argument.Name).View());
            return false;
        }
    }
    return true;
}

void ShowEscapedError(std::string_view procedure, std::string_view message) noexcept {
    // Made in place: a bounded string needs no memory.
    const TBoundedString text = Messages::ProcedureFailed(procedure, message);
    try {
        forms::ShowWarning(text.View());
    } catch (...) {
        // The warning box needs memory, which may be what ran out: standard error does not.
        forms::WriteStandardErrorLineWithoutMemory(text.View());
    }
}

} // namespace Dllform
