#pragma once
// HTTP/1.1 messages as bytes: the request the exchange writes, and the reply
// it reads: its status line, its header fields and where its body ends
// (Content-Length, chunked, or the close of the connection). No sockets here.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

/// One request. The first request of an exchange is GET, no further fields,
/// and "Connection: close".
struct HttpRequest {
  std::string method = "GET";
  std::string target;               // origin form (the path), or the absolute URI
  std::string host;                 // the Host line's value
  std::vector<std::string> fields;  // further header lines ("Name: value"), after Host
  bool keepAlive = false;           // "Connection: keep-alive" instead of "Connection: close"
};

/// The request line, Host, the further fields, Connection and the empty
/// line, each ended by CR LF.
std::string RequestBytes(const HttpRequest& request);

/// A header field as the reply wrote it; the value without the blanks around it.
struct HttpField {
  std::string name;
  std::string value;
};

/// The head of a reply: the status line and the header block.
struct HttpHead {
  int status = 0;          // the three-digit code
  int minorVersion = 1;    // HTTP/1.x
  std::size_t length = 0;  // bytes up to and including the empty line
  std::vector<HttpField> fields;

  /// The first field of that name (names match in any case); nothing when
  /// there is none.
  std::optional<std::string_view> Field(std::string_view name) const;
  /// Every value of the fields of that name, in order.
  std::vector<std::string_view> Fields(std::string_view name) const;
};

/// The head at the start of the bytes; nothing while the empty line that ends
/// it has not come, or when the bytes do not start with an HTTP/1.x status
/// line (a peer that writes the page alone). Lines may end with CR LF or LF.
std::optional<HttpHead> ParseHead(std::string_view bytes);

/// How the body of a reply ends.
struct HttpFraming {
  enum class Kind {
    None,        // no body: a reply to HEAD, 1xx, 204, 304
    Length,      // Content-Length bytes
    Chunked,     // chunked transfer coding
    UntilClose,  // the peer's close (no framing, or framing that can't be trusted)
  };
  Kind kind = Kind::UntilClose;
  std::size_t length = 0;  // Length: the body's size
};
HttpFraming FramingOf(const HttpHead& head, bool replyToHead);

/// Whether the connection may carry another request after this reply:
/// HTTP/1.1 unless "Connection: close", HTTP/1.0 only with "keep-alive",
/// and only when the body is framed.
bool KeepsConnection(const HttpHead& head, const HttpFraming& framing);

/// The whole reply's length when the bytes hold it complete by its framing;
/// nothing while more must come, and always nothing for UntilClose.
std::optional<std::size_t> CompleteLength(std::string_view bytes, const HttpHead& head,
                                          const HttpFraming& framing);

/// A chunked body's end, found as its bytes come. Each call goes on from the
/// last whole chunk the one before took, so a body read in many pieces is
/// walked once; the body given must be the same bytes with more after them.
class ChunkedEnd {
 public:
  /// The body's whole length once its last chunk and trailer have come.
  std::optional<std::size_t> Find(std::string_view body);

 private:
  std::size_t at_ = 0;
  bool inTrailer_ = false;
};

/// The chunked body that starts at the bytes, decoded; nothing when it is not
/// complete or not well formed. The trailer fields are dropped.
std::optional<std::string> DecodeChunked(std::string_view body);

}  // namespace net
