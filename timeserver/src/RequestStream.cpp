#include "RequestStream.h"

#include <algorithm>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <cstring>

namespace timeserver {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using boost::system::error_code;

// Beast parses the head only: the skip option makes it stop there, so its
// body and chunk logic never sees a byte. It keeps what the reply depends
// on and the request line for the log, and drops the other fields.
class HeadParser : public http::basic_parser<true> {
 public:
  explicit HeadParser(std::string& requestLine) : requestLine_(requestLine) {
    header_limit(kHeadLimit);
    skip(true);
  }

  http::verb method = http::verb::unknown;
  Route route = Route::kBadTarget;
  int version = 11;  // 10 or 11: Beast refuses other versions
  int hosts = 0;
  RequestNonce nonce;

 private:
  void on_request_impl(http::verb verb, beast::string_view methodText, beast::string_view target,
                       int httpVersion, error_code&) override {
    method = verb;
    route = RouteTarget({target.data(), target.size()});
    nonce = FindNonce({target.data(), target.size()});
    version = httpVersion;
    requestLine_.assign(methodText.data(), methodText.size());
    requestLine_ += ' ';
    requestLine_.append(target.data(), target.size());
    requestLine_ += " HTTP/";
    requestLine_ += static_cast<char>('0' + httpVersion / 10);
    requestLine_ += '.';
    requestLine_ += static_cast<char>('0' + httpVersion % 10);
  }
  void on_response_impl(int, beast::string_view, int, error_code&) override {}
  void on_field_impl(http::field name, beast::string_view, beast::string_view,
                     error_code&) override {
    if (name == http::field::host) ++hosts;
  }
  void on_header_impl(error_code&) override {}
  // Never called with the skip option; a body would be an error here.
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code& ec) override {
    ec = http::error::bad_transfer_encoding;
  }
  std::size_t on_body_impl(beast::string_view, error_code& ec) override {
    ec = http::error::bad_transfer_encoding;
    return 0;
  }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, error_code& ec) override {
    ec = http::error::bad_transfer_encoding;
  }
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view, error_code& ec) override {
    ec = http::error::bad_transfer_encoding;
    return 0;
  }
  void on_finish_impl(error_code&) override {}

  std::string& requestLine_;
};

RequestStream::RequestStream() = default;
RequestStream::~RequestStream() = default;

void RequestStream::Load(char* scratch) {
  scratch_ = scratch;
  begin_ = 0;
  end_ = kept_.size();
  if (end_ > 0) std::memcpy(scratch_, kept_.data(), end_);
  kept_.clear();
}

char* RequestStream::Room() {
  // Unparsed bytes go to the front first, so that a head always finds
  // the room it may take.
  if (begin_ > 0) {
    std::memmove(scratch_, scratch_ + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  return scratch_ + end_;
}

std::size_t RequestStream::RoomSize() const {
  return kScratchSize - (end_ - begin_);
}

void RequestStream::Commit(std::size_t n) {
  end_ += n;
}

void RequestStream::Unload() {
  if (end_ > begin_) {
    kept_.assign(scratch_ + begin_, end_ - begin_);
  } else if (kept_.capacity() > 64) {
    std::string().swap(kept_);  // an idle connection keeps no buffer
  }
  begin_ = end_ = 0;
  scratch_ = nullptr;
}

void RequestStream::BeginRequest() {
  if (!parser_) {
    parser_ = std::make_unique<HeadParser>(requestLine_);
  } else {
    parser_->~HeadParser();  // same room, a fresh parser
    new (parser_.get()) HeadParser(requestLine_);
  }
  requestLine_.clear();
  headBytes_ = 0;
  needNew_ = false;
  started_ = bodyLeft_ > 0;
}

Verdict RequestStream::Fail(Status status) {
  needNew_ = true;
  bodyLeft_ = 0;
  Verdict v;
  v.status = status;
  v.keepAlive = false;
  v.http10 = parser_->version == 10;
  v.mayHaveMore = true;
  return v;
}

std::optional<Verdict> RequestStream::Next() {
  if (needNew_) BeginRequest();
  // The rest of a body the last request declared goes unparsed.
  if (bodyLeft_ > 0) {
    const std::size_t skip =
        static_cast<std::size_t>(std::min<std::uint64_t>(bodyLeft_, end_ - begin_));
    begin_ += skip;
    bodyLeft_ -= skip;
    if (bodyLeft_ > 0) return std::nullopt;
    started_ = false;
  }
  error_code ec;
  while (begin_ < end_) {
    started_ = true;
    // Never more than the head may still take: Beast would read on past
    // its own limit once the start line is through.
    const std::size_t room = kHeadLimit - headBytes_;
    const std::size_t offered = std::min(end_ - begin_, room);
    const std::size_t used =
        parser_->put(boost::asio::const_buffer(scratch_ + begin_, offered), ec);
    begin_ += used;
    headBytes_ += used;
    if (ec == http::error::header_limit) return Fail(Status::kHeaderFieldsTooLarge);
    if (ec == http::error::need_more) {
      if (offered == room) return Fail(Status::kHeaderFieldsTooLarge);
      break;
    }
    if (ec) return Fail(Status::kBadRequest);
    if (parser_->is_done()) return Decide();
    if (used == 0) break;
  }
  return std::nullopt;
}

Verdict RequestStream::Decide() {
  needNew_ = true;
  const HeadParser& request = *parser_;
  Verdict v;
  v.http10 = request.version == 10;
  v.keepAlive = request.keep_alive();
  if (request.chunked()) {
    // Chunks are not parsed at all: the reply goes first, the connection
    // ends, and whatever follows is drained unread.
    v.keepAlive = false;
    v.mayHaveMore = true;
  } else if (const auto length = request.content_length(); length && *length > 0) {
    if (*length > kBodyLimit) return Fail(Status::kPayloadTooLarge);
    bodyLeft_ = *length;  // skipped by count before the next request
    if (!v.keepAlive) v.mayHaveMore = true;
  }
  // HTTP/1.1 wants exactly one Host field; HTTP/1.0 may have none.
  if (request.hosts > 1 || (request.version >= 11 && request.hosts == 0) ||
      request.route == Route::kBadTarget || request.nonce.state == RequestNonce::State::kInvalid) {
    return Fail(Status::kBadRequest);
  }
  v.nonce = request.nonce;
  if (request.route == Route::kNotFound) {
    v.status = Status::kNotFound;
  } else if (request.method == http::verb::head) {
    v.headOnly = true;
  } else if (request.method != http::verb::get) {
    v.status = Status::kMethodNotAllowed;
  }
  if (!v.keepAlive && end_ > begin_) v.mayHaveMore = true;
  return v;
}

}  // namespace timeserver
