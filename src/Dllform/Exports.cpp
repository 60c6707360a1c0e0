// The C boundary: arguments become bounded strings, results go back into the caller's buffers,
// and nothing is thrown across it, since an exception there would end the host.
#include "talverin.h"

#include "BoundedString.h"
#include "Messages.h"
#include "SettingOperations.h"
#include "forms/MessageBox.h"

#include <exception>
#include <initializer_list>

namespace {

using Dllform::TBoundedString;

struct TArgument {
    const char* Name;
    const void* Pointer;
};

// False, with a warning naming the first null argument, when one is missing.
bool ArgumentsPresent(const char* procedure, std::initializer_list<TArgument> arguments) {
    for (const TArgument& argument : arguments) {
        if (!argument.Pointer) {
            forms::ShowWarning((TBoundedString(procedure) + Dllform::Messages::ArgumentMissingBefore +
                                argument.Name + Dllform::Messages::ArgumentMissingAfter)
                                   .View());
            return false;
        }
    }
    return true;
}

// Runs body, turning whatever it throws into a warning for the user.
template <typename TBody> void Guarded(const char* procedure, TBody&& body) noexcept {
    try {
        body();
        return;
    } catch (const std::exception& error) {
        try {
            forms::ShowWarning((TBoundedString(procedure) + ": " + error.what()).View());
        } catch (...) {
        }
    } catch (...) {
        try {
            forms::ShowWarning((TBoundedString(procedure) + ": unknown error").View());
        } catch (...) {
        }
    }
}

} // namespace

extern "C" {

int WEP(int /*parameter*/) {
    return 1;
}

void SHOWSETTING(const char* Section, const char* Key, const char* FileName) {
    Guarded("SHOWSETTING", [&] {
        if (!ArgumentsPresent("SHOWSETTING", {{"Section", Section}, {"Key", Key}, {"FileName", FileName}}))
            return;
        Dllform::ShowSetting(TBoundedString::FromArgument(Section), TBoundedString::FromArgument(Key),
                             TBoundedString::FromArgument(FileName));
    });
}

void CHANGESETTING(char* Section, const char* Key, char* Value, const char* FileName, const char* Mode) {
    Guarded("CHANGESETTING", [&] {
        if (!ArgumentsPresent("CHANGESETTING", {{"Section", Section},
                                                {"Key", Key},
                                                {"Value", Value},
                                                {"FileName", FileName},
                                                {"Mode", Mode}}))
            return;
        Dllform::TChangeOutcome outcome;
        // The buffers get what the change decided even when an error ends it.
        struct TWriteBack {
            Dllform::TChangeOutcome& Outcome;
            char* Section;
            char* Value;
            ~TWriteBack() {
                if (Outcome.Section)
                    Outcome.Section->CopyTo(Section);
                if (Outcome.Value)
                    Outcome.Value->CopyTo(Value);
            }
        } writeBack{outcome, Section, Value};
        Dllform::ChangeSetting(TBoundedString::FromArgument(Section), TBoundedString::FromArgument(Key),
                               TBoundedString::FromArgument(Value), TBoundedString::FromArgument(FileName),
                               TBoundedString::FromArgument(Mode), outcome);
    });
}

} // extern "C"
