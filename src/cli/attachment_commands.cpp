// attach, attachments, attachment and detach: the files kept with an entry (vault format 2).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/vault_session.h"
#include "storage/attachments.h"
#include "storage/errors.h"
#include "storage/safe_file.h"
#include "storage/secure_memory.h"
#include "storage/vault_file.h"

namespace kelvane::cli {

namespace {

std::string Reason(int error) { return std::strerror(error); }

// The bytes of the file path, refused before they are read when they are more than an attachment
// may hold.
std::string ReadAttachedFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw CliError("Cannot open file \"" + path + "\". " + Reason(errno));
  // Closes the descriptor on every way out of the function, the throws below included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info;
  // Asks the open descriptor, not the path, so the type and size checked belong to the very file
  // that is read, even if the name is pointed elsewhere meanwhile.
  if (::fstat(fd, &info) != 0) throw CliError("Cannot read file \"" + path + "\". " + Reason(errno));
  // Only a regular file has a size that can be held against the limit before reading; a device or
  // pipe might never end.
  if (!S_ISREG(info.st_mode)) throw CliError("Cannot attach \"" + path + "\": it is not a regular file");
  const auto tooLarge = [&](std::uint64_t size) {
    return CliError("Cannot attach \"" + path + "\": it is " + ByteCountText(size) + ", more than the " +
                    ByteCountText(kMaxAttachmentBytes) + " one attachment may hold");
  };
  // A file of exactly kMaxAttachmentBytes passes.
  if (static_cast<std::uint64_t>(info.st_size) > kMaxAttachmentBytes)
    throw tooLarge(static_cast<std::uint64_t>(info.st_size));
  std::string bytes;
  // With the room taken up front, a file that does not grow is appended without moving the text,
  // which would leave a copy of its contents behind in freed memory.
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal interrupted the call before it read anything; the read is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      WipeText(bytes);
      throw CliError("Cannot read file \"" + path + "\". " + Reason(errno));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // It may grow while it is read.
    if (bytes.size() > kMaxAttachmentBytes) {
      // Taken before the wipe, so the message does not depend on what WipeText leaves in bytes.
      const std::uint64_t size = bytes.size();
      WipeText(bytes);
      throw tooLarge(size);
    }
  }
  // The buffer still holds the last chunks of the file.
  WipeMemory(buffer, sizeof buffer);
  return bytes;
}

// Keeps writing until all bytes are out, since write may take fewer than offered: if 60 of 100
// bytes are taken, the next call starts at offset 60 with 40 left. Empty bytes write nothing and
// succeed.
void WriteAll(int fd, std::string_view bytes, const std::string& path) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 sets no errno, so EIO stands in for it; treating 0 as progress would loop
    // forever.
    if (n <= 0) throw CliError("Cannot write " + path + ". " + Reason(n < 0 ? errno : EIO));
    done += static_cast<std::size_t>(n);
  }
}

// Writes bytes as a new owner-only file path. Without replace an existing name is refused, a
// link too (it is never followed); with it the file is replaced by a new one put in its place
// once complete, links followed only as a save follows them (never another user's in a shared
// folder).
void WriteSavedOut(const std::string& path, std::string_view bytes, bool replace) {
  if (!replace) {
    // O_EXCL makes the test for an existing name and the creation one step, so no other program
    // can slip a file in between them.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
      throw CliError("Cannot write \"" + path + "\": it exists; nothing was written (--force replaces it)");
    }
    if (fd < 0) throw CliError("Cannot create file \"" + path + "\". " + Reason(errno));
    try {
      WriteAll(fd, bytes, "\"" + path + "\"");
      // Some write errors show up only when the data is forced to disk; this brings them out while
      // the incomplete file can still be removed and the command can still fail.
      if (::fsync(fd) != 0) throw CliError("Cannot write \"" + path + "\". " + Reason(errno));
    } catch (...) {
      ::close(fd);
      ::unlink(path.c_str());
      throw;
    }
    // close can also report a late write error, so its result counts. It stands outside the try
    // block because the handler there would close the descriptor a second time.
    if (::close(fd) != 0) {
      // Saved first, because unlink may overwrite errno.
      const int error = errno;
      ::unlink(path.c_str());
      throw CliError("Cannot write \"" + path + "\". " + Reason(error));
    }
    return;
  }
  try {
    const std::string real = ResolveLinks(path);
    struct stat info;
    // A failing lstat is let through: the target need not exist yet, even with --force. Anything
    // that exists must be a regular file, so a folder or device is not replaced.
    if (::lstat(real.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      throw CliError("Cannot replace \"" + path + "\": it is not a regular file");
    }
    // The bytes go to the temporary file, and the old file keeps its contents until Commit. A
    // throw from WriteAll skips Commit.
    TempFile file(real);
    WriteAll(file.Descriptor(), bytes, "\"" + path + "\"");
    file.Commit();
  } catch (const EStreamError& e) {
    throw CliError(e.what());
  }
}

