#include "sync/TimeServer.h"

#include "facts/HostName.h"
#include "facts/TimePagePath.h"

#ifndef ZELVANE_TIME_SERVER_HOST
#error "ZELVANE_TIME_SERVER_HOST must name the web time server (CMake cache: TIME_SERVER_HOST)"
#endif

namespace timesync {

namespace {
constexpr char kBuiltInTimeServerHost[] = ZELVANE_TIME_SERVER_HOST;
static_assert(sizeof kBuiltInTimeServerHost - 1 <= facts::kMaxHostName);
}  // namespace

std::string TimeServerName(const std::string& chosen) {
  if (chosen.empty() || chosen.size() > facts::kMaxHostName) return kBuiltInTimeServerHost;
  return chosen;
}

std::string TimePageUrl(const std::string& host) {
  return "http://" + host + std::string(facts::kTimePagePath) + std::string(facts::kTimePageQuery);
}

}  // namespace timesync
