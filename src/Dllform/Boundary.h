#pragma once

#include "Messages.h"

#include <exception>
#include <new>
#include <initializer_list>
#include <string_view>

// What the exports do at the C boundary before and around the procedures.
namespace Dllform {

struct TArgument {
    const char* Name; // as the header names it: "Section", "Key", ...
    const void* Pointer;
};

// False, with the warning procedure + ": the <Name> argument is missing" for the first null
// argument, when one is null.
bool ArgumentsPresent(std::string_view procedure, std::initializer_list<TArgument> arguments);

// Shows what escaped a procedure as the warning procedure + ": " + its message. Never throws.
void ShowEscapedError(std::string_view procedure, std::string_view message) noexcept;

// Runs body and turns whatever it throws into a warning, since an exception that crossed the C
// boundary would end the host.
template <typename TBody> void RunGuarded(std::string_view procedure, TBody&& body) noexcept {
    // The C++ runtime makes its per-thread exception state the first time it is asked for, with
    // memory; a host in C has none until then. Asked first, while memory is at hand, so that an
    // error later in the call, running out of memory included, can still be thrown and told.
    // The count is kept where the compiler cannot drop the call (it is declared pure).
    [[maybe_unused]] const volatile int uncaught = std::uncaught_exceptions();
    try {
        body();
    } catch (const std::bad_alloc&) {
        ShowEscapedError(procedure, Messages::OutOfMemory);
    } catch (const std::exception& error) {
        ShowEscapedError(procedure, error.what());
    } catch (...) {
        ShowEscapedError(procedure, Messages::UnknownError);
    }
}

} // namespace Dllform
