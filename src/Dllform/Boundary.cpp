/*
 * Turns two kinds of failure at the C entry points, a null argument and an escaped error, into
 * warning boxes.
 */
#include "Boundary.h"

#include "Messages.h"
#include "forms/MessageBox.h"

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
    // Building or showing the message may itself throw, and an exception leaving a noexcept
    // function would end the process.
    try {
        forms::ShowWarning(Messages::ProcedureFailed(procedure, message).View());
    } catch (...) {
        // Nothing is left to tell the user with.
    }
}

} // namespace Dllform
