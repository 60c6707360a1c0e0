// The setting dialog's modal loop on the terminal: RunForm of TtyDialog.h. It keeps the focus, the
// edit box's cursor and the hint's pause; what the keys mean is the form's to decide.
#include "TtyDialog.h"

#include "TtyDraw.h"
#include "TtyKeys.h"
#include "TtyLayout.h"
#include "TtyLineEditor.h"
#include "TtyTerminal.h"
#include "profile/Cp1252.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include <curses.h>

namespace forms::tty {

namespace {

using TClock = std::chrono::steady_clock;

// A control's tooltip waits for this much rest on it.
constexpr auto HintPause = std::chrono::milliseconds(800);

class TFormLoop {
public:
    TFormLoop(TTerminal& terminal, TFormDoor& form) : terminal_(terminal), form_(form) {}

    void Run() {
        SetUpColours();
        if (const TControlView* active = form_.ActiveControl())
            Focus(*active);
        while (!form_.Ended()) {
            terminal_.FollowResize();
            DrawForm(form_, View(), terminal_.Charset());
            const TKey key = ReadKey(terminal_.Charset());
            if (key.Kind == TKeyKind::None)
                continue;
            restSince_ = TClock::now();
            Handle(key);
        }
    }

private:
    TFocusView View() const {
        const TControlView* focused = Focused();
        const bool rested = TClock::now() - restSince_ >= HintPause;
        return {focused, cursor_, selected_, focused && focused->ShowsHint && rested};
    }

    const TControlView* Focused() const {
        const TControlView* active = form_.ActiveControl();
        return active && CanFocus(*active) ? active : nullptr;
    }

    void Focus(const TControlView& control) {
        if (form_.ActiveControl() != &control)
            form_.Focus(control);
        restSince_ = TClock::now();
        if (control.Kind == TalverinEdit) {
            cursor_ = profile::cp1252::Decode(control.Text).size();
            selected_ = control.AutoSelect != 0;
        }
    }

    void MoveFocus(bool forward, const TControlView* from) {
        if (const TControlView* next = form_.NextInTabOrder(from, forward))
            Focus(*next);
    }

    // A click, Space, or the like on control: a button is pressed, a check box toggled.
    void Press(const TControlView& control) {
        if (control.Kind == TalverinBitBtn)
            form_.ButtonClicked(control);
        else if (control.Kind == TalverinCheckBox)
            form_.CheckBoxClicked(control, !control.Checked);
    }

    void Handle(const TKey& key) {
        // While the box cannot be drawn, no key may act on what the user cannot see: Enter would
        // save a value typed blind. Only the keys that close the dialog do.
        if (key.Kind == TKeyKind::Suspend) {
            if (!terminal_.Suspend())
                beep(); // the host keeps its process from being stopped
            return;
        }
        if (!TLayout(form_, COLS, LINES).Fits(form_)) {
            if (key.Kind == TKeyKind::Close)
                form_.CloseRequested();
            else if (key.Kind == TKeyKind::Escape)
                form_.EscapePressed();
            else
                beep();
            return;
        }
        const TControlView* focused = Focused();
        switch (key.Kind) {
        case TKeyKind::Close:
            form_.CloseRequested();
            return;
        case TKeyKind::Mouse:
            Click();
            return;
        case TKeyKind::Alt:
            Accelerator(key.Character);
            return;
        case TKeyKind::Escape:
            form_.EscapePressed();
            return;
        case TKeyKind::Enter:
            form_.EnterPressed();
            return;
        case TKeyKind::Tab:
        case TKeyKind::BackTab:
            MoveFocus(key.Kind == TKeyKind::Tab, focused);
            return;
        case TKeyKind::Other:
            // A key of no use here (a function key, a sequence the terminal's description does
            // not know) types nothing, and says so.
            beep();
            return;
        default:
            break;
        }
        if (focused && focused->Kind == TalverinEdit)
            EditKey(*focused, key);
        else if (key.Kind == TKeyKind::Left || key.Kind == TKeyKind::Up)
            MoveFocus(false, focused);
        else if (key.Kind == TKeyKind::Right || key.Kind == TKeyKind::Down)
            MoveFocus(true, focused);
        else if (key.Kind == TKeyKind::Character && key.Character == U' ' && focused)
            Press(*focused);
    }

