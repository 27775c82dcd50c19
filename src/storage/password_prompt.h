#pragma once
// The question for an existing master password.
#include <string_view>

namespace kelvane {

class PasswordPrompt {
 public:
  virtual ~PasswordPrompt() = default;
  // Asks for the password expected (Windows-1252) on behalf of the vault file fileName (full name;
  // the question shows the name without its folder). True when the user typed it (letters a-z
  // and A-Z count as equal), false when the user cancelled. Throws EInvalidPassword ("Invalid
  // password") after three wrong tries.
  virtual bool Execute(std::string_view expectedPassword, std::string_view fileName) = 0;
};

}  // namespace kelvane
