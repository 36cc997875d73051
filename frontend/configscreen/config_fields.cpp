// The configuration screen's fields: key, row, label, the line each edits and the
// longest value it takes. Every entry refuses the characters the file cannot hold (a
// comma, a double quote, a leading blank), so what is saved loads back as typed.
#include "common/pc_colour.h"
#include "frontend/configscreen/config_screen.h"

namespace quorven::frontend {

namespace {

using namespace common::colour;
using common::FieldSpec;
using common::FieldStore;
using common::FormField;
namespace cfg = common::cfg;

constexpr FieldSpec Change(int maxLength, bool masked = false) {
  return {.prompt = "Change to: ",
          .promptColours = {kWhite, kBlack},
          .fieldColours = {kLightMagenta, kBlue},
          .maxLength = maxLength,
          .masked = masked,
          .refused = common::kConfigValueRefusals};
}

constexpr FormField Field(char key, int row, std::string_view label, int line, int maxLength) {
  return {.key = key, .row = row, .label = label, .line = line, .input = Change(maxLength)};
}

constexpr FormField kFields[] = {
    Field('A', 4, "Sysop Name: ", cfg::kSysopName, 30),
    Field('B', 5, "BBS Name: ", cfg::kSystemName, 30),
    Field('D', 7, "Com Port: ", cfg::kComPort, 1),
    Field('E', 8, "Baud Rate: ", cfg::kMaxBaud, 6),
    Field('F', 9, "Irq:", cfg::kComIrq, 1),
    Field('G', 10, "Screensaver: ", cfg::kSaverMinutes, 3),
    {.key = 'H',
     .row = 11,
     .label = "User Timeout:",
     .suffix = " Seconds",
     .line = cfg::kUserTimeout,
     .input = Change(3)},
    {.key = 'I',
     .row = 12,
     .label = "KeyWord: ",
     .line = cfg::kSystemPassword,
     .input = Change(20, true),
     .store = FieldStore::kPassword},
    Field('J', 13, "BBS #1: ", cfg::kBbs1Name, 30),
    Field('K', 14, "BBS #2: ", cfg::kBbs2Name, 30),
    Field('L', 15, "Init String: ", cfg::kModemInit, 20),
    Field('M', 16, "Answer: ", cfg::kModemAnswer, 20),
    Field('N', 17, "Hangup: ", cfg::kModemHangup, 20),
    Field('O', 18, "Offhook: ", cfg::kModemOffhook, 20),
    Field('P', 19, "Door Name:", cfg::kDoorName, 20),
    // R edits the door name as P does, without a row of its own.
    Field('R', 0, "", cfg::kDoorName, 20),
};

}  // namespace

std::span<const FormField> ConfigScreenFields() {
  return kFields;
}

common::FormLayout ConfigScreenLayout() {
  return {.keyCol = 2,
          .labelCol = 5,
          .valueCol = 19,
          .keyColours = {kYellow, kBlack},
          .labelColours = {kLightMagenta, kBlack},
          .valueColours = {kLightCyan, kBlack}};
}

}  // namespace quorven::frontend
