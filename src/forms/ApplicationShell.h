#pragma once

#include <string_view>
#include <type_traits>

// What the application object asks of the system it runs on, and all that differs between the
// systems: one source for each (posix/PosixApplicationShell.cpp, win/WinApplicationShell.cpp),
// the build links the one it is for. Writing a line to standard error is the other primitive the
// object uses, WriteStandardErrorLine (TerminalText.h), one source for each system as well.
namespace forms {

class TFrontEnd;

// The front-end that shows forms in this process, found or loaded now (front-end modules from
// moduleDirectory; empty: where the system keeps them); null when none can run here, and then it
// is asked again next time, since a display may have come.
TFrontEnd* ChooseFrontEnd(std::string_view moduleDirectory);

// Whether a beep, with no front-end running yet, starts one to sound it: only where the host runs
// a toolkit of its own whose bell needs nothing more loaded.
bool BeepStartsFrontEnd();

// The beep when no front-end takes it: a bell at hand that loads no toolkit; nothing when there
// is none.
void RingFallbackBell();

// Runs action(context) and puts back what a front-end may have changed of the host's process
// meanwhile (locale, signal dispositions), on every path out; what action throws goes on.
void KeepHostState(void (*action)(void* context), void* context);

// The same for any callable, without allocating.
template <typename TAction> void KeepHostState(TAction&& action) {
    KeepHostState([](void* context) { (*static_cast<std::remove_reference_t<TAction>*>(context))(); },
                  &action);
}

} // namespace forms
