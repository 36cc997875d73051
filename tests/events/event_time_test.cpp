// Event times: the text the sysop types turned into the table's form, the eight bytes
// of the record, and the minute of the day from which an event is due.
#include "frontend/events/event_time.h"

#include <gtest/gtest.h>

#include "common/text.h"

namespace quorven::frontend {
namespace {

TEST(NormaliseEventTime, TypedTextsBecomeTheTablesForm) {
  const struct {
    const char* typed;
    const char* stored;
  } cases[] = {
      // The four worked examples.
      {"7:30 pm", "07:30 PM"},
      {"12:5 am", "12:50 AM"},  // the blank after the 5 is a non-digit
      {"9:75", "09:75 AM"},
      {"6:60 PM", "06:00 PM"},
      // Unchanged, and trailing blanks.
      {"12:00 AM", "12:00 AM"},
      {"11:59 PM   ", "11:59 PM"},
      {"01:05 am", "01:05 AM"},
      // 60 to 90 become 00; other minutes over 59 stay.
      {"3:70 PM", "03:00 PM"},
      {"3:90 PM", "03:00 PM"},
      {"3:61 PM", "03:61 PM"},
      {"3:50 PM", "03:50 PM"},
      // Non-digit minute characters, and a suffix that is neither AM nor PM.
      {"4:x5 pm", "04:05 PM"},
      {"4:ab", "04:00 AM"},
      {"08:15 XM", "08:15 AM"},
      {"08:15 Pm", "08:15 PM"},
      // No colon: the minute is the text's first two characters.
      {"7", "07:00 AM"},     // "7" completed to "70", which is 00
      {"45pm", "99:45 PM"},  // the hour is all of "45pm"
      // A minute part shorter than two characters is completed as a non-digit would be.
      {"7:5", "07:50 AM"},
      {"10:", "10:00 AM"},
      {"10:4pm", "10:40 PM"},
      // An hour of one character gets a second "0": the scheduler reads two.
      {"0:30 am", "00:30 AM"},
      {":30", "00:30 AM"},
      {"", "00:00 AM"},
      // The hour is not checked: it never falls due (below).
      {"13:00 PM", "13:00 PM"},
      {"99:99 ZZ", "99:99 AM"},
      // An hour of three characters or more does not fit the eight bytes.
      {"123:45pm", "99:45 PM"},
      {" 7:30 pm", "99:30 PM"},
      {"12345678", "99:12 AM"},
  };
  for (const auto& c : cases) {
    const std::string stored = NormaliseEventTime(c.typed);
    EXPECT_EQ(stored, c.stored) << '"' << c.typed << '"';
    EXPECT_EQ(stored.size(), kEventTimeBytes) << c.typed;
    // What is stored is stored again unchanged, and reads back from its record as is.
    EXPECT_EQ(NormaliseEventTime(stored), stored) << c.typed;
    EXPECT_EQ(common::LTrim(EventTimeField(stored)), stored) << c.typed;
  }
}

TEST(EventTimeField, EightBytesThatReadBackAsTheTableShows) {
  const struct {
    const char* time;
    const char* field;
  } cases[] = {
      {"07:30 PM", "07:30 PM"},
      {"7:30 PM", " 7:30 PM"},  // a hand-edited short time keeps its place
      {"", "        "},
      {"99:99 ZZ", "99:99 ZZ"},
      {"123:45 PM", "99:45 PM"},
      {"1234567:00 AM", "99:00 AM"},
  };
  for (const auto& c : cases) {
    const std::string field = EventTimeField(c.time);
    EXPECT_EQ(field, c.field) << c.time;
    if (std::string_view(c.time).size() <= kEventTimeBytes) {
      EXPECT_EQ(common::LTrim(field), c.time) << c.time;
    }
  }
}

TEST(EventDueMinute, HoursOfTheTwelveHourClock) {
  constexpr int kNever = kMinutesPerDay;
  const struct {
    const char* time;
    int minute;  // kNever: at or beyond the end of the day
  } cases[] = {
      {"12:00 AM", 0},
      {"12:30 AM", 30},
      {"12:30 PM", 12 * 60 + 30},
      {"01:00 PM", 13 * 60},
      {"11:59 PM", 23 * 60 + 59},
      {"08:05 AM", 8 * 60 + 5},
      {"08:05 am", 8 * 60 + 5},
      {"09:75 AM", 10 * 60},  // minute 75 is never shown: the next hour reaches it
      {"13:00 PM", kNever},   // hour 25
      {"12:00 XM", 12 * 60},  // no suffix: the hour as it stands
      {"99:99 ZZ", kNever},
      {"", 0},
      {"7:30 PM", 7 * 60 + 12 * 60},  // "7:" is 7; characters 4-5 are "0 "
  };
  for (const auto& c : cases) {
    const int due = EventDueMinute(c.time);
    if (c.minute == kNever) {
      EXPECT_GE(due, kMinutesPerDay) << c.time;
    } else {
      EXPECT_EQ(due, c.minute) << c.time;
    }
  }
}

}  // namespace
}  // namespace quorven::frontend
