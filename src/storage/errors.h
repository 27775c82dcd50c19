#pragma once
// Failures of the program. Every failure derives from Exception, whose message is what the
// application's general error report shows (UTF-8).
#include <stdexcept>
#include <string>

namespace kelvane {

class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Name and Base are a class name and its base: they cannot be parenthesised.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define KELVANE_EXCEPTION(Name, Base)    \
  class Name : public Base {             \
   public:                               \
    using Base::Base;                    \
  };
// NOLINTEND(bugprone-macro-parentheses)

KELVANE_EXCEPTION(EDatabaseError, Exception)   // table engine: unknown field, bad filter, damaged packet
KELVANE_EXCEPTION(EStreamError, Exception)     // files and streams
KELVANE_EXCEPTION(EFOpenError, EStreamError)   // a file cannot be opened for reading
KELVANE_EXCEPTION(EFCreateError, EStreamError) // a file cannot be created
KELVANE_EXCEPTION(EReadError, EStreamError)    // a stream ended early or a read failed
KELVANE_EXCEPTION(EWriteError, EStreamError)   // a write failed (disk full, ...)
KELVANE_EXCEPTION(EFileChanged, EStreamError)  // another program changed a vault file since it was read
KELVANE_EXCEPTION(EConvertError, Exception)    // text that is not a valid number or date
KELVANE_EXCEPTION(EConfigError, Exception)     // a malformed setting or key override
KELVANE_EXCEPTION(EInvalidPassword, Exception) // three wrong master-password tries
KELVANE_EXCEPTION(ENoBrowser, Exception)       // no web browser to talk to
KELVANE_EXCEPTION(EBrowserNotStarted, Exception) // the browser refused to run; the text says why

#undef KELVANE_EXCEPTION

// The master-password question was cancelled: a reading that the user called off. Catch it by
// type; its text is the one users see.
class EPasswordCancelled : public EFOpenError {
 public:
  EPasswordCancelled() : EFOpenError("Password Cancelled") {}
};

// The file to read is not there (or a folder on its way is no folder). Its text names the file
// and the system's reason.
class EFileNotFound : public EFOpenError {
 public:
  using EFOpenError::EFOpenError;
};

}  // namespace kelvane
