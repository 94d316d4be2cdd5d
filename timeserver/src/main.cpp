// zelvane-timeserver: serves the current time as a web page for Zelvane.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "AccessLog.h"
#include "Options.h"
#include "Server.h"
#include "Signer.h"

namespace {

#ifndef _WIN32
// Each connection takes a descriptor, and a common soft limit (1024) is
// below what the cap may need; accept would then fail until a connection
// ends. The soft limit is raised towards the hard one; without
// --max-connections the cap is then what the limit allows.
void FitDescriptorLimit(timeserver::Options& options) {
  const std::size_t listening = options.listen.size() * options.threads;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;  // the server's default cap
  const rlim_t wanted = options.maxConnections == 0
                            ? limit.rlim_max
                            : timeserver::FilesForConnections(options.maxConnections, listening);
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    if (limit.rlim_cur == RLIM_INFINITY) limit.rlim_cur = 1 << 20;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  if (options.maxConnections == 0) {
    options.maxConnections = timeserver::ConnectionCapForFiles(limit.rlim_cur, listening);
  } else if (limit.rlim_cur < wanted) {
    std::fprintf(stderr,
                 "zelvane-timeserver: only %llu file descriptors for %zu connections; "
                 "raise the limit (ulimit -n) or lower --max-connections\n",
                 static_cast<unsigned long long>(limit.rlim_cur), options.maxConnections);
  }
}
#else
// Windows has no such limit: the server's default cap stands.
void FitDescriptorLimit(timeserver::Options&) {}
#endif

// The text of --help or of --version on standard output; false when
// neither was asked for.
bool PrintAskedText(const timeserver::Options& options) {
  using namespace timeserver;
  if (options.help) {
    std::fwrite(UsageText().data(), 1, UsageText().size(), stdout);
    return true;
  }
  if (options.version) {
    std::printf("zelvane-timeserver %.*s\n", static_cast<int>(kVersion.size()), kVersion.data());
    return true;
  }
  return false;
}

// Loads the signing key the options name, and prints its public line when
// asked to; false when the key can't be used (the error is printed).
bool LoadSigningKey(timeserver::Options& options) {
  using namespace timeserver;
  if (options.signingKey.empty()) return true;
  try {
    std::unique_ptr<Signer> signer = Signer::FromPemFile(options.signingKey);
    signer->SetUncertaintyMs(options.uncertaintyMs);
    if (options.printPublicKey) std::printf("%s\n", signer->PublicKeyText().c_str());
    options.signer = std::move(signer);
  } catch (const SigningError& e) {
    std::fprintf(stderr, "zelvane-timeserver: %s\n", e.what());
    return false;
  }
  return true;
}

// Serves until a signal stops the server; the exit status.
int Serve(const timeserver::Options& options) {
  using namespace timeserver;
  // The server writes its log through a bounded buffer and a thread of its
  // own, and may leave that thread blocked on a standard error that nobody
  // reads; the sink must outlive it, so it is never destroyed.
  static LogSink* const sink = new FileLogSink(2);
  LogSink& log = *sink;
  try {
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
  if (PrintAskedText(options)) return 0;
  if (!LoadSigningKey(options)) return 1;
  if (options.printPublicKey) return 0;
  FitDescriptorLimit(options);
  return Serve(options);
}
