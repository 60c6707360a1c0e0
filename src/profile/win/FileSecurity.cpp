#include "FileSecurity.h"

#include "../FileLayerTexts.h"

#include <vector>

namespace profile::win {

namespace {

// The security descriptor of the object open at handle, for what; empty with the last error set.
std::vector<unsigned char> SecurityOf(HANDLE handle, SECURITY_INFORMATION what) {
    std::vector<unsigned char> descriptor(256);
    for (;;) {
        DWORD needed = 0;
        if (GetKernelObjectSecurity(handle, what, descriptor.data(), static_cast<DWORD>(descriptor.size()),
                                    &needed)) {
            return descriptor;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= descriptor.size())
            return {};
        descriptor.resize(needed);
    }
}

} // namespace

std::optional<std::string> KeepSecurity(HANDLE from, HANDLE to, const std::string& path) {
    std::vector<unsigned char> dacl = SecurityOf(from, DACL_SECURITY_INFORMATION);
    if (dacl.empty())
        return texts::System(texts::CannotReadPermissions, path, GetLastError());
    if (!SetKernelObjectSecurity(to, DACL_SECURITY_INFORMATION, dacl.data()))
        return texts::System(texts::CannotKeepPermissions, path, GetLastError());
    std::vector<unsigned char> owner = SecurityOf(from, OWNER_SECURITY_INFORMATION);
    std::vector<unsigned char> newOwner = SecurityOf(to, OWNER_SECURITY_INFORMATION);
    if (owner.empty() || newOwner.empty())
        return texts::System(texts::CannotReadOwner, path, GetLastError());
    PSID ownerSid = nullptr;
    PSID newOwnerSid = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(owner.data(), &ownerSid, &defaulted) ||
        !GetSecurityDescriptorOwner(newOwner.data(), &newOwnerSid, &defaulted))
        return texts::System(texts::CannotReadOwner, path, GetLastError());
    if (ownerSid && newOwnerSid && !EqualSid(ownerSid, newOwnerSid)) {
        const THandle writable(ReOpenFile(to, WRITE_OWNER, 0, 0));
        if (!writable || !SetKernelObjectSecurity(writable.Get(), OWNER_SECURITY_INFORMATION, owner.data()))
            return texts::System(texts::CannotKeepOwner, path, GetLastError());
    }
    return std::nullopt;
}

} // namespace profile::win
