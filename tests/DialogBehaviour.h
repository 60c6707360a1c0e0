/*
 * Holds the expected outcomes as data and gives each row a test name, leaving the playing of the
 * steps to the code that includes it. A parameterised test takes its range from the size of
 * Rows(), fetches its row by index, configures a form from the row's view and the shared label and
 * value, plays the steps in order and compares what is left with the rest of the row. RowName()
 * takes the same index, so a row and its test name stay in step. The functions are inline, which
 * lets several test programs or sources include the table.
 */
#pragma once

// How the setting dialog answers the user, as one table that every front-end's tests run through
// their own input simulation, and the forms layer's tests through a scripted front-end that makes
// the form's own calls. Each row starts from a fresh dialog with SavedSetting "saved",
// SaveRequested false, Label1 "&Dial(Home): Phone" and Edit1 "555-0142". The edit box selects its
// whole text when the focus arrives, so typing at the start replaces the value.

#include "Dllform/PasswordForm.h"

#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace dialog_behaviour {

// These are things a user does, and each player turns them into its own keys, clicks or form
// calls. A click and an accelerator are kept apart because they treat the focus differently: in
// FormsTest.cpp a click on Reset moves the focus there, while Alt+R leaves it in Edit1. A new
// value needs a case in each player; the switch in FormsTest.cpp has no default, so an unhandled
// step would pass silently as no input.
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

// Text defaults to empty so that a step such as {TInput::Tab} needs no second value. One Type step
// may carry many characters, entered one by one: of 100 x's the first replaces the selected value,
// 79 more fit, and the last 20 are refused at the limit of 80.
struct TStep {
    TInput Input;
    std::string Text = {};
};

// The rows use designated initializers, which must follow the order of these members, so moving a
// member means reordering the rows too. Focus and HintsOn may be left out; null or an empty
// optional means that the row makes no claim about them, not that nothing has the focus or that
// the tooltips are off.
struct TRow {
    const char* Name;
    Dllform::TSettingView View;
    std::vector<TStep> Steps;
    // What follows the steps.
    bool Closed;
    // Not implied by Closed or by the view: Cancel and the close box close with false, while OK
    // gives true even when viewing, where the text cannot be edited. Edit1Text is likewise
    // compared after closing, and Cancel does not put the old text back, so typing "9" and
    // cancelling still expects "9".
    bool SaveRequested;
    std::string Edit1Text;
    const char* Focus = nullptr;      // while still open: the control with the focus
    std::optional<bool> HintsOn = {}; // while still open: the five controls' tooltips all on, or all off
};

// The ampersand makes D the accelerator that AltLabel presses. The letter has to differ from the
// O, C and R of the buttons: Label1 comes before Reset among the form's controls, so a label
// marked with R would take Alt+R away from it.
constexpr const char* Label = "&Dial(Home): Phone";
// Must differ from Saved, or the Reset rows could not tell a restored text from an untouched one.
// One row spells out the result of typing after it, "555-01429", and has to change with it.
constexpr const char* Value = "555-0142";
// The row that types after Alt+R spells this out as "savedx": Reset leaves the cursor behind the
// new text with nothing selected, so the x is appended instead of replacing it.
constexpr const char* Saved = "saved";

using Dllform::TSettingView;

