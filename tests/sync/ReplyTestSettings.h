#pragma once
// Locale settings the reply tests run under, and a guard that restores the
// settings in force when it goes.

#include "rtl/FormatSettings.h"

namespace reply_test {

inline rtl::FormatSettings Russian() {
  rtl::FormatSettings s;
  s.decimalSeparator = ',';
  s.shortDateFormat = "dd.MM.yyyy";
  s.dateSeparator = '.';
  s.timeSeparator = ':';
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
