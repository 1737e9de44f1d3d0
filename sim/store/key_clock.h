// The simulated key's clock: a running clock is the host's local time plus
// the key's offset; a held one stands still (tests). Times are counted in
// seconds from 1970-01-01 00:00:00 of the proleptic Gregorian calendar,
// without time zones: the key knows only its own wall-clock time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/store.h"
#include "token/records.h"

namespace sim {

// Seconds of a calendar time. Fields past their range carry over as a clock
// chip counts them (February 31 is March 2 or 3, hour 24 the next day).
int64_t SecondsOfTime(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute, uint32_t second);
ClockTime TimeOfSeconds(int64_t seconds);  // day of week filled, milliseconds 0

int64_t HostLocalSeconds();

ClockTime KeyClockNow(const Key& key);
// Sets the key's clock to `seconds`; it keeps running or stays held.
void SetKeyClockSeconds(Key& key, int64_t seconds);

// "YYYY-MM-DD hh:mm:ss" both ways; nothing for a text not of that form or
// with a field out of its range.
std::string FormatClockTime(const ClockTime& time);
std::optional<int64_t> ParseClockText(const std::string& text);

}  // namespace sim
