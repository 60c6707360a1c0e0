#include "DialogBehaviour.h"

#include "Dllform/ModuleState.h"
#include "Dllform/PasswordForm.h"
#include "Dllform/SettingOperations.h"
#include "forms/Application.h"
#include "forms/FrontEnd.h"
#include "forms/MessageBox.h"
#include "forms/WarningBox.h"
#include "forms/tty/TtyLineEditor.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <dlfcn.h>

namespace {

using Dllform::TBoundedString;
using Dllform::TPasswordForm;
using Dllform::TSettingView;

// A front-end that plays the user from a script and records what it was asked to show.
class TScriptedFrontEnd final : public forms::TFrontEnd {
public:
    std::function<void(forms::TForm&)> User;
    std::vector<std::string> Warnings;
    int Beeps = 0;

    void RunModal(forms::TForm& form) override {
        if (User)
            User(form);
    }
    bool ShowWarning(std::string_view text) override {
        Warnings.emplace_back(text);
        return true;
    }
    void Beep() override { ++Beeps; }
};

class FormsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dllform::SavedSetting = TBoundedString("saved");
        Dllform::SaveRequested = false;
    }
    // Every dialog a test opened has been freed, whatever became of it.
    void TearDown() override { EXPECT_EQ(forms::Application.FormCount(), 0u); }

    TScriptedFrontEnd frontEnd_;

private:
    forms::TFrontEndSeam seam_{{.FrontEnd = &frontEnd_}};
};

TEST_F(FormsTest, ConfigurationsSetCaptionFieldsAndControls) {
    TPasswordForm form(&forms::Application);
    form.Configure(TSettingView::View, TBoundedString("Modem: Port"), TBoundedString("COM2"));
    EXPECT_EQ(form.Caption, "View Setting");
    EXPECT_EQ(form.Label1.Caption, "Modem: Port");
    EXPECT_EQ(form.Edit1.Text, "COM2");
    EXPECT_FALSE(form.Edit1.Enabled);
    EXPECT_FALSE(form.BitBtn2.Visible);
    EXPECT_FALSE(form.BitBtn3.Visible);
    EXPECT_TRUE(form.BitBtn1.Visible);

    form.Configure(TSettingView::Modify, TBoundedString("Modem(Home): Port"), TBoundedString("COM3"));
    EXPECT_EQ(form.Caption, "Modify Setting");
    EXPECT_TRUE(form.Edit1.Enabled);
    EXPECT_TRUE(form.BitBtn2.Visible);
    EXPECT_TRUE(form.BitBtn3.Visible);

    // The table of the form's controls: fields in declaration order, tab order, roles.
    std::vector<std::string> names;
    for (const forms::TControl* control : form.Controls())
        names.push_back(control->Name + ":" + std::to_string(control->TabOrder));
    EXPECT_EQ(names, (std::vector<std::string>{"Edit1:0", "Label1:-1", "BitBtn2:2", "BitBtn1:1", "BitBtn3:3",
                                               "Label2:-1", "CheckBox1:4"}));
    EXPECT_TRUE(form.BitBtn1.Default);
    EXPECT_TRUE(form.BitBtn2.Cancel);
    EXPECT_EQ(form.BitBtn1.ModalResult, 5);
    EXPECT_EQ(form.BitBtn2.ModalResult, 5);
    EXPECT_EQ(form.BitBtn3.ModalResult, forms::mrNone);
    EXPECT_EQ(form.Edit1.MaxLength, 80u);
    EXPECT_EQ(form.Label1.FocusControl, &form.Edit1);
    EXPECT_TRUE(form.ShowHint);
    for (const forms::TControl* control : form.Controls())
        EXPECT_FALSE(control->ShowHint) << control->Name;
}

TEST_F(FormsTest, EventMethodsActOnTheModuleState) {
    TPasswordForm form(&forms::Application);
    form.Configure(TSettingView::Modify, TBoundedString("S: K"), TBoundedString("typed"));
    frontEnd_.User = [&](forms::TForm&) {
        form.ButtonClicked(form.BitBtn3);
        EXPECT_EQ(form.Edit1.Text, "saved");
        EXPECT_EQ(form.ModalResult, forms::mrNone);
        form.CheckBox1.Checked = true;
        form.CheckBoxClicked(form.CheckBox1);
        for (const forms::TControl* control : form.Controls())
            EXPECT_EQ(control->ShowHint, control->Kind != forms::TControlKind::Label) << control->Name;
        form.ButtonClicked(form.BitBtn1);
    };
    EXPECT_EQ(form.ShowModal(), 5);
    EXPECT_TRUE(Dllform::SaveRequested);
}

