#pragma once
// One request and its reply on a connected socket: the request sent in full,
// the reply read as far as its framing says (or to the close), so that a
// kept connection can carry the next request.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/HttpMessage.h"
#include "net/SocketApi.h"
#include "net/Transport.h"
#include "rtl/MessagePump.h"

namespace net {

struct HttpReply {
  /// The reply as it came: the head and the body, a chunked body decoded;
  /// the peer's bytes as they are when it wrote no HTTP head.
  std::string text;
  std::optional<HttpHead> head;  // nothing when the peer wrote no HTTP head
  /// The connection may carry another request.
  bool keepsConnection = false;
  /// When the request had gone (its send returned) and when the reply's
  /// first bytes came, on the bounds' clock (microseconds); firstBytes is -1
  /// when none came.
  std::int64_t sentAt = 0;
  std::int64_t firstBytes = -1;
  /// When the send was called: the earliest the peer can have read the
  /// request, for a bound that must hold however long the call took.
  std::int64_t sendCalledAt = 0;

  int Status() const { return head ? head->status : 0; }
  std::string_view Body() const {
    return head ? std::string_view(text).substr(head->length) : std::string_view(text);
  }
};

/// Sends the request and reads its reply within the bounds (the errors of
/// ReceiveAll). When the application is quitting before the request goes,
/// nothing is sent and the reply is empty: a request never sent gets none.
HttpReply Converse(SocketApi& api, rtl::MessagePump& pump, SocketHandle s, ExchangeBounds& bounds,
                   const HttpRequest& request);

}  // namespace net
