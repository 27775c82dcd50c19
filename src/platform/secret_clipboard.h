#pragma once
// The program's one way onto the system clipboard (kelvane-clip's too). A secret (a password, card
// number or PIN) is marked so that clipboard managers do not record it, never goes to the X11
// selection, and is cleared again after a delay, at Lock and at program end, but only while the
// clipboard's text is still that secret, whoever serves it by then (a clipboard manager may take
// it over with the same text): a later copy of the user's own stays.
#include <functional>
#include <optional>

#include <QObject>
#include <QString>

#include "platform/timer_source.h"
#include "storage/clipboard.h"
#include "storage/secret_fingerprint.h"

namespace kelvane {

class SecretClipboard final : public QObject {
  Q_OBJECT

 public:
  // The MIME type, and its value, by which clipboard managers recognise a secret.
  static constexpr char kManagerHintFormat[] = "x-kde-passwordManagerHint";
  static constexpr char kManagerHintSecret[] = "secret";
  static constexpr int kDefaultClearSeconds = 10;

  // The count-down runs on timers from timers.
  explicit SecretClipboard(TimerSource& timers, QObject* parent = nullptr);
  ~SecretClipboard() override;

  // Where the delay comes from (the settings); read at each copy. 0 or less: never cleared by time.
  void SetClearSeconds(std::function<int()> seconds) { clearSeconds_ = std::move(seconds); }

  // Replaces the clipboard's content by text. Text is copied as it is and forgets an earlier secret
  // (the clipboard no longer holds it).
  void Copy(const QString& text, ClipboardContent content);
  // Empties the clipboard when its text is still the last secret copied; otherwise leaves it alone.
  void ClearSecret();
  // Whether a secret copied last may still be on the clipboard (and counts down).
  bool HoldsSecret() const { return copied_.has_value(); }

 signals:
  // The status line's text for the secret on the clipboard, once a second while it counts down;
  // empty once the secret is gone.
  void StatusChanged(const QString& text);

 private:
  void Tick();
  void Forget();
  void ClipboardChanged();
  QString StatusText() const;
  // Whether the clipboard's text, from whichever program serves it now, is the secret copied last.
  bool StillHoldsSecret() const;

  std::function<int()> clearSeconds_ = [] { return kDefaultClearSeconds; };
  std::unique_ptr<Timer> countdown_;
  // The secret copied last, recognisable but not kept; none once it is gone from the clipboard.
  std::optional<SecretFingerprint> copied_;
  QString copiedName_;  // "Password", "Card number", "PIN"
  int secondsLeft_ = 0;
  bool changing_ = false;  // our own change of the clipboard is under way
};

// The process's clipboard service, made on first use; it goes with the application object.
SecretClipboard& ProgramClipboard();

}  // namespace kelvane
