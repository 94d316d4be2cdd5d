#pragma once
// What the server does where the command line leaves a choice open, and
// the bounds of the choices: each written here once, for the parser, the
// usage text, the start-up and the server.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace timeserver::defaults {

/// Where the server listens when no --listen is given.
inline constexpr std::string_view kAddress = "127.0.0.1";
inline constexpr std::uint16_t kPort = 8080;

/// To receive a request head, or to send a reply (--timeout).
inline constexpr std::chrono::milliseconds kTimeout{10000};

/// Worker threads: one per processor, up to this many.
inline constexpr unsigned kThreadsPerProcessorUpTo = 64;
/// The most --threads takes.
inline constexpr unsigned kThreadsLimit = 256;

/// The connection cap where no descriptor limit is known (and for a
/// Server given 0).
inline constexpr std::size_t kMaxConnections = 1024;
/// The most --max-connections takes, and the most a descriptor limit gives.
inline constexpr std::size_t kConnectionsLimit = 1000000;
/// Descriptors kept beside the connections and the listening sockets: the
/// log, the loops, a retried accept.
inline constexpr std::uint64_t kReservedDescriptors = 64;

}  // namespace timeserver::defaults
