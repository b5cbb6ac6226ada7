/*
 * Converts between Date, a system_clock time point, and seconds since 1970 as a double. It also
 * does calendar arithmetic in local time, by breaking a date into a tm with localtime_r, adjusting
 * fields and rebuilding it with mktime. Sub-second parts are carried separately where time_t would
 * drop them.
 */
#include "VeltoRSSFeedReader/store/StoreTypes.h"

#include <ctime>

namespace velto::news {

// The header's distant past (1 January of year 1, UTC) expressed as seconds before 1970.
Date distantPast() { return dateFromSeconds(-62135596800.0); }

double secondsSince1970(Date date) { return std::chrono::duration<double>(date.time_since_epoch()).count(); }

Date dateFromSeconds(double seconds) {
  // duration_cast truncates toward zero to the clock's tick, so fractions below one tick are lost.
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

Date startOfToday() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  localtime_r(&now, &tm);
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  // -1 lets mktime decide whether daylight saving applies at local midnight, rather than keeping
  // the current flag.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

Date addCalendarMonthsAndDays(Date date, int months, int days) {
  // time_t holds whole seconds, so the fraction is split off here and added back to the result.
  auto whole = std::chrono::floor<std::chrono::seconds>(date);
  auto fraction = date - whole;
  std::time_t t = std::chrono::system_clock::to_time_t(whole);
  std::tm tm{};
  localtime_r(&t, &tm);
  int month = tm.tm_mon + months;
  // Floor division for negative month sums. Starting in January (tm_mon 0) with months -1 gives
  // month -1, so the year is reduced by one and the month becomes 11, December.
  int year = tm.tm_year + (month >= 0 ? month / 12 : (month - 11) / 12);
  month = ((month % 12) + 12) % 12;
  static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int fullYear = year + 1900;
  // Gregorian leap-year rule on the full year: 2000 is a leap year, 1900 is not.
  bool leap = (fullYear % 4 == 0 && fullYear % 100 != 0) || fullYear % 400 == 0;
  int length = lengths[month] + (month == 1 && leap ? 1 : 0);
  tm.tm_year = year;
  tm.tm_mon = month;
  // The day is clamped before days are added. 31 January plus one month gives 28 February (29 in a
  // leap year). mktime then carries an overflowing tm_mday into the following month, so day 28
  // plus 5 days lands in March.
  if (tm.tm_mday > length) tm.tm_mday = length;
  tm.tm_mday += days;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + fraction;
}

}  // namespace velto::news
