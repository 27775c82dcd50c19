// Printing a listing to a PDF file through a symbolic link that another user made in a shared
// sticky folder: the link is not followed and the file it points to keeps its content. Needs root
// to act as a second user; skipped otherwise.
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QPrinter>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

#include "listing_fixture.h"
#include "other_user.h"
#include "pdf_reader.h"
#include "reports/band_printer.h"
#include "scripted_prompts.h"

namespace kelvane::test {
namespace {

std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ListingTest, APdfThroughAnotherUsersLinkInASharedFolderIsRefused) {
  const std::string shared = Path(QStringLiteral("shared")).toStdString();
  const std::string precious = Path(QStringLiteral("precious.txt")).toStdString();
  std::filesystem::create_directory(shared);
  ::chmod(dir_.path().toLocal8Bit().constData(), 0711);  // the other user reaches the shared folder
  ::chmod(shared.c_str(), 01777);
  std::ofstream(precious) << "her own file";
  const std::string link = shared + "/listing.pdf";
  ASSERT_TRUE(testing::SymlinkAsOtherUser(precious, link));

  ScriptedPrompts prompts;
  QPrinter printer(QPrinter::HighResolution);
  PrintToPdf(printer, QString::fromStdString(link));
  prompts.AnswerPrint(true);
  prompts.AnswerMessage(MsgResult::Yes);
  bool printing = false;
  try {
    PrintListing(ListingKind::Passwords, nullptr, printing, printer, vault);
    ADD_FAILURE() << "printed through the link";
  } catch (const EPrintError& refused) {
    EXPECT_NE(std::string(refused.what()).find(link), std::string::npos) << refused.what();
    EXPECT_NE(std::string(refused.what()).find("symbolic link of another user"), std::string::npos) << refused.what();
  }
  EXPECT_TRUE(Content(precious) == "her own file") << "the file the link points to was overwritten";
  EXPECT_TRUE(std::filesystem::is_symlink(link));

  // The user's own link there is followed, and the file it reaches is hers alone.
  const std::string own = shared + "/own.pdf";
  std::filesystem::create_symlink(precious, own);
  printer.setOutputFileName(QString::fromStdString(own));
  prompts.AnswerPrint(true);
  prompts.AnswerMessage(MsgResult::Yes);
  PrintListing(ListingKind::Passwords, nullptr, printing, printer, vault);
  EXPECT_FALSE(PdfPages(QString::fromStdString(precious)).isEmpty());
  struct stat info{};
  ASSERT_EQ(::stat(precious.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(std::filesystem::is_symlink(own));
}

}  // namespace
}  // namespace kelvane::test

int main(int argc, char** argv) { return kelvane::testing::RunTestsAsRoot(argc, argv); }
