// The SSPI seam over secur32.dll.

#define SECURITY_WIN32
#include <windows.h>
// windows.h first: the SSPI headers use its types.
#include <security.h>
#include <sspi.h>

#include "net/SspiApi.h"

namespace net {

namespace {

// Runs the client side of an SSPI handshake over secur32, translating handles, strings and token
// buffers on the way in and out. A caller first acquires credentials, then passes them with its
// context handle to each handshake step, and finally releases both through the two freeing
// methods. No handshake state is kept here: the caller's handles carry it from call to call, and
// an empty context handle marks the first step. Status codes go back unchanged.
static_assert(sizeof(SecHandle::lower) == sizeof(ULONG_PTR));

::SecHandle ToWin32(const SecHandle& handle) {
  ::SecHandle h;
  h.dwLower = handle.lower;
  h.dwUpper = handle.upper;
  return h;
}

SecHandle FromWin32(const ::SecHandle& h) {
  return SecHandle{h.dwLower, h.dwUpper};
}

// On Windows wchar_t and char16_t are both 16 bits wide, so the text is reinterpreted, not
// converted. The const is cast away because the API's parameter types lack it.
LPWSTR Wide(const char16_t* text) {
  return reinterpret_cast<LPWSTR>(const_cast<char16_t*>(text));
}

class Win32Sspi final : public SspiApi {
 public:
  SecStatus AcquireCredentialsHandle(const char16_t* package, const SspiIdentity* identity,
                                     SecHandle* credentials) override {
    // The structure only points into the identity's strings, so they must stay alive and unchanged
    // during the call. Lengths count UTF-16 units without the terminator.
    SEC_WINNT_AUTH_IDENTITY_W auth{};
    if (identity) {
      auth.User = reinterpret_cast<unsigned short*>(const_cast<char16_t*>(identity->user.c_str()));
      auth.UserLength = static_cast<unsigned long>(identity->user.size());
      auth.Domain =
          reinterpret_cast<unsigned short*>(const_cast<char16_t*>(identity->domain.c_str()));
      auth.DomainLength = static_cast<unsigned long>(identity->domain.size());
      auth.Password =
          reinterpret_cast<unsigned short*>(const_cast<char16_t*>(identity->password.c_str()));
      auth.PasswordLength = static_cast<unsigned long>(identity->password.size());
      auth.Flags = SEC_WINNT_AUTH_IDENTITY_UNICODE;
    }
    ::CredHandle handle{};
    TimeStamp expiry{};
    // The caller's handle is written only on SEC_E_OK and then has to be released with
    // FreeCredentialsHandle.
    const SECURITY_STATUS status =
        ::AcquireCredentialsHandleW(nullptr, Wide(package), SECPKG_CRED_OUTBOUND, nullptr,
                                    identity ? &auth : nullptr, nullptr, nullptr, &handle, &expiry);
    // The password's copy on the stack is the caller's string; nothing of it
    // is kept here.
    if (status == SEC_E_OK) *credentials = FromWin32(handle);
    return status;
  }

  SecStatus InitializeSecurityContext(const SecHandle& credentials, SecHandle* context,
                                      const char16_t* target, std::string_view input,
                                      std::string* output) override {
    ::CredHandle cred = ToWin32(credentials);
    ::CtxtHandle ctxt = ToWin32(*context);
    // Settled before the call, which writes to ctxt. A first step passes neither a context nor an
    // input token, so whatever input holds is ignored then.
    const bool first = context->Empty();

    SecBuffer inBuffer{static_cast<unsigned long>(input.size()), SECBUFFER_TOKEN,
                       const_cast<char*>(input.data())};
    SecBufferDesc inDesc{SECBUFFER_VERSION, 1, &inBuffer};
    // Starts out null because ISC_REQ_ALLOCATE_MEMORY lets the security package allocate the token
    // itself.
    SecBuffer outBuffer{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &outBuffer};
    ULONG attributes = 0;
    TimeStamp expiry{};
    const SECURITY_STATUS status = ::InitializeSecurityContextW(
        &cred, first ? nullptr : &ctxt, Wide(target), ISC_REQ_CONNECTION | ISC_REQ_ALLOCATE_MEMORY,
        0, SECURITY_NATIVE_DREP, first ? nullptr : &inDesc, 0, &ctxt, &outDesc, &attributes,
        &expiry);
    // Cleared first, so a step that produces no token leaves an empty string and not the previous
    // token.
    output->clear();
    if (outBuffer.pvBuffer) {
      // The token is binary and may contain zero bytes, so it is copied by its length. The
      // package's buffer is then given back with FreeContextBuffer.
      output->assign(static_cast<const char*>(outBuffer.pvBuffer), outBuffer.cbBuffer);
      ::FreeContextBuffer(outBuffer.pvBuffer);
    }
    // A context comes into being on the first call that does not fail.
    if (first && (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED ||
                  status == SEC_I_COMPLETE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE)) {
      *context = FromWin32(ctxt);
    }
    return status;
  }

  // Works on a copy of the handle, so the caller's own SecHandle keeps its old value and must not
  // be used for another step.
  void DeleteSecurityContext(const SecHandle& context) override {
    ::CtxtHandle h = ToWin32(context);
    ::DeleteSecurityContext(&h);
  }

  void FreeCredentialsHandle(const SecHandle& credentials) override {
    ::CredHandle h = ToWin32(credentials);
    ::FreeCredentialsHandle(&h);
  }
};

}  // namespace

SspiApi& PlatformSspiApi() {
  static Win32Sspi api;
  return api;
}

}  // namespace net
