// Who may be trusted on Windows: a drive's folders are guarded by their
// access lists, which the host checks itself on every open. What the host
// does not stop is a reader's byte-range lock, or a sharing mode that keeps
// writers out, which anyone who may open a file may take.
#include <aclapi.h>
#include <windows.h>

#include "host/trust.h"

namespace keldor {

std::optional<unsigned> board_group_number(const DriveTrust&) {
  return std::nullopt;
}

std::optional<std::string> untrusted(const std::string&, const PartOwner&,
                                     const DriveTrust&, bool) {
  return std::nullopt;
}

std::optional<std::string> others_in_access_list(const void* list) {
  // The groups every account, or every account that may log on, is in;
  // named as English Windows names them.
  const std::pair<WELL_KNOWN_SID_TYPE, const char*> groups[] = {
      {WinWorldSid, "Everyone"},
      {WinAuthenticatedUserSid, "Authenticated Users"},
      {WinBuiltinUsersSid, "Users"},
      {WinInteractiveSid, "INTERACTIVE"},
      {WinBuiltinGuestsSid, "Guests"},
      {WinAnonymousSid, "ANONYMOUS LOGON"},
  };
  // An open with any of these may lock bytes, or keep writers out.
  constexpr ACCESS_MASK kOpens =
      FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_EXECUTE |
      DELETE | GENERIC_ALL | GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE;
  PACL acl = static_cast<PACL>(const_cast<void*>(list));
  if (acl == nullptr) return "Everyone";
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* entry = nullptr;
    if (!::GetAce(acl, i, &entry)) break;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE ||
        (allowed->Header.AceFlags & INHERIT_ONLY_ACE) != 0 ||
        (allowed->Mask & kOpens) == 0) {
      continue;
    }
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    for (const auto& [type, name] : groups) {
      if (::IsWellKnownSid(sid, type)) return name;
    }
  }
  return std::nullopt;
}

std::optional<std::string> others_may_open(const std::string& path) {
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::optional<std::string> who = others_in_access_list(acl);
  ::LocalFree(descriptor);
  return who;
}

std::optional<std::string> untrusted_part_of(const std::string&,
                                             const DriveTrust&) {
  return std::nullopt;
}

}  // namespace keldor