LocalDataSet& EntriesOf(VaultDocument& vault, const CommandLine& line) {
  return line.Has("--cards") ? vault.cardEntries : vault.passwordEntries;
}

// The failures of the document's attachment calls, as the command's.
template <typename Action>
auto Checked(Action&& action) {
  try {
    return action();
  } catch (const EConvertError& e) {
    throw CliError(e.what());
  } catch (const EDatabaseError& e) {
    throw CliError(e.what());
  }
}

}  // namespace

// One attachment per line, with CRLF between the lines and none after the last; a value without
// references gives an empty text.
std::string AttachmentListText(std::string_view attachmentsValue) {
  std::string text;
  for (const AttachmentRef& ref : ParseAttachmentRefs(attachmentsValue)) {
    if (!text.empty()) text += "\r\n";
    text += ref.name + " (" + ByteCountText(ref.size) + ")";
  }
  return text;
}

int Attach(const CommandLine& line) {
  const std::string& path = line.positional[2];
  const std::string name = line.Value("--name").value_or(ExtractFileName(path));
  // The name and the file are checked before the vault is opened, so a bad argument fails early
  // and leaves the vault alone.
  Checked([&] { CheckAttachmentName(name); });
  std::string bytes = ReadAttachedFile(path);
  VaultSession session(line.Has("--password-stdin"));
  session.Open(line.positional[0]);
  VaultDocument& vault = session.Vault();
  LocalDataSet& entries = EntriesOf(vault, line);
  const int position = EntryPosition(vault, line.Has("--cards"), line.positional[1]);
  Checked([&] { vault.Attach(entries, position, name, std::move(bytes), line.Has("--replace")); });
  // Reached only when Attach did not throw, so a refused attachment leaves the vault file
  // unwritten.
  session.Save();
  return kExitSuccess;
}

int ListAttachments(const CommandLine& line) {
  VaultSession session(line.Has("--password-stdin"));
  session.Open(line.positional[0]);
  VaultDocument& vault = session.Vault();
  const int position = EntryPosition(vault, line.Has("--cards"), line.positional[1]);
  for (const AttachmentRef& ref :
       Checked([&] { return vault.AttachmentsOf(EntriesOf(vault, line), position); })) {
    // The size is the plain number of bytes, not ByteCountText's wording, so that scripts can read
    // the column.
    std::cout << ref.name << '\t' << ref.size << '\n';
  }
  return kExitSuccess;
}

int SaveAttachment(const CommandLine& line) {
  const std::optional<std::string> output = line.Value("--output");
  // Thrown before the vault is opened, and as a UsageError, so the exit code is 2 rather than 1.
  if (!output) throw UsageError("attachment needs --output PATH (- for stdout)");
  VaultSession session(line.Has("--password-stdin"));
  session.Open(line.positional[0]);
  VaultDocument& vault = session.Vault();
  const int position = EntryPosition(vault, line.Has("--cards"), line.positional[1]);
  const std::string& name = line.positional[2];
  const std::vector<AttachmentRef> refs =
      Checked([&] { return vault.AttachmentsOf(EntriesOf(vault, line), position); });
  // Names are compared exactly, upper and lower case included.
  const auto found =
      std::find_if(refs.begin(), refs.end(), [&](const AttachmentRef& r) { return r.name == name; });
  if (found == refs.end())
    throw CliError("The entry \"" + line.positional[1] + "\" has no attachment \"" + name + "\"");
  // Checked returns by value, so bytes is bound to a copy of the attachment, which lives until the
  // function ends.
  const std::string& bytes = Checked([&]() -> const std::string& { return vault.AttachmentBytes(*found); });
  // A file really called "-" can still be written as "./-". On stdout the bytes go out as they
  // are, with no newline added.
  if (*output == "-") {
    WriteAll(STDOUT_FILENO, bytes, "stdout");
  } else {
    WriteSavedOut(*output, bytes, line.Has("--force"));
  }
  return kExitSuccess;
}

int Detach(const CommandLine& line) {
  VaultSession session(line.Has("--password-stdin"));
  session.Open(line.positional[0]);
  VaultDocument& vault = session.Vault();
  const int position = EntryPosition(vault, line.Has("--cards"), line.positional[1]);
  // The vault is saved only if this succeeds; a failure leaves as a CliError before Save.
  Checked([&] { vault.Detach(EntriesOf(vault, line), position, line.positional[2]); });
  session.Save();
  return kExitSuccess;
}

}  // namespace kelvane::cli
