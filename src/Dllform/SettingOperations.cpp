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
// selects from it, as the user knows it and as it was found on this system.
struct TSettingFile {
    TBoundedString HostPath;
    TBoundedString Path;
    std::string Located;
};

// The setting file that fileName selects; nullopt, after its warning, when a lookup fails.
std::optional<TSettingFile> LocateSettingFile(const TBoundedString& fileName) {
    const TLookup hostPath = ReadHostPath();
    if (!FoundOrWarn(hostPath))
        return std::nullopt;
    std::string located;
    const TLookup path = ResolveSettingFile(fileName, *hostPath, &located);
    if (!FoundOrWarn(path))
        return std::nullopt;
    return TSettingFile{*hostPath, *path, std::move(located)};
}

// One setting of one call: the section as the call uses it, the key, and the file that holds them.
struct TSetting {
    TBoundedString Section;
    TBoundedString Key;
    TBoundedString Path; // as the warnings name it
    std::string Located; // where it was found, which the reads and writes use
    // As the dialog and the warnings name it: section + ": " + key.
    TBoundedString Name() const { return Messages::SettingName(Section.View(), Key.View()); }
};

// A stored value as the library shows and compares it: its first MaxValueLength characters, and
// whether the file holds more than that.
struct TStoredValue {
    TBoundedString Value;
    bool Cut = false;
};

TStoredValue Shown(std::string_view whole) {
    return {TBoundedString(whole.substr(0, MaxValueLength)), whole.size() > MaxValueLength};
}

// The setting's value as shown; nullopt, after its warning, when the file is there but cannot be
// read. A missing key reads as an empty value.
std::optional<TStoredValue> ReadSetting(const TSetting& setting) {
    const profile::TSettingRead read =
        profile::ReadProfileSetting(setting.Section.View(), setting.Key.View(), setting.Located,
                                    profile::TReadWay::UntilSettled);
    if (read.Status == profile::TSettingRead::TStatus::Unreadable) {
        forms::ShowWarning(Messages::CouldNotBeRead(setting.Name(), setting.Path.View(), read.Reason).View());
        return std::nullopt;
    }
    return Shown(read.Value);
}

// How a change goes, as its Mode argument names it.
enum class TChangeMode {
    Write,       // "0": the caller's value is stored
    AddToken,    // "3": the caller's value is a token to add
    RemoveToken, // "4": the caller's value is a token to remove
    Edit,        // anything else: the user edits the value in the dialog
};

// Compared exactly: "03", "3 " or "" is no mode of its own and gets the dialog.
TChangeMode ParseMode(const TBoundedString& mode) {
    if (mode.View() == "0")
        return TChangeMode::Write;
    if (mode.View() == "3")
        return TChangeMode::AddToken;
    if (mode.View() == "4")
        return TChangeMode::RemoveToken;
    return TChangeMode::Edit;
}

