#pragma once
// Where the vault document sends the failures it reports itself rather than throwing.
#include <exception>
#include <string_view>

namespace kelvane {

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // A message box with the error icon and one OK button (UTF-8 text; lines separated by '\r').
  virtual void ShowError(std::string_view text) = 0;
  // The application's general error report of a failure.
  virtual void ShowException(const std::exception& failure) = 0;
};

}  // namespace kelvane
