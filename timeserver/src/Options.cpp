#include "Options.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <charconv>
#include <cmath>
#include <optional>
#include <thread>

#include "facts/Product.h"
#include "facts/TimePagePath.h"

namespace timeserver {
namespace {

// The usage around the lines that name the product and the page's path.
constexpr std::string_view kUsageHead =
    "Usage: zelvane-timeserver [--listen ADDR:PORT]... [--timeout SECONDS]\n"
    "                          [--max-connections N] [--threads N]\n"
    "                          [--signing-key FILE [--uncertainty MS]]\n"
    "       zelvane-timeserver --signing-key FILE --print-public-key\n"
    "       zelvane-timeserver --help | --version\n"
    "\n";

// The defaults' values come from Defaults.h, so the text never tells
// another story than the code.
std::string UsageOptions() {
  const std::string listen =
      FormatListenAddress({std::string(defaults::kAddress), defaults::kPort});
  static_assert(defaults::kTimeout.count() % 1000 == 0, "the text gives whole seconds");
  const std::string timeout = std::to_string(defaults::kTimeout.count() / 1000);
  return "\n"
         "  --listen ADDR:PORT     address to listen on, IPv4 or [IPv6]; repeatable;\n"
         "                         port 0 picks a free port (default " +
         listen +
         ")\n"
         "  --timeout SECONDS      time allowed to send a request head or take a reply\n"
         "                         (default " +
         timeout +
         ", fractions allowed)\n"
         "  --max-connections N    connections served at once (default: as many as\n"
         "                         the file descriptor limit allows)\n"
         "  --threads N            worker threads (default: one per processor)\n"
         "  --signing-key FILE     sign the time for requests that carry a nonce, with\n"
         "                         this RSA private key (PEM, 2048 to 4096 bits)\n"
         "  --uncertainty MS       the bound on this clock's error that signed pages\n"
         "                         state (default 100)\n"
         "  --print-public-key     print the key's line for Zelvane's TimeServerKey\n"
         "  --help                 show this text\n"
         "  --version              show the version\n";
}

unsigned long long ParseCount(std::string_view option, std::string_view text,
                              unsigned long long max) {
  unsigned long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > max) {
    throw UsageError(std::string(option) + " wants a whole number from 1 to " +
                     std::to_string(max) + ", not '" + std::string(text) + "'");
  }
  return value;
}

std::chrono::milliseconds ParseSeconds(std::string_view text) {
  // Digits with an optional fraction, no sign or exponent: from_chars alone
  // would also take "inf", "1e3" and "-0".
  bool digits = false, dot = false, good = !text.empty();
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      good = false;
    }
  }
  double seconds = 0;
  if (good && digits) {
    std::from_chars(text.data(), text.data() + text.size(), seconds);
  }
  const double millis = std::round(seconds * 1000);
  if (!good || !digits || millis < 1 || millis > 86400000) {
    throw UsageError("--timeout wants seconds from 0.001 to 86400, not '" + std::string(text) +
                     "'");
  }
  return std::chrono::milliseconds(static_cast<long long>(millis));
}

}  // namespace

ListenAddress ParseListenAddress(std::string_view text) {
  const auto bad = [&](const char* why) {
    return UsageError("--listen '" + std::string(text) + "': " + why);
  };
  std::string_view host, port;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      throw bad("write an IPv6 address as [ADDR]:PORT");
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) throw bad("expected ADDR:PORT");
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) throw bad("write an IPv6 address as [ADDR]:PORT");
  }
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(std::string(host), ec);
  if (ec || host.empty()) throw bad("not a numeric IP address");
  if (address.is_v4() && text.front() == '[') throw bad("brackets are for IPv6 addresses");
  unsigned value = 0;
  const auto [end, pec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || pec != std::errc() || end != port.data() + port.size() || value > 65535) {
    throw bad("the port must be a number from 0 to 65535");
  }
  return {address.to_string(), static_cast<std::uint16_t>(value)};
}

std::string FormatListenAddress(const ListenAddress& a) {
  const bool v6 = a.address.find(':') != std::string::npos;
  return (v6 ? "[" + a.address + "]" : a.address) + ":" + std::to_string(a.port);
}

