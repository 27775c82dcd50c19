#pragma once
// import --json: an export of this program (the form export_import.cpp describes) read straight
// into a vault's four tables, which are emptied first, keeping their layout.
#include <memory>
#include <string>
#include <vector>

#include "cli/json.h"
#include "storage/vault_document.h"

namespace kelvane::cli {

inline constexpr const char* kExportFormat = "kelvane-export";
inline constexpr int kExportVersion = 1;

class JsonImport {
 public:
  explicit JsonImport(VaultDocument& vault);  // the tables' views wait until it ends
  ~JsonImport();
  JsonImport(const JsonImport&) = delete;
  JsonImport& operator=(const JsonImport&) = delete;

  // What json::Read is given the export's text with.
  json::Handler& Handler();
  // Throws CliError with the first fault of the content, input naming the file.
  void Check(const std::string& input, bool replace);
  std::vector<std::string> Warnings(const std::string& input) const;

 private:
  class Reader;
  std::unique_ptr<Reader> reader_;
};

}  // namespace kelvane::cli