    // An accelerator: a control it moves the focus to takes it afresh, an edit box selecting its
    // text. A button's leaves the focus where it was; an edit box whose text the button changed
    // (Reset) keeps the focus with the cursor after the new text, as when it was set.
    void Accelerator(char32_t key) {
        const TControlView* const before = form_.ActiveControl();
        const std::string text =
            before && before->Kind == TalverinEdit ? std::string(before->Text) : std::string();
        if (!form_.AcceleratorPressed(key) || form_.Ended() || !form_.ActiveControl())
            return;
        if (form_.ActiveControl() != before) {
            Focus(*form_.ActiveControl());
        } else if (before->Kind == TalverinEdit && std::string_view(before->Text) != text) {
            cursor_ = profile::cp1252::Decode(before->Text).size();
            selected_ = false;
        }
    }

    void EditKey(const TControlView& edit, const TKey& key) {
        TLine line{profile::cp1252::Decode(edit.Text), cursor_, selected_};
        switch (key.Kind) {
        case TKeyKind::Up:
        case TKeyKind::Down:
            MoveFocus(key.Kind == TKeyKind::Down, &edit);
            return;
        case TKeyKind::Left:
            line = EditLine(line, TLineKey::Left);
            break;
        case TKeyKind::Right:
            line = EditLine(line, TLineKey::Right);
            break;
        case TKeyKind::Home:
            line = EditLine(line, TLineKey::Home);
            break;
        case TKeyKind::End:
            line = EditLine(line, TLineKey::End);
            break;
        case TKeyKind::Backspace:
            line = EditLine(line, TLineKey::Backspace);
            break;
        case TKeyKind::Delete:
            line = EditLine(line, TLineKey::Delete);
            break;
        case TKeyKind::Character:
            if (!terminal_.Charset().Typable(key.Character))
                return;
            line = TypeIntoLine(line, key.Character, edit.MaxLength);
            break;
        default:
            return;
        }
        cursor_ = line.Cursor;
        selected_ = line.Selected;
        if (const std::optional<std::string> bytes = profile::cp1252::Encode(line.Text))
            form_.TextEdited(edit, *bytes);
    }

    void Click() {
        MEVENT event{};
        if (getmouse(&event) != OK || !(event.bstate & (BUTTON1_RELEASED | BUTTON1_CLICKED)))
            return;
        const TLayout layout(form_, COLS, LINES);
        if (!layout.Fits(form_))
            return; // nothing is drawn to click on
        for (const TControlView* control : form_.Controls()) {
            const TCells cells = layout.Place(*control);
            if (!control->Visible || event.y < cells.Row || event.y >= cells.Row + cells.Height ||
                event.x < cells.Column || event.x >= cells.Column + cells.Width)
                continue;
            if (!control->Enabled)
                return;
            if (control->Kind == TalverinLabel)
                continue; // what lies beneath a label can still be clicked
            Focus(*control);
            if (control->Kind == TalverinEdit) {
                selected_ = false;
                // Before the character drawn in the cell clicked, a control's visible form counted whole.
                const std::string_view text = control->Text;
                const auto column = static_cast<std::size_t>(event.x - cells.Column);
                cursor_ = 0;
                while (cursor_ < text.size() && terminal_.Charset().ShownWidth(text, cursor_ + 1) <= column)
                    ++cursor_;
            }
            Press(*control);
            return;
        }
    }

    TTerminal& terminal_;
    TFormDoor& form_;
    std::size_t cursor_ = 0;
    bool selected_ = false;
    TClock::time_point restSince_ = TClock::now();
};

} // namespace

void RunForm(TTerminal& terminal, TFormDoor& form) {
    timeout(KeyPollMilliseconds);
    TFormLoop(terminal, form).Run();
}

} // namespace forms::tty
