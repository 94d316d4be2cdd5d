// libFuzzer target: arbitrary bytes, cut into arbitrary reads, through the
// request handling a connection runs, the reply and the log line included.
// The first two bytes pick the cuts; the rest is what the client sends.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "AccessLog.h"
#include "RequestStream.h"
#include "TimePage.h"

namespace {

class NullSink : public timeserver::LogSink {
 public:
  void Write(std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace timeserver;
  if (size < 2) return 0;
  const unsigned maxCut = data[0] % 64 + 1;
  std::uint32_t cuts = data[1] * 2654435761u + 1;
  data += 2;
  size -= 2;

  static NullSink sink;
  static std::array<char, RequestStream::kScratchSize> scratch;
  static std::array<char, kMaxReplySize> out;
  LogBuffer log(sink);
  RequestStream stream;
  const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(1734451234567));
  std::size_t at = 0;
  bool open = true;
  while (open && at < size) {
    stream.Load(scratch.data());
    cuts = cuts * 1103515245u + 12345u;
    std::size_t n = (cuts >> 16) % maxCut + 1;
    if (n > size - at) n = size - at;
    if (n > stream.RoomSize()) n = stream.RoomSize();
    std::copy_n(reinterpret_cast<const char*>(data) + at, n, stream.Room());
    stream.Commit(n);
    at += n;
    while (const auto verdict = stream.Next()) {
      const ReplySize reply =
          WriteReply({verdict->status, verdict->headOnly, verdict->keepAlive, verdict->http10}, now,
                     out.data());
      if (reply.total == 0 || reply.total > out.size() || reply.body > reply.total)
        __builtin_trap();
      log.AddRequest("127.0.0.1", 1734451234, stream.RequestLine(),
                     static_cast<int>(verdict->status), reply.body);
      if (!verdict->keepAlive) {
        open = false;
        break;
      }
    }
    if (log.Full()) log.Flush();
    stream.Unload();
  }
  return 0;
}
