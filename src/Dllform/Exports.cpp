// The C boundary: arguments become bounded strings, results go back into the caller's buffers,
// and nothing is thrown across it, since an exception there would end the host.
#include "talverin.h"

#include "BoundedString.h"
#include "Boundary.h"
#include "CallResult.h"
#include "SettingOperations.h"

using Dllform::ArgumentsPresent;
using Dllform::RunGuarded;
using Dllform::TBoundedString;
using Dllform::TCallResult;

namespace {

// As the warnings name the procedures.
constexpr std::string_view ShowSettingName = "SHOWSETTING";
constexpr std::string_view ChangeSettingName = "CHANGESETTING";

} // namespace

extern "C" {

int TALVERIN_CALL WEP(int /*parameter*/) {
    return 1;
}

void TALVERIN_CALL SHOWSETTING(const char* Section, const char* Key, const char* FileName) {
    TCallResult result = TCallResult::Failed;
    RunGuarded(ShowSettingName, [&] {
        if (!ArgumentsPresent(ShowSettingName,
                              {{"Section", Section}, {"Key", Key}, {"FileName", FileName}})) {
            result = TCallResult::Refused;
            return;
        }
        result =
            Dllform::ShowSetting(TBoundedString::FromArgument(Section), TBoundedString::FromArgument(Key),
                                 TBoundedString::FromArgument(FileName));
    });
    Dllform::TellCaller(result);
}

void TALVERIN_CALL CHANGESETTING(char* Section, const char* Key, char* Value, const char* FileName,
                                 const char* Mode) {
    TCallResult result = TCallResult::Failed;
    RunGuarded(ChangeSettingName, [&] {
        if (!ArgumentsPresent(ChangeSettingName, {{"Section", Section},
                                                  {"Key", Key},
                                                  {"Value", Value},
                                                  {"FileName", FileName},
                                                  {"Mode", Mode}})) {
            result = TCallResult::Refused;
            return;
        }
        Dllform::TChangeOutcome outcome;
        // Failed unless the change got further: an error that ends it leaves Failed.
        struct TResultBack {
            Dllform::TChangeOutcome& Outcome;
            TCallResult& Result;
            ~TResultBack() { Result = Outcome.Result; }
        } resultBack{outcome, result};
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
    Dllform::TellCaller(result);
}

} // extern "C"
