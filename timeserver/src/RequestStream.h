#pragma once
// Request handling without sockets: bytes in, replies to send out. The
// connection feeds what it reads; the fuzz target feeds arbitrary cuts of
// arbitrary bytes through the very same code.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Signer.h"
#include "TimePage.h"

namespace timeserver {

// Bytes of a request head: its line and fields.
inline constexpr std::size_t kHeadLimit = std::size_t{8} * 1024;
// A declared body length past it: 413.
inline constexpr std::uint64_t kBodyLimit = std::uint64_t{64} * 1024;

/// What to answer to one request.
struct Verdict {
  Status status = Status::kOk;
  bool keepAlive = false;  // false: the connection ends after this reply
  bool headOnly = false;
  bool http10 = false;
  /// The client may still be sending bytes that were never parsed (a
  /// chunked body, a head past the limit, a malformed request): the
  /// connection should drain them for a while before it closes, so that
  /// the client is not reset before it has read the reply.
  bool mayHaveMore = false;
  /// The query's nonce, which a signing server signs with the count.
  RequestNonce nonce;
};

class HeadParser;  // Beast's parser, for the head only (RequestStream.cpp)

/// The requests of one connection, in order. Bytes that are not yet parsed
/// live in a caller's scratch area while a handler runs, and are kept in
/// the stream between handlers; an idle connection keeps none.
class RequestStream {
 public:
  /// Room a scratch area needs: the largest head, and some room to read.
  static constexpr std::size_t kScratchSize = kHeadLimit + 1024;

  RequestStream();
  ~RequestStream();
  RequestStream(const RequestStream&) = delete;
  RequestStream& operator=(const RequestStream&) = delete;

  /// Moves the kept bytes into `scratch` (kScratchSize bytes) to work there.
  void Load(char* scratch);
  /// Where the next read goes (inside the scratch area), and how much fits.
  char* Room();
  std::size_t RoomSize() const;
  /// `n` bytes were read at Room().
  void Commit(std::size_t n);
  /// The next reply the bytes so far call for, or nothing: more are
  /// needed. After a reply that keeps the connection, the next call starts
  /// on the next request.
  std::optional<Verdict> Next();
  /// Keeps the unparsed bytes out of the scratch area, which is then free.
  void Unload();

  /// Bytes of the request being read have come (a partial request).
  bool Started() const { return started_; }
  /// Unparsed bytes are there (pipelined, or read past a closing request).
  bool HasUnparsed() const { return end_ > begin_ || !kept_.empty(); }
  /// The last request's line for the log ("" when none was parsed).
  std::string_view RequestLine() const { return requestLine_; }

 private:
  void BeginRequest();
  Verdict Decide();
  Verdict Fail(Status status);

  std::unique_ptr<HeadParser> parser_;
  std::string requestLine_;
  std::string kept_;                 // unparsed bytes between handlers
  char* scratch_ = nullptr;          // while loaded
  std::size_t begin_ = 0, end_ = 0;  // unparsed bytes in the scratch area
  std::size_t headBytes_ = 0;        // of the current head, already parsed
  std::uint64_t bodyLeft_ = 0;       // of a Content-Length body, skipped unparsed
  bool started_ = false;
  bool needNew_ = true;  // the next Next() begins a request
};

}  // namespace timeserver
