#include "DoorFrontEnd.h"

#include "Form.h"
#include "WarningBox.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace forms {

namespace {

TalverinText Describe(const std::string& text) {
    return {text.data(), text.size()};
}

TalverinBytes Describe(TBitmapData bytes) {
    return {bytes.data(), bytes.size()};
}

TalverinFont Describe(const TFont& font) {
    return {Describe(font.Name), font.Height, font.Bold, font.Color};
}

TFormDescription& DescriptionOf(void* context) {
    return *static_cast<TFormDescription*>(context);
}

} // namespace

TFormDescription::TFormDescription(TForm& form)
    : form_(form), controls_(form.Controls()), described_(controls_.size()) {
    description_.Size = sizeof description_;
    description_.Controls = described_.data();
    description_.ControlCount = static_cast<uint32_t>(described_.size());
    description_.ControlSize = sizeof(TalverinControl);
    description_.Calls = &Calls;
    description_.Context = this;
    Refresh();
}

TControl* TFormDescription::ControlAt(int32_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < controls_.size() ? controls_[index] : nullptr;
}

int32_t TFormDescription::IndexOf(const TControl* control) const {
    const auto found = std::find(controls_.begin(), controls_.end(), control);
    return found == controls_.end() ? -1 : static_cast<int32_t>(found - controls_.begin());
}

void TFormDescription::Refresh() {
    description_.Caption = Describe(form_.Caption);
    description_.ClientWidth = form_.ClientWidth;
    description_.ClientHeight = form_.ClientHeight;
    description_.Font = Describe(form_.Font);
    description_.Icon = Describe(form_.Icon);
    description_.ModalResult = form_.ModalResult;
    description_.ActiveControl = IndexOf(form_.ActiveControl);
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        const TControl& control = *controls_[i];
        TalverinControl& to = described_[i];
        to = TalverinControl{};
        to.Kind = static_cast<int32_t>(control.Kind);
        to.Name = Describe(control.Name);
        to.Left = control.Left;
        to.Top = control.Top;
        to.Width = control.Width;
        to.Height = control.Height;
        to.Visible = control.Visible;
        to.Enabled = control.Enabled;
        to.TabOrder = control.TabOrder;
        to.Hint = Describe(control.Hint);
        to.ShowsHint = control.ShowsHint();
        to.HasFont = control.Font.has_value();
        if (control.Font)
            to.Font = Describe(*control.Font);
        to.FocusControl = -1;
        switch (control.Kind) {
        case TControlKind::Label: {
            const auto& label = static_cast<const TLabel&>(control);
            to.Kind = TalverinLabel;
            to.Caption = Describe(label.Caption);
            to.FocusControl = IndexOf(label.FocusControl);
            to.WordWrap = label.WordWrap;
            to.Centred = label.Alignment == TAlignment::Center;
            to.AlignBottom = label.Align == TAlign::Bottom;
            break;
        }
        case TControlKind::Edit: {
            const auto& edit = static_cast<const TEdit&>(control);
            to.Kind = TalverinEdit;
            to.Text = Describe(edit.Text);
            to.MaxLength = static_cast<uint32_t>(std::min<std::size_t>(edit.MaxLength, UINT32_MAX));
            to.AutoSelect = edit.AutoSelect;
            break;
        }
        case TControlKind::BitBtn: {
            const auto& button = static_cast<const TBitBtn&>(control);
            to.Kind = TalverinBitBtn;
            to.Caption = Describe(button.Caption);
            to.Glyph = Describe(button.Glyph);
            to.NumGlyphs = button.NumGlyphs;
            to.Margin = button.Margin;
            to.Spacing = button.Spacing;
            to.Default = button.Default;
            to.Cancel = button.Cancel;
            break;
        }
        case TControlKind::CheckBox: {
            const auto& checkBox = static_cast<const TCheckBox&>(control);
            to.Kind = TalverinCheckBox;
            to.Caption = Describe(checkBox.Caption);
            to.Checked = checkBox.Checked;
            break;
        }
        }
    }
    tabOrder_.clear();
    for (const TControl* control : form_.TabOrder())
        tabOrder_.push_back(IndexOf(control));
    description_.TabOrder = tabOrder_.data();
    description_.TabOrderCount = static_cast<uint32_t>(tabOrder_.size());
}

void TFormDescription::RethrowFailure() const {
    if (failure_)
        std::rethrow_exception(failure_);
}

template <typename TAction> int TFormDescription::Act(TAction&& action) {
    if (failure_)
        return TalverinEventFailed;
    // Nothing thrown may leave through the door, not even from the refresh (the tab order is
    // sorted into fresh memory).
    try {
        const int answer = action();
        Refresh();
        return answer;
    } catch (...) {
        failure_ = std::current_exception();
    }
    try {
        // The description follows whatever the form did before it failed, too.
        Refresh();
    } catch (...) {
    }
    return TalverinEventFailed;
}

template <typename TQuery> int32_t TFormDescription::Ask(TQuery&& query) const noexcept {
    try {
        return IndexOf(query());
    } catch (...) {
        return -1; // no memory to look: as if there were no such control
    }
}