// The table is built on the first call, so it is ready even if asked for during another source's
// static initialisation. The Tab counts in the steps rely on the form's tab order, Edit1, BitBtn1,
// BitBtn2, BitBtn3, CheckBox1: from Edit1 three Tabs reach Reset and four the check box. When
// viewing, Edit1 is disabled and the focus starts on BitBtn1.
inline const std::vector<TRow>& Rows() {
    static const std::vector<TRow> rows = {
        {.Name = "focus starts on Edit1 when modifying",
         .View = TSettingView::Modify,
         .Steps = {},
         .Closed = false,
         .SaveRequested = false,
         .Edit1Text = Value,
         .Focus = "Edit1"},
        {.Name = "focus starts on OK when viewing",
         .View = TSettingView::View,
         .Steps = {},
         .Closed = false,
         .SaveRequested = false,
         .Edit1Text = Value,
         .Focus = "BitBtn1"},
        {.Name = "Enter in Edit1 presses OK",
         .View = TSettingView::Modify,
         .Steps = {{TInput::Type, "9"}, {TInput::Enter}},
         .Closed = true,
         .SaveRequested = true,
         .Edit1Text = "9"},
        {.Name = "Enter on Reset presses Reset",
         .View = TSettingView::Modify,
         .Steps = {{TInput::Type, "9"}, {TInput::Tab}, {TInput::Tab}, {TInput::Tab}, {TInput::Enter}},
         .Closed = false,
         .SaveRequested = false,
         .Edit1Text = Saved,
         .Focus = "BitBtn3"},
        {.Name = "Enter on Cancel presses Cancel",
         .View = TSettingView::Modify,
         .Steps = {{TInput::Tab}, {TInput::Tab}, {TInput::Enter}},
         .Closed = true,
         .SaveRequested = false,
         .Edit1Text = Value},
        {.Name = "Enter on the check box presses OK",
         .View = TSettingView::Modify,
         .Steps = {{TInput::Tab}, {TInput::Tab}, {TInput::Tab}, {TInput::Tab}, {TInput::Enter}},
         .Closed = true,
         .SaveRequested = true,
         .Edit1Text = Value},
        {.Name = "Enter when viewing presses OK",
         .View = TSettingView::View,
         .Steps = {{TInput::Enter}},
         .Closed = true,
         .SaveRequested = true,
         .Edit1Text = Value},
        {.Name = "Escape when modifying presses Cancel",
         .View = TSettingView::Modify,
         .Steps = {{TInput::Type, "9"}, {TInput::Escape}},
         .Closed = true,
         .SaveRequested = false,
         .Edit1Text = "9"},
        {.Name = "Escape when viewing does nothing",
         .View = TSettingView::View,
         .Steps = {{TInput::Escape}},
         .Closed = false,
         .SaveRequested = false,
         .Edit1Text = Value,
         .Focus = "BitBtn1"},
        {.Name = "Alt+O presses OK",
         .View = TSettingView::Modify,
         .Steps = {{TInput::AltO}},
         .Closed = true,
         .SaveRequested = true,
         .Edit1Text = Value},
        {.Name = "Alt+C presses Cancel",
         .View = TSettingView::Modify,
         .Steps = {{TInput::AltC}},
         .Closed = true,
         .SaveRequested = false,
         .Edit1Text = Value},
        {.Name = "Alt+R presses Reset and the dialog stays",
         .View = TSettingView::Modify,
         .Steps = {{TInput::Type, "9"}, {TInput::AltR}},
         .Closed = false,
         .SaveRequested = false,
         .Edit1Text = Saved},
        {.Name = "typing after Alt+R goes on in Edit1",
         .View = TSettingView::Modify,
         .Steps = {{TInput::Type, "9"}, {TInput::AltR}, {TInput::Type, "x"}},
         .Closed = false,
         .SaveRequested = false,
         .Edit1Text = "savedx",
         .Focus = "Edit1"},
        {.Name = "Alt+C does nothing when viewing",
         .View = TSettingView::View,
         .Steps = {{TInput::AltC}},
         .Closed = false,
         .SaveRequested = false,
         .Edit1Text = Value},
        {.Name = "the label's accelerator focuses Edit1",
         .View = TSettingView::Modify,
         .Steps = {{TInput::Tab}, {TInput::AltLabel}},
         .Closed = false,
         .SaveRequested = false,
         .Edit1Text = Value,
         .Focus = "Edit1"},
        {.Name = "close box when modifying",
         .View = TSettingView::Modify,
         .Steps = {{TInput::Type, "9"}, {TInput::CloseBox}},
         .Closed = true,
         .SaveRequested = false,
         .Edit1Text = "9"},
        {.Name = "close box when viewing",
         .View = TSettingView::View,
         .Steps = {{TInput::CloseBox}},
         .Closed = true,
         .SaveRequested = false,
         .Edit1Text = Value},
        {.Name = "OK clicked when viewing still sets SaveRequested",
         .View = TSettingView::View,
         .Steps = {{TInput::ClickOk}},
         .Closed = true,
         .SaveRequested = true,
         .Edit1Text = Value},
        {.Name = "OK clicked after editing",
         .View = TSettingView::Modify,
         .Steps = {{TInput::Type, "-1"}, {TInput::ClickOk}},
         .Closed = true,
         .SaveRequested = true,
         .Edit1Text = "-1"},
        {.Name = "Cancel clicked after editing",
         .View = TSettingView::Modify,
         .Steps = {{TInput::Type, "-1"}, {TInput::ClickCancel}},
         .Closed = true,
         .SaveRequested = false,
         .Edit1Text = "-1"},
        {.Name = "Reset clicked restores the saved setting",
         .View = TSettingView::Modify,
         .Steps = {{TInput::Type, "-1"}, {TInput::ClickReset}},
         .Closed = false,
         .SaveRequested = false,
         .Edit1Text = Saved},
        {.Name = "Reset then OK",
         .View = TSettingView::Modify,
         .Steps = {{TInput::Type, "-1"}, {TInput::ClickReset}, {TInput::ClickOk}},
         .Closed = true,
         .SaveRequested = true,
         .Edit1Text = Saved},
        {.Name = "typing stops at 80 characters",
         .View = TSettingView::Modify,
         .Steps = {{TInput::Type, std::string(100, 'x')}},
         .Closed = false,
         .SaveRequested = false,
         .Edit1Text = std::string(80, 'x')},
        {.Name = "typing after the value",
         .View = TSettingView::Modify,
         .Steps = {{TInput::End}, {TInput::Type, "9"}, {TInput::ClickOk}},
         .Closed = true,
         .SaveRequested = true,
         .Edit1Text = "555-01429"},
        {.Name = "typing when viewing changes nothing",
         .View = TSettingView::View,
         .Steps = {{TInput::Type, "9"}},
         .Closed = false,
         .SaveRequested = false,
         .Edit1Text = Value},
        {.Name = "tooltips start off",
         .View = TSettingView::Modify,
         .Steps = {},
         .Closed = false,
         .SaveRequested = false,
         .Edit1Text = Value,
         .HintsOn = false},
        {.Name = "Show Help turns the tooltips on",
         .View = TSettingView::Modify,
         .Steps = {{TInput::ClickShowHelp}},
         .Closed = false,
         .SaveRequested = false,
         .Edit1Text = Value,
         .HintsOn = true},
        {.Name = "Show Help twice turns them off again",
         .View = TSettingView::Modify,
         .Steps = {{TInput::ClickShowHelp}, {TInput::ClickShowHelp}},
         .Closed = false,
         .SaveRequested = false,
         .Edit1Text = Value,
         .HintsOn = false},
        {.Name = "Space on the check box toggles it",
         .View = TSettingView::Modify,
         .Steps = {{TInput::Tab}, {TInput::Tab}, {TInput::Tab}, {TInput::Tab}, {TInput::Space}},
         .Closed = false,
         .SaveRequested = false,
         .Edit1Text = Value,
         .Focus = "CheckBox1",
         .HintsOn = true},
        {.Name = "Space on OK presses it",
         .View = TSettingView::Modify,
         .Steps = {{TInput::Tab}, {TInput::Space}},
         .Closed = true,
         .SaveRequested = true,
         .Edit1Text = Value},
    };
    // The vector lives until the program ends, so a test may keep a reference to a row while it
    // runs.
    return rows;
}

// A row's name as a test name: its letters and digits.
inline std::string RowName(int row) {
    // The index is not checked, so it must lie between 0 and the table's size less one.
    std::string name;
    // GoogleTest wants parameter names that are unique and free of spaces and punctuation, so
    // "Alt+O presses OK" becomes "AltOpressesOK". The cast matters because isalnum is undefined
    // for a negative char other than EOF.
    for (const char c : std::string(Rows()[row].Name))
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    // Two rows whose names differ just in spaces or punctuation would collide here, and a name
    // without letters or digits would come out empty, which GoogleTest refuses.
    return name;
}

} // namespace dialog_behaviour