TEST_F(FormsTest, ClosedWithoutAnswerCountsAsTheCloseBox) {
    TPasswordForm form(&forms::Application);
    form.Configure(TSettingView::Modify, TBoundedString("S: K"), TBoundedString("v"));
    EXPECT_EQ(form.ShowModal(), forms::mrCancel);
    EXPECT_FALSE(Dllform::SaveRequested);
    // A hidden button cannot be pressed, from the keyboard or otherwise.
    form.Configure(TSettingView::View, TBoundedString("S: K"), TBoundedString("v"));
    frontEnd_.User = [&](forms::TForm&) { form.ButtonClicked(form.BitBtn3); };
    form.ShowModal();
    EXPECT_EQ(form.Edit1.Text, "v");
}

TEST_F(FormsTest, WarningAndBeepGoToTheFrontEnd) {
    forms::ShowWarning("text");
    forms::MessageBeep(0);
    EXPECT_EQ(frontEnd_.Warnings, std::vector<std::string>{"text"});
    EXPECT_EQ(frontEnd_.Beeps, 1);
}

// The user of a row of the behaviour table, played through the form's own calls as a front-end
// makes them from keys and clicks; the edit box is edited as the terminal edits it.
class TTableUser {
public:
    explicit TTableUser(TPasswordForm& form) : form_(form) {}

    void Start() { Focus(form_.ActiveControl); }

    void Play(const dialog_behaviour::TStep& step) {
        using dialog_behaviour::TInput;
        switch (step.Input) {
        case TInput::Enter:
            return form_.EnterPressed();
        case TInput::Escape:
            return form_.EscapePressed();
        case TInput::Tab:
            return Focus(form_.NextInTabOrder(form_.ActiveControl, true));
        case TInput::Space:
            return Press(form_.ActiveControl);
        case TInput::AltO:
            return Accelerator(U'O');
        case TInput::AltC:
            return Accelerator(U'c');
        case TInput::AltR:
            return Accelerator(U'R');
        case TInput::AltLabel:
            return Accelerator(U'd');
        case TInput::CloseBox:
            return form_.CloseRequested();
        case TInput::ClickOk:
            return Click(form_.BitBtn1);
        case TInput::ClickCancel:
            return Click(form_.BitBtn2);
        case TInput::ClickReset:
            return Click(form_.BitBtn3);
        case TInput::ClickShowHelp:
            return Click(form_.CheckBox1);
        case TInput::End:
            return Edit([](forms::tty::TLine line) { return EditLine(line, forms::tty::TLineKey::End); });
        case TInput::Type:
            for (const char c : step.Text)
                Type(static_cast<unsigned char>(c));
            return;
        }
    }

private:
    void Focus(forms::TControl* control) {
        // The edit box's cursor goes to the end of its text, selected, as the focus arrives.
        form_.ActiveControl = control;
        if (control == &form_.Edit1) {
            line_.Text = profile::cp1252::Decode(form_.Edit1.Text);
            line_.Cursor = line_.Text.size();
            line_.Selected = form_.Edit1.AutoSelect;
        }
    }
    void Press(forms::TControl* control) {
        if (!control)
            return;
        if (control->Kind == forms::TControlKind::BitBtn)
            form_.ButtonClicked(static_cast<forms::TBitBtn&>(*control));
        if (control->Kind == forms::TControlKind::CheckBox) {
            auto& checkBox = static_cast<forms::TCheckBox&>(*control);
            checkBox.Checked = !checkBox.Checked;
            form_.CheckBoxClicked(checkBox);
        }
    }
    void Click(forms::TControl& control) {
        if (!control.CanFocus())
            return;
        Focus(&control);
        Press(&control);
    }
    void Accelerator(char32_t key) {
        forms::TControl* const before = form_.ActiveControl;
        const std::string text = form_.Edit1.Text;
        if (!form_.AcceleratorPressed(key))
            return;
        if (form_.ActiveControl != before) {
            Focus(form_.ActiveControl);
        } else if (before == &form_.Edit1 && form_.Edit1.Text != text) {
            // Text set under the focus leaves the cursor after it, nothing selected.
            line_.Text = profile::cp1252::Decode(form_.Edit1.Text);
            line_.Cursor = line_.Text.size();
            line_.Selected = false;
        }
    }
    template <typename TChange> void Edit(TChange change) {
        if (form_.ActiveControl != &form_.Edit1 || !form_.Edit1.CanFocus())
            return;
        line_.Text = profile::cp1252::Decode(form_.Edit1.Text);
        line_ = change(line_);
        form_.Edit1.Text = profile::cp1252::Encode(line_.Text).value_or(form_.Edit1.Text);
    }
    void Type(char32_t character) {
        if (form_.ActiveControl != &form_.Edit1) {
            if (character == U' ')
                Press(form_.ActiveControl);
            return;
        }
        const std::size_t maxLength = form_.Edit1.MaxLength;
        Edit([&](forms::tty::TLine line) { return TypeIntoLine(line, character, maxLength); });
    }

