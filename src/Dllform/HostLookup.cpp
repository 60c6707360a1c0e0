#include "HostLookup.h"

#include "Messages.h"
#include "forms/MessageBox.h"
#include "profile/ProfileFile.h"
#include "profile/ProfileService.h"

namespace Dllform {

namespace {

constexpr std::string_view SettingFileName = "CIS.INI";
constexpr std::string_view ClientFolder = "WINCIM";
// WINCIM, the backslash and a ten-character file name.
constexpr std::size_t ClientFolderCut = 17;
constexpr std::string_view SessionSection = "Active Session";
constexpr std::string_view SessionKey = "Active";

void ShowPathTooLong(std::string_view path) {
    forms::ShowWarning(Messages::PathTooLong(path).View());
}

// False, with the "Cannot open" warning, when path names nothing this system can open.
bool CheckOpenable(const TBoundedString& path) {
    if (profile::LocateProfileFile(path.View()))
        return true;
    forms::ShowWarning(Messages::CannotOpen(path.View()).View());
    return false;
}

} // namespace

void ShowCouldNotBeRead(const TBoundedString& settingName, const TBoundedString& path,
                        std::string_view reason) {
    forms::ShowWarning(Messages::CouldNotBeRead(settingName, path.View(), reason).View());
}

std::optional<TBoundedString> ReadHostPath() {
    // Read whole: a value cut short would name another file.
    const std::string executable = profile::ReadProfileValue("GO", "Executable", "win.ini");
    if (executable.empty()) {
        forms::ShowWarning(Messages::GoSectionMissing);
        return std::nullopt;
    }
    const std::size_t blank = executable.find(' ');
    const std::string_view hostPath = blank == std::string::npos
                                          ? std::string_view(executable)
                                          : std::string_view(executable).substr(blank + 1);
    if (executable.size() > MaxLength) {
        ShowPathTooLong(hostPath);
        return std::nullopt;
    }
    return TBoundedString(hostPath);
}

std::optional<TBoundedString> ResolveSettingFile(const TBoundedString& fileName,
                                                 const TBoundedString& hostPath) {
    TBoundedString path = hostPath;
    if (fileName.View() == SettingFileName) {
        const std::size_t position = Pos(ClientFolder, UpperCaseAscii(hostPath));
        path = Delete(hostPath, position, ClientFolderCut);
        if (path.Length() + SettingFileName.size() > MaxLength) {
            ShowPathTooLong((path + SettingFileName).View());
            return std::nullopt;
        }
        path += SettingFileName;
    }
    if (!CheckOpenable(path))
        return std::nullopt;
    return path;
}

std::optional<TBoundedString> QualifySection(const TBoundedString& section, const TBoundedString& hostPath) {
    if (!CheckOpenable(hostPath))
        return std::nullopt;
    // Read whole: a session name cut short would name another section.
    const profile::TSettingRead session =
        profile::ReadProfileSetting(SessionSection, SessionKey, hostPath.View());
    if (session.Status == profile::TSettingRead::TStatus::Unreadable) {
        // An empty session would send the value to another section.
        ShowCouldNotBeRead(Messages::SettingName(SessionSection, SessionKey), hostPath, session.Reason);
        return std::nullopt;
    }
    const std::size_t bracket = Pos("(", section);
    return Delete(section, bracket, MaxLength) + "(" + session.Value + ")";
}

} // namespace Dllform
