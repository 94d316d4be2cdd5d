#include "AccessLog.h"

#include <charconv>

#include "TimePage.h"

namespace timeserver {

void StreamLogSink::Write(std::string_view text) {
  std::lock_guard lock(mutex_);
  std::fwrite(text.data(), 1, text.size(), stream_);
  std::fflush(stream_);
}

LogBuffer::LogBuffer(LogSink& sink) : sink_(sink) {
  text_.reserve(kFlushSize + 4096);
}

void AppendEscaped(std::string& out, std::string_view text, std::size_t maxBytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  const bool cut = text.size() > maxBytes;
  if (cut) text = text.substr(0, maxBytes);
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (cut) out += "...";
}

void LogBuffer::AddRequest(std::string_view peer, std::int64_t unixSeconds,
                           std::string_view requestLine, int status, std::size_t bodyBytes) {
  if (unixSeconds != cachedSecond_) {
    FormatLogTime(unixSeconds, cachedTime_);
    cachedSecond_ = unixSeconds;
  }
  text_ += peer;
  text_ += " - - [";
  text_.append(cachedTime_, sizeof cachedTime_);
  text_ += "] \"";
  if (requestLine.empty()) {
    text_ += '-';
  } else {
    AppendEscaped(text_, requestLine, 1024);
  }
  text_ += "\" ";
  char number[24];
  text_.append(number, std::to_chars(number, number + sizeof number, status).ptr);
  text_ += ' ';
  if (bodyBytes == 0) {
    text_ += '-';
  } else {
    text_.append(number, std::to_chars(number, number + sizeof number, bodyBytes).ptr);
  }
  text_ += '\n';
}

void LogBuffer::AddNote(std::string_view text) {
  text_ += "zelvane-timeserver: ";
  text_ += text;
  text_ += '\n';
}

void LogBuffer::Flush() {
  if (text_.empty()) return;
  sink_.Write(text_);
  text_.clear();
}

}  // namespace timeserver
