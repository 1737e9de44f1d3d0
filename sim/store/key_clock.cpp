#include "store/key_clock.h"

#include <windows.h>

#include <cstdio>

namespace sim {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Days from 1970-01-01 to year-month-01 (month 1..12), proleptic Gregorian.
int64_t DaysOfMonthStart(int64_t year, int64_t month) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

int64_t SecondsOfTime(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute, uint32_t second) {
  // Months past 12 carry into the year.
  int64_t y = year, m = month == 0 ? 1 : month;
  y += (m - 1) / 12;
  m = (m - 1) % 12 + 1;
  const int64_t days = DaysOfMonthStart(y, m) + (day == 0 ? 0 : day - 1);
  return days * kSecondsPerDay + int64_t{hour} * 3600 + int64_t{minute} * 60 + second;
}

ClockTime TimeOfSeconds(int64_t seconds) {
  int64_t days = seconds / kSecondsPerDay;
  int64_t rest = seconds % kSecondsPerDay;
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  // Civil date of a day count (the inverse of DaysOfMonthStart).
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t dayOfEra = z - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  ClockTime time{};
  time.year = static_cast<uint16_t>(year);
  time.month = static_cast<uint16_t>(month);
  time.day = static_cast<uint16_t>(day);
  time.dayOfWeek = static_cast<uint16_t>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday (4)
  time.hour = static_cast<uint16_t>(rest / 3600);
  time.minute = static_cast<uint16_t>(rest / 60 % 60);
  time.second = static_cast<uint16_t>(rest % 60);
  return time;
}

int64_t HostLocalSeconds() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return SecondsOfTime(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
}

ClockTime KeyClockNow(const Key& key) {
  return TimeOfSeconds(key.clockHeld ? key.clockValue : HostLocalSeconds() + key.clockValue);
}

void SetKeyClockSeconds(Key& key, int64_t seconds) {
  key.clockValue = key.clockHeld ? seconds : seconds - HostLocalSeconds();
}

std::string FormatClockTime(const ClockTime& time) {
  char text[64];
  std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u", unsigned{time.year}, unsigned{time.month},
                unsigned{time.day}, unsigned{time.hour}, unsigned{time.minute}, unsigned{time.second});
  return text;
}

std::optional<int64_t> ParseClockText(const std::string& text) {
  unsigned y, mo, d, h, mi, s;
  char tail;
  if (text.size() != 19 ||
      std::sscanf(text.c_str(), "%4u-%2u-%2u %2u:%2u:%2u%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6)
    return std::nullopt;
  if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return std::nullopt;
  return SecondsOfTime(y, mo, d, h, mi, s);
}

}  // namespace sim
