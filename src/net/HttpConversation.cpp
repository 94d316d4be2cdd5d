#include "net/HttpConversation.h"

#include <utility>

namespace net {

namespace {

// Sends the request, noting when the send was called and when it returned.
void SendTimed(SocketApi& api, const rtl::MessagePump& pump, SocketHandle s,
               const ExchangeBounds& bounds, const std::string& bytes, HttpReply& reply) {
  reply.sendCalledAt = bounds.clock ? bounds.clock() : 0;
  SendAll(api, pump, s, bytes.data(), static_cast<int>(bytes.size()));
  // The request is on its way once the send has returned, not when it was
  // called: under Wine the bytes leave at the end of the call, after a wait
  // for Wine's server (a proxy read them as the call returned, up to 21 ms
  // after it began on a busy machine). Counted from the call, a held-up send
  // passes for network delay, half of which sets the clock ahead.
  reply.sentAt = bounds.clock ? bounds.clock() : 0;
}

// Judges after every read whether the reply is whole. The head, once whole,
// is parsed once, and a chunked body walked once however many reads bring it.
struct ReplyJudge {
  explicit ReplyJudge(bool toHead) : replyToHead(toHead) {}

  ReplyState Judge(std::string_view received) {
    if (!head) {
      head = ParseHead(received);
      if (!head) return ReplyState::Unknown;
      framing = FramingOf(*head, replyToHead);
    }
    switch (framing.kind) {
      case HttpFraming::Kind::UntilClose:
        return ReplyState::Unknown;
      case HttpFraming::Kind::Chunked:
        if (const auto body = chunkedEnd.Find(received.substr(head->length)))
          complete = head->length + *body;
        break;
      default:
        complete = CompleteLength(received, *head, framing);
    }
    return complete ? ReplyState::Complete : ReplyState::Incomplete;
  }

  bool replyToHead;
  std::optional<HttpHead> head;
  HttpFraming framing;
  ChunkedEnd chunkedEnd;
  std::optional<std::size_t> complete;  // the reply's length once whole
};

}  // namespace

HttpReply Converse(SocketApi& api, rtl::MessagePump& pump, SocketHandle s, ExchangeBounds& bounds,
                   const HttpRequest& request) {
  HttpReply reply;
  if (pump.Terminated()) return reply;
  const bool toHead = request.method == "HEAD";
  const std::string bytes = RequestBytes(request);
  bounds.firstBytes = -1;
  SendTimed(api, pump, s, bounds, bytes, reply);

  ReplyJudge judge(toHead);
  const ReplyEnd end = [&judge](std::string_view received) { return judge.Judge(received); };
  reply.text = ReceiveAll(api, pump, s, bounds, end);
  reply.firstBytes = bounds.firstBytes;

  const bool headSeen = judge.head.has_value();
  reply.head = headSeen ? std::move(judge.head) : ParseHead(reply.text);
  if (!reply.head) return reply;
  const HttpFraming framing = headSeen ? judge.framing : FramingOf(*reply.head, toHead);
  const std::optional<std::size_t> complete = judge.complete;
  // Bytes past the reply's end are none of ours; the connection can't be
  // trusted to carry another request after them.
  const bool exact = complete && *complete == reply.text.size();
  if (complete) reply.text.resize(*complete);
  reply.keepsConnection = exact && KeepsConnection(*reply.head, framing);
  if (complete && framing.kind == HttpFraming::Kind::Chunked) {
    const std::size_t headLength = reply.head->length;
    reply.text = reply.text.substr(0, headLength) +
                 DecodeChunked(std::string_view(reply.text).substr(headLength)).value_or("");
  }
  return reply;
}

}  // namespace net
