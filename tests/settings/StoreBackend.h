#pragma once
// A registry for the store's scenario tests: the fake everywhere, and on
// Win32 also the real one (HKCU\SOFTWARE\Zelvane\Options of the test prefix).
// Seeding and reading back go around the seam, straight to the storage.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "FakeRegistry.h"
#include "settings/RegistryApi.h"

namespace settings_test {

inline const std::string kOptionsKey = "SOFTWARE\\Zelvane\\Options";
inline const std::string kZelvaneKey = "SOFTWARE\\Zelvane";

/// REG_SZ data: the UTF-16 text and its zero character.
inline std::string Sz(std::u16string_view text) {
  return Utf16Bytes(text) + std::string(2, '\0');
}

class StoreBackend {
 public:
  virtual ~StoreBackend() = default;
  virtual settings::RegistryApi& Api() = 0;
  /// Stores a value of any type and size under the options key.
  virtual void Seed(const std::string& name, std::uint32_t type, const std::string& data) = 0;
  /// Every value of the options key, empty when the key is missing.
  virtual std::map<std::string, StoredValue> Stored() = 0;
  virtual bool KeyExists(const std::string& path) = 0;
  /// Leaves the user read rights only on the options key.
  virtual void DenyWrite() = 0;
  /// Test expectations on what the backend saw (handles all closed).
  virtual void ExpectBalanced() = 0;
};

/// Starts with no Zelvane key at all.
std::unique_ptr<StoreBackend> MakeFakeBackend();
#ifdef _WIN32
/// Deletes the Zelvane key on creation and on destruction.
std::unique_ptr<StoreBackend> MakeRealBackend();
#endif

}  // namespace settings_test
