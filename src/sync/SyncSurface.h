#pragma once
// What the exchange reads from and writes to the main window.

#include <optional>
#include <string>

#include "facts/Options.h"

namespace timesync {

/// The five options, the web time server chosen, and the two status
/// surfaces. Texts are UTF-8.
class SyncSurface : public virtual facts::Options {
 public:
  virtual void SetStatus(const std::string& text) = 0;  // the window caption
  virtual void SetResult(const std::string& text) = 0;  // Edit1 text
  /// The web time server's name chosen by policy or by the user, read at the
  /// click; empty for the program's own.
  virtual std::string TimeServerHost() const { return {}; }
  /// The web time server's public key chosen by policy or by the user
  /// (TimeServerKey), read at the click: nothing when none is chosen, and
  /// the page is then taken unsigned. A value that can't be read is given
  /// as "", which is no key.
  virtual std::optional<std::string> TimeServerKey() const { return std::nullopt; }
};

}  // namespace timesync
