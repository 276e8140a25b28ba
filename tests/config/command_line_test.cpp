/*
 * Checks how command line arguments are sorted into a request to run, to show the version or to
 * show the help, and what the two texts contain. A table of argument lists is turned into argv
 * arrays and classified row by row. The version text is then compared exactly, while the help text
 * is only searched for the names it has to mention.
 */
#include "app/config/command_line.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tallyvane {
namespace {

struct Case {
  std::vector<const char*> arguments;  // after the program name
  CommandLineRequest expected;
};

TEST(CommandLine, OnlyItsOwnOptionsStopTheStart) {
  const std::vector<Case> cases = {
      {{}, CommandLineRequest::Run},
      {{"--version"}, CommandLineRequest::Version},
      {{"-v"}, CommandLineRequest::Version},
      {{"--help"}, CommandLineRequest::Help},
      {{"-h"}, CommandLineRequest::Help},
      // Qt's own options pass through, also before ours.
      {{"-platform", "offscreen"}, CommandLineRequest::Run},
      {{"-platform", "offscreen", "--version"}, CommandLineRequest::Version},
      // The first of ours wins.
      {{"--help", "--version"}, CommandLineRequest::Help},
      {{"--version", "--help"}, CommandLineRequest::Version},
      // Near misses are Qt's business, and nothing after "--" is an option.
      {{"--versions"}, CommandLineRequest::Run},
      {{"-help"}, CommandLineRequest::Run},
      {{"--", "--help"}, CommandLineRequest::Run},
  };
  for (const Case& c : cases) {
    // The program name takes slot 0, as in main, so the row with "--" and "--help" gives an argc
    // of 3. No null pointer closes the array, so argc alone bounds it.
    std::vector<const char*> argv = {"tallyvane"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    std::string shown;
    for (const char* arg : c.arguments) {
      shown += std::string(arg) + " ";
    }
    EXPECT_EQ(classify_command_line(static_cast<int>(argv.size()), argv.data()), c.expected) << shown;
  }
}

TEST(CommandLine, TextsNameTheVersionAndTheOptions) {
  // Neighbouring string literals are joined at compile time, so the macro has to be a string
  // literal itself.
  EXPECT_EQ(version_text(), "Tallyvane " TALLYVANE_PROJECT_VERSION "\n");
  const std::string help = help_text();
  for (const char* expected :
       {"--help", "--version", "TALLYVANE_HOME", "TALLYVANE_DB_PATH", "TALLYVANE_LOG_LEVEL", "OPENAI_API_KEY"}) {
    EXPECT_NE(help.find(expected), std::string::npos) << expected;
  }
}

}  // namespace
}  // namespace tallyvane
