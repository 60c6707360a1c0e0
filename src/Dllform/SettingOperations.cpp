#include "SettingOperations.h"

#include "HostLookup.h"

namespace Dllform {

void ShowSetting(const TBoundedString& section, const TBoundedString& key, const TBoundedString& fileName) {
    (void)section;
    (void)key;
    const std::optional<TBoundedString> hostPath = ReadHostPath();
    if (!hostPath)
        return;
    const std::optional<TBoundedString> path = ResolveSettingFile(fileName, *hostPath);
    if (!path)
        return;
}

void ChangeSetting(const TBoundedString& section, const TBoundedString& key, const TBoundedString& value,
                   const TBoundedString& fileName, const TBoundedString& mode, TChangeOutcome& outcome) {
    (void)key;
    (void)value;
    (void)mode;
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
}

} // namespace Dllform
