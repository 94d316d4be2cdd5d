#pragma once
// Locale settings the reply tests run under, and a guard that restores the
// settings in force when it goes.

#include "rtl/FormatSettings.h"

namespace reply_test {

inline rtl::FormatSettings Russian() {
  rtl::FormatSettings s;
  s.decimalSeparator = ",";
  s.shortDateFormat = "dd.MM.yyyy";
  s.dateSeparator = ".";
  s.timeSeparator = ":";
  s.hourLeadingZero = false;
  s.twelveHour = false;
  s.amDesignator = "";
  s.pmDesignator = "";
  return s;
}

inline rtl::FormatSettings American() {
  rtl::FormatSettings s;
  s.shortDateFormat = "M/d/yyyy";
  s.amDesignator = "AM";
  s.pmDesignator = "PM";
  return s;
}

// Settings beyond ASCII: an Arabic decimal separator (U+066B, two UTF-8
// bytes), a Greek PM designator and a Japanese date layout.
inline rtl::FormatSettings BeyondAscii() {
  rtl::FormatSettings s;
  s.decimalSeparator = "\xD9\xAB";
  s.shortDateFormat = "yyyy'\xE5\xB9\xB4'M'\xE6\x9C\x88'd'\xE6\x97\xA5'";
  s.timeSeparator = "\xEF\xBC\x9A";  // U+FF1A, the full-width colon
  s.amDesignator = "\xCF\x80.\xCE\xBC.";
  s.pmDesignator = "\xCE\xBC.\xCE\xBC.";
  return s;
}

class SettingsInForce {
 public:
  explicit SettingsInForce(const rtl::FormatSettings& settings)
      : saved_(rtl::CurrentFormatSettings()) {
    rtl::SetCurrentFormatSettings(settings);
  }
  ~SettingsInForce() { rtl::SetCurrentFormatSettings(saved_); }
  SettingsInForce(const SettingsInForce&) = delete;
  SettingsInForce& operator=(const SettingsInForce&) = delete;

 private:
  rtl::FormatSettings saved_;
};

}  // namespace reply_test
