#pragma once

#include <string>

namespace tallyvane {

// What the command line asks for. Every other argument is Qt's and is handed to it unchanged.
enum class CommandLineRequest { Run, Help, Version };

// The first of --help / -h / --version / -v decides; without them the program runs. Arguments
// after a lone "--" are not looked at.
CommandLineRequest classify_command_line(int argc, const char* const* argv);

// "Tallyvane <version>\n".
std::string version_text();

// Usage, the options, and the environment variables the program reads.
std::string help_text();

}  // namespace tallyvane
