#include "Boundary.h"

#include "Messages.h"
#include "forms/MessageBox.h"
#include "forms/TerminalText.h"

namespace Dllform {

namespace {

// The thread that loads the library has its exception state from then on: a host in C whose memory
// runs out before its first call still gets each failure told (RunGuarded asks again for threads
// that call later). Kept where the compiler cannot drop the call, which is declared pure.
[[maybe_unused]] const volatile int g_loadingThreadState = std::uncaught_exceptions();

} // namespace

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
