// The one QApplication of every UI test program, made before the first test and gone after the
// last (gtest_main makes none). Linked in as an object library: the registration below must
// not be dropped by the linker.
#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

namespace {

class QtApplication final : public ::testing::Environment {
 public:
  void SetUp() override {
    app_ = new QApplication(argc_, argv_);
    // Named as the program names itself first thing: message boxes carry this title.
    QApplication::setApplicationName(QStringLiteral("Kelvane"));
    // Tests end their event loops themselves; a closed window must not end them.
    app_->setQuitOnLastWindowClosed(false);
    // Dates shown and printed take one known form whatever the machine's locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  void TearDown() override { delete app_; }

 private:
  int argc_ = 1;
  char name_[32] = "kelvane_test";
  char* argv_[2] = {name_, nullptr};
  QApplication* app_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtApplication);

}  // namespace
