// The memory an import takes grows with its file, not with the depth of its groups times their
// entries: every byte the program allocates through new is counted while a generated file is read
// and fitted into a vault.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "interchange/import_formats.h"
#include "interchange/vault_import.h"
#include "nested_imports.h"

namespace {
std::atomic<std::size_t> allocated{0};
}  // namespace

void* operator new(std::size_t size) {
  allocated += size;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kelvane::interchange {
namespace {

using test::DeepBitwardenJson;
using test::NestedKeePassXml;

// Bytes allocated while the text is imported into a new vault, the report formatted included.
std::size_t BytesToImport(ImportFormat format, const std::string& text) {
  VaultDocument vault;
  const std::size_t before = allocated;
  const ImportReport report = ImportEntries(ReadImport(format, text), vault, {});
  const std::string formatted = FormatReport(report);
  const std::size_t used = allocated - before;
  vault.DropChanges();
  return used;
}

TEST(ImportMemory, GrowsWithTheKeePassFileNotWithGroupDepthTimesEntries) {
  const std::size_t single = BytesToImport(ImportFormat::KeePassXml, NestedKeePassXml(400));
  const std::size_t twice = BytesToImport(ImportFormat::KeePassXml, NestedKeePassXml(800));
  // Twice the file, about twice the memory; depth times entries would be four times.
  EXPECT_LT(static_cast<double>(twice) / static_cast<double>(single), 2.5) << single << " then " << twice << " bytes";
}

TEST(ImportMemory, GrowsWithTheBitwardenFileNotWithFolderDepthTimesItems) {
  // The same items in a folder eight times as deep: the bytes per byte of the file stay the same,
  // where depth times items would make them several times as many.
  const std::string shallowFile = DeepBitwardenJson(25, 1000), deepFile = DeepBitwardenJson(200, 1000);
  const double shallow = static_cast<double>(BytesToImport(ImportFormat::BitwardenJson, shallowFile)) / shallowFile.size();
  const double deep = static_cast<double>(BytesToImport(ImportFormat::BitwardenJson, deepFile)) / deepFile.size();
  EXPECT_LT(deep / shallow, 1.5) << shallow << " then " << deep << " bytes per byte of the file";
}

}  // namespace
}  // namespace kelvane::interchange
