#pragma once
// Where the command line gets its secrets: the terminal without echo, or lines of stdin. Both are
// read with read(2), a byte at a time, so that no library buffer keeps a copy; lines and typed
// answers are held in wiped buffers: their bytes are overwritten when they go.
//
// What was read is kept for the process: a command that runs a second time (its vault changed on
// disk before it could save, vault_session.h) reads the same stdin again and gets the answers
// typed the first time, without asking again.
#include <optional>
#include <string>

#include "storage/secure_memory.h"

namespace kelvane::cli {

// Reads one line from stdin without its line end; nullopt at the end of the input.
std::optional<WipedBytes> ReadStdinLine();
// Reads the rest of stdin (the documents of import, not a secret typed).
std::string ReadStdinRest();
// Starts reading stdin and the typed answers from the beginning again.
void ReplayInput();
// Wipes what was read and typed, for a command that has no more use for it (clip, before it
// waits for its time to run out). A later read goes on where stdin stands.
void ForgetInput();

// Asks on the controlling terminal with echo off. nullopt when the user ends the input (Ctrl-D).
// Throws CliError when there is no terminal.
std::optional<WipedBytes> AskHidden(const std::string& question);

// Writes a line to the terminal (or stderr when there is none).
void TellTerminal(const std::string& text);

bool StdinIsTerminal();

}  // namespace kelvane::cli
