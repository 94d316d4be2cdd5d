#include "net/HttpMessage.h"

#include <cstdint>

#include "rtl/AsciiText.h"

namespace net {

namespace {

using rtl::AsciiLower;
constexpr auto SameName = rtl::SameIgnoringAsciiCase;
constexpr auto Trimmed = rtl::TrimBlanks;

// The line at the start of the bytes without its LF or CR LF, and the count of
// bytes it takes with them; nothing when its LF has not come.
std::optional<std::string_view> Line(std::string_view bytes, std::size_t& taken) {
  const std::size_t lf = bytes.find('\n');
  if (lf == std::string_view::npos) return std::nullopt;
  taken = lf + 1;
  std::string_view line = bytes.substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A decimal count of at most 15 digits (far beyond any reply we take).
std::optional<std::size_t> Decimal(std::string_view text) {
  if (text.empty() || text.size() > 15) return std::nullopt;
  std::size_t value = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

std::optional<std::size_t> Hexadecimal(std::string_view text) {
  if (text.empty() || text.size() > 15) return std::nullopt;
  std::size_t value = 0;
  for (const char c : text) {
    const char l = AsciiLower(c);
    int digit;
    if (IsDigit(l)) {
      digit = l - '0';
    } else if (l >= 'a' && l <= 'f') {
      digit = l - 'a' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + static_cast<std::size_t>(digit);
  }
  return value;
}

// Whether a comma-separated field value names the token (any case).
bool ListHas(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (SameName(Trimmed(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// The last coding of a Transfer-Encoding list.
std::string_view LastCoding(std::string_view list) {
  const std::size_t comma = list.rfind(',');
  return Trimmed(comma == std::string_view::npos ? list : list.substr(comma + 1));
}

// Walks a chunked body from `at`, moving it past each whole chunk (and each
// trailer line) it takes, and appending their data when asked; the body's
// length once its last chunk and trailer have come.
std::optional<std::size_t> WalkChunked(std::string_view body, std::size_t& at, bool& inTrailer,
                                       std::string* data) {
  while (!inTrailer) {
    std::size_t taken = 0;
    const auto sizeLine = Line(body.substr(at), taken);
    if (!sizeLine) return std::nullopt;
    const std::string_view digits = Trimmed(sizeLine->substr(0, sizeLine->find(';')));
    const auto size = Hexadecimal(digits);
    if (!size) return std::nullopt;
    if (*size == 0) {
      at += taken;
      inTrailer = true;
      break;
    }
    const std::size_t dataAt = at + taken;
    if (body.size() - dataAt < *size) return std::nullopt;
    std::size_t endTaken = 0;
    const auto end = Line(body.substr(dataAt + *size), endTaken);
    if (!end || !end->empty()) return std::nullopt;
    if (data) data->append(body.substr(dataAt, *size));
    at = dataAt + *size + endTaken;
  }
  // The trailer fields, up to the empty line.
  for (;;) {
    std::size_t taken = 0;
    const auto line = Line(body.substr(at), taken);
    if (!line) return std::nullopt;
    at += taken;
    if (line->empty()) return at;
  }
}

}  // namespace

std::string RequestBytes(const HttpRequest& request) {
  std::string bytes = request.method + ' ' + request.target + " HTTP/1.1\r\n";
  bytes += "Host: " + request.host + "\r\n";
  for (const std::string& field : request.fields) bytes += field + "\r\n";
  bytes += request.keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  bytes += "\r\n";
  return bytes;
}

std::optional<std::string_view> HttpHead::Field(std::string_view name) const {
  for (const HttpField& field : fields)
    if (SameName(field.name, name)) return std::string_view(field.value);
  return std::nullopt;
}

std::vector<std::string_view> HttpHead::Fields(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const HttpField& field : fields)
    if (SameName(field.name, name)) values.emplace_back(field.value);
  return values;
}

std::optional<HttpHead> ParseHead(std::string_view bytes) {
  std::size_t taken = 0;
  const auto statusLine = Line(bytes, taken);
  // "HTTP/1.x SSS", then a blank and the reason, which may be empty.
  const std::string_view prefix = "HTTP/1.";
  if (bytes.substr(0, prefix.size()) != prefix) return std::nullopt;
  if (!statusLine) return std::nullopt;
  const std::string_view status = *statusLine;
  if (status.size() < 12 || !IsDigit(status[7]) || status[8] != ' ' || !IsDigit(status[9]) ||
      !IsDigit(status[10]) || !IsDigit(status[11]) || (status.size() > 12 && status[12] != ' '))
    return std::nullopt;
  HttpHead head;
  head.minorVersion = status[7] - '0';
  head.status = (status[9] - '0') * 100 + (status[10] - '0') * 10 + (status[11] - '0');
  std::size_t at = taken;
  for (;;) {
    const auto line = Line(bytes.substr(at), taken);
    if (!line) return std::nullopt;
    at += taken;
    if (line->empty()) break;
    const std::size_t colon = line->find(':');
    // A line that is no field (or a folded one) is skipped, as the time
    // server's text does not depend on it.
    if (colon == std::string_view::npos || colon == 0 || line->front() == ' ' ||
        line->front() == '\t')
      continue;
    head.fields.push_back(
        {std::string(line->substr(0, colon)), std::string(Trimmed(line->substr(colon + 1)))});
  }
  head.length = at;
  return head;
}

HttpFraming FramingOf(const HttpHead& head, bool replyToHead) {
  HttpFraming framing;
  if (replyToHead || (head.status >= 100 && head.status < 200) || head.status == 204 ||
      head.status == 304) {
    framing.kind = HttpFraming::Kind::None;
    return framing;
  }
  if (const auto codings = head.Field("Transfer-Encoding")) {
    if (SameName(LastCoding(*codings), "chunked")) framing.kind = HttpFraming::Kind::Chunked;
    return framing;  // any other coding ends with the close
  }
  std::optional<std::size_t> length;
  for (const std::string_view value : head.Fields("Content-Length")) {
    const auto one = Decimal(value);
    // Two lengths that disagree: the reply's end can't be known from them.
    if (!one || (length && *length != *one)) return framing;
    length = one;
  }
  if (length) {
    framing.kind = HttpFraming::Kind::Length;
    framing.length = *length;
  }
  return framing;
}

bool KeepsConnection(const HttpHead& head, const HttpFraming& framing) {
  if (framing.kind == HttpFraming::Kind::UntilClose) return false;
  const std::optional<std::string_view> connection = head.Field("Connection");
  if (connection && ListHas(*connection, "close")) return false;
  if (head.minorVersion == 0) return connection && ListHas(*connection, "keep-alive");
  return true;
}

std::optional<std::size_t> CompleteLength(std::string_view bytes, const HttpHead& head,
                                          const HttpFraming& framing) {
  const std::string_view body = bytes.substr(head.length);
  switch (framing.kind) {
    case HttpFraming::Kind::None:
      return head.length;
    case HttpFraming::Kind::Length:
      if (body.size() < framing.length) return std::nullopt;
      return head.length + framing.length;
    case HttpFraming::Kind::Chunked:
      if (const auto taken = ChunkedEnd().Find(body)) return head.length + *taken;
      return std::nullopt;
    case HttpFraming::Kind::UntilClose:
      break;
  }
  return std::nullopt;
}

std::optional<std::size_t> ChunkedEnd::Find(std::string_view body) {
  return WalkChunked(body, at_, inTrailer_, nullptr);
}

std::optional<std::string> DecodeChunked(std::string_view body) {
  std::string data;
  std::size_t at = 0;
  bool inTrailer = false;
  if (!WalkChunked(body, at, inTrailer, &data)) return std::nullopt;
  return data;
}

}  // namespace net
