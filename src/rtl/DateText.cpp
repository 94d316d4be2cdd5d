#include "rtl/DateText.h"

namespace rtl {

namespace {

void AppendNumber(std::string& out, unsigned value, std::size_t minDigits) {
  std::string digits = std::to_string(value);
  if (digits.size() < minDigits) out.append(minDigits - digits.size(), '0');
  out += digits;
}

std::size_t RunLength(std::string_view text, std::size_t from, char a, char b) {
  std::size_t end = from;
  while (end < text.size() && (text[end] == a || text[end] == b)) ++end;
  return end - from;
}

// Appends the day, month or year field whose run of letters starts at
// format[i]; gives the run's length, 0 when format[i] starts no field.
std::size_t AppendDateField(std::string& out, const SystemTime& date, std::string_view format,
                            std::size_t i, const FormatSettings& settings) {
  // A SYSTEMTIME whose date fields are 0 (before 0001-01-01) has no names.
  const bool hasDate = date.wMonth >= 1 && date.wMonth <= 12;
  const char c = format[i];
  if (c == 'd') {
    const std::size_t n = RunLength(format, i, 'd', 'd');
    const unsigned weekDay = date.wDayOfWeek % 7u;
    if (n <= 2) {
      AppendNumber(out, date.wDay, n);
    } else if (hasDate) {
      out += n == 3 ? settings.shortDayNames[weekDay] : settings.longDayNames[weekDay];
    }
    return n;
  }
  if (c == 'M' || c == 'm') {
    const std::size_t n = RunLength(format, i, 'M', 'm');
    const unsigned month = hasDate ? date.wMonth - 1u : 0;
    if (n <= 2) {
      AppendNumber(out, date.wMonth, n);
    } else if (hasDate) {
      out += n == 3 ? settings.shortMonthNames[month] : settings.longMonthNames[month];
    }
    return n;
  }
  if (c == 'y') {
    const std::size_t n = RunLength(format, i, 'y', 'y');
    // "y" and "yy" both give the two-digit year.
    if (n <= 2) {
      AppendNumber(out, date.wYear % 100u, 2);
    } else {
      AppendNumber(out, date.wYear, 4);
    }
    return n;
  }
  return 0;
}

// Appends the quoted literal whose opening quote is format[i] ('' inside it
// stands for one quote); gives the index past its closing quote. An unclosed
// one runs to the end of the format.
std::size_t AppendQuoted(std::string& out, std::string_view format, std::size_t i) {
  for (++i; i < format.size(); ++i) {
    if (format[i] != '\'') {
      out += format[i];
    } else if (i + 1 < format.size() && format[i + 1] == '\'') {
      out += '\'';
      ++i;
    } else {
      return i + 1;
    }
  }
  return i;
}

}  // namespace

std::string FormatDate(const SystemTime& date, std::string_view format,
                       const FormatSettings& settings) {
  std::string out;
  for (std::size_t i = 0; i < format.size();) {
    if (const std::size_t n = AppendDateField(out, date, format, i, settings); n > 0) {
      i += n;
    } else if (format[i] == '/') {
      out += settings.dateSeparator;
      ++i;
    } else if (format[i] == '\'') {
      i = AppendQuoted(out, format, i);
    } else {
      out += format[i];
      ++i;
    }
  }
  return out;
}

std::string DateToText(const SystemTime& date, const FormatSettings& settings) {
  return FormatDate(date, settings.shortDateFormat, settings);
}

std::string TimeToText(const SystemTime& time, const FormatSettings& settings) {
  const std::string& designator = time.wHour < 12 ? settings.amDesignator : settings.pmDesignator;
  unsigned hour = time.wHour;
  if (settings.twelveHour) {
    hour %= 12;
    if (hour == 0) hour = 12;
  }
  std::string out;
  if (settings.twelveHour && settings.designatorAhead) out += designator + ' ';
  AppendNumber(out, hour, settings.hourLeadingZero ? 2 : 1);
  out += settings.timeSeparator;
  AppendNumber(out, time.wMinute, 2);
  out += settings.timeSeparator;
  AppendNumber(out, time.wSecond, 2);
  if (settings.twelveHour && !settings.designatorAhead) out += ' ' + designator;
  return out;
}

}  // namespace rtl
