// One QApplication for the whole program (fonts and printing need it), with a fixed locale so that
// printed dates have a known form.
#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

namespace {

class QtApplication final : public ::testing::Environment {
 public:
  void SetUp() override {
    app_ = new QApplication(argc_, argv_);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  void TearDown() override { delete app_; }

 private:
  int argc_ = 1;
  char name_[32] = "reports_test";
  char* argv_[2] = {name_, nullptr};
  QApplication* app_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtApplication);

}  // namespace
