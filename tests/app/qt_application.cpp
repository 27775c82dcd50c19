// One QApplication for the whole test program; gtest_main does not make one.
#include <QApplication>
#include <gtest/gtest.h>

namespace {

class QtApplication final : public ::testing::Environment {
 public:
  void SetUp() override {
    app_ = new QApplication(argc_, argv_);
    app_->setQuitOnLastWindowClosed(false);
  }
  void TearDown() override { delete app_; }

 private:
  int argc_ = 1;
  char name_[32] = "app_test";
  char* argv_[2] = {name_, nullptr};
  QApplication* app_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtApplication);

}  // namespace
