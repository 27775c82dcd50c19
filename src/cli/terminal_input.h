#pragma once
// Where the command line gets its secrets: the terminal without echo, or lines of stdin.
#include <optional>
#include <string>

namespace kelvane::cli {

// Reads one line from stdin without its line end; nullopt at the end of the input.
std::optional<std::string> ReadStdinLine();

// Asks on the controlling terminal with echo off. nullopt when the user ends the input (Ctrl-D).
// Throws CliError when there is no terminal.
std::optional<std::string> AskHidden(const std::string& question);

// Writes a line to the terminal (or stderr when there is none).
void TellTerminal(const std::string& text);

bool StdinIsTerminal();

}  // namespace kelvane::cli
