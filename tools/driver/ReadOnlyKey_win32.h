#pragma once
// Leaves a key under HKEY_CURRENT_USER read rights only: a DACL with one
// entry, Everyone may read, change the DACL and delete, nothing else; so
// KEY_ALL_ACCESS is refused while the caller can still restore and delete the
// key. For the driver's "deny-write" and the settings store's tests.

#include <windows.h>

namespace tools {

struct ReadOnlyResult {
  LONG opened;  // RegOpenKeyExA with WRITE_DAC
  LONG set;     // RegSetKeySecurity
  LONG probed;  // RegOpenKeyExA with KEY_ALL_ACCESS afterwards: ERROR_ACCESS_DENIED
  bool Took() const {
    return opened == ERROR_SUCCESS && set == ERROR_SUCCESS && probed == ERROR_ACCESS_DENIED;
  }
};

inline ReadOnlyResult MakeKeyReadOnly(const char* path) {
  ReadOnlyResult result{ERROR_SUCCESS, ERROR_INVALID_FUNCTION, ERROR_INVALID_FUNCTION};
  HKEY key = nullptr;
  result.opened = RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, WRITE_DAC, &key);
  if (result.opened != ERROR_SUCCESS) return result;
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone)) {
    RegCloseKey(key);
    return result;
  }
  alignas(DWORD) BYTE aclBuffer[256];
  auto* acl = reinterpret_cast<ACL*>(aclBuffer);
  InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION);
  AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ | WRITE_DAC | DELETE, everyone);
  SECURITY_DESCRIPTOR sd;
  InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
  result.set = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &sd);
  FreeSid(everyone);
  RegCloseKey(key);
  HKEY probe = nullptr;
  result.probed = RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &probe);
  if (result.probed == ERROR_SUCCESS) RegCloseKey(probe);
  return result;
}

}  // namespace tools