    TPasswordForm& form_;
    forms::tty::TLine line_;
};

class FormsBehaviourTest : public FormsTest, public ::testing::WithParamInterface<int> {};

TEST_P(FormsBehaviourTest, AnswersAsTheTableSays) {
    const dialog_behaviour::TRow& expected = dialog_behaviour::Rows()[GetParam()];
    Dllform::SavedSetting = TBoundedString(dialog_behaviour::Saved);
    TPasswordForm form(&forms::Application);
    form.Configure(expected.View, TBoundedString(dialog_behaviour::Label),
                   TBoundedString(dialog_behaviour::Value));
    bool closedBySteps = false;
    std::string focus;
    frontEnd_.User = [&](forms::TForm&) {
        TTableUser user(form);
        user.Start();
        for (const dialog_behaviour::TStep& step : expected.Steps)
            if (form.ModalResult == forms::mrNone)
                user.Play(step);
        closedBySteps = form.ModalResult != forms::mrNone;
        focus = form.ActiveControl ? form.ActiveControl->Name : "";
    };
    form.ShowModal();

    EXPECT_EQ(closedBySteps, expected.Closed);
    EXPECT_EQ(Dllform::SaveRequested, expected.SaveRequested);
    EXPECT_EQ(form.Edit1.Text, expected.Edit1Text);
    EXPECT_FALSE(form.Label1.ShowsHint() || form.Label2.ShowsHint());
    if (!expected.Closed && expected.Focus) {
        EXPECT_EQ(focus, expected.Focus);
    }
    if (expected.HintsOn) {
        for (const forms::TControl* control :
             {static_cast<forms::TControl*>(&form.Edit1), static_cast<forms::TControl*>(&form.BitBtn1),
              static_cast<forms::TControl*>(&form.BitBtn2), static_cast<forms::TControl*>(&form.BitBtn3),
              static_cast<forms::TControl*>(&form.CheckBox1)})
            EXPECT_EQ(control->ShowsHint(), *expected.HintsOn) << control->Name;
    }
}

std::string RowName(const ::testing::TestParamInfo<int>& info) {
    return dialog_behaviour::RowName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Table, FormsBehaviourTest,
                         ::testing::Range(0, static_cast<int>(dialog_behaviour::Rows().size())), RowName);

TEST(Forms, CaptionsMarkTheirAccelerators) {
    struct TCase {
        const char* Caption;
        const char* Shown;
        int Accelerator;
        char32_t Key;
    };
    const TCase cases[] = {
        {"&OK", "OK", 0, U'o'},
        {"Show Help", "Show Help", -1, 0},
        {"Dial(Home)&&Co: &Phone", "Dial(Home)&Co: Phone", 15, U'p'},
        {"&&&x", "&x", 1, U'x'},
        {"a&Bc&d", "aBcd", 1, U'b'},
        {"end&", "end&", -1, 0},
        {"&\xC9t\xE9", "\xC9t\xE9", 0, U'\u00E9'},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Caption);
        const forms::TCaption caption = forms::ParseCaption(c.Caption);
        EXPECT_EQ(caption.Text, c.Shown);
        EXPECT_EQ(caption.Accelerator, c.Accelerator);
        EXPECT_EQ(caption.Key, c.Key);
    }
    EXPECT_EQ(forms::WarningButtonKey(), U'o');
}