const TalverinFormCalls TFormDescription::Calls = {
    sizeof(TalverinFormCalls),
    [](void* context, int32_t control) {
        TFormDescription& self = DescriptionOf(context);
        return self.Act([&] {
            TControl* button = self.ControlAt(control);
            if (button && button->Kind == TControlKind::BitBtn)
                self.form_.ButtonClicked(static_cast<TBitBtn&>(*button));
            return int{TalverinDone};
        });
    },
    [](void* context, int32_t control, int32_t checked) {
        TFormDescription& self = DescriptionOf(context);
        return self.Act([&] {
            TControl* checkBox = self.ControlAt(control);
            if (checkBox && checkBox->Kind == TControlKind::CheckBox) {
                static_cast<TCheckBox&>(*checkBox).Checked = checked != 0;
                self.form_.CheckBoxClicked(static_cast<TCheckBox&>(*checkBox));
            }
            return int{TalverinDone};
        });
    },
    [](void* context, int32_t control, TalverinText text) {
        TFormDescription& self = DescriptionOf(context);
        return self.Act([&] {
            TControl* edit = self.ControlAt(control);
            if (edit && edit->Kind == TControlKind::Edit)
                static_cast<TEdit&>(*edit).Text.assign(std::string_view(text));
            return int{TalverinDone};
        });
    },
    [](void* context, int32_t control) {
        TFormDescription& self = DescriptionOf(context);
        return self.Act([&] {
            if (TControl* focused = self.ControlAt(control))
                self.form_.ActiveControl = focused;
            return int{TalverinDone};
        });
    },
    [](void* context) {
        TFormDescription& self = DescriptionOf(context);
        return self.Act([&] {
            self.form_.EnterPressed();
            return int{TalverinDone};
        });
    },
    [](void* context) {
        TFormDescription& self = DescriptionOf(context);
        return self.Act([&] {
            self.form_.EscapePressed();
            return int{TalverinDone};
        });
    },
    [](void* context) {
        TFormDescription& self = DescriptionOf(context);
        return self.Act([&] {
            self.form_.CloseRequested();
            return int{TalverinDone};
        });
    },
    [](void* context, uint32_t key) {
        TFormDescription& self = DescriptionOf(context);
        return self.Act([&] {
            return self.form_.AcceleratorPressed(static_cast<char32_t>(key)) ? int{TalverinDone}
                                                                             : int{TalverinNotTaken};
        });
    },
    [](void* context, uint32_t key) {
        const TFormDescription& self = DescriptionOf(context);
        return self.Ask([&] { return self.form_.AcceleratorTarget(static_cast<char32_t>(key)); });
    },
    [](void* context, int32_t from, int32_t forward) {
        const TFormDescription& self = DescriptionOf(context);
        return self.Ask([&] { return self.form_.NextInTabOrder(self.ControlAt(from), forward != 0); });
    },
    [](void* context) {
        const TFormDescription& self = DescriptionOf(context);
        return self.Ask([&] { return self.form_.EnterButton(); });
    },
};

namespace {

// Whether table holds every entry up to and including the one at offset of size bytes.
bool Holds(const TalverinFrontEnd& table, std::size_t offset, std::size_t size) {
    return table.Size >= offset + size;
}

class TDoorFrontEnd final : public TFrontEnd {
public:
    explicit TDoorFrontEnd(const TalverinFrontEnd& table) : table_(table) {}

    void RunModal(TForm& form) override {
        TFormDescription description(form);
        const int answer = table_.RunModal(&description.Form());
        description.RethrowFailure();
        if (answer == TalverinClosedUnseen)
            form.ClosedUnseen = true;
        else if (answer != TalverinShown)
            throw std::runtime_error("the front-end failed to show a form");
    }
    bool ShowWarning(TWarningForm& form) override {
        TFormDescription description(form);
        const int answer = table_.ShowWarning(&description.Form());
        description.RethrowFailure();
        form.LeavesNoTrace = answer == TalverinWarningLeftNoTrace;
        return answer == TalverinWarningShown || answer == TalverinWarningLeftNoTrace;
    }
    void Beep() override { table_.Beep(); }
    const TalverinFrontEnd* Table() const { return &table_; }

private:
    const TalverinFrontEnd& table_;
};

} // namespace

TFrontEnd* AdoptFrontEnd(const TalverinFrontEnd* table) {
    if (!table || !Holds(*table, offsetof(TalverinFrontEnd, Beep), sizeof table->Beep) || !table->RunModal ||
        !table->ShowWarning || !table->Beep)
        return nullptr;
    // A process loads at most a few front-ends (Qt, the terminal, a test's), each once and for good:
    // their adapters are kept here, found again for a table seen before. Kept in the library's own
    // data, not on the heap, since a host may unload the library: nothing is left behind then.
    static std::array<std::optional<TDoorFrontEnd>, 8> adopted{};
    for (std::optional<TDoorFrontEnd>& slot : adopted) {
        if (slot && slot->Table() == table)
            return &*slot;
        if (!slot)
            return &slot.emplace(*table);
    }
    return nullptr;
}

} // namespace forms
