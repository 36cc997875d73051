// Fixed texts of the front end used by several subsystems.
#pragma once

namespace quorven::frontend::texts {

inline constexpr char kProductTitle[] = "Inter-Quorven";
inline constexpr char kRunningMarker[] = "QUORVEN";
inline constexpr char kMarkerCleared[] = "Hi there!";
// The host's stand-in for the program file: the running executable.
inline constexpr char kProgramFile[] = "QUORVEN.EXE";
inline constexpr char kIncorrectResponse[] = "Incorrect Response..";
inline constexpr char kSystemError[] = "System Error";
inline constexpr char kOfflineNotice[] = "That BBS is temporarily Offline";
inline constexpr char kBbs1Batch[] = "BAT\\BBS1.BAT";
inline constexpr char kBbs2Batch[] = "BAT\\BBS2.BAT";
inline constexpr char kDoorBatch[] = "BAT\\DOOR.BAT";
inline constexpr char kKeywordBatch[] = "BAT\\KEYWORD.BAT";
inline constexpr char kErrorLog[] = "LOGS\\ERROR.LOG";
inline constexpr char kDataErrorLog[] = "LOGS\\DATA.ERR";
// What programs run for a caller write to their standard error, for the sysop.
inline constexpr char kChildLog[] = "LOGS\\CHILD.LOG";
inline constexpr char kStatsFile[] = "DATA\\QUORVEN.DAT";
inline constexpr char kEventFile[] = "DATA\\EVENT.DAT";
// Held by the node that merges its counts into the statistics file (shared by the
// nodes of one installation).
inline constexpr char kStatsLockFile[] = "DATA\\QUORVEN.LCK";
// One line per call.
inline constexpr char kCallLog[] = "LOGS\\CALLS.LOG";
inline constexpr char kCrLf[] = "\r\n";
// A key that would start a program on the local terminal when nobody could see it.
inline constexpr char kNoLocalTerminal[] = "No sysop is attached to the console";

}  // namespace quorven::frontend::texts
