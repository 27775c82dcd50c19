#pragma once
// Kelvane's side of filling: answers the messages that paired browser extensions send through
// the link host. Pairing is a key exchange (X25519) that the user approves; every later message
// is a box (crypto_box: X25519, XSalsa20-Poly1305) from the association's key to Kelvane's, with a
// counter that must grow, and so is every answer. Only the logins that belong to the page the
// message names cross, and a password only for the entry the user chose, after the user allowed
// it. The protocol is described in docs/browser-link.md. Qt-free: the questions to the user come
// through FillQuestions.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "browser/fill/associations.h"

namespace kelvane {
class VaultDocument;
class WebPage;
}  // namespace kelvane

namespace kelvane::fill {

enum class FillApproval { Allow, AllowAlways, Deny };

// A password category for a new login: its id and its path of descriptions ("Web/Banks").
struct CategoryChoice {
  int id = 0;
  std::string path;  // UTF-8
};

// What the user is asked. Texts are UTF-8.
class FillQuestions {
 public:
  virtual ~FillQuestions() = default;
  // A browser asks to pair: the association's name the user gave, or nothing when denied.
  virtual std::optional<std::string> ApprovePairing(const std::string& browser,
                                                    const std::string& profile) = 0;
  // The first fill of an entry into a site.
  virtual FillApproval ApproveFill(const std::string& association, const std::string& description,
                                   const std::string& account, const std::string& origin) = 0;
  // A new login to keep: the category chosen (0 for none), or nothing when declined.
  virtual std::optional<int> ConfirmNewLogin(const std::string& site, const std::string& account,
                                             const std::vector<CategoryChoice>& categories) = 0;
  // A new password for an entry that Kelvane has.
  virtual bool ConfirmPasswordUpdate(const std::string& description, const std::string& account,
                                     const std::string& site) = 0;
  // The vault is locked: ask for its password when the program can (later, not inside this call).
  virtual void RequestUnlock() = 0;
};

// A new password for a sign-up form, made as the user set the password generator; throws
// kelvane::Exception when those settings make none.
using NewPasswordSource = std::function<std::string()>;

class FillService {
 public:
  FillService(VaultDocument& vault, AssociationKeeper& keeper, FillQuestions& questions,
              NewPasswordSource newPassword)
      : vault_(vault), keeper_(keeper), questions_(questions), newPassword_(std::move(newPassword)) {}

  // One whole message from the host ({"seq", "kelvane"}); the reply to send back, or nothing for
  // a message that is no request at all.
  std::optional<std::string> Handle(std::string_view message);

  // For the Options dialog. Throw kelvane::Exception when the record cannot be read or written.
  std::vector<Association> Associations();
  void Rename(const std::string& id, const std::string& name);
  void Revoke(const std::string& id);
  // The vault was locked or changed files: the record is read afresh when next needed.
  void Forget() { record_.reset(); }

 private:
  struct Login;
  AssociationRecord& Record();
  void Keep();
  std::string Answer(const std::string& request);
  std::string Pair(const std::string& request);
  std::string Boxed(const std::string& request);
  std::string Serve(const Association& association, const std::string& inner);
  std::vector<Login> LoginsFor(const WebPage& page);
  std::string EntryKey(std::string_view description, std::string_view account, std::string_view url);
  std::string Fill(const Association& association, const WebPage& page, const std::string& entry);
  std::string Check(const WebPage& page, const std::string& account, const std::string& password);
  std::string Save(const WebPage& page, const std::string& account, const std::string& password);
  std::vector<CategoryChoice> Categories() const;

  VaultDocument& vault_;
  AssociationKeeper& keeper_;
  FillQuestions& questions_;
  NewPasswordSource newPassword_;
  std::optional<AssociationRecord> record_;
  bool asking_ = false;  // a question is open: messages meanwhile get "busy"
};

}  // namespace kelvane::fill
