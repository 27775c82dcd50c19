#pragma once
// The question for an existing master password.
#include <functional>
#include <string_view>

namespace kelvane {

class PasswordPrompt {
 public:
  // Judges a typed password (Windows-1252): true when it is the vault's.
  using PasswordCheck = std::function<bool(std::string_view typed)>;

  virtual ~PasswordPrompt() = default;
  // Asks for the password expected (Windows-1252) on behalf of the vault file fileName (full name;
  // the question shows the name without its folder). True when the user typed it (letters a-z
  // and A-Z count as equal), false when the user cancelled. Throws EInvalidPassword ("Invalid
  // password") after three wrong tries.
  virtual bool Execute(std::string_view expectedPassword, std::string_view fileName) = 0;
  // The same question for a vault whose password is known only by trying it (a sealed vault):
  // each typed password goes to accepts, which must not throw.
  virtual bool ExecuteWithCheck(const PasswordCheck& accepts, std::string_view fileName) = 0;
};

}  // namespace kelvane
