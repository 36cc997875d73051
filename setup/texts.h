// The setup program's own texts, as it shows them.
#pragma once

#include <array>
#include <string_view>

namespace quorven::setup::texts {

inline constexpr std::string_view kDefaultConfig = "QUORVEN.CFG";

inline constexpr std::array<std::string_view, 3> kUsage = {
    "Useage: SETUP Filename",
    "Where:  Filename is either QUORVEN.CFG or NODEx.CFG",
    "SETUP will default to QUORVEN.CFG if commandline is not entered",
};

// Follows a configuration file name with a directory in it; nothing was changed.
inline constexpr std::string_view kNotAFileName =
    " names a directory (a / or \\ in it); run SETUP with a plain name.";

inline constexpr std::string_view kTitle = " Setup Utility Ver 2.1";
inline constexpr std::string_view kUnsure = "If unsure of any input, press";
inline constexpr std::string_view kReturn = " <RETURN>";
inline constexpr std::string_view kInitializing = "Initializing.";

inline constexpr std::string_view kStatusTitle = "Setup Status:";
inline constexpr std::array<std::string_view, 4> kSteps = {
    "Create SUB-Directories",
    "Create QUORVEN.CFG (OR convert old .CFG)",
    "Move old files (if applicable)",
    "Move all other files to appropriate sub directories",
};

inline constexpr std::string_view kCreatingSubdirectories = "Creating SUB directories";
inline constexpr std::string_view kNewConfig = "Setting up the new QUORVEN.CFG file";
inline constexpr std::string_view kMovingBatchFiles = "MOVING BATCH FILES!!";
inline constexpr std::string_view kConverting = "Converting OLD .CFG to NEW .CFG";
// Said of a configuration file already in the current layout, which is kept as it is.
inline constexpr std::string_view kAlreadyCurrent = " is already in the new layout; it is kept.";

inline constexpr std::string_view kPreviousFound = "SETUP has detected a previous ";
inline constexpr std::array<std::string_view, 4> kPreviousWarning = {
    "If you have a version of InterQuorven less than 3.26",
    "then you must remove your .CFG file, it is not compatable",
    "and you will receive errors.",
    "This setup utility will reconfigure your old QUORVEN.CFG",
};
inline constexpr std::string_view kContinue = "Continue Y/n ?";

inline constexpr std::string_view kComplete = "SETUP is now complete.";
inline constexpr std::array<std::string_view, 6> kClosing = {
    "Please ensure you move any additional files to the appropriate",
    "paths. For example, any files related to DOOR.BAT etc.",
    "This utility was designed for the upgrade from 3.26 or 3.27",
    "If you are using an older copy or doing a fresh install",
    "please check your QUORVEN.CFG",
    "Your old QUORVEN.CFG was saved as QUORVEN.OLD",
};
// After a conversion: the backup keeps the old password as it was typed.
inline constexpr std::string_view kBackupPrivate =
    " holds the old password in plain text: only its owner may read it.";
// After a conversion, followed by the numbers of the lines whose old values lost them.
inline constexpr std::string_view kValuesCut =
    "Not kept whole (a double quote with a comma, or a Ctrl-Z, left out): line";
inline constexpr std::string_view kMayRun = "Quorven now may be run..";

inline constexpr std::string_view kUndeterminedError = "There was an undetermined error!";
inline constexpr std::array<std::string_view, 5> kMoveByHand = {
    "Please move these files to the SUB-Directory shown:",
    ".BAT  -  BAT",
    ".ANS,.PCB,.ASC  - ANSI",
    ".DAT  -  DATA",
    ".LOG  -  LOGS",
};

}  // namespace quorven::setup::texts
