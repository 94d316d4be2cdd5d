#pragma once
// An in-memory registry behind the settings seam. It holds values of any
// type and size, records every call in order, can refuse any call, and
// tracks handles so a test can see that every opened key was closed. Paths
// and names come as UTF-16, as the wide calls take them; the fake keeps them
// in UTF-8.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "settings/RegistryApi.h"

namespace settings_test {

using settings::RegKey;
using settings::RegStatus;

struct StoredValue {
  std::uint32_t type = settings::kRegNone;
  std::string data;  // the bytes as stored (UTF-16 for a REG_SZ), zero bytes included
  bool operator==(const StoredValue&) const = default;
};

enum class Op { Open, QueryInfo, QueryData, Create, Set, Close };

struct Call {
  Op op = Op::Open;
  RegKey key = 0;    // root for Open/Create, the handle for the others
  std::string path;  // Open/Create: the sub key; others: the handle's key (UTF-8)
  std::string name;  // value name of QueryInfo/QueryData/Set (UTF-8)
  std::uint32_t options = 0;
  std::uint32_t access = 0;
  std::uint32_t type = 0;  // Set: the type written
  std::string data;        // Set: the bytes written
  std::uint32_t size = 0;  // QueryData: buffer size; Set: data size
  RegKey opened = 0;       // Open/Create: the handle handed out, 0 on failure
};

class FakeRegistry final : public settings::RegistryApi {
 public:
  /// Paths under HKEY_LOCAL_MACHINE begin with this; the others are the
  /// current user's.
  static constexpr const char* kMachine = "HKLM\\";

  /// Stores a value, making its key and the key's parents.
  void Put(const std::string& path, const std::string& name, std::uint32_t type,
           const std::string& data);
  std::optional<StoredValue> Get(const std::string& path, const std::string& name) const;
  const std::map<std::string, StoredValue>* Values(const std::string& path) const;
  bool HasKey(const std::string& path) const { return keys_.count(path) != 0; }
  /// The key then grants read rights only: full-access opens and creates fail.
  void DenyWrite(const std::string& path) { readOnly_.insert(path); }

  /// Called before each call is carried out; a status other than success
  /// refuses the call with that status and changes nothing.
  std::function<RegStatus(const Call&)> refuse;
  /// Appends one line per call ("Open SOFTWARE\...", "QueryInfo Top", ...).
  std::vector<std::string>* log = nullptr;

  const std::vector<Call>& calls() const { return calls_; }
  std::set<RegKey> OpenHandles() const;
  int badCloses() const { return badCloses_; }

  RegStatus OpenKeyEx(RegKey root, const char16_t* subKey, std::uint32_t options,
                      std::uint32_t access, RegKey* result) override;
  RegStatus QueryValueEx(RegKey key, const char16_t* valueName, std::uint32_t* type,
                         unsigned char* data, std::uint32_t* size) override;
  RegStatus CreateKeyEx(RegKey root, const char16_t* subKey, std::uint32_t options,
                        std::uint32_t access, RegKey* result) override;
  RegStatus SetValueEx(RegKey key, const char16_t* valueName, std::uint32_t type,
                       const unsigned char* data, std::uint32_t size) override;
  RegStatus CloseKey(RegKey key) override;

 private:
  void MakeKey(const std::string& path);
  RegStatus Record(const Call& call);
  RegStatus Access(RegKey root, const std::string& path, std::uint32_t access, bool create);
  std::string PathOf(RegKey key) const;
  static std::string Rooted(RegKey root, const std::string& path);

  std::map<std::string, std::map<std::string, StoredValue>> keys_;
  std::set<std::string> readOnly_;
  std::map<RegKey, std::string> handles_;
  RegKey nextHandle_ = 0x1000;
  std::vector<Call> calls_;
  int badCloses_ = 0;
};

const char* OpName(Op op);

/// UTF-16 units as the registry stores them: little-endian bytes.
std::string Utf16Bytes(std::u16string_view units);

/// A UTF-8 text as registry data holds it: UTF-16 little-endian units (add
/// the zero character to the text for REG_SZ data that ends in one).
std::string Utf16Data(const std::string& utf8);

}  // namespace settings_test
