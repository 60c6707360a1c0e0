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

// Whether the library runs under Wine, whose ntdll says its version.
bool UnderWine() {
    static const bool wine = [] {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

// What a Unix permission class may do, as access rights that Wine turns back into no more than
// reading and writing: nothing to execute.
DWORD RightsOf(DWORD mask) {
    DWORD rights = 0;
    if ((mask & FILE_READ_DATA) != 0)
        rights |= FILE_GENERIC_READ;
    if ((mask & FILE_WRITE_DATA) != 0)
        rights |= FILE_GENERIC_WRITE;
    return rights & ~FILE_EXECUTE;
}

// Under Wine, the DACL of a file is its Unix mode: one entry for its owner (the owner's bits),
// one for everyone (the others'), none for its group. Copied back, Wine gives the owner's entry to
// the owner and the group both, with execution, and a file of mode 600 comes back as 770. So the new
// file gets an owner's entry Wine gives to the owner alone (an owner outside the caller's token,
// which Wine does not make the file's: it cannot change a Unix owner), and the others' entry as it
// was: the owner's and the others' bits are kept, the group has the others' at most.
std::optional<std::string> KeepModeUnderWine(HANDLE from, HANDLE to, const std::string& path) {
    std::vector<unsigned char> original = SecurityOf(from, DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION);
    if (original.empty())
        return texts::System(texts::CannotReadPermissions, path, GetLastError());
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    BOOL present = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorOwner(original.data(), &owner, &defaulted) ||
        !GetSecurityDescriptorDacl(original.data(), &present, &dacl, &defaulted))
        return texts::System(texts::CannotReadPermissions, path, GetLastError());
    SID_IDENTIFIER_AUTHORITY worldAuthority = SECURITY_WORLD_SID_AUTHORITY;
    SID_IDENTIFIER_AUTHORITY nullAuthority = SECURITY_NULL_SID_AUTHORITY;
    PSID everyone = nullptr;
    PSID nobody = nullptr;
    if (!AllocateAndInitializeSid(&worldAuthority, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone) ||
        !AllocateAndInitializeSid(&nullAuthority, 1, SECURITY_NULL_RID, 0, 0, 0, 0, 0, 0, 0, &nobody)) {
        const DWORD error = GetLastError();
        if (everyone)
            FreeSid(everyone);
        return texts::System(texts::CannotKeepPermissions, path, error);
    }
    DWORD ownerMask = 0;
    DWORD ownerDenied = 0;
    DWORD othersMask = 0;
    for (DWORD index = 0; present && dacl && index < dacl->AceCount; ++index) {
        void* ace = nullptr;
        if (!GetAce(dacl, index, &ace))
            continue;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0)
            continue;
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
            PSID sid = &allowed->SidStart;
            if (owner && EqualSid(sid, owner))
                ownerMask |= allowed->Mask;
            else if (EqualSid(sid, everyone))
                othersMask |= allowed->Mask;
        } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
            auto* denied = static_cast<ACCESS_DENIED_ACE*>(ace);
            if (owner && EqualSid(&denied->SidStart, owner))
                ownerDenied |= denied->Mask;
        }
    }
    const DWORD ownerRights = RightsOf(ownerMask & ~ownerDenied);
    const DWORD othersRights = RightsOf(othersMask);
    std::vector<unsigned char> aclBuffer(256);
    auto* acl = reinterpret_cast<PACL>(aclBuffer.data());
    SECURITY_DESCRIPTOR descriptor;
    bool made = InitializeAcl(acl, static_cast<DWORD>(aclBuffer.size()), ACL_REVISION) &&
                (ownerRights == 0 || AddAccessAllowedAce(acl, ACL_REVISION, ownerRights, nobody)) &&
                (othersRights == 0 || AddAccessAllowedAce(acl, ACL_REVISION, othersRights, everyone)) &&
                InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
                SetSecurityDescriptorOwner(&descriptor, nobody, FALSE) &&
                SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
    DWORD error = made ? ERROR_SUCCESS : GetLastError();
    if (made) {
        const THandle writable(ReOpenFile(to, WRITE_OWNER | WRITE_DAC, 0, 0));
        if (!writable ||
            !SetKernelObjectSecurity(writable.Get(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                     &descriptor))
            error = GetLastError();
    }
    FreeSid(everyone);
    FreeSid(nobody);
    if (error != ERROR_SUCCESS)
        return texts::System(texts::CannotKeepPermissions, path, error);
    return std::nullopt;
}

} // namespace

std::optional<std::string> KeepSecurity(HANDLE from, HANDLE to, const std::string& path) {
    if (UnderWine())
        return KeepModeUnderWine(from, to, path);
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
