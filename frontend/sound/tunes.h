// The music of the effects that are tunes: the march, and the long tune in which the
// march's theme recurs.
#pragma once

#include <span>
#include <string_view>

namespace quorven::frontend {

// The march: five music strings, played one after the other.
std::span<const std::string_view> MarchStrings();
// The long tune: 97 music strings, the first "L16T155"; the march's strings from the
// third on recur inside it as its theme.
std::span<const std::string_view> LongTuneStrings();

}  // namespace quorven::frontend
