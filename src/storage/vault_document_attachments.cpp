// The attachments of a vault's entries: their references in each entry's Attachments value, their
// bytes in the document's store.
#include <algorithm>

#include "storage/errors.h"
#include "storage/secure_memory.h"
#include "storage/vault_document.h"

namespace kelvane {

namespace {

constexpr const char* kAttachmentsField = "Attachments";

// A table without a Description field gives empty quotes instead of an error, so a title can still
// be built while another failure is being reported.
std::string EntryTitle(const LocalDataSet& entries, int position, const char* noun) {
  const DataField* description = entries.FindField("Description");
  const std::string name =
      description ? std::string(entries.ValueAt(position, description->Index()).AsText()) : "";
  return std::string(noun) + " \"" + name + "\"";
}

// Told apart by address: entries must be the vault's own table object. A table other than
// cardEntries, even a copy of it, is called a password entry.
const char* NounOf(const VaultDocument& vault, const LocalDataSet& entries) {
  return &entries == &vault.cardEntries ? "card entry" : "password entry";
}

// A missing field throws here, while AttachmentsOf answers it with an empty list: such a table can
// be read as having no attachments, but there is nowhere to write one.
DataField& AttachmentsField(LocalDataSet& entries) {
  DataField* field = entries.FindField(kAttachmentsField);
  if (!field) throw EConvertError("This vault's table has no field Attachments");
  return *field;
}

}  // namespace

// position counts from 0. A value that does not parse is thrown again with the entry's title in
// front, so the user learns which entry is broken.
std::vector<AttachmentRef> VaultDocument::AttachmentsOf(const LocalDataSet& entries, int position) const {
  const DataField* field = entries.FindField(kAttachmentsField);
  if (!field) return {};
  try {
    return ParseAttachmentRefs(entries.ValueAt(position, field->Index()).AsText());
  } catch (const EConvertError& e) {
    throw EConvertError("The attachments of " + EntryTitle(entries, position, NounOf(*this, entries)) + ": " +
                        e.what());
  }
}

// Keyed by hash, so a file that three entries hold is counted once, with the size of the first
// reference found. One unreadable Attachments value in either table makes the whole call throw.
std::map<std::string, std::uint64_t> VaultDocument::ReferencedAttachments(const LocalDataSet* skipTable,
                                                                          int skipPosition) const {
  std::map<std::string, std::uint64_t> referenced;
  for (const LocalDataSet* entries : {&passwordEntries, &cardEntries}) {
    if (!entries->Active()) continue;
    for (int p = 0, n = entries->RecordCount(); p < n; ++p) {
      // Table and position must both match, since the same position exists in both tables.
      if (entries == skipTable && p == skipPosition) continue;
      for (const AttachmentRef& ref : AttachmentsOf(*entries, p)) referenced.emplace(ref.sha256, ref.size);
    }
  }
  return referenced;
}

// Every check, the hashing and the formatting come before the first change, so a refused
// attachment leaves the store and the entry as they were.
void VaultDocument::Attach(LocalDataSet& entries, int position, const std::string& name, std::string bytes,
                           bool replace) {
  // Runs on every way out, including the throws below, so the plain bytes do not linger in the
  // parameter.
  struct Wiped {
    std::string& bytes;
    ~Wiped() { WipeText(bytes); }
  } wiped{bytes};
  CheckAttachmentName(name);
  DataField& field = AttachmentsField(entries);
  if (const std::optional<std::string> refused =
          TextRefusal(FieldDef{field.FieldName(), field.DataType(), field.Size(), false}, "[]")) {
    throw EConvertError("Cannot attach \"" + name + "\". " + *refused);
  }
  if (bytes.size() > kMaxAttachmentBytes) {
    throw EConvertError("Cannot attach \"" + name + "\": it is " + ByteCountText(bytes.size()) +
                        ", more than the " + ByteCountText(kMaxAttachmentBytes) + " one attachment may hold");
  }
  std::vector<AttachmentRef> refs = AttachmentsOf(entries, position);
  const auto same =
      std::find_if(refs.begin(), refs.end(), [&](const AttachmentRef& r) { return r.name == name; });
  if (same != refs.end() && !replace) {
    throw EConvertError(EntryTitle(entries, position, NounOf(*this, entries)) + " has an attachment \"" +
                        name + "\" already");
  }
  // The hash must be taken before the bytes are moved into the store below.
  const AttachmentRef ref{name, bytes.size(), Sha256Hex(bytes)};
  if (same != refs.end()) {
    *same = ref;
  } else {
    refs.push_back(ref);
  }
  // The entry's old list is left out and its new one added. If it held A (10 bytes) and B (20),
  // replacing A by C (5) gives 25, not 35, unless another entry still holds A.
  std::map<std::string, std::uint64_t> referenced = ReferencedAttachments(&entries, position);
  for (const AttachmentRef& r : refs) referenced.emplace(r.sha256, r.size);
  std::uint64_t total = 0;
  for (const auto& entry : referenced) total += entry.second;
  if (total > kMaxVaultAttachmentBytes) {
    throw EConvertError("Cannot attach \"" + name + "\": the vault's attachments would come to " +
                        ByteCountText(total) + ", more than the " + ByteCountText(kMaxVaultAttachmentBytes) +
                        " a vault may hold");
  }
  const std::string text = FormatAttachmentRefs(refs);
  // Bytes first, then the reference: if storing fails, no entry names bytes the store lacks. Bytes
  // left without a reference are not written by a save.
  attachments_.Add(std::move(bytes));
  // Record numbers count from 1, so position 0 is record 1. The row must be current before Edit,
  // because the field writes to the current record.
  entries.SetRecNo(position + 1);
  entries.Edit();
  field.SetAsString(text);
  entries.Post();
}

// Removes the reference only. The bytes stay in the store, since another entry may hold the same
// hash; a save writes just those still referenced.
void VaultDocument::Detach(LocalDataSet& entries, int position, std::string_view name) {
  DataField& field = AttachmentsField(entries);
  std::vector<AttachmentRef> refs = AttachmentsOf(entries, position);
  const auto found =
      std::find_if(refs.begin(), refs.end(), [&](const AttachmentRef& r) { return r.name == name; });
  if (found == refs.end()) {
    throw EConvertError(EntryTitle(entries, position, NounOf(*this, entries)) + " has no attachment \"" +
                        std::string(name) + "\"");
  }
  refs.erase(found);
  const std::string text = FormatAttachmentRefs(refs);
  entries.SetRecNo(position + 1);
  entries.Edit();
  field.SetAsString(text);
  entries.Post();
}

// Stores the bytes without touching an entry. Until the caller puts the returned reference into an
// Attachments value, a save leaves these bytes out.
AttachmentRef VaultDocument::KeepAttachmentBytes(const std::string& name, std::string bytes) {
  struct Wiped {
    std::string& bytes;
    ~Wiped() { WipeText(bytes); }
  } wiped{bytes};
  CheckAttachmentName(name);
  if (bytes.size() > kMaxAttachmentBytes) {
    throw EConvertError("Cannot attach \"" + name + "\": it is " + ByteCountText(bytes.size()) +
                        ", more than the " + ByteCountText(kMaxAttachmentBytes) + " one attachment may hold");
  }
  // Taken before the move, after which bytes no longer tells its length.
  const std::uint64_t size = bytes.size();
  return AttachmentRef{name, size, attachments_.Add(std::move(bytes))};
}

// Looks up by hash alone; the name serves only the error text. The result is a reference, not a
// copy, so do not hold it across changes to the store.
const std::string& VaultDocument::AttachmentBytes(const AttachmentRef& ref) const {
  const std::string* bytes = attachments_.Find(ref.sha256);
  if (!bytes) throw EDatabaseError("The bytes of attachment \"" + ref.name + "\" are not in the vault");
  return *bytes;
}

}  // namespace kelvane
