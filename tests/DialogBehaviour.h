#pragma once

// How the setting dialog answers the user, as one table that every front-end's tests run through
// their own input simulation. Each row starts from a fresh dialog with SavedSetting "saved",
// SaveRequested false, Label1 "&Dial(Home): Phone" and Edit1 "555-0142". The edit box selects its
// whole text when the focus arrives, so typing at the start replaces the value.

#include "Dllform/PasswordForm.h"

#include <optional>
#include <string>
#include <vector>

namespace dialog_behaviour {

enum class TInput {
    Enter,
    Escape,
    Tab,
    Space,
    AltO,
    AltC,
    AltR,
    AltLabel, // the accelerator of Label1: Alt+D
    CloseBox,
    ClickOk,
    ClickCancel,
    ClickReset,
    ClickShowHelp,
    End,  // the End key: the cursor to the end of the text, nothing selected
    Type, // types TStep::Text where the focus is
};

struct TStep {
    TInput Input;
    std::string Text = {};
};

struct TRow {
    const char* Name;
    Dllform::TSettingView View;
    std::vector<TStep> Steps;
    // What follows the steps.
    bool Closed;
    bool SaveRequested;
    std::string Edit1Text;
    const char* Focus = nullptr;      // while still open: the control with the focus
    std::optional<bool> HintsOn = {}; // while still open: the five controls' tooltips all on, or all off
};

constexpr const char* Label = "&Dial(Home): Phone";
constexpr const char* Value = "555-0142";
constexpr const char* Saved = "saved";

using Dllform::TSettingView;

inline const std::vector<TRow>& Rows() {
    static const std::vector<TRow> rows = {
        {"focus starts on Edit1 when modifying", TSettingView::Modify, {}, false, false, Value, "Edit1"},
        {"focus starts on OK when viewing", TSettingView::View, {}, false, false, Value, "BitBtn1"},
        {"Enter in Edit1 presses OK",
         TSettingView::Modify,
         {{TInput::Type, "9"}, {TInput::Enter}},
         true,
         true,
         "9"},
        {"Enter on Reset presses Reset",
         TSettingView::Modify,
         {{TInput::Type, "9"}, {TInput::Tab}, {TInput::Tab}, {TInput::Tab}, {TInput::Enter}},
         false,
         false,
         Saved,
         "BitBtn3"},
        {"Enter on Cancel presses Cancel",
         TSettingView::Modify,
         {{TInput::Tab}, {TInput::Tab}, {TInput::Enter}},
         true,
         false,
         Value},
        {"Enter on the check box presses OK",
         TSettingView::Modify,
         {{TInput::Tab}, {TInput::Tab}, {TInput::Tab}, {TInput::Tab}, {TInput::Enter}},
         true,
         true,
         Value},
        {"Enter when viewing presses OK", TSettingView::View, {{TInput::Enter}}, true, true, Value},
        {"Escape when modifying presses Cancel",
         TSettingView::Modify,
         {{TInput::Type, "9"}, {TInput::Escape}},
         true,
         false,
         "9"},
        {"Escape when viewing does nothing",
         TSettingView::View,
         {{TInput::Escape}},
         false,
         false,
         Value,
         "BitBtn1"},
        {"Alt+O presses OK", TSettingView::Modify, {{TInput::AltO}}, true, true, Value},
        {"Alt+C presses Cancel", TSettingView::Modify, {{TInput::AltC}}, true, false, Value},
        {"Alt+R presses Reset and the dialog stays",
         TSettingView::Modify,
         {{TInput::Type, "9"}, {TInput::AltR}},
         false,
         false,
         Saved},
        {"Alt+C does nothing when viewing", TSettingView::View, {{TInput::AltC}}, false, false, Value},
        {"the label's accelerator focuses Edit1",
         TSettingView::Modify,
         {{TInput::Tab}, {TInput::AltLabel}},
         false,
         false,
         Value,
         "Edit1"},
        {"close box when modifying",
         TSettingView::Modify,
         {{TInput::Type, "9"}, {TInput::CloseBox}},
         true,
         false,
         "9"},
        {"close box when viewing", TSettingView::View, {{TInput::CloseBox}}, true, false, Value},
        {"OK clicked when viewing still sets SaveRequested",
         TSettingView::View,
         {{TInput::ClickOk}},
         true,
         true,
         Value},
        {"OK clicked after editing",
         TSettingView::Modify,
         {{TInput::Type, "-1"}, {TInput::ClickOk}},
         true,
         true,
         "-1"},
        {"Cancel clicked after editing",
         TSettingView::Modify,
         {{TInput::Type, "-1"}, {TInput::ClickCancel}},
         true,
         false,
         "-1"},
        {"Reset clicked restores the saved setting",
         TSettingView::Modify,
         {{TInput::Type, "-1"}, {TInput::ClickReset}},
         false,
         false,
         Saved},
        {"Reset then OK",
         TSettingView::Modify,
         {{TInput::Type, "-1"}, {TInput::ClickReset}, {TInput::ClickOk}},
         true,
         true,
         Saved},
        {"typing stops at 80 characters",
         TSettingView::Modify,
         {{TInput::Type, std::string(100, 'x')}},
         false,
         false,
         std::string(80, 'x')},
        {"typing after the value",
         TSettingView::Modify,
         {{TInput::End}, {TInput::Type, "9"}, {TInput::ClickOk}},
         true,
         true,
         "555-01429"},
        {"typing when viewing changes nothing",
         TSettingView::View,
         {{TInput::Type, "9"}},
         false,
         false,
         Value},
        {"tooltips start off", TSettingView::Modify, {}, false, false, Value, nullptr, false},
        {"Show Help turns the tooltips on",
         TSettingView::Modify,
         {{TInput::ClickShowHelp}},
         false,
         false,
         Value,
         nullptr,
         true},
        {"Show Help twice turns them off again",
         TSettingView::Modify,
         {{TInput::ClickShowHelp}, {TInput::ClickShowHelp}},
         false,
         false,
         Value,
         nullptr,
         false},
        {"Space on the check box toggles it",
         TSettingView::Modify,
         {{TInput::Tab}, {TInput::Tab}, {TInput::Tab}, {TInput::Tab}, {TInput::Space}},
         false,
         false,
         Value,
         "CheckBox1",
         true},
        {"Space on OK presses it", TSettingView::Modify, {{TInput::Tab}, {TInput::Space}}, true, true, Value},
    };
    return rows;
}

} // namespace dialog_behaviour
