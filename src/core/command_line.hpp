#pragma once

#include <span>
#include <string>
#include <string_view>

// The Windows command line: one text that the started program splits back
// into its arguments by the rules of the C runtime (CommandLineToArgvW).
// Pure functions, on every system, so the rules are tested everywhere.
namespace orbel::command_line {

// `arg` written so that the C runtime's split gives it back unchanged: as it
// is when it is not empty and holds no blank, tab, line break or double
// quote; otherwise in double quotes, each backslash run before a quote (and
// before the closing quote) doubled and every quote escaped.
std::string quoteWindowsArgument(std::string_view arg);

// The program's name followed by its arguments. The name is parsed by a
// simpler rule (quotes only delimit, backslashes are plain), so it is quoted
// when it holds a blank or tab and is empty; it can never hold a quote.
std::string windowsCommandLine(std::string_view program, std::span<const std::string> args);

} // namespace orbel::command_line
