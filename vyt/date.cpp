/*
 * Gives the script date its native methods, its weekday arithmetic and its printed text. A member
 * name is turned into a code through kNames, and the code picks both the function in kMethods and
 * the cache slot that hands it to the script. Getters read a field of the local or the universal
 * copy. Setters write into one copy and then call LocalChanged or UtcChanged, which must follow a
 * write, or the two copies disagree. Methods called on something that isn't a date answer
 * undefined.
 */
#include "vyt/date.h"

#include <cstdlib>

#include "vyt/class_cache.h"
#include "vyt/interpreter.h"
#include "vyt/user_functions.h"

namespace {

VytClassCache::Slots<38> g_cache;

const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool leap(int32_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// Floor modulo, so that dates before year 0 still give a weekday in 0..6.
int32_t mod(int32_t a, int32_t m) {
  int32_t r = a % m;
  return r < 0 ? r + m : r;
}

VytValue* arg(int i) { return VytInterpreter().At(i); }
VytDate* self(VytValue* v) { return isDate(v) ? static_cast<VytDate*>(v) : nullptr; }

enum Field { kSec, kMin, kHour, kDay, kMonth, kYear, kMs };
// Returns a reference, so the same mapping serves the getter, the setter and the fields given to
// Create. Values without a case of their own fall to milliseconds.
int32_t& field(VytDateTime& t, Field f) {
  switch (f) {
    case kSec: return t.seconds;
    case kMin: return t.minutes;
    case kHour: return t.hours;
    case kDay: return t.day;
    case kMonth: return t.month;
    case kYear: return t.year;
    default: return t.milliseconds;
  }
}

VytValue* getter(VytValue* t, bool utc, Field f) {
  VytDate* d = self(t);
  if (!d) return VytUndefinedValue();
  return VytInteger::Create(field(utc ? d->utc : d->local, f));
}

// The value is stored as given, without a range check: 75 minutes stay 75 in both copies. Hours
// differ on the derived side, where Derive folds them into the day: setting 30 local hours in zone
// 1 gives 5 universal hours on the next day.
VytValue* setter(VytValue* t, int argc, bool utc, Field f) {
  VytDate* d = self(t);
  if (!d || argc < 1) return VytUndefinedValue();
  field(utc ? d->utc : d->local, f) = ToInteger(arg(0));
  utc ? d->UtcChanged() : d->LocalChanged();
  return VytInteger::Create(0);
}

VytValue* setFull(VytValue* t, int argc, bool utc) {
  VytDate* d = self(t);
  if (!d || argc < 1) return VytUndefinedValue();
  VytDateTime& x = utc ? d->utc : d->local;
  x.year = ToInteger(arg(0));
  if (argc > 1) x.month = ToInteger(arg(1));
  if (argc > 2) x.day = ToInteger(arg(2));
  // The other copy is derived once, after the given fields are in, so a half-changed date, such as
  // the old day in the new month, is never carried over.
  utc ? d->UtcChanged() : d->LocalChanged();
  return VytInteger::Create(0);
}

// Worked out from year, month and day, since a setter doesn't touch the weekday the host filled
// in, which would be stale after a change.
VytValue* weekday(VytValue* t, bool utc) {
  VytDate* d = self(t);
  if (!d) return VytUndefinedValue();
  const VytDateTime& x = utc ? d->utc : d->local;
  return VytInteger::Create(VytDate::Weekday(x.year, x.month, x.day));
}

VytValue* getDate(VytValue* t, int) { return getter(t, false, kDay); }
VytValue* getDay(VytValue* t, int) { return weekday(t, false); }
VytValue* getFullYear(VytValue* t, int) { return getter(t, false, kYear); }
VytValue* getHours(VytValue* t, int) { return getter(t, false, kHour); }
VytValue* getMilliseconds(VytValue* t, int) { return getter(t, false, kMs); }
VytValue* getMinutes(VytValue* t, int) { return getter(t, false, kMin); }
VytValue* getMonth(VytValue* t, int) { return getter(t, false, kMonth); }
VytValue* getSeconds(VytValue* t, int) { return getter(t, false, kSec); }
VytValue* getTime(VytValue* t, int) { return self(t) ? VytInteger::Create(0) : VytUndefinedValue(); }
VytValue* getTimezoneOffset(VytValue* t, int) {
  VytDate* d = self(t);
  return d ? VytInteger::Create(std::abs(d->zone) * 60) : VytUndefinedValue();
}
VytValue* getUTCDate(VytValue* t, int) { return getter(t, true, kDay); }
VytValue* getUTCDay(VytValue* t, int) { return weekday(t, true); }
VytValue* getUTCFullYear(VytValue* t, int) { return getter(t, true, kYear); }
VytValue* getUTCHours(VytValue* t, int) { return getter(t, true, kHour); }
VytValue* getUTCMilliseconds(VytValue* t, int) { return getter(t, true, kMs); }
VytValue* getUTCMinutes(VytValue* t, int) { return getter(t, true, kMin); }
VytValue* getUTCMonth(VytValue* t, int) { return getter(t, true, kMonth); }
VytValue* getUTCSeconds(VytValue* t, int) { return getter(t, true, kSec); }
VytValue* setDate(VytValue* t, int n) { return setter(t, n, false, kDay); }
VytValue* setFullYear(VytValue* t, int n) { return setFull(t, n, false); }
VytValue* setHours(VytValue* t, int n) { return setter(t, n, false, kHour); }
VytValue* setMilliseconds(VytValue* t, int n) { return setter(t, n, false, kMs); }
VytValue* setMinutes(VytValue* t, int n) { return setter(t, n, false, kMin); }
VytValue* setMonth(VytValue* t, int n) { return setter(t, n, false, kMonth); }
VytValue* setSeconds(VytValue* t, int n) { return setter(t, n, false, kSec); }
VytValue* setTime(VytValue* t, int n) {
  return self(t) && n > 0 ? VytInteger::Create(0) : VytUndefinedValue();
}
VytValue* setUTCDate(VytValue* t, int n) { return setter(t, n, true, kDay); }
VytValue* setUTCFullYear(VytValue* t, int n) { return setFull(t, n, true); }
VytValue* setUTCHours(VytValue* t, int n) { return setter(t, n, true, kHour); }
VytValue* setUTCMilliseconds(VytValue* t, int n) { return setter(t, n, true, kMs); }
VytValue* setUTCMinutes(VytValue* t, int n) { return setter(t, n, true, kMin); }
VytValue* setUTCMonth(VytValue* t, int n) { return setter(t, n, true, kMonth); }
VytValue* setUTCSeconds(VytValue* t, int n) { return setter(t, n, true, kSec); }
VytValue* setYear(VytValue* t, int n) { return setter(t, n, false, kYear); }
VytValue* toString(VytValue* t, int) {
  VytDate* d = self(t);
  if (!d) return VytUndefinedValue();
  VytString* s = VytString::Create();
  if (s) s->Text() = d->ToText();
  return s;
}
VytValue* utcFn(VytValue*, int) { return VytUndefinedValue(); }

const VytClassCache::Name kNames[] = {
    {"getDate", 1},          {"getDay", 2},           {"getFullYear", 3},        {"getHours", 4},
    {"getMilliseconds", 5},  {"getMinutes", 6},       {"getMonth", 7},           {"getSeconds", 8},
    {"getTime", 9},          {"getTimezoneOffset", 10}, {"getUTCDate", 11},      {"getUTCDay", 12},
    {"getUTCFullYear", 13},  {"getUTCHours", 14},     {"getUTCMilliseconds", 15}, {"getUTCMinutes", 16},
    {"getUTCMonth", 17},     {"getUTCSeconds", 18},   {"getYear", 19},           {"setDate", 20},
    {"setFullYear", 21},     {"setHours", 22},        {"setMilliseconds", 23},   {"setMinutes", 24},
    {"setMonth", 25},        {"setSeconds", 26},      {"setTime", 27},           {"setUTCDate", 28},
    {"setUTCFullYear", 29},  {"setUTCHours", 30},     {"setUTCMilliseconds", 31}, {"setUTCMinutes", 32},
    {"setUTCMonth", 33},     {"setUTCSeconds", 34},   {"setYear", 35},           {"toString", 36},
    {"UTC", 37}};
// The position is the code in kNames, so both tables must change together. Code 19, getYear,
// shares getFullYear and so gives the full year.
const VytNativeFn kMethods[38] = {
    nullptr,        getDate,         getDay,         getFullYear,       getHours,          getMilliseconds,
    getMinutes,     getMonth,        getSeconds,     getTime,           getTimezoneOffset, getUTCDate,
    getUTCDay,      getUTCFullYear,  getUTCHours,    getUTCMilliseconds, getUTCMinutes,    getUTCMonth,
    getUTCSeconds,  getFullYear,     setDate,        setFullYear,       setHours,          setMilliseconds,
    setMinutes,     setMonth,        setSeconds,     setTime,           setUTCDate,        setUTCFullYear,
    setUTCHours,    setUTCMilliseconds, setUTCMinutes, setUTCMonth,     setUTCSeconds,     setYear,
    toString,       utcFn};

}  // namespace

// Months count from 0, so 1 is February, and 3, 5, 8 and 10 are April, June, September and
// November. A month out of range gets 31.
int32_t VytDate::DaysInMonth(int32_t month, int32_t year) {
  switch (month) {
    case 1: return leap(year) ? 29 : 28;
    case 3: case 5: case 8: case 10: return 30;
    default: return 31;
  }
}

// Finds the year's doomsday and counts from a known doomsday date in the month. For 30 March 2007
// the century gives 2, the year makes g = (2 + 7 + 1) mod 7 = 3, and March's date 7 is 23 days
// earlier, so 3 + (23 mod 7) = 5, a Friday.
int32_t VytDate::Weekday(int32_t year, int32_t month, int32_t day) {
  static const int32_t kAnchors[4] = {3, 2, 0, 5};
  static const int32_t kDooms[12] = {31, 28, 7, 4, 9, 6, 11, 8, 5, 10, 7, 12};
  int32_t c = year / 100, y = mod(year, 100);
  // The anchors repeat every four centuries. Centuries before 19 are counted backwards so that the
  // index stays in 0..3: 18 gives 3 and 15 gives 0.
  int32_t index = c >= 19 ? (c - 19) % 4 : (4 - (19 - c) % 4) % 4;
  int32_t anchor = kAnchors[index];
  int32_t m = month < 0 ? 0 : month > 11 ? 11 : month;  // months stored out of range read as the nearest
  int32_t dd = kDooms[m] + (m < 2 && leap(year) ? 1 : 0);
  int32_t f = day;
  // Swaps the day for a later one with the same weekday, so that f - dd isn't negative: day 1
  // against 28 becomes 29, one day after.
  if (dd > day) f = dd - mod(dd - day, 7) + 7;
  int32_t g = mod(anchor + y + y / 4, 7);
  return mod(g + mod(f - dd, 7), 7);
}

void VytDate::Derive(const VytDateTime& from, VytDateTime& to, int32_t shift) {
  to.year = from.year;
  to.month = from.month;
  to.day = from.day;
  int32_t h = from.hours - shift;
  to.hours = h;
  // Local 22:00 on 31 December 2007 in zone -5 makes h = 27: the hour becomes 3, day 32 passes the
  // month's 31 and becomes 1, and the month after December turns into January 2008.
  if (h > 23) {
    to.hours = h % 24;
    if (++to.day > DaysInMonth(to.month, to.year)) {
      to.day = 1;
      if (++to.month > 11) {
        to.month = 0;
        ++to.year;
      }
    }
  } else if (h < 0) {
    to.hours = h + 24;
    if (--to.day < 1) {
      if (--to.month < 0) {
        to.month = 11;
        --to.year;
      }
      // The length is taken after the month and year have moved back, so going back from 1 March
      // 2008 gives 29.
      to.day = DaysInMonth(to.month, to.year);
    }
  }
  to.minutes = from.minutes;
  to.seconds = from.seconds;
  to.milliseconds = from.milliseconds;
}

VytDate* VytDate::Create(const int32_t* fields, int count) {
  VytDate* d = VytNewCollectable<VytDate>();
  if (!d) return nullptr;
  const VytUserFunctions* host = VytGetUserFunctions();
  if (host && host->readClock) {
    host->readClock(&d->local, 1);
    host->readClock(&d->utc, 0);
  }
  int32_t zone = d->local.hours - d->utc.hours;
  if (d->local.day > d->utc.day) zone += 24;
  if (d->local.day < d->utc.day) zone -= 24;
  d->zone = zone;
  static const Field kOrder[7] = {kYear, kMonth, kDay, kHour, kMin, kSec, kMs};
  bool given = false;
  for (int i = 0; i < count && i < 7; ++i) {
    if (fields[i] == -1) continue;
    field(d->local, kOrder[i]) = fields[i];
    given = true;
  }
  // Only given fields force the universal copy to be derived again; otherwise it keeps what the
  // host's clock filled in.
  if (given) d->LocalChanged();
  return d;
}

QVStringC VytDate::ToText() const {
  QVStringC out;
  const VytDateTime& t = local;
  int32_t wd = Weekday(t.year, t.month, t.day);
  // Weekday gives 0..6, so kDays needs no test, but the month is stored unchecked and does.
  const char* month = t.month >= 0 && t.month < 12 ? kMonths[t.month] : "???";
  out.Format("%s %s %d %02d:%02d:%02d GMT%c%02d00 %d", kDays[wd], month, t.day, t.hours, t.minutes, t.seconds,
             zone < 0 ? '-' : '+', std::abs(zone), t.year);
  return out;
}

VytValue* VytDate::GetNativeMember(const QVStringC& name) {
  // The last two numbers are the lengths of the shortest and longest names, UTC with 3 letters and
  // getUTCMilliseconds with 18.
  int code = VytClassCache::Find(kNames, 37, name.c_str(), 3, 18);
  return code ? g_cache.Get(code, kMethods[code]) : nullptr;
}

void VytDateCache::Release() { g_cache.Release(); }
void VytDateCache::Mark() { g_cache.Mark(); }
