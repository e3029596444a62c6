/*
 * Builds a Windows command line from a program and its arguments. Each argument is quoted so that
 * the standard backslash-and-quote parsing rules give it back unchanged.
 */
#include "core/command_line.hpp"

namespace orbel::command_line {

std::string quoteWindowsArgument(std::string_view arg)
{
    // An argument with no whitespace and no quote passes as is. An empty one becomes "" so that it
    // still counts as an argument.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos)
        return std::string(arg);
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        // Backslashes are only counted here, because their meaning depends on what follows them.
        // For example, a\"b becomes "a\\\"b".
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') // the run before a quote doubled, and the quote escaped
            out.append(backslashes * 2 + 1, '\\');
        else
            out.append(backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\'); // the run before the closing quote doubled
    out += '"';
    return out;
}

std::string windowsCommandLine(std::string_view program, std::span<const std::string> args)
{
    // The program is wrapped in quotes when needed but, unlike the arguments, never escaped.
    const bool quote = program.empty() || program.find_first_of(" \t") != std::string_view::npos;
    std::string line;
    if (quote)
        line += '"';
    line.append(program);
    if (quote)
        line += '"';
    for (const auto& arg : args) {
        line += ' ';
        line += quoteWindowsArgument(arg);
    }
    return line;
}

} // namespace orbel::command_line
