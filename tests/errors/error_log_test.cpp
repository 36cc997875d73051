// The error logger: messages, the two-line entries and the count on the status screen.
#include "frontend/errors/error_log.h"

#include <gtest/gtest.h>

#include "frontend/node.h"
#include "tests/sim/sim.h"

namespace quorven::frontend {
namespace {

// The codes 0 and -1 expect the same text as 4, 8, 605 and 612, so the lookup must return a
// message for zero and negative codes too.
TEST(ErrorMessages, Table) {
  struct Case {
    int code;
    const char* message;
  } cases[] = {{53, "File not found!"}, {2, "Syntax Error on READ"}, {3, "RETURN Without GOSUB"},
               {4, "INTERNAL ERROR!"}, {8, "INTERNAL ERROR!"},     {0, "INTERNAL ERROR!"},
               {411, "\",\" required"}, {417, "\"*\" required"},    {605, "INTERNAL ERROR!"},
               {612, "INTERNAL ERROR!"}, {-1, "INTERNAL ERROR!"},  {76, "Incorrect Path!"}};
  for (const auto& c : cases) EXPECT_EQ(ErrorLog::MessageFor(c.code), c.message) << c.code;
}

TEST(ErrorLog, RecordErrorAppendsTwoLinesAndShowsTheMessage) {
  // The fixed start time makes the entry's stamp exact: the 0.05 s wait before writing stays
  // within the same second, so it still reads 14:05:09.
  sim::Sim s(sim::SimOptions{.start = {1996, 3, 7, 14, 5, 9}});
  Node& node = s.DirectNode();
  node.errors().RecordError(53, "LOGS\\ERROR.LOG");
  EXPECT_EQ(s.ReadFile("LOGS\\ERROR.LOG"), "ERROR 53 occured on 03-07-1996 at 14:05:09\r\nFile not found!\r\n");
  EXPECT_TRUE(s.ScreenShows("File not found!"));
  EXPECT_EQ(s.screen.cursorRow(), 24);
  EXPECT_GE(s.clock.NowMs(), 2050);  // 0.05 s before the entry, 2 s after the notice
  // The message line for code 4 is "INTERNAL ERROR!", which contains ERROR but does not begin with
  // it, so the count is 2 and not 3.
  node.errors().RecordError(4, "LOGS\\ERROR.LOG");
  EXPECT_EQ(node.errors().CountLoggedErrors("LOGS\\ERROR.LOG"), 2);
}

TEST(ErrorLog, CountsOnlyLinesBeginningWithErrorInCapitals) {
  sim::Sim s;
  Node& node = s.DirectNode();
  EXPECT_EQ(node.errors().CountLoggedErrors("LOGS\\ERROR.LOG"), 0);  // missing
  s.WriteFile("LOGS\\ERROR.LOG", "");
  EXPECT_EQ(node.errors().CountLoggedErrors("LOGS\\ERROR.LOG"), 0);  // empty
  s.WriteFile("LOGS\\ERROR.LOG",
              "ERROR 1 occured on x\r\nm\r\nERROR 2 occured on y\r\nm\r\nERROR 3\nm\nerror by hand\r\n"
              "ERRORS in capitals\r\n");
  // The four are ERROR 1, ERROR 2, ERROR 3 with its bare line feeds, and "ERRORS in capitals",
  // since no space is needed after the word; the lower-case line is left out.
  EXPECT_EQ(node.errors().CountLoggedErrors("LOGS\\ERROR.LOG"), 4);
}

TEST(ErrorLog, CountShowsOnTheStatusScreenInItsColour) {
  {
    sim::Sim s;
    s.Start();
    ASSERT_TRUE(s.RunUntilScreenShows("Errors:"));
    // The count is right-aligned in columns 67 and 68, so a single digit sits at 68, where the
    // colour is checked.
    EXPECT_EQ(s.TextAt(15, 67, 2), " 0");
    EXPECT_EQ(s.AttrAt(15, 68), host::MakeAttr(10, 1));
  }
  {
    sim::Sim s;
    // The log is planted before Start so that the first status screen already counts it.
    s.WriteFile("LOGS\\ERROR.LOG", "ERROR 53 occured\r\nFile not found!\r\n");
    s.Start();
    ASSERT_TRUE(s.RunUntilScreenShows("Errors:"));
    EXPECT_EQ(s.TextAt(15, 67, 2), " 1");
    EXPECT_EQ(s.AttrAt(15, 68), host::MakeAttr(12, 1, true));
  }
}

}  // namespace
}  // namespace quorven::frontend
