#pragma once

#include "Messages.h"

#include <exception>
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
    try {
        body();
    } catch (const std::exception& error) {
        ShowEscapedError(procedure, error.what());
    } catch (...) {
        ShowEscapedError(procedure, Messages::UnknownError);
    }
}

} // namespace Dllform