TEST_F(FormsTest, AnAcceleratorPressesOnlyWhatCanBeReached) {
    TPasswordForm form(&forms::Application);
    form.Configure(TSettingView::View, TBoundedString("&Reach: it"), TBoundedString("v"));
    // Reset is hidden when viewing, and Label1's edit box is disabled: neither key does anything.
    EXPECT_EQ(form.AcceleratorTarget(U'r'), nullptr);
    EXPECT_FALSE(form.AcceleratorPressed(U'R'));
    EXPECT_EQ(form.Edit1.Text, "v");
    // A key that no caption marks, not even the 0 of the captions without an accelerator.
    EXPECT_EQ(form.AcceleratorTarget(0), nullptr);
    EXPECT_EQ(form.AcceleratorTarget(U'z'), nullptr);
    form.Configure(TSettingView::Modify, TBoundedString("&Reach: it"), TBoundedString("v"));
    // The label comes before Reset in the form's controls, and its edit box can now be reached.
    EXPECT_EQ(form.AcceleratorTarget(U'r'), &form.Label1);
    EXPECT_TRUE(form.AcceleratorPressed(U'r'));
    EXPECT_EQ(form.ActiveControl, &form.Edit1);
    EXPECT_EQ(form.Edit1.Text, "v");
}

TEST_F(FormsTest, TabSkipsWhatCannotTakeTheFocus) {
    TPasswordForm form(&forms::Application);
    form.Configure(TSettingView::View, TBoundedString("S: K"), TBoundedString("v"));
    // Viewing: Edit1 is disabled, Cancel and Reset hidden; OK and Show Help are left, both ways round.
    EXPECT_EQ(form.FirstFocus(), &form.BitBtn1);
    EXPECT_EQ(form.NextInTabOrder(&form.BitBtn1, true), &form.CheckBox1);
    EXPECT_EQ(form.NextInTabOrder(&form.CheckBox1, true), &form.BitBtn1);
    EXPECT_EQ(form.NextInTabOrder(&form.BitBtn1, false), &form.CheckBox1);
    EXPECT_EQ(form.NextInTabOrder(nullptr, false), &form.CheckBox1);
    EXPECT_EQ(form.NextInTabOrder(&form.Label1, true), &form.BitBtn1);
    EXPECT_EQ(form.TabOrder().size(), 5u);
    EXPECT_EQ(form.EscapeButton(), nullptr);
    form.ActiveControl = &form.CheckBox1;
    EXPECT_EQ(form.EnterButton(), &form.BitBtn1);
}

