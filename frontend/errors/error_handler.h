// The program-wide handler for every run-time failure that no routine handles itself,
// and the steps of the program's flow it guards. A failure inside a step ends up here;
// the handler then ends the program, retries the step once, or logs the failure and
// restarts the program from the top.
//
// The steps, innermost first (a failure goes to the innermost step running):
//   - one save of the statistics and event files (SaveStatsAndEvents);
//   - one run of a batch file, from handing over the terminal to getting it back;
//   - one pass of the caller menu (reading one choice and acting on it);
//   - one step of the wait loop (PollOnce and the handlers it runs), and one pass of
//     the loop for what a pass does between its steps;
//   - the start-up and initialisation.
// Each begins by reading fresh input or writes only what it has itself, so running it
// again never shows a caller something twice or counts a call twice.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>

namespace quorven::frontend {

class Node;

// The exit code of an error that ends the program instead of restarting it: an error
// before the day has seen two calls, or restarts that come too fast. No other path
// ends with it, so a service manager or a calling script sees the failure.
inline constexpr int kErrorEndCode = 75;
// Logged once when the console's terminal goes away ("Device unavailable!").
inline constexpr int kConsoleLostCode = 68;
// A run that restarts sooner than kShortRunMs after its own start did not get going;
// kRestartLimit such runs in a row end the program with kErrorEndCode instead of a
// further restart. A run that lasted longer starts the count again.
inline constexpr int kRestartLimit = 5;
inline constexpr std::int64_t kShortRunMs = 60000;

class ErrorHandler {
 public:
  explicit ErrorHandler(Node& node) : node_(node) {}

  // Runs one step of the flow and returns its result. When the step fails and the
  // handler chooses the retry, the step runs once more; any later failure restarts or
  // ends the program (common::ProgramExit, ProgramRestart).
  template <class Step>
  auto Guard(Step&& step) -> std::invoke_result_t<Step&> {
    while (true) {
      int code = 0;
      std::string what;
      try {
        return step();
      } catch (const std::exception& failure) {
        code = Code(failure);
        what = failure.what();
      }
      Handle(code, what);
    }
  }

  // The table: returns only when the failed step is to be tried again.
  void Handle(int code, std::string_view what);
  bool recoveryTried() const { return recoveryTried_; }

 private:
  static int Code(const std::exception& failure);
  // Runs one action of the handler; a failure inside it goes to standard error and the
  // handler goes on.
  template <class Action>
  void Safely(std::string_view name, Action&& action);
  void Report(std::string_view text);
  void LogAndShow(int code);

  Node& node_;
  bool recoveryTried_ = false;  // ErrorRecoveryTried: off at start-up and after a restart
};

}  // namespace quorven::frontend
