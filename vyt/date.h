// The script date (class 29): one calendar time kept twice, as local time and as universal time, with
// the local zone as a whole number of hours. There is no time line: a setter writes one field of one
// copy and the other copy follows by shifting the hours.
#pragma once

#include <cstdint>

#include "vyt/value.h"

// Broken-down time, the layout the host's clock slot fills.
struct VytDateTime {
  int32_t seconds;
  int32_t minutes;
  int32_t hours;
  int32_t weekday;  // 0 Sunday; filled by the host, never read or copied by the date class
  int32_t day;      // 1..31
  int32_t month;    // 0..11
  int32_t year;     // full year
  int32_t milliseconds;
};

struct VytDate final : VytObject {
  VytDate() : VytObject(8, kVytDate) {}
  // A date of the host's current time with up to seven fields given (year, month, day, hours, minutes,
  // seconds, milliseconds; -1 keeps the current local field).
  static VytDate* Create(const int32_t* fields, int count);

  VytValue* GetNativeMember(const QVStringC& name) override;
  void Free() override { VytDeleteCollectable(this); }

  // "Fri Mar 30 12:05:09 GMT+0100 2007", from the local copy.
  QVStringC ToText() const;
  void LocalChanged() { Derive(local, utc, zone); }
  void UtcChanged() { Derive(utc, local, -zone); }

  // The destination takes the source's date and time with the hours moved back by `shift`, carrying
  // at most one day across month and year ends. Fields are otherwise stored as given.
  static void Derive(const VytDateTime& from, VytDateTime& to, int32_t shift);
  static int32_t DaysInMonth(int32_t month, int32_t year);
  // 0 Sunday .. 6 Saturday, by the doomsday rule.
  static int32_t Weekday(int32_t year, int32_t month, int32_t day);

  VytDateTime local{};
  VytDateTime utc{};
  int32_t zone = 0;  // local minus universal, in hours
};

namespace VytDateCache {
void Release();
void Mark();
}  // namespace VytDateCache
