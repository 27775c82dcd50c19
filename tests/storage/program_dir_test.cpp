/*
 * Checks that the program folder ends in a slash and holds this test's executable, which must keep
 * its name.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "storage/program_dir.h"

namespace kelvane {
namespace {

TEST(ProgramDir, IsTheFolderOfTheRunningProgramWithATrailingSlash) {
  const std::string dir = ProgramDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_TRUE(std::filesystem::exists(dir + "storage_program_dir_test"));
}

}  // namespace
}  // namespace kelvane
