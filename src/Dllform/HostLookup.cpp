#include "HostLookup.h"

#include "Messages.h"
#include "profile/ProfileService.h"

#include <string>
#include <string_view>

namespace Dllform {

namespace {

// Where win.ini names the client program.
constexpr std::string_view HostIniFile = "win.ini";
constexpr std::string_view HostSection = "GO";
constexpr std::string_view HostKey = "Executable";
// The client's own files: CIS.INI above its WINCIM folder, and the session file.
constexpr std::string_view SettingFileName = "CIS.INI";
constexpr std::string_view ClientFolder = "WINCIM";
// WINCIM, the backslash and a ten-character file name.
constexpr std::size_t ClientFolderCut = 17;
constexpr std::string_view SessionSection = "Active Session";
constexpr std::string_view SessionKey = "Active";

// path as found, or the "Cannot open" warning when it names nothing this system can open.
TLookup Openable(const TBoundedString& path) {
    if (profile::CheckProfileFile(path.View()))
        return TLookup::Failed(Messages::CannotOpen(path.View()));
    return TLookup::Found(path);
}

} // namespace

TLookup ReadHostPath() {
    // Read whole: a value cut short would name another file.
    const std::string executable = profile::ReadProfileValue(HostSection, HostKey, HostIniFile);
    if (executable.empty())
        return TLookup::Failed(TBoundedString(Messages::GoSectionMissing));
    const std::size_t blank = executable.find(' ');
    const std::string_view hostPath = blank == std::string::npos
                                          ? std::string_view(executable)
                                          : std::string_view(executable).substr(blank + 1);
    if (executable.size() > MaxLength)
        return TLookup::Failed(Messages::PathTooLong(hostPath));
    return TLookup::Found(TBoundedString(hostPath));
}

TLookup ResolveSettingFile(const TBoundedString& fileName, const TBoundedString& hostPath) {
    if (fileName.View() != SettingFileName)
        return Openable(hostPath);
    const std::size_t position = Pos(ClientFolder, UpperCaseAscii(hostPath));
    const TBoundedString withoutClientFolder = Delete(hostPath, position, ClientFolderCut);
    if (withoutClientFolder.Length() + SettingFileName.size() > MaxLength)
        return TLookup::Failed(Messages::PathTooLong((withoutClientFolder + SettingFileName).View()));
    return Openable(withoutClientFolder + SettingFileName);
}

TLookup QualifySection(const TBoundedString& section, const TBoundedString& hostPath) {
    if (const TLookup sessionFile = Openable(hostPath); !sessionFile)
        return sessionFile;
    // Read whole: a session name cut short would name another section.
    const profile::TSettingRead session =
        profile::ReadProfileSetting(SessionSection, SessionKey, hostPath.View());
    if (session.Status == profile::TSettingRead::TStatus::Unreadable) {
        // An empty session would send the value to another section.
        return TLookup::Failed(Messages::CouldNotBeRead(Messages::SettingName(SessionSection, SessionKey),
                                                        hostPath.View(), session.Reason));
    }
    const std::size_t bracket = Pos("(", section);
    return TLookup::Found(Delete(section, bracket, MaxLength) + "(" + session.Value + ")");
}

} // namespace Dllform
