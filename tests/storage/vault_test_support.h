#pragma once
// Doubles of the services the vault document talks to, a scratch folder, and small helpers to
// compare vaults; vault_builder.h fills them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "storage/clipboard.h"
#include "storage/errors.h"
#include "storage/main_window_link.h"
#include "storage/message_sink.h"
#include "storage/password_prompt.h"
#include "storage/vault_document.h"
#include "vault_builder.h"

namespace kelvane::testing {

using test::kCheapKdf;

inline std::string FormatName(const ::testing::TestParamInfo<VaultFormat>& info) {
  switch (info.param) {
    case VaultFormat::Compatible:
      return "Compatible";
    case VaultFormat::Sealed:
      return "Sealed";
    case VaultFormat::Format2:
      return "Format2";
  }
  return "Unknown";
}

// Answers queued in advance: true (typed), false (cancelled), or nullopt for three wrong tries.
// A vault that checks what is typed (a sealed one) gets typed, tried once for true, and the
// three wrongTyped tries (or typed three times) for nullopt.
class FakePrompt : public PasswordPrompt {
 public:
  std::deque<std::optional<bool>> answers;
  std::string typed;
  std::string wrongTyped = "wrong";
  struct Question {
    std::string expected, fileName;
  };
  std::vector<Question> asked;

  bool Execute(std::string_view expectedPassword, std::string_view fileName) override {
    asked.push_back({std::string(expectedPassword), std::string(fileName)});
    const std::optional<bool> answer = NextAnswer();
    if (!answer) throw EInvalidPassword("Invalid password");
    return *answer;
  }
  bool ExecuteWithCheck(const PasswordCheck& accepts, std::string_view fileName) override {
    asked.push_back({"", std::string(fileName)});
    const std::optional<bool> answer = NextAnswer();
    if (answer && !*answer) return false;
    if (answer) return accepts(typed);
    for (int tries = 0; tries < 3; ++tries) {
      if (accepts(wrongTyped)) return true;
    }
    throw EInvalidPassword("Invalid password");
  }

 private:
  std::optional<bool> NextAnswer() {
    if (answers.empty()) ADD_FAILURE() << "unexpected password question";
    const std::optional<bool> answer = answers.empty() ? std::optional<bool>(false) : answers.front();
    if (!answers.empty()) answers.pop_front();
    return answer;
  }
};

class FakeClipboard : public Clipboard {
 public:
  std::optional<std::string> text;
  ClipboardContent content = ClipboardContent::Text;
  void SetText(std::string_view t, ClipboardContent c) override {
    text = std::string(t);
    content = c;
  }
};

class FakeMessages : public MessageSink {
 public:
  std::vector<std::string> errors;      // error boxes
  std::vector<std::string> exceptions;  // general error reports
  void ShowError(std::string_view text) override { errors.emplace_back(text); }
  void ShowException(const std::exception& failure) override { exceptions.emplace_back(failure.what()); }
};

class FakeMainWindow : public MainWindowLink {
 public:
  int tab = 0;
  std::optional<int> selected;
  std::vector<bool> saveEnabled;
  std::optional<bool> browseEnabled;
  std::optional<std::string> statusText;
  std::vector<std::string> treeCleared;
  int treeRebuilt = 0;

  void SetSaveEnabled(bool enabled) override { saveEnabled.push_back(enabled); }
  void SetBrowseEnabled(bool enabled) override { browseEnabled = enabled; }
  void SetStatusText(std::string_view text) override { statusText = std::string(text); }
  int CurrentTabIndex() const override { return tab; }
  std::string CurrentTabCaption() const override { return tab == 0 ? "Passwords" : "Credit Cards"; }
  void ClearCategoryTree(std::string_view rootCaption) override { treeCleared.emplace_back(rootCaption); }
  void RebuildCategoryTree() override { ++treeRebuilt; }
  std::optional<int> SelectedNodeData() const override { return selected; }
};

// A vault document wired to doubles, as the program wires it to its windows.
struct Vault {
  FakePrompt prompt;
  FakeMessages messages;
  FakeClipboard clipboard;
  VaultDocument doc;
  // New vaults are written in format: the compatible one unless a test says otherwise.
  explicit Vault(VaultFormat format = VaultFormat::Compatible) {
    doc.SetPasswordDlg(&prompt);
    doc.SetMessageSink(&messages);
    doc.SetClipboard(&clipboard);
    doc.SetKeepNewVaultsCompatible(format == VaultFormat::Compatible);
    doc.SetNewVaultKdf(kCheapKdf);
  }
  ~Vault() { doc.NewVault(); }  // nothing left to write at destruction
};

// Makes window the document's main window for the lifetime of the object.
class MainWindowScope {
 public:
  MainWindowScope(VaultDocument& document, MainWindowLink& window) : document_(document) {
    document_.SetMainWindow(&window);
  }
  ~MainWindowScope() { document_.SetMainWindow(nullptr); }
  MainWindowScope(const MainWindowScope&) = delete;
  MainWindowScope& operator=(const MainWindowScope&) = delete;

 private:
  VaultDocument& document_;
};

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvane-vault-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline unsigned Mode(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

using test::AddRow;
using test::FillSampleVault;
using test::WriteVaultFile;

// The rows of a table in natural order, as field name = value texts (null as "<null>"). The UUID
// is left out: an older format holds none, so each reading makes it anew (row_uuid_test checks it).
inline std::vector<std::string> Dump(ClientDataSet& table) {
  std::vector<std::string> rows;
  for (int p = 0; p < table.RecordCount(); ++p) {
    std::string row;
    for (int f = 0; f < table.FieldCount(); ++f) {
      if (table.Fields(f).FieldName() == "UUID") continue;
      const FieldValue& v = table.ValueAt(p, f);
      row += table.Fields(f).FieldName() + "=" +
             (v.IsNull() ? "<null>" : DataField::ToText({table.Fields(f).FieldName(), table.Fields(f).DataType(), 0, false}, v)) + ";";
    }
    rows.push_back(row);
  }
  return rows;
}

// The structure of a table as "Name:kind:size" items.
inline std::vector<std::string> Structure(const ClientDataSet& table) {
  std::vector<std::string> out;
  for (int f = 0; f < table.FieldCount(); ++f) {
    const DataField& field = table.Fields(f);
    out.push_back(field.FieldName() + ":" + std::to_string(static_cast<int>(field.DataType())) + ":" +
                  std::to_string(field.Size()));
  }
  return out;
}

}  // namespace kelvane::testing
