// The Windows credential dialog's seam over CredUIPromptForCredentialsW and
// CredUIConfirmCredentialsW.

#include <windows.h>
// windows.h first: wincred.h uses its types.
#include <wincred.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "rtl/Unicode.h"
#include "settings/CredentialPrompt.h"

namespace settings {

namespace {

std::wstring Wide(const std::string& text) {
  const std::u16string units = rtl::Utf8ToUtf16(text);
  return std::wstring(units.begin(), units.end());
}

LPCWSTR Wide(const std::u16string& text) {
  return reinterpret_cast<LPCWSTR>(text.c_str());
}

std::string Narrow(const wchar_t* text) {
  return rtl::Utf16ToUtf8(reinterpret_cast<const char16_t*>(text));
}

class Win32CredentialPrompt final : public CredentialPromptApi {
 public:
  explicit Win32CredentialPrompt(std::function<void*()> parent) : parent_(std::move(parent)) {}

  std::optional<Credential> Prompt(const std::u16string& target, const std::string& user,
                                   const std::string& message) override {
    std::vector<wchar_t> userBuffer(CREDUI_MAX_USERNAME_LENGTH + 1, L'\0');
    std::vector<wchar_t> passwordBuffer(CREDUI_MAX_PASSWORD_LENGTH + 1, L'\0');
    const std::wstring wideUser = Wide(user);
    if (wideUser.size() < userBuffer.size())
      std::copy(wideUser.begin(), wideUser.end(), userBuffer.begin());
    const std::wstring text = Wide(message);
    CREDUI_INFOW info{};
    info.cbSize = sizeof info;
    info.hwndParent = parent_ ? static_cast<HWND>(parent_()) : nullptr;
    info.pszMessageText = text.c_str();
    info.pszCaptionText = L"Zelvane";
    BOOL save = FALSE;
    // A generic credential of our own target; "remember" offered, and the
    // credential kept only once CredUIConfirmCredentials says it worked.
    const DWORD flags = CREDUI_FLAGS_GENERIC_CREDENTIALS | CREDUI_FLAGS_ALWAYS_SHOW_UI |
                        CREDUI_FLAGS_SHOW_SAVE_CHECK_BOX | CREDUI_FLAGS_EXPECT_CONFIRMATION;
    const DWORD result = ::CredUIPromptForCredentialsW(
        &info, Wide(target), nullptr, 0, userBuffer.data(), static_cast<ULONG>(userBuffer.size()),
        passwordBuffer.data(), static_cast<ULONG>(passwordBuffer.size()), &save, flags);
    std::optional<Credential> typed;
    if (result == NO_ERROR)
      typed = Credential{Narrow(userBuffer.data()), Narrow(passwordBuffer.data())};
    SecureZeroMemory(passwordBuffer.data(), passwordBuffer.size() * sizeof(wchar_t));
    return typed;
  }

  void Confirm(const std::u16string& target, bool accepted) override {
    ::CredUIConfirmCredentialsW(Wide(target), accepted ? TRUE : FALSE);
  }

 private:
  std::function<void*()> parent_;
};

}  // namespace

std::unique_ptr<CredentialPromptApi> MakePlatformCredentialPrompt(std::function<void*()> parent) {
  return std::make_unique<Win32CredentialPrompt>(std::move(parent));
}

}  // namespace settings
