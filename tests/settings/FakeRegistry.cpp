#include "FakeRegistry.h"

#include <cstring>
#include <utility>

#include "rtl/Unicode.h"

namespace settings_test {

using namespace settings;

namespace {

std::string Text(const char16_t* text) {
  return text != nullptr ? rtl::Utf16ToUtf8(text) : std::string();
}

Call NewCall(Op op, RegKey key, std::string path, std::string name = {}) {
  Call call;
  call.op = op;
  call.key = key;
  call.path = std::move(path);
  call.name = std::move(name);
  return call;
}

}  // namespace

const char* OpName(Op op) {
  switch (op) {
    case Op::Open:
      return "Open";
    case Op::QueryInfo:
      return "QueryInfo";
    case Op::QueryData:
      return "QueryData";
    case Op::Create:
      return "Create";
    case Op::Set:
      return "Set";
    case Op::Close:
      return "Close";
  }
  return "?";
}

void FakeRegistry::MakeKey(const std::string& path) {
  for (std::size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1))
    keys_[path.substr(0, at)];
  keys_[path];
}

void FakeRegistry::Put(const std::string& path, const std::string& name, std::uint32_t type,
                       const std::string& data) {
  MakeKey(path);
  keys_[path][name] = StoredValue{type, data};
}

std::optional<StoredValue> FakeRegistry::Get(const std::string& path,
                                             const std::string& name) const {
  const auto* values = Values(path);
  if (values == nullptr) return std::nullopt;
  const auto it = values->find(name);
  if (it == values->end()) return std::nullopt;
  return it->second;
}

const std::map<std::string, StoredValue>* FakeRegistry::Values(const std::string& path) const {
  const auto it = keys_.find(path);
  return it == keys_.end() ? nullptr : &it->second;
}

std::set<RegKey> FakeRegistry::OpenHandles() const {
  std::set<RegKey> open;
  for (const auto& [handle, path] : handles_) open.insert(handle);
  return open;
}

RegStatus FakeRegistry::Record(const Call& call) {
  calls_.push_back(call);
  if (log != nullptr) {
    std::string line = OpName(call.op);
    line += ' ';
    line += call.name.empty() ? call.path : call.name;
    log->push_back(line);
  }
  return refuse ? refuse(call) : kErrorSuccess;
}

std::string FakeRegistry::PathOf(RegKey key) const {
  const auto it = handles_.find(key);
  return it == handles_.end() ? std::string() : it->second;
}

std::string FakeRegistry::Rooted(RegKey root, const std::string& path) {
  return root == settings::kHkeyLocalMachine ? kMachine + path : path;
}

RegStatus FakeRegistry::Access(RegKey root, const std::string& subKey, std::uint32_t access,
                               bool create) {
  if (root != kHkeyCurrentUser && root != settings::kHkeyLocalMachine) return 6;  // INVALID_HANDLE
  const std::string path = Rooted(root, subKey);
  const bool wantsWrite = (access & ~0x20019u) != 0;  // anything beyond KEY_READ
  if (HasKey(path)) return wantsWrite && readOnly_.count(path) ? kErrorAccessDenied : kErrorSuccess;
  if (!create) return kErrorFileNotFound;
  MakeKey(path);
  return kErrorSuccess;
}

RegStatus FakeRegistry::OpenKeyEx(RegKey root, const char16_t* subKey, std::uint32_t options,
                                  std::uint32_t access, RegKey* result) {
  *result = 0;
  Call call = NewCall(Op::Open, root, Text(subKey));
  call.options = options;
  call.access = access;
  if (const RegStatus refused = Record(call); refused != kErrorSuccess) return refused;
  if (const RegStatus status = Access(root, Text(subKey), access, false); status != kErrorSuccess)
    return status;
  *result = nextHandle_++;
  handles_[*result] = Rooted(root, Text(subKey));
  calls_.back().opened = *result;
  return kErrorSuccess;
}

RegStatus FakeRegistry::CreateKeyEx(RegKey root, const char16_t* subKey, std::uint32_t options,
                                    std::uint32_t access, RegKey* result) {
  *result = 0;
  Call call = NewCall(Op::Create, root, Text(subKey));
  call.options = options;
  call.access = access;
  if (const RegStatus refused = Record(call); refused != kErrorSuccess) return refused;
  if (const RegStatus status = Access(root, Text(subKey), access, true); status != kErrorSuccess)
    return status;
  *result = nextHandle_++;
  handles_[*result] = Rooted(root, Text(subKey));
  calls_.back().opened = *result;
  return kErrorSuccess;
}

RegStatus FakeRegistry::QueryValueEx(RegKey key, const char16_t* valueName, std::uint32_t* type,
                                     unsigned char* data, std::uint32_t* size) {
  Call call =
      NewCall(data == nullptr ? Op::QueryInfo : Op::QueryData, key, PathOf(key), Text(valueName));
  call.size = *size;
  if (const RegStatus refused = Record(call); refused != kErrorSuccess) return refused;
  if (!handles_.count(key)) return 6;
  const auto value = Get(handles_[key], Text(valueName));
  if (!value) return kErrorFileNotFound;
  *type = value->type;
  const auto needed = static_cast<std::uint32_t>(value->data.size());
  if (data != nullptr) {
    if (*size < needed) {
      *size = needed;
      return kErrorMoreData;
    }
    std::memcpy(data, value->data.data(), needed);
  }
  *size = needed;
  return kErrorSuccess;
}

RegStatus FakeRegistry::SetValueEx(RegKey key, const char16_t* valueName, std::uint32_t type,
                                   const unsigned char* data, std::uint32_t size) {
  Call call = NewCall(Op::Set, key, PathOf(key), Text(valueName));
  call.type = type;
  call.data.assign(reinterpret_cast<const char*>(data), size);
  call.size = size;
  if (const RegStatus refused = Record(call); refused != kErrorSuccess) return refused;
  if (!handles_.count(key)) return 6;
  keys_[handles_[key]][Text(valueName)] = StoredValue{type, call.data};
  return kErrorSuccess;
}

RegStatus FakeRegistry::CloseKey(RegKey key) {
  Call call = NewCall(Op::Close, key, PathOf(key));
  if (const RegStatus refused = Record(call); refused != kErrorSuccess) return refused;
  if (handles_.erase(key) == 0) {
    ++badCloses_;
    return 6;
  }
  return kErrorSuccess;
}

std::string Utf16Bytes(std::u16string_view units) {
  std::string bytes;
  for (const char16_t unit : units) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

std::string Utf16Data(const std::string& utf8) {
  return Utf16Bytes(rtl::Utf8ToUtf16(utf8));
}

}  // namespace settings_test
