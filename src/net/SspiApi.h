#pragma once
// The seam of the SSPI calls (secur32.dll) that NTLM and Negotiate go
// through, with the Win32 types in portable form. Each method mirrors its
// ...W function of the same name for an outbound (client) context; the
// arguments always passed as constants are left out.

#include <cstdint>
#include <string>
#include <string_view>

namespace net {

using SecStatus = std::int32_t;  // SECURITY_STATUS

inline constexpr SecStatus kSecEOk = 0;
inline constexpr SecStatus kSecIContinueNeeded = 0x00090312;
inline constexpr SecStatus kSecICompleteNeeded = 0x00090313;
inline constexpr SecStatus kSecICompleteAndContinue = 0x00090314;
inline constexpr SecStatus kSecESecpkgNotFound = static_cast<SecStatus>(0x80090305u);
inline constexpr SecStatus kSecENotOwner = static_cast<SecStatus>(0x80090306u);
inline constexpr SecStatus kSecEInvalidToken = static_cast<SecStatus>(0x80090308u);
inline constexpr SecStatus kSecELogonDenied = static_cast<SecStatus>(0x8009030Cu);
inline constexpr SecStatus kSecENoCredentials = static_cast<SecStatus>(0x8009030Eu);

/// CredHandle and CtxtHandle: two pointer-sized words; both zero is none.
struct SecHandle {
  std::uintptr_t lower = 0;
  std::uintptr_t upper = 0;
  bool Empty() const { return lower == 0 && upper == 0; }
};

/// SEC_WINNT_AUTH_IDENTITY_W: an explicit user, domain and password.
struct SspiIdentity {
  std::u16string user;
  std::u16string domain;
  std::u16string password;
};

class SspiApi {
 public:
  virtual ~SspiApi() = default;

  /// AcquireCredentialsHandleW for SECPKG_CRED_OUTBOUND: with a null
  /// identity the logged-on user's own credentials.
  virtual SecStatus AcquireCredentialsHandle(const char16_t* package, const SspiIdentity* identity,
                                             SecHandle* credentials) = 0;

  /// InitializeSecurityContextW with ISC_REQ_CONNECTION: *context empty on
  /// the first call (then set), the peer's token in input (empty on the first
  /// call), the token to send in *output.
  virtual SecStatus InitializeSecurityContext(const SecHandle& credentials, SecHandle* context,
                                              const char16_t* target, std::string_view input,
                                              std::string* output) = 0;

  /// DeleteSecurityContext.
  virtual void DeleteSecurityContext(const SecHandle& context) = 0;

  /// FreeCredentialsHandle.
  virtual void FreeCredentialsHandle(const SecHandle& credentials) = 0;
};

#ifdef _WIN32
/// The real calls of secur32.dll.
SspiApi& PlatformSspiApi();
#endif

}  // namespace net
