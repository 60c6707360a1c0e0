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

// path as found, or the "Cannot open" warning when it names nothing this system can open. located,
// when given, gets the path on this system that it names.
TLookup Openable(const TBoundedString& path, std::string* located) {
    profile::TLocation location = profile::LocateProfileFile(path.View());
    if (!location)
        return TLookup::Failed(Messages::CannotOpen(path.View()));
    if (located)
        *located = std::move(location.Path);
    return TLookup::Found(path);
}

// The value of Executable in section GO of win.ini, whole. win.ini spelled so is read by its path
// first, which needs no look at the Windows directory; only when that finds nothing is the name
// matched regardless of case, as a bare name is.
std::string ReadExecutable() {
    const profile::TLocation exact = profile::LocateProfileFile(HostIniFile, profile::TSpelling::Exact);
    if (exact) {
        profile::TSettingRead read = profile::ReadProfileSetting(HostSection, HostKey, exact.Path);
        if (read.Status == profile::TSettingRead::TStatus::Found)
            return std::move(read.Value);
    }
    return profile::ReadProfileValue(HostSection, HostKey, HostIniFile);
}

} // namespace

TLookup ReadHostPath() {
    // Read whole: a value cut short would name another file.
    const std::string executable = ReadExecutable();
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

TLookup ResolveSettingFile(const TBoundedString& fileName, const TBoundedString& hostPath,
                           std::string* located) {
    if (fileName.View() != SettingFileName)
        return Openable(hostPath, located);
    const std::size_t position = Pos(ClientFolder, UpperCaseAscii(hostPath));
    const TBoundedString withoutClientFolder = Delete(hostPath, position, ClientFolderCut);
    if (withoutClientFolder.Length() + SettingFileName.size() > MaxLength)
        return TLookup::Failed(Messages::PathTooLong((withoutClientFolder + SettingFileName).View()));
    return Openable(withoutClientFolder + SettingFileName, located);
}

TLookup QualifySection(const TBoundedString& section, const TBoundedString& hostPath) {
    std::string located;
    if (const TLookup sessionFile = Openable(hostPath, &located); !sessionFile)
        return sessionFile;
    // Read whole: a session name cut short would name another section. By the path found, so that
    // the file is not looked for twice.
    const profile::TSettingRead session = profile::ReadProfileSetting(SessionSection, SessionKey, located);
    if (session.Status == profile::TSettingRead::TStatus::Unreadable) {
        // An empty session would send the value to another section.
        return TLookup::Failed(Messages::CouldNotBeRead(Messages::SettingName(SessionSection, SessionKey),
                                                        hostPath.View(), session.Reason));
    }
    const std::size_t bracket = Pos("(", section);
    return TLookup::Found(Delete(section, bracket, MaxLength) + "(" + session.Value + ")");
}

} // namespace Dllform
