// What Windows itself says, for the end-to-end tests to compare the program
// with: dates and times formatted by the user's locale, the system's text for
// an error number, and the program's stored values read and written through
// the wide registry calls. Texts go out as hexadecimal UTF-8 (Wine's command
// line and console are ASCII-only here), one "key=value" line each.
//
//   format MS      the instant MS (milliseconds since 1970, UTC, already in
//                  the zone wanted): date=GetDateFormatW short date,
//                  time=GetTimeFormatW, am=, pm= (LOCALE_S1159/S2359)
//   message N      text=FormatMessageW of N (system, no inserts, language 0)
//   regget NAME    type= and text= of HKCU\SOFTWARE\Zelvane\Options\NAME
//   regset NAME HEX  stores the UTF-8 text HEX there as REG_SZ
//   credset TARGET USER HEX  stores a generic credential of the user, the
//                  password the UTF-8 text HEX as UTF-16 without its zero,
//                  as the Windows credential dialog stores one
//   credget TARGET user= and password= of that generic credential
#include <windows.h>
// windows.h first: wincred.h uses its types.
#include <wincred.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const wchar_t kOptionsKey[] = L"SOFTWARE\\Zelvane\\Options";

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
  return out;
}

void Put(const char* key, const std::wstring& text) {
  std::printf("%s=%s\n", key, Hex(Utf8(text)).c_str());
}

std::wstring LocaleText(LCTYPE item) {
  wchar_t buffer[256] = {};
  const int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, item, buffer, 256);
  return std::wstring(buffer, n > 0 ? static_cast<std::size_t>(n - 1) : 0);
}

int Format(long long ms) {
  // FILETIME counts 100 ns from 1601; 1970 is 11644473600 s later.
  const unsigned long long ticks =
      (static_cast<unsigned long long>(ms) + 11644473600000ULL) * 10000;
  FILETIME file{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(&file, &st)) return 1;
  wchar_t date[256] = {}, time[256] = {};
  if (!GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, 256)) return 1;
  if (!GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, time, 256)) return 1;
  Put("date", date);
  Put("time", time);
  Put("am", LocaleText(LOCALE_S1159));
  Put("pm", LocaleText(LOCALE_S2359));
  std::printf("acp=%u\n", GetACP());
  return 0;
}

int Message(DWORD number) {
  wchar_t buffer[1024] = {};
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, number, 0, buffer, 1024, nullptr);
  Put("text", std::wstring(buffer, n));
  return 0;
}

int RegGet(const std::wstring& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kOptionsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 1;
  DWORD type = 0;
  wchar_t data[1024] = {};
  DWORD size = sizeof data - sizeof data[0];
  const LONG status =
      RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return 1;
  std::printf("type=%lu\n", static_cast<unsigned long>(type));
  std::wstring text(data, size / sizeof data[0]);
  if (!text.empty() && text.back() == L'\0') text.pop_back();
  Put("text", text);
  return 0;
}

int RegSet(const std::wstring& name, const std::string& utf8) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kOptionsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return 1;
  const std::wstring text = Wide(utf8);
  const LONG status =
      RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? 0 : 1;
}

int CredSet(const std::wstring& target, const std::wstring& user, const std::string& utf8) {
  const std::wstring password = Wide(utf8);
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = const_cast<LPWSTR>(target.c_str());
  credential.UserName = const_cast<LPWSTR>(user.c_str());
  credential.CredentialBlobSize = static_cast<DWORD>(password.size() * sizeof(wchar_t));
  credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<wchar_t*>(password.data()));
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  return CredWriteW(&credential, 0) ? 0 : 1;
}

int CredGet(const std::wstring& target) {
  PCREDENTIALW credential = nullptr;
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) return 1;
  Put("user", credential->UserName ? credential->UserName : L"");
  Put("password", std::wstring(reinterpret_cast<const wchar_t*>(credential->CredentialBlob),
                               credential->CredentialBlobSize / sizeof(wchar_t)));
  CredFree(credential);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "format" && argc == 3) return Format(std::atoll(argv[2]));
  if (command == "message" && argc == 3) return Message(std::strtoul(argv[2], nullptr, 10));
  if (command == "regget" && argc == 3) return RegGet(Wide(argv[2]));
  if (command == "regset" && argc == 4) return RegSet(Wide(argv[2]), Unhex(argv[3]));
  if (command == "credset" && argc == 5)
    return CredSet(Wide(argv[2]), Wide(argv[3]), Unhex(argv[4]));
  if (command == "credget" && argc == 3) return CredGet(Wide(argv[2]));
  std::fprintf(stderr,
               "usage: zelvane-oracle format MS | message N | regget NAME | regset NAME HEX |"
               " credset TARGET USER HEX | credget TARGET\n");
  return 2;
}
