#pragma once
// The Options dialog's paired browsers: the filling service's associations.
#include "shell/options_dialog.h"

namespace kelvane {

namespace fill {
class FillService;
}

class PairedBrowserList final : public PairedBrowsers {
 public:
  explicit PairedBrowserList(fill::FillService& service) : service_(service) {}

  std::vector<PairedBrowser> List() override;
  void Rename(const std::string& id, const QString& name) override;
  void Revoke(const std::string& id) override;

 private:
  fill::FillService& service_;
};

}  // namespace kelvane
