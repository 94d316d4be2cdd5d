// Starts the platform's sockets before any test of the executable runs.

#include <gtest/gtest.h>

#include "PeerSocket.h"

namespace {

class NetworkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { testnet::StartNetwork(); }
};

[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new NetworkEnvironment);

}  // namespace
