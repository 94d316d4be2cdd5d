#include <gtest/gtest.h>

#include "StoreBackend.h"

namespace settings_test {

namespace {

class FakeBackend final : public StoreBackend {
 public:
  settings::RegistryApi& Api() override { return fake_; }
  void Seed(const std::string& name, std::uint32_t type, const std::string& data) override {
    fake_.Put(kOptionsKey, name, type, data);
  }
  std::map<std::string, StoredValue> Stored() override {
    const auto* values = fake_.Values(kOptionsKey);
    return values ? *values : std::map<std::string, StoredValue>();
  }
  bool KeyExists(const std::string& path) override { return fake_.HasKey(path); }
  void DenyWrite() override { fake_.DenyWrite(kOptionsKey); }
  void ExpectBalanced() override {
    EXPECT_TRUE(fake_.OpenHandles().empty()) << fake_.OpenHandles().size() << " keys left open";
    EXPECT_EQ(fake_.badCloses(), 0) << "closed a handle that was not open";
  }

 private:
  FakeRegistry fake_;
};

}  // namespace

std::unique_ptr<StoreBackend> MakeFakeBackend() {
  return std::make_unique<FakeBackend>();
}

}  // namespace settings_test
