/*
 * Runs a table of argument lists through parse_command_line and checks for each either the exact
 * error message or the three parsed fields.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel::shell {
namespace {

TEST(CommandLineParse, takes_the_known_options_and_names_the_first_it_cannot) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // empty: parses
    bool help, headless;
    std::string monitors;
  };
  // Arguments are read left to right, and the first bad one ends the parse, so "--bogus" before
  // "--help" is an error. That --monitors needs --headless is settled only after the last
  // argument, which is why the two may come in either order.
  const Case cases[] = {
      {{}, "", false, false, ""},
      {{"--help"}, "", true, false, ""},
      {{"-h"}, "", true, false, ""},
      {{"--headless", "--help", "--bogus"}, "", true, true, ""},  // nothing after --help is checked
      {{"--headless"}, "", false, true, ""},
      {{"--headless", "--monitors", "0,0,800,600,1"}, "", false, true, "0,0,800,600,1"},
      {{"--monitors=0,0,800,600,1", "--headless"}, "", false, true, "0,0,800,600,1"},
      {{"--bogus"}, "unknown argument --bogus", false, false, ""},
      {{"--headless", "help"}, "unknown argument help", false, false, ""},
      {{"--HELP"}, "unknown argument --HELP", false, false, ""},
      {{"--bogus", "--help"}, "unknown argument --bogus", false, false, ""},
      {{"caf\xe9"}, "unknown argument caf\xEF\xBF\xBD", false, false, ""},  // the text goes to standard error
      {{"--headless", "--monitors"}, "--monitors needs a value", false, false, ""},
      {{"--monitors=0,0,800,600,1"}, "--monitors needs --headless", false, false, ""},
  };

  for (const auto& c : cases) {
    const auto line = parse_command_line(c.args);
    // Prints the list with unprintable bytes escaped, so a failure shows even the argument that is
    // not valid UTF-8.
    const std::string shown = ::testing::PrintToString(c.args);
    if (!c.error.empty()) {
      ASSERT_FALSE(line.ok()) << shown;
      EXPECT_EQ(line.message(), c.error) << shown;
      // A failed parse has no value to read, so the other fields of an error row are never
      // compared.
      continue;
    }
    ASSERT_TRUE(line.ok()) << shown << ": " << line.message();
    EXPECT_EQ(line->help, c.help) << shown;
    EXPECT_EQ(line->headless, c.headless) << shown;
    EXPECT_EQ(line->monitors, c.monitors) << shown;
  }
}

}  // namespace
}  // namespace ombrel::shell
