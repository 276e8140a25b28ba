/*
 * Sorts the raw arguments into a request for help, for the version or to run, and builds the texts
 * for the first two. The functions only return values; printing and exiting are left to the
 * caller.
 */
#include "app/config/command_line.h"

#include <string_view>

#include "app/config/paths.h"

namespace tallyvane {

CommandLineRequest classify_command_line(int argc, const char* const* argv) {
  // Starts at 1 to skip the program name. Only whole arguments match and others are passed over:
  // "-platform offscreen -v" gives Version, while "--help=x" or "-- -h" gives Run.
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      break;
    }
    if (arg == "--help" || arg == "-h") {
      return CommandLineRequest::Help;
    }
    if (arg == "--version" || arg == "-v") {
      return CommandLineRequest::Version;
    }
  }
  return CommandLineRequest::Run;
}

std::string version_text() { return APP_NAME.toStdString() + " " + APP_VERSION.toStdString() + "\n"; }

std::string help_text() {
  return "Usage: tallyvane [--help | --version] [Qt options]\n"
         "\n"
         "A local-first desktop portfolio tracker.\n"
         "\n"
         "Options:\n"
         "  -h, --help     print this help and exit\n"
         "  -v, --version  print the version and exit\n"
         "Other arguments are handed to Qt (for example -platform offscreen).\n"
         "\n"
         "Environment:\n"
         "  TALLYVANE_HOME       the folder for data, cache and logs (default ~/.tallyvane)\n"
         "  TALLYVANE_DB_PATH    the database file (default <home>/data/portfolio_app.db)\n"
         "  TALLYVANE_LOG_LEVEL  DEBUG, INFO (default), WARNING, ERROR, CRITICAL or NOTSET\n"
         "  OPENAI_API_KEY       the OpenAI API key; takes precedence over the stored one\n";
}

}  // namespace tallyvane
