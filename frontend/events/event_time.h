// The event times as the table keeps them ("07:30 PM"): what the sysop types turned
// into that form, the text fitted to its eight bytes in DATA\EVENT.DAT, and the
// minute of the day from which the scheduler finds an event due.
#pragma once

#include <string>
#include <string_view>

namespace quorven::frontend {

inline constexpr size_t kEventTimeBytes = 8;
inline constexpr int kMinutesPerDay = 24 * 60;

// The typed text as the table keeps it: hour (a leading "0" below 10), ":", two minute
// digits, a blank and AM or PM. A missing or non-digit minute character counts as
// "0" (so "7:5" gives 07:50 AM, like "12:5 am" gives 12:50 AM), 60 to 90 become 00,
// and a hour of one character gets a second "0" in front. An hour of more than two
// characters does not fit the eight bytes of the file: it becomes "99", which shows
// what happened and never falls due. The result is always eight characters.
std::string NormaliseEventTime(std::string_view typed);

// The eight bytes of the time in its record: a text of eight is written unchanged, a
// shorter one with blanks in front (which reading removes again), a longer one as
// NormaliseEventTime fits it.
std::string EventTimeField(std::string_view time);

// The first minute of the day (hour x 60 + minute) at which an event of this time is
// due: the hour of the first two characters, 12 AM as 0 and 1-11 PM plus 12, the
// minute of characters 4 and 5. A minute of 60 or more is reached only with the next
// hour. kMinutesPerDay or more: never due.
int EventDueMinute(std::string_view time);

}  // namespace quorven::frontend
