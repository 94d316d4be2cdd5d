#pragma once
// A scripted SSPI package for the exchange's tests: "negotiate" first, then
// "response to " and the peer's token; every call recorded, every handle
// tracked until it is released.

#include <set>
#include <string>
#include <vector>

#include "net/SspiApi.h"
#include "rtl/Unicode.h"

namespace testnet {

class ScriptedSspi final : public net::SspiApi {
 public:
  std::vector<std::string> calls;
  std::set<std::uintptr_t> open;

  net::SecStatus AcquireCredentialsHandle(const char16_t* package,
                                          const net::SspiIdentity* identity,
                                          net::SecHandle* credentials) override {
    calls.push_back("Acquire " + rtl::Utf16ToUtf8(package) +
                    (identity ? " " + rtl::Utf16ToUtf8(identity->user) : " (logon)"));
    *credentials = net::SecHandle{++next_, 0};
    open.insert(credentials->lower);
    return net::kSecEOk;
  }
  net::SecStatus InitializeSecurityContext(const net::SecHandle&, net::SecHandle* context,
                                           const char16_t* target, std::string_view input,
                                           std::string* output) override {
    calls.push_back("Init " + rtl::Utf16ToUtf8(target) + " [" + std::string(input) + "]");
    if (context->Empty()) {
      *context = net::SecHandle{++next_, 1};
      open.insert(context->lower);
      *output = "negotiate";
      return net::kSecIContinueNeeded;
    }
    *output = "response to " + std::string(input);
    return net::kSecEOk;
  }
  void DeleteSecurityContext(const net::SecHandle& context) override { open.erase(context.lower); }
  void FreeCredentialsHandle(const net::SecHandle& credentials) override {
    open.erase(credentials.lower);
  }

 private:
  std::uintptr_t next_ = 0;
};

}  // namespace testnet
