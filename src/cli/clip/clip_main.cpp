// kelvane-clip: keeps a text that kelvane-cli clip hands over on standard input on the clipboard,
// marked secret, until --timeout seconds have passed, then clears it unless something else was
// copied meanwhile. It ends as soon as the clipboard holds other text; the same text served by
// another program (a clipboard manager) is still cleared at the time. Not for direct use.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QGuiApplication>
#include <QTimer>

#include "platform/secret_clipboard.h"
#include "storage/errors.h"
#include "storage/process_hygiene.h"
#include "storage/secure_memory.h"

namespace {

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  kelvane::WipeMemory(buffer, sizeof buffer);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    kelvane::ProtectProcessMemory();
  } catch (const kelvane::Exception& e) {
    std::fprintf(stderr, "kelvane-clip: %s\n", e.what());
    return 1;
  }
  const int seconds = argc == 3 && std::string(argv[1]) == "--timeout" ? std::atoi(argv[2]) : 0;
  if (seconds < 1) {
    std::fprintf(stderr, "usage: kelvane-clip --timeout SECONDS < text (run by kelvane-cli clip)\n");
    return 2;
  }
  std::string text = ReadAll(STDIN_FILENO);
  QGuiApplication app(argc, argv);
  kelvane::SecretClipboard clipboard(kelvane::QtTimers());
  clipboard.SetClearSeconds([seconds] { return seconds; });
  // The count-down ends with the clipboard cleared, or earlier when another copy took it over.
  QObject::connect(&clipboard, &kelvane::SecretClipboard::StatusChanged, &app, [](const QString& status) {
    if (status.isEmpty()) QCoreApplication::quit();
  });
  clipboard.Copy(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), kelvane::ClipboardContent::Password);
  kelvane::WipeMemory(text.data(), text.size());
  return QGuiApplication::exec();
}
