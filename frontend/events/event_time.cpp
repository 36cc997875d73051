#include "frontend/events/event_time.h"

#include <algorithm>

#include "common/text.h"

namespace quorven::frontend {

namespace {

constexpr size_t kSuffixLength = 2;
// What stands behind the hour in a normalised time: ":", two digits, a blank, AM/PM.
constexpr size_t kAfterHour = 6;
constexpr char kNeverDueHour[] = "99";

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string LastTwo(std::string_view text) {
  return common::UpperCase(text.substr(text.size() - std::min(text.size(), kSuffixLength)));
}

std::string HourPart(std::string_view text) {
  std::string hour(text.substr(0, text.find(':')));
  if (common::NumericValue(hour) < 10 && (hour.empty() || hour[0] != '0')) hour.insert(0, "0");
  if (hour.size() < 2) hour.insert(0, "0");
  return hour;
}

std::string MinutePart(std::string_view text) {
  const size_t colon = text.find(':');
  const size_t from = colon == std::string_view::npos ? 0 : colon + 1;
  std::string minute(text.substr(std::min(from, text.size()), 2));
  // Missing characters count as non-digits; both positions are then digits, so the
  // minute never needs a "0" in front.
  minute.resize(2, '0');
  for (char& c : minute) {
    if (!IsDigit(c)) c = '0';
  }
  if (minute[1] == '0' && minute[0] > '5') minute = "00";
  return minute;
}

}  // namespace

std::string NormaliseEventTime(std::string_view typed) {
  std::string_view text = typed;
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string suffix = LastTwo(text);
  if (suffix != "AM" && suffix != "PM") suffix = "AM";
  return EventTimeField(HourPart(text) + ":" + MinutePart(text) + " " + suffix);
}

std::string EventTimeField(std::string_view time) {
  if (time.size() <= kEventTimeBytes) {
    return std::string(kEventTimeBytes - time.size(), ' ') + std::string(time);
  }
  return kNeverDueHour + std::string(time.substr(time.size() - kAfterHour));
}

int EventDueMinute(std::string_view time) {
  int hour = static_cast<int>(common::NumericValue(time.substr(0, 2)));
  const int minute =
      time.size() > 3 ? static_cast<int>(common::NumericValue(time.substr(3, 2))) : 0;
  const std::string suffix = LastTwo(time);
  if (suffix == "PM" && hour != 12) hour += 12;
  if (suffix == "AM" && hour == 12) hour = 0;
  // The hour reached suffices whatever the minute; a minute the clock never shows
  // (60-99) is reached only when the next hour begins.
  return hour * 60 + std::clamp(minute, 0, 60);
}

}  // namespace quorven::frontend
