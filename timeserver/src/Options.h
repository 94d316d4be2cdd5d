#pragma once
// The command line of zelvane-timeserver.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Defaults.h"

namespace timeserver {

class Signer;  // Signer.h

/// A numeric IP address (IPv4 dotted, or IPv6 without brackets) and a port.
struct ListenAddress {
  std::string address;
  std::uint16_t port = 0;
};

struct Options {
  std::vector<ListenAddress> listen;  // empty on the command line: the default address
  std::chrono::milliseconds timeout = defaults::kTimeout;
  std::size_t maxConnections = 0;  // open at once; 0: as many as descriptors allow
  unsigned threads = 0;            // 0: one per processor
  bool help = false;
  bool version = false;
  std::string signingKey;        // --signing-key: a PEM file; empty: pages go unsigned
  unsigned uncertaintyMs = 100;  // --uncertainty: the clock's error bound signed pages carry
  bool printPublicKey = false;   // --print-public-key: print the key's TimeServerKey line
  /// The key loaded from signingKey (by main; tests set it), shared by the
  /// workers; none: no page is signed.
  std::shared_ptr<const Signer> signer;
};

/// A command line that can't be used; the message says why.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The cap that `fileLimit` descriptors allow: each connection takes one,
/// and some are kept for the listening sockets, the log and the loops.
std::size_t ConnectionCapForFiles(std::uint64_t fileLimit, std::size_t listeningSockets);
/// The inverse: the descriptors that `connections` need.
std::uint64_t FilesForConnections(std::size_t connections, std::size_t listeningSockets);

/// Worker threads where none are asked for: one per processor, at least one.
unsigned DefaultThreads();

/// Parses the arguments behind the program name. Throws UsageError.
Options ParseOptions(const std::vector<std::string_view>& args);

/// "ADDR:PORT" or "[ADDR6]:PORT" into an address; throws UsageError.
ListenAddress ParseListenAddress(std::string_view text);

/// The inverse: "127.0.0.1:8080", "[::1]:8080".
std::string FormatListenAddress(const ListenAddress& address);

/// The text of --help.
std::string_view UsageText();

#ifndef ZELVANE_VERSION
#error "ZELVANE_VERSION comes from the project's version in the top CMakeLists.txt"
#endif
inline constexpr std::string_view kVersion = ZELVANE_VERSION;

}  // namespace timeserver
