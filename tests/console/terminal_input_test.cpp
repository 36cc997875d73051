// Terminal input over a pipe: keys decoded and queued, the descriptor that wakes a poll,
// the Esc key's timeout, the bounded queue, mouse state and a hung-up terminal.
#include "host/terminal/terminal_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>

namespace quorven::host::terminal {
namespace {

class TerminalInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe2(fds_, O_CLOEXEC), 0);
    input_.emplace(fds_[0]);
  }
  void TearDown() override {
    input_.reset();
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  bool Wakes(int timeoutMs) {
    pollfd p{input_->fd(), POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0;
  }
  void HangUp() {
    close(fds_[1]);
    fds_[1] = -1;
  }

  int fds_[2] = {-1, -1};
  std::optional<TerminalInput> input_;
};

TEST_F(TerminalInputTest, DecodesWhatArrivesAndWakesThePoll) {
  EXPECT_FALSE(Wakes(0));
  EXPECT_EQ(input_->Next(), std::nullopt);
  Send("\x1b[Aq");
  EXPECT_TRUE(Wakes(1000));
  EXPECT_EQ(input_->Next(), KeyEvent::Extended(scan::kUp));
  EXPECT_TRUE(Wakes(0)) << "a queued key keeps the descriptor readable";
  EXPECT_EQ(input_->Next(), KeyEvent::Char('q'));
  EXPECT_FALSE(Wakes(0));
  EXPECT_EQ(input_->Next(), std::nullopt);
}

TEST_F(TerminalInputTest, LoneEscWakesThePollWhenItsTimeoutHasPassed) {
  Send("\x1b");
  EXPECT_EQ(input_->Next(), std::nullopt);  // it may still be the start of a sequence
  ASSERT_TRUE(Wakes(2000));
  std::optional<KeyEvent> key;
  for (int i = 0; i < 100 && !key; ++i) {
    key = input_->Next();
    if (!key) Wakes(50);
  }
  EXPECT_EQ(key, KeyEvent::Char(27));
  EXPECT_FALSE(Wakes(0));
}

TEST_F(TerminalInputTest, QueueHoldsAtMostItsSizeAndDropsTheRest) {
  Send(std::string(TerminalInput::kMaxQueued + 10, 'a') + "b");
  size_t got = 0;
  while (auto key = input_->Next()) {
    EXPECT_EQ(*key, KeyEvent::Char('a'));
    ++got;
  }
  EXPECT_EQ(got, TerminalInput::kMaxQueued);
}

TEST_F(TerminalInputTest, MouseReportsSetTheMouseState) {
  Send("\x1b[<2;30;12M");
  const MouseState m = input_->Mouse();
  EXPECT_EQ(m.buttons, 2);
  EXPECT_EQ(m.col, 30);
  EXPECT_EQ(m.row, 12);
  EXPECT_EQ(input_->Next(), std::nullopt);
}

// The reset puts the position in the middle of the screen, as the PC's driver did, so a
// reading after a reported move and one after the next reset differ; the buttons stay.
// A test of the buttons alone in between (the idle loop's) leaves the move to the reading.
TEST_F(TerminalInputTest, ReadingsEitherSideOfAResetDifferAfterAMove) {
  struct Case {
    const char* name;
    bool readKeysFirst;     // the report was read while waiting for a key
    bool buttonsTestFirst;  // ... or by a reset and a test of the buttons
  } cases[] = {{"read by the mouse", false, false},
               {"read with the keys", true, false},
               {"read by a test of the buttons", false, true}};
  for (const Case& c : cases) {
    Send("\x1b[<35;10;5M");  // a move with no button held
    if (c.readKeysFirst) {
      EXPECT_EQ(input_->Next(), std::nullopt);
    }
    if (c.buttonsTestFirst) {
      input_->ResetMouse();
      EXPECT_EQ(input_->MouseButtons(), 0);
    }
    input_->ResetMouse();
    const MouseState first = input_->Mouse();
    input_->ResetMouse();
    const MouseState second = input_->Mouse();
    EXPECT_EQ(first.col, 10) << c.name;
    EXPECT_EQ(first.row, 5) << c.name;
    EXPECT_EQ(second.col, 41) << c.name;
    EXPECT_EQ(second.row, 13) << c.name;
  }
  Send("\x1b[<0;3;4M");
  input_->ResetMouse();
  EXPECT_EQ(input_->Mouse().buttons, 1);
  input_->ResetMouse();
  EXPECT_EQ(input_->Mouse().buttons, 1) << "a button held stays held";
}

TEST_F(TerminalInputTest, HungUpTerminalGivesNoKeysAndDoesNotKeepWaking) {
  Send("x");
  HangUp();
  EXPECT_EQ(input_->Next(), KeyEvent::Char('x'));
  EXPECT_EQ(input_->Next(), std::nullopt);
  EXPECT_FALSE(Wakes(0));
}

}  // namespace
}  // namespace quorven::host::terminal
