/*
 * Runs the setup from command tail to exit code. RunSetupProgram checks the configuration name and
 * hands it to a SetupRun, whose Dialogue creates the sub-directories, converts or writes the
 * configuration and then moves the files, redrawing the status screen from status_ after each
 * step. Fail and the name check throw a ProgramExit, which RunSetupProgram turns into its return
 * value.
 */
#include "setup/setup_flow.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "common/config.h"
#include "common/program_exit.h"
#include "host/error.h"
#include "host/files/file_system.h"
#include "setup/command_line.h"
#include "setup/conversion.h"
#include "setup/file_moves.h"
#include "setup/questions.h"
#include "setup/screens.h"
#include "setup/texts.h"

namespace quorven::setup {

namespace {

// Each value indexes status_ and so picks the row of texts::kSteps that gets the check mark; the
// two orders must agree.
enum Step { kSubdirectoriesStep, kConfigStep, kOldFilesStep, kDisplayFilesStep };

class SetupRun {
 public:
  SetupRun(common::Terminal& term, std::string configName)
      : term_(term), configName_(std::move(configName)) {}

  void Run() {
    // Stands outside the try, so what it throws does not go through Fail and its error screen.
    if (term_.FileExists(configName_)) DetectPrevious(term_, configName_);
    try {
      Dialogue();
    } catch (const host::HostError& e) {
      // Fail throws from inside a handler, so the handler below does not catch it; the exit goes
      // on to RunSetupProgram.
      Fail(e);
    } catch (const std::system_error& e) {  // std::filesystem errors included
      Fail(e);
    }
  }

 private:
  void Dialogue() {
    ShowTitle(term_);
    ShowSetupStatus(term_, status_);
    CreateSubdirectories();
    if (term_.FileExists(configName_)) {
      const ConversionResult conversion = ConvertOldConfig(term_, configName_);
      // Left empty when nothing was converted, and the closing texts then name no backup.
      if (conversion.converted) backupName_ = BackupName(configName_);
      alteredLines_ = conversion.alteredLines;
      Done(kConfigStep);
    } else {
      WriteNewConfig();
    }
    MoveFiles();
    ShowClosingTexts(term_, backupName_, alteredLines_);
  }

  void Done(Step step) {
    status_[step] = true;
    ShowSetupStatus(term_, status_);
  }

  void CreateSubdirectories() {
    term_.CursorTo(15, 1);
    term_.Say(7, 0, texts::kCreatingSubdirectories);
    for (const auto dir : kSubdirectories) {
      const auto path = term_.Resolve(dir);
      if (!term_.FileExists(dir)) {
        std::filesystem::create_directory(path);
      } else if (!std::filesystem::is_directory(path)) {
        // A plain file holds the name: the front end could never use the directory.
        throw host::HostError(host::code::kPathFileAccess, "not a directory: " + path.string());
      }
    }
    // Set here rather than through Done: the redraw clears the screen, and the wait keeps the
    // message up before it.
    status_[kSubdirectoriesStep] = true;
    term_.Wait(0.5);
    ShowSetupStatus(term_, status_);
  }

  void WriteNewConfig() {
    term_.ClearScreen();
    term_.CursorTo(5, 20);
    term_.Say(14, 1, texts::kNewConfig, 1);
    term_.Say(7, 0, "", 1);
    AskQuestions(term_, lines_);
    host::SystemFileSystem files;
    // Saved only after the last question, so a run that ends during the questions writes nothing
    // here.
    common::SaveConfig(files, term_, configName_, lines_, 16);
    Done(kConfigStep);
  }

  void MoveFiles() {
    term_.CursorTo(16, 1);
    term_.Say(7, 0, texts::kMovingBatchFiles);
    term_.Wait(1.0);
    MoveOldFiles(term_);
    Done(kOldFilesStep);
    MoveDisplayFiles(term_);
    status_[kDisplayFilesStep] = true;
    term_.Wait(2.0);
    ShowSetupStatus(term_, status_);
  }

  // The screen says no more than that something failed; the reason goes with the exit,
  // for standard error once the screen is left.
  [[noreturn]] void Fail(const std::exception& failure) {
    ShowErrorScreen(term_);
    throw common::ProgramExit{200, false, failure.what()};
  }

  common::Terminal& term_;
  std::string configName_;
  common::ConfigLines lines_{common::ConfigLines::kSetupCapacity};
  // The braces matter: without them the flags would start indeterminate instead of false.
  SetupStatus status_{};
  std::string backupName_;
  std::vector<int> alteredLines_;  // converted lines not kept whole
};

}  // namespace

int RunSetupProgram(common::Terminal& term, std::string_view commandTail, std::string* failure) {
  const SetupCommand command = ParseSetupCommandLine(commandTail);
  try {
    if (command.usage) {
      ShowUsage(term);
      return 0;
    }
    // Checked before a SetupRun exists, so a name with a directory in it creates and moves
    // nothing.
    if (!IsPlainFileName(command.configName)) {
      const std::string notice = command.configName + std::string(texts::kNotAFileName);
      ShowUsage(term);
      term.Say(15, 0, notice, 1);
      term.Present();
      throw common::ProgramExit{200, false, notice};
    }
    SetupRun(term, command.configName).Run();
    term.Present();
    return 0;
  } catch (const common::ProgramExit& end) {
    // Written only on this path; a run that returns 0 above leaves the caller's string as it was.
    if (failure != nullptr) *failure = end.notice;
    return end.code;
  }
}

}  // namespace quorven::setup
