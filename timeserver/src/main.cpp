// zelvane-timeserver: serves the current time as a web page for Zelvane.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "AccessLog.h"
#include "Options.h"
#include "Server.h"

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
