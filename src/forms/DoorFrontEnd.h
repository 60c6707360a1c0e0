#pragma once

#include "FrontEnd.h"
#include "FrontEndDoor.h"

#include <exception>
#include <vector>

// The library's side of the door of FrontEndDoor.h: a form described for a front-end, its calls
// back turned into the form's own methods, and a front-end behind the door seen as any other.
namespace forms {

class TControl;
class TForm;

// form as a front-end reads it, made when it is handed over and kept in step with it after every
// call back. What an event method throws is kept, once, for RethrowFailure: the front-end only
// learns that a call failed. Texts point into form's controls and are valid until the next call.
class TFormDescription {
public:
    explicit TFormDescription(TForm& form);
    TFormDescription(const TFormDescription&) = delete;
    TFormDescription& operator=(const TFormDescription&) = delete;

    const TalverinForm& Form() const { return description_; }
    // Brings the description up to date with the form's state.
    void Refresh();
    // Raises again what an event method threw, if one did; nothing otherwise.
    void RethrowFailure() const;

private:
    // Runs action on the form and refreshes the description; TalverinEventFailed, and the error
    // kept, when it throws, and at once once one has.
    template <typename TAction> int Act(TAction&& action);
    // The index of the control query finds; -1 for none, and when it throws.
    template <typename TQuery> int32_t Ask(TQuery&& query) const noexcept;
    TControl* ControlAt(int32_t index) const;
    int32_t IndexOf(const TControl* control) const;

    static const TalverinFormCalls Calls;

    TForm& form_;
    std::vector<TControl*> controls_;
    std::vector<TalverinControl> described_;
    std::vector<int32_t> tabOrder_;
    TalverinForm description_{};
    std::exception_ptr failure_;
};

// A front-end behind the door, for the application object: null when table is null or too small
// for the calls this library makes. The adapter lives as long as the library, as the table does.
TFrontEnd* AdoptFrontEnd(const TalverinFrontEnd* table);

} // namespace forms