std::string_view UsageText() {
  static const std::string text =
      std::string(kUsageHead) + "Serves the current time as a web page for " +
      std::string(facts::kProductName) + ", on\n" + std::string(facts::kTimePagePath) +
      " (any query) and on /.\n" + UsageOptions();
  return text;
}

namespace {

// One option of the command line: its name, whether it takes a value (as
// "--name VALUE" or "--name=VALUE"), and what it does to the options.
struct OptionSpec {
  std::string_view name;
  bool takesValue;
  void (*apply)(Options& options, std::string_view name, std::string_view value);
};

constexpr OptionSpec kOptionSpecs[] = {
    {"--listen", true,
     [](Options& o, std::string_view, std::string_view value) {
       o.listen.push_back(ParseListenAddress(value));
     }},
    {"--timeout", true,
     [](Options& o, std::string_view, std::string_view value) { o.timeout = ParseSeconds(value); }},
    {"--max-connections", true,
     [](Options& o, std::string_view name, std::string_view value) {
       o.maxConnections = ParseCount(name, value, defaults::kConnectionsLimit);
     }},
    {"--threads", true,
     [](Options& o, std::string_view name, std::string_view value) {
       o.threads = static_cast<unsigned>(ParseCount(name, value, defaults::kThreadsLimit));
     }},
    {"--signing-key", true,
     [](Options& o, std::string_view name, std::string_view value) {
       if (value.empty()) throw UsageError(std::string(name) + " wants a file name");
       o.signingKey = value;
     }},
    {"--uncertainty", true,
     [](Options& o, std::string_view name, std::string_view value) {
       o.uncertaintyMs = static_cast<unsigned>(ParseCount(name, value, 60000));
     }},
    {"--print-public-key", false,
     [](Options& o, std::string_view, std::string_view) { o.printPublicKey = true; }},
    {"--help", false, [](Options& o, std::string_view, std::string_view) { o.help = true; }},
    {"-h", false, [](Options& o, std::string_view, std::string_view) { o.help = true; }},
    {"--version", false, [](Options& o, std::string_view, std::string_view) { o.version = true; }},
};

const OptionSpec* FindOption(std::string_view name) {
  for (const OptionSpec& spec : kOptionSpecs) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

// What the command line leaves open: the address and the threads.
void FillDefaults(Options& options) {
  if (options.listen.empty()) {
    options.listen.push_back({std::string(defaults::kAddress), defaults::kPort});
  }
  if (options.threads == 0) options.threads = DefaultThreads();
}

}  // namespace

Options ParseOptions(const std::vector<std::string_view>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Only a long option carries its value after "=".
    std::string_view name = args[i];
    std::optional<std::string_view> inlineValue;
    if (const std::size_t eq = name.find('='); name.substr(0, 2) == "--" && eq != name.npos) {
      inlineValue = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const OptionSpec* spec = FindOption(name);
    if (!spec) throw UsageError("unknown argument '" + std::string(args[i]) + "'");
    std::string_view value;
    if (!spec->takesValue) {
      if (inlineValue) throw UsageError(std::string(name) + " takes no value");
    } else if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < args.size()) {
      value = args[++i];  // whatever it looks like
    } else {
      throw UsageError(std::string(name) + " wants a value");
    }
    spec->apply(options, name, value);
  }
  if (options.printPublicKey && options.signingKey.empty()) {
    throw UsageError("--print-public-key wants --signing-key FILE");
  }
  FillDefaults(options);
  return options;
}

unsigned DefaultThreads() {
  const unsigned processors = std::thread::hardware_concurrency();
  return std::clamp(processors, 1u, defaults::kThreadsPerProcessorUpTo);
}

std::size_t ConnectionCapForFiles(std::uint64_t fileLimit, std::size_t listeningSockets) {
  constexpr std::uint64_t kMinimum = 16;
  const std::uint64_t reserved = defaults::kReservedDescriptors + listeningSockets;
  const std::uint64_t cap = fileLimit > reserved + kMinimum ? fileLimit - reserved : kMinimum;
  return static_cast<std::size_t>(std::min<std::uint64_t>(cap, defaults::kConnectionsLimit));
}

std::uint64_t FilesForConnections(std::size_t connections, std::size_t listeningSockets) {
  return std::uint64_t{connections} + listeningSockets + defaults::kReservedDescriptors;
}

}  // namespace timeserver
