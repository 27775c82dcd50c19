#pragma once
// The questions of filling as the program's dialogs, each run through UserPrompts so that tests
// answer the real dialog: approving a browser's pairing (and naming it), the first fill of an
// entry into a site, keeping a new login (in a category the user picks), a changed password.
#include <functional>

#include "browser/fill/fill_service.h"

namespace kelvane {

// Object names the dialogs' parts carry, for tests and help captures.
inline constexpr const char* kPairingNameEdit = "edtAssociationName";
inline constexpr const char* kNewLoginCategoryBox = "cmbLoginCategory";
// The dialogs' result codes beyond Rejected (0) and Accepted (1).
inline constexpr int kAllowAlwaysResult = 2;

class FillQuestionDialogs final : public fill::FillQuestions {
 public:
  // requestUnlock runs after the current question returns (queued), on the user-interface thread.
  explicit FillQuestionDialogs(std::function<void()> requestUnlock)
      : requestUnlock_(std::move(requestUnlock)) {}

  std::optional<std::string> ApprovePairing(const std::string& browser, const std::string& profile) override;
  fill::FillApproval ApproveFill(const std::string& association, const std::string& description,
                                 const std::string& account, const std::string& origin) override;
  std::optional<int> ConfirmNewLogin(const std::string& site, const std::string& account,
                                     const std::vector<fill::CategoryChoice>& categories) override;
  bool ConfirmPasswordUpdate(const std::string& description, const std::string& account,
                             const std::string& site) override;
  void RequestUnlock() override;

 private:
  std::function<void()> requestUnlock_;
};

}  // namespace kelvane