TEST(Forms, TheLineEditorEditsAsTheTerminalDoes) {
    using forms::tty::TLine;
    using forms::tty::TLineKey;
    struct TCase {
        const char* Name;
        TLine Before;
        std::optional<TLineKey> Key; // none: types Typed
        char32_t Typed;
        std::size_t MaxLength;
        TLine After;
    };
    const TCase cases[] = {
        {"typing replaces the selected text", {U"abc", 3, true}, {}, U'x', 0, {U"x", 1, false}},
        {"typing inserts at the cursor", {U"abc", 1, false}, {}, U'x', 0, {U"axbc", 2, false}},
        {"typing stops at the limit", {U"abc", 3, false}, {}, U'x', 3, {U"abc", 3, false}},
        {"the limit does not keep a selection from being replaced",
         {U"abc", 3, true},
         {},
         U'x',
         3,
         {U"x", 1, false}},
        {"a control character is refused", {U"abc", 3, true}, {}, U'', 0, {U"abc", 3, true}},
        {"a character outside 1252 is refused", {U"abc", 3, true}, {}, U'Ж', 0, {U"abc", 3, true}},
        {"the euro sign is in 1252", {U"", 0, false}, {}, U'€', 0, {U"€", 1, false}},
        {"Left from the selection", {U"abc", 3, true}, TLineKey::Left, 0, 0, {U"abc", 2, false}},
        {"Left at the start stays", {U"abc", 0, false}, TLineKey::Left, 0, 0, {U"abc", 0, false}},
        {"Right at the end stays", {U"abc", 3, false}, TLineKey::Right, 0, 0, {U"abc", 3, false}},
        {"Home", {U"abc", 2, true}, TLineKey::Home, 0, 0, {U"abc", 0, false}},
        {"End", {U"abc", 1, true}, TLineKey::End, 0, 0, {U"abc", 3, false}},
        {"Backspace takes the selection", {U"abc", 3, true}, TLineKey::Backspace, 0, 0, {U"", 0, false}},
        {"Backspace takes the character before",
         {U"abc", 2, false},
         TLineKey::Backspace,
         0,
         0,
         {U"ac", 1, false}},
        {"Backspace at the start does nothing",
         {U"abc", 0, false},
         TLineKey::Backspace,
         0,
         0,
         {U"abc", 0, false}},
        {"Delete takes the selection", {U"abc", 0, true}, TLineKey::Delete, 0, 0, {U"", 0, false}},
        {"Delete takes the character after", {U"abc", 1, false}, TLineKey::Delete, 0, 0, {U"ac", 1, false}},
        {"Delete at the end does nothing", {U"abc", 3, false}, TLineKey::Delete, 0, 0, {U"abc", 3, false}},
        {"a cursor beyond a shortened text counts as its end",
         {U"ab", 9, false},
         TLineKey::Backspace,
         0,
         0,
         {U"a", 1, false}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TLine after = c.Key ? EditLine(c.Before, *c.Key) : TypeIntoLine(c.Before, c.Typed, c.MaxLength);
        EXPECT_TRUE(after.Text == c.After.Text);
        EXPECT_EQ(after.Cursor, c.After.Cursor);
        EXPECT_EQ(after.Selected, c.After.Selected);
    }
}

TEST(Forms, TheBeepLoadsNoToolkit) {
    // Even with a display named, a beep before any dialog goes to a bell, not to Qt.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    forms::MessageBeep(0);
    unsetenv("QT_QPA_PLATFORM");
    void* widgets = dlopen("libQt6Widgets.so.6", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(widgets, nullptr);
    if (widgets)
        dlclose(widgets);
}

} // namespace

namespace {

int Beeps = 0;

// A change whose dialog fails after the user pressed OK: the error leaves the call, the edited text
// still reaches the caller, and nothing is written or rung.
class DialogErrorTest : public testing_support::TTempDirTest {};

TEST_F(DialogErrorTest, ErrorAfterOkKeepsTheTextAndWritesNothing) {
    const std::filesystem::path client = MakeClient("Home");
    testing_support::WriteBytes(client / "CIS.INI", "[Modem(Home)]\r\nPort=COM2\r\n");
    TScriptedFrontEnd frontEnd;
    frontEnd.User = [](forms::TForm& form) {
        auto& dialog = static_cast<TPasswordForm&>(form);
        dialog.Edit1.Text = "COM7";
        dialog.ButtonClicked(dialog.BitBtn1);
        throw std::runtime_error("drawing failed");
    };
    const forms::TFrontEndSeam seam{{.FrontEnd = &frontEnd, .Beep = [] { ++Beeps; }}};
    Dllform::TChangeOutcome outcome;
    bool thrown = false;
    try {
        Dllform::ChangeSetting(TBoundedString("Modem"), TBoundedString("Port"), TBoundedString("x"),
                               TBoundedString("CIS.INI"), TBoundedString("1"), outcome);
    } catch (const std::runtime_error& error) {
        thrown = std::string(error.what()) == "drawing failed";
    }

    EXPECT_TRUE(thrown);
    ASSERT_TRUE(outcome.Section && outcome.Value);
    EXPECT_EQ(outcome.Section->View(), "Modem(Home)");
    EXPECT_EQ(outcome.Value->View(), "COM7");
    EXPECT_EQ(Beeps, 0);
    EXPECT_EQ(testing_support::ReadBytes(client / "CIS.INI"), "[Modem(Home)]\r\nPort=COM2\r\n");
}

} // namespace