enum class TTokenEdit { Add, Remove };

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
TTokenChange ChangeToken(TTokenEdit edit, const TBoundedString& token, const TStoredValue& stored) {
    using TKind = TTokenChange::TKind;
    TTokenChange change{TKind::Write, stored.Value};
    const std::size_t found = Pos(token.View(), stored.Value);
    if (edit == TTokenEdit::Add && found == 0) {
        change.Value += token.View();
    } else if (edit == TTokenEdit::Remove) {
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

// Writes value as the setting's value and tells the user what the write did; beeps when the file
// holds the value. The file is read once, by the write itself; read, when given, gets the value as
// that read found it.
TCallResult StoreValue(const TSetting& setting, const TBoundedString& value, TBoundedString* read = nullptr) {
    const profile::TWriteResult result = profile::EditProfileString(
        setting.Section.View(), setting.Key.View(), setting.Located,
        [&](std::optional<std::string_view> current) -> std::optional<std::string> {
            if (read)
                *read = Shown(current.value_or(std::string_view())).Value;
            return std::string(value.View());
        });
    TCallResult callResult = TCallResult::Done;
    if (ReportWrite(setting.Name(), setting.Path, result, &callResult))
        forms::MessageBeep(0);
    return callResult;
}

// Shows the modify dialog for one call and returns Edit1's text when it was closed by OK, nullopt
// when not. The dialog is freed on every path; valueBuffer gets the text as soon as OK is known,
// so that an error that ends the dialog after OK still hands it back.
std::optional<TBoundedString> EditInDialog(const TSetting& setting, const TBoundedString& current,
                                           std::optional<TBoundedString>& valueBuffer) {
    SaveRequested = false;
    auto dialog = std::make_unique<TPasswordForm>(&forms::Application);
    dialog->Configure(TSettingView::Modify, setting.Name(), current);
    const auto savedText = [&]() -> std::optional<TBoundedString> {
        if (!SaveRequested)
            return std::nullopt;
        valueBuffer = TBoundedString(dialog->Edit1.Text);
        return valueBuffer;
    };
    try {
        dialog->ShowModal();
    } catch (...) {
        savedText();
        throw;
    }
    return savedText();
}

// The user edits the value: OK stores the text they leave, Cancel and the close box store nothing.
// Every way out that leaves the file holding the value, or that the user chose, ends with the beep.
TCallResult EditAndStore(const TSetting& setting, const TStoredValue& stored,
                         std::optional<TBoundedString>& valueBuffer) {
    const std::optional<TBoundedString> edited = EditInDialog(setting, stored.Value, valueBuffer);
    // Text the user left as it was shown is the cut value: writing it back would only shorten
    // the stored value. Text they typed is theirs.
    if (!edited || (stored.Cut && *edited == stored.Value)) {
        forms::MessageBeep(0);
        return edited ? TCallResult::Done : TCallResult::Cancelled;
    }
    return StoreValue(setting, *edited);
}

// Adds or removes token on the setting's value, deciding on the value as it stands under the
// file's lock, so that hosts changing the same value at once keep each other's tokens. The file is
// read once, by the change itself, unless it moved before the lock. A token to remove that the
// value does not hold, as first read whole (a read the file's own program tore is not decided on),
// sends the user to the dialog instead.
// valueBuffer gets each decision as it is made, so that an error that ends the call afterwards
// still hands it back.
TCallResult ChangeTokenLocked(TTokenEdit edit, const TSetting& setting, const TBoundedString& token,
                              std::optional<TBoundedString>& valueBuffer) {
    using TKind = TTokenChange::TKind;
    TTokenChange change;
    TStoredValue stored;
    int reads = 0;
    bool absentAtFirst = false;
    const profile::TWriteResult result = profile::EditProfileString(
        setting.Section.View(), setting.Key.View(), setting.Located,
        [&](std::optional<std::string_view> current) -> std::optional<std::string> {
            const std::string_view whole = current.value_or(std::string_view());
            stored = Shown(whole);
            if (++reads == 1)
                SavedSetting = stored.Value;
            change = ChangeToken(edit, token, stored);
            // Nothing to remove (or no token at all) before the lock: the dialog, not a write.
            absentAtFirst = reads == 1 && change.Kind == TKind::TokenGone;
            if (absentAtFirst)
                return std::nullopt;
            // The buffer never claims a value the file does not hold: the value to write once the
            // file holds it (below), never before; where nothing needs writing (the token is there
            // already, or gone), the file's value as far as the buffer holds it; where a value too
            // long to change is left as it is, the caller's token as it came.
            if (change.Kind == TKind::Write || change.Kind == TKind::LeftLong)
                valueBuffer.reset();
            else
                valueBuffer = TBoundedString(whole);
            if (change.Kind != TKind::Write)
                return std::nullopt;
            return std::string(change.Value.View());
        });
    if (absentAtFirst && result.Status == profile::TWriteResult::TStatus::Unchanged)
        return EditAndStore(setting, stored, valueBuffer);
    TCallResult callResult = TCallResult::Done;
    if (!ReportWrite(setting.Name(), setting.Path, result, &callResult))
        return callResult;
    if (change.Kind == TKind::Write)
        valueBuffer = change.Value;
    if (change.Kind == TKind::LeftLong) {
        forms::ShowWarning(Messages::LeftUnchanged(setting.Name()).View());
        return TCallResult::Refused;
    }
    forms::MessageBeep(0);
    return TCallResult::Done;
}

} // namespace

bool ReportWrite(const TBoundedString& settingName, const TBoundedString& path,
                 const profile::TWriteResult& result, TCallResult* callResult) {
    if (callResult)
        *callResult = result                                                     ? TCallResult::Done
                      : result.Status == profile::TWriteResult::TStatus::Refused ? TCallResult::Refused
                                                                                 : TCallResult::Failed;
    if (result.Status == profile::TWriteResult::TStatus::Unreadable) {
        forms::ShowWarning(Messages::CouldNotBeRead(settingName, path.View(), result.Reason).View());
        return false;
    }
    if (!result) {
        forms::ShowWarning(Messages::CouldNotBeSaved(settingName, path.View(), result.Reason).View());
        return false;
    }
    if (result.Status == profile::TWriteResult::TStatus::SavedNotDurable)
        forms::ShowWarning(Messages::MayNotSurviveACrash(settingName, path.View(), result.Reason).View());
    return true;
}

TCallResult ShowSetting(const TBoundedString& section, const TBoundedString& key,
                        const TBoundedString& fileName) {
    const std::optional<TSettingFile> file = LocateSettingFile(fileName);
    if (!file)
        return TCallResult::ClientNotFound;
    // Shown as the caller names it: the section is not qualified with the session here.
    const TSetting setting{section, key, file->Path, file->Located};
    const std::optional<TStoredValue> stored = ReadSetting(setting);
    if (!stored)
        return TCallResult::Failed;
    if (stored->Value.Empty()) {
        forms::ShowWarning(Messages::DoesNotExist(setting.Name()).View());
        return TCallResult::NoValue;
    }
    auto dialog = std::make_unique<TPasswordForm>(&forms::Application);
    dialog->Configure(TSettingView::View, setting.Name(), stored->Value);
    dialog->ShowModal();
    // A dialog shown nowhere showed nobody the value.
    return dialog->ClosedUnseen ? TCallResult::Cancelled : TCallResult::Done;
}

void ChangeSetting(const TBoundedString& section, const TBoundedString& key, const TBoundedString& value,
                   const TBoundedString& fileName, const TBoundedString& mode, TChangeOutcome& outcome) {
    const std::optional<TSettingFile> file = LocateSettingFile(fileName);
    if (!file) {
        outcome.Result = TCallResult::ClientNotFound;
        return;
    }
    const TLookup qualifiedSection = QualifySection(section, file->HostPath);
    if (!FoundOrWarn(qualifiedSection))
        return;
    outcome.Section = *qualifiedSection;
    const TSetting setting{*qualifiedSection, key, file->Path, file->Located};

    // The modes that show nothing read the file in the write itself, once.
    const TBoundedString& token = value;
    switch (ParseMode(mode)) {
    case TChangeMode::Write:
        outcome.Result = StoreValue(setting, value, &SavedSetting);
        return;
    case TChangeMode::AddToken:
        outcome.Result = ChangeTokenLocked(TTokenEdit::Add, setting, token, outcome.Value);
        return;
    case TChangeMode::RemoveToken:
        outcome.Result = ChangeTokenLocked(TTokenEdit::Remove, setting, token, outcome.Value);
        return;
    case TChangeMode::Edit: {
        // Read to be shown; no lock is held while the user edits.
        const std::optional<TStoredValue> stored = ReadSetting(setting);
        if (!stored)
            return;
        SavedSetting = stored->Value;
        outcome.Result = EditAndStore(setting, *stored, outcome.Value);
        return;
    }
    }
}

} // namespace Dllform
