// zelvane-timeserver: serves the current time as a web page for Zelvane.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "AccessLog.h"
#include "Options.h"
#include "Server.h"

namespace {

#ifndef _WIN32
// Each connection takes a descriptor, and a common soft limit (1024) is below
// what the cap may need; accept would then fail until a connection ends.
// Raise the soft limit towards the hard one, and say so when it stays short.
void RaiseDescriptorLimit(const timeserver::Options& options) {
  const rlim_t wanted = options.maxConnections + options.listen.size() * options.threads + 64;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
  setrlimit(RLIMIT_NOFILE, &limit);
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < wanted) {
    std::fprintf(stderr,
                 "zelvane-timeserver: only %llu file descriptors for %zu connections; "
                 "raise the limit (ulimit -n) or lower --max-connections\n",
                 static_cast<unsigned long long>(limit.rlim_cur), options.maxConnections);
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  using namespace timeserver;
  Options options;
  try {
    options = ParseOptions(std::vector<std::string_view>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "zelvane-timeserver: %s\nTry 'zelvane-timeserver --help'.\n", e.what());
    return 2;
  }
  if (options.help) {
    std::fwrite(UsageText().data(), 1, UsageText().size(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("zelvane-timeserver %.*s\n", static_cast<int>(kVersion.size()), kVersion.data());
    return 0;
  }
#ifndef _WIN32
  RaiseDescriptorLimit(options);
#endif
  try {
    StreamLogSink log(stderr);
    Server server(options, log);
    server.StopOnSignals();
    server.Start();
    // Scripts and tests wait for these lines to learn the ports.
    for (const ListenAddress& address : server.LocalAddresses()) {
      std::printf("listening on %s\n", FormatListenAddress(address).c_str());
    }
    std::fflush(stdout);
    server.Wait();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zelvane-timeserver: %s\n", e.what());
    return 1;
  }
  return 0;
}
