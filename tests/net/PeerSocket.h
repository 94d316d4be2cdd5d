#pragma once
// The few raw socket calls a scripted test peer needs beyond the seam:
// listening on 127.0.0.1, accepting, and ending a connection with a reset.

#include <cstdint>

namespace testnet {

using RawSocket = std::intptr_t;
inline constexpr RawSocket kNoSocket = -1;

/// Starts the platform's sockets once per process (WSAStartup 1.1 on Windows).
void StartNetwork();

/// A socket listening on 127.0.0.1 at a port the system picks; kNoSocket on failure.
RawSocket ListenOnLoopback(std::uint16_t& port);
/// A socket bound on 127.0.0.1 that never listens: connections to its port
/// are refused for as long as it is open.
RawSocket BindOnLoopback(std::uint16_t& port);
/// True when the socket becomes readable (a connection or bytes wait) in time.
bool WaitReadable(RawSocket s, int milliseconds);
RawSocket AcceptOne(RawSocket listener);
int SendRaw(RawSocket s, const char* data, int length);
int RecvRaw(RawSocket s, char* buffer, int length);
void ShutdownWrite(RawSocket s);
void CloseRaw(RawSocket s);
/// Closes with SO_LINGER 0, so the peer sees a reset instead of an end of data.
void ResetRaw(RawSocket s);

}  // namespace testnet
