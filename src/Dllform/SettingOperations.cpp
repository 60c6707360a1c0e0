#include "SettingOperations.h"

#include "HostLookup.h"
#include "Messages.h"
#include "ModuleState.h"
#include "PasswordForm.h"
#include "forms/Application.h"
#include "forms/MessageBox.h"
#include "profile/ProfileService.h"

#include <memory>

namespace Dllform {

namespace {

// A stored value as the library shows and compares it: its first MaxValueLength characters, and
// whether the file holds more than that.
struct TStoredValue {
    TBoundedString Value;
    bool Cut = false;
};

TStoredValue ReadSetting(const TBoundedString& section, const TBoundedString& key,
                         const TBoundedString& path) {
    const std::string whole = profile::ReadProfileValue(section.View(), key.View(), path.View());
    return {TBoundedString(std::string_view(whole).substr(0, MaxValueLength)), whole.size() > MaxValueLength};
}

TBoundedString SettingName(const TBoundedString& section, const TBoundedString& key) {
    return section + ": " + key;
}

// The dialog's answer: Edit1's text when it was closed by OK.
struct TDialogAnswer {
    bool Saved = false;
    TBoundedString Text;
};

// Shows the modify dialog for one call. The dialog is freed on every path; when an error leaves
// it after OK, the edited text still reaches the caller's Value buffer on the way out.
TDialogAnswer EditSetting(const TBoundedString& labelText, const TBoundedString& current,
                          TChangeOutcome& outcome) {
    SaveRequested = false;
    auto dialog = std::make_unique<TPasswordForm>(&forms::Application);
    dialog->Configure(TSettingView::Modify, labelText, current);
    const auto answer = [&] {
        TDialogAnswer result;
        if (SaveRequested) {
            result.Saved = true;
            result.Text = TBoundedString(dialog->Edit1.Text);
            outcome.Value = result.Text;
        }
        return result;
    };
    try {
        dialog->ShowModal();
    } catch (...) {
        answer();
        throw;
    }
    return answer();
}

} // namespace

void ShowSetting(const TBoundedString& section, const TBoundedString& key, const TBoundedString& fileName) {
    const std::optional<TBoundedString> hostPath = ReadHostPath();
    if (!hostPath)
        return;
    const std::optional<TBoundedString> path = ResolveSettingFile(fileName, *hostPath);
    if (!path)
        return;
    // Shown as the caller names it: the section is not qualified with the session here.
    const TStoredValue stored = ReadSetting(section, key, *path);
    if (stored.Value.Empty()) {
        forms::ShowWarning((SettingName(section, key) + Messages::DoesNotExist).View());
        return;
    }
    auto dialog = std::make_unique<TPasswordForm>(&forms::Application);
    dialog->Configure(TSettingView::View, SettingName(section, key), stored.Value);
    dialog->ShowModal();
}

void ChangeSetting(const TBoundedString& section, const TBoundedString& key, const TBoundedString& value,
                   const TBoundedString& fileName, const TBoundedString& mode, TChangeOutcome& outcome) {
    const std::optional<TBoundedString> hostPath = ReadHostPath();
    if (!hostPath)
        return;
    const std::optional<TBoundedString> path = ResolveSettingFile(fileName, *hostPath);
    if (!path)
        return;
    const std::optional<TBoundedString> qualified = QualifySection(section, *hostPath);
    if (!qualified)
        return;
    outcome.Section = *qualified;

    const TStoredValue stored = ReadSetting(*qualified, key, *path);
    SavedSetting = stored.Value;
    const TBoundedString& token = value;
    TBoundedString current = stored.Value;
    bool write = false;
    // Whether the value to write was made from the stored value cut short, which must not
    // replace the longer value in the file.
    bool fromCutValue = false;

    if (mode.View() == "3") {
        if (Pos(token.View(), current) == 0)
            current += token.View();
        outcome.Value = current;
        write = fromCutValue = true;
    } else if (const std::size_t found = Pos(token.View(), current); mode.View() == "4" && found > 0) {
        current = Delete(current, found, token.Length());
        outcome.Value = current;
        write = fromCutValue = true;
    } else if (mode.View() == "0") {
        write = true;
    } else {
        const TDialogAnswer answer = EditSetting(SettingName(*qualified, key), current, outcome);
        write = answer.Saved;
        // Text the user left as it was shown is the cut value; text they typed is theirs.
        fromCutValue = answer.Saved && answer.Text == stored.Value;
        current = answer.Text;
    }

    if (write && fromCutValue && stored.Cut) {
        if (current == stored.Value) {
            // Writing it back would only shorten the stored value: nothing to do.
            forms::MessageBeep(0);
        } else {
            forms::ShowWarning((SettingName(*qualified, key) + Messages::LeftUnchanged).View());
        }
        return;
    }
    if (write) {
        const TBoundedString& newValue = outcome.Value ? *outcome.Value : value;
        const profile::TWriteResult result =
            profile::WriteProfileString(qualified->View(), key.View(), newValue.View(), path->View());
        if (!result) {
            forms::ShowWarning((SettingName(*qualified, key) + Messages::CouldNotBeSaved + *path + " (" +
                                result.Reason + ")")
                                   .View());
            return;
        }
    }
    forms::MessageBeep(0);
}

} // namespace Dllform
