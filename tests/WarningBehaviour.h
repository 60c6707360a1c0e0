#pragma once

// How the warning box answers the user, as one table that every front-end's tests run through
// their own input simulation, and the forms layer's tests through the form's own calls. Each row
// starts from a fresh box showing Text, gives it one input, and says whether that dismissed it;
// a box still open has the focus on its button.

#include <cctype>
#include <string>
#include <vector>

namespace warning_behaviour {

enum class TInput {
    Enter,
    Escape,
    Space, // on the button, which has the focus
    AltO,
    AltM, // Alt with the letter after the "&" of Text, which marks nothing
    CloseBox,
    ClickOk,
    TypeX, // the letter x alone
    Tab,
};

struct TRow {
    const char* Name;
    TInput Input;
    bool Dismissed;
};

constexpr const char* Text = "Modem(Home): Port could not be saved in CIS.INI (access denied) & more";

inline const std::vector<TRow>& Rows() {
    static const std::vector<TRow> rows = {
        {"Enter presses OK", TInput::Enter, true},
        {"Escape presses OK", TInput::Escape, true},
        {"Space presses OK", TInput::Space, true},
        {"Alt+O presses OK", TInput::AltO, true},
        {"the close box dismisses", TInput::CloseBox, true},
        {"a click on OK presses it", TInput::ClickOk, true},
        {"Alt+M, after the text's &, does nothing", TInput::AltM, false},
        {"a letter does nothing", TInput::TypeX, false},
        {"Tab keeps the focus on OK", TInput::Tab, false},
    };
    return rows;
}

// A row's name as a test name: its letters and digits.
inline std::string RowName(int row) {
    std::string name;
    for (const char c : std::string(Rows()[row].Name))
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    return name;
}

} // namespace warning_behaviour
