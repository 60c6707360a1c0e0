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

// True when lookup found its value; otherwise shows its warning, which ends the call, and returns false.
bool FoundOrWarn(const TLookup& lookup) {
    if (lookup)
        return true;
    forms::ShowWarning(lookup.Warning().View());
    return false;
}

// Where a call's setting lives: the client path, and the setting file that the call's file name
// selects from it.
struct TSettingFile {
    TBoundedString HostPath;
    TBoundedString Path;
};

// The setting file that fileName selects; nullopt, after its warning, when a lookup fails.
std::optional<TSettingFile> LocateSettingFile(const TBoundedString& fileName) {
    const TLookup hostPath = ReadHostPath();
    if (!FoundOrWarn(hostPath))
        return std::nullopt;
    const TLookup path = ResolveSettingFile(fileName, *hostPath);
    if (!FoundOrWarn(path))
        return std::nullopt;
    return TSettingFile{*hostPath, *path};
}

// A stored value as the library shows and compares it: its first MaxValueLength characters, and
// whether the file holds more than that.
struct TStoredValue {
    TBoundedString Value;
    bool Cut = false;
};

TStoredValue Shown(std::string_view whole) {
    return {TBoundedString(whole.substr(0, MaxValueLength)), whole.size() > MaxValueLength};
}

TBoundedString SettingName(const TBoundedString& section, const TBoundedString& key) {
    return Messages::SettingName(section.View(), key.View());
}

// The value of key in section of path as shown; nullopt, after its warning, when the file is there
// but cannot be read. A missing key reads as an empty value.
std::optional<TStoredValue> ReadSetting(const TBoundedString& section, const TBoundedString& key,
                                        const TBoundedString& path) {
    const profile::TSettingRead read = profile::ReadProfileSetting(section.View(), key.View(), path.View());
    if (read.Status == profile::TSettingRead::TStatus::Unreadable) {
        forms::ShowWarning(
            Messages::CouldNotBeRead(SettingName(section, key), path.View(), read.Reason).View());
        return std::nullopt;
    }
    return Shown(read.Value);
}

// What adding or removing a token makes of a stored value.
struct TTokenChange {
    enum class TKind {
        Write,       // Value is to be stored
        TokenGone,   // the token to remove is not there: nothing to do
        OnlyShorter, // Value is the stored value cut short: writing it back would only shorten it
        LeftLong,    // Value was made from a value cut short, which it must not replace
    };
    TKind Kind = TKind::Write;
    TBoundedString Value; // what the caller's Value buffer receives
};

// Adds token to stored unless its first MaxValueLength characters hold it already, or removes the
// token's first occurrence from them.
TTokenChange ChangeToken(bool add, const TBoundedString& token, const TStoredValue& stored) {
    using TKind = TTokenChange::TKind;
    TTokenChange change{TKind::Write, stored.Value};
    const std::size_t found = Pos(token.View(), stored.Value);
    if (add && found == 0) {
        change.Value += token.View();
    } else if (!add) {
        if (found == 0) {
            change.Kind = TKind::TokenGone;
            return change;
        }
        change.Value = Delete(stored.Value, found, token.Length());
    }
    if (stored.Cut)
        change.Kind = change.Value == stored.Value ? TKind::OnlyShorter : TKind::LeftLong;
    return change;
}

// Adds token to the value of key (mode 3) or removes it (mode 4), deciding on the value as it
// stands under the file's lock, so that hosts changing the same value at once keep each other's
// tokens. stored is the value read before, which decides when the lock is never reached.
void ChangeTokenLocked(bool add, const TBoundedString& section, const TBoundedString& key,
                       const TBoundedString& token, const TBoundedString& path, const TStoredValue& stored,
                       TChangeOutcome& outcome) {
    using TKind = TTokenChange::TKind;
    TTokenChange change = ChangeToken(add, token, stored);
    outcome.Value = change.Value;
    const profile::TWriteResult result = profile::EditProfileString(
        section.View(), key.View(), path.View(),
        [&](std::optional<std::string_view> current) -> std::optional<std::string> {
            change = ChangeToken(add, token, Shown(current.value_or(std::string_view())));
            outcome.Value = change.Value;
            if (change.Kind != TKind::Write)
                return std::nullopt;
            return std::string(change.Value.View());
        });
    if (!ReportWrite(SettingName(section, key), path, result))
        return;
    if (change.Kind == TKind::LeftLong) {
        forms::ShowWarning(Messages::LeftUnchanged(SettingName(section, key)).View());
        return;
    }
    forms::MessageBeep(0);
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

bool ReportWrite(const TBoundedString& settingName, const TBoundedString& path,
                 const profile::TWriteResult& result) {
    if (!result) {
        forms::ShowWarning(Messages::CouldNotBeSaved(settingName, path.View(), result.Reason).View());
        return false;
    }
    if (result.Status == profile::TWriteResult::TStatus::SavedNotDurable)
        forms::ShowWarning(Messages::MayNotSurviveACrash(settingName, path.View(), result.Reason).View());
    return true;
}

void ShowSetting(const TBoundedString& section, const TBoundedString& key, const TBoundedString& fileName) {
    const std::optional<TSettingFile> file = LocateSettingFile(fileName);
    if (!file)
        return;
    // Shown as the caller names it: the section is not qualified with the session here.
    const std::optional<TStoredValue> stored = ReadSetting(section, key, file->Path);
    if (!stored)
        return;
    if (stored->Value.Empty()) {
        forms::ShowWarning(Messages::DoesNotExist(SettingName(section, key)).View());
        return;
    }
    auto dialog = std::make_unique<TPasswordForm>(&forms::Application);
    dialog->Configure(TSettingView::View, SettingName(section, key), stored->Value);
    dialog->ShowModal();
}

void ChangeSetting(const TBoundedString& section, const TBoundedString& key, const TBoundedString& value,
                   const TBoundedString& fileName, const TBoundedString& mode, TChangeOutcome& outcome) {
    const std::optional<TSettingFile> file = LocateSettingFile(fileName);
    if (!file)
        return;
    const TLookup qualified = QualifySection(section, file->HostPath);
    if (!FoundOrWarn(qualified))
        return;
    outcome.Section = *qualified;
    const TBoundedString& path = file->Path;

    const std::optional<TStoredValue> read = ReadSetting(*qualified, key, path);
    if (!read)
        return;
    const TStoredValue& stored = *read;
    SavedSetting = stored.Value;
    const TBoundedString& token = value;

    if (mode.View() == "3" || (mode.View() == "4" && Pos(token.View(), stored.Value) > 0)) {
        ChangeTokenLocked(mode.View() == "3", *qualified, key, token, path, stored, outcome);
        return;
    }
    TBoundedString newValue = value;
    if (mode.View() != "0") {
        const TDialogAnswer answer = EditSetting(SettingName(*qualified, key), stored.Value, outcome);
        if (!answer.Saved) {
            forms::MessageBeep(0);
            return;
        }
        // Text the user left as it was shown is the cut value; text they typed is theirs.
        if (stored.Cut && answer.Text == stored.Value) {
            // Writing it back would only shorten the stored value: nothing to do.
            forms::MessageBeep(0);
            return;
        }
        newValue = answer.Text;
    }
    const profile::TWriteResult result =
        profile::WriteProfileString(qualified->View(), key.View(), newValue.View(), path.View());
    if (ReportWrite(SettingName(*qualified, key), path, result))
        forms::MessageBeep(0);
}

} // namespace Dllform
