// KeePass 2 XML as KeePass and KeePassXC export it:
//   <KeePassFile><Meta>... <RecycleBinUUID>…</RecycleBinUUID> ...</Meta>
//   <Root><Group><UUID/><Name/> <Entry><String><Key/><Value/></String>... <Binary/> <History/></Entry>
//   <Group>...</Group></Group></Root></KeePassFile>
// Read with expat as a stream of elements; a document type declaration is refused, so no entity
// of the file's own can be expanded.
#include <expat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "interchange/import_formats.h"
#include "interchange/own_marks.h"
#include "storage/attachments.h"
#include "storage/base64.h"
#include "storage/day_number.h"
#include "storage/entry_history.h"
#include "storage/errors.h"
#include "storage/one_time_password.h"
#include "storage/row_uuid.h"
#include "storage/vault_tables.h"

namespace kelvane::interchange {

namespace {

// A time as KeePass 2 writes it, "2024-05-01T10:20:30Z", or as KDBX 4 does, the seconds since
// 0001-01-01T00:00:00Z as 8 bytes little-endian in base64; "" for neither.
std::string IsoTime(const std::string& text) {
  if (text.size() >= 10 && text[4] == '-' && text[7] == '-') {
    try {
      ParseDayNumber(text.substr(0, 10));
      return text;
    } catch (const EConvertError&) {
      return "";
    }
  }
  const std::optional<std::string> bytes = FromBase64(text);
  if (!bytes || bytes->size() != 8) return "";
  std::uint64_t seconds = 0;
  for (int i = 7; i >= 0; --i)
    seconds = (seconds << 8) | static_cast<unsigned char>((*bytes)[static_cast<std::size_t>(i)]);
  if (seconds >= 10000ull * 366 * 86400) return "";  // beyond the year 9999
  char clock[16];
  std::snprintf(clock, sizeof clock, "T%02u:%02u:%02uZ", static_cast<unsigned>(seconds / 3600 % 24),
                static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
  return FormatDayNumber(static_cast<std::int32_t>(seconds / 86400 + 1)) + clock;
}

// KeePass separates tags with ';', KeePassXC also with ','; spaces around a tag are not part of it.
std::vector<std::string> SplitTags(std::string_view text) {
  std::vector<std::string> tags;
  while (!text.empty()) {
    const std::size_t end = text.find_first_of(";,");
    std::string_view tag = text.substr(0, end);
    const std::size_t first = tag.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos)
      tags.emplace_back(tag.substr(first, tag.find_last_not_of(" \t\r\n") - first + 1));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return tags;
}

// A <UUID> as KeePass writes it, the base64 of its 16 bytes, in the tables' form; "" when it is no such
// value.
std::string UuidOfBase64(const std::string& text) {
  const std::optional<std::string> bytes = FromBase64(text);
  return bytes && bytes->size() == kUuidSize ? UuidFromBytes(*bytes) : "";
}

// The bytes of a <Binary>: base64 (line breaks allowed), gzip when compressed. nullopt when they
// come to more than kMaxAttachmentBytes, which no attachment of the vault may hold. Throws
// FormatError naming what for a text that is neither.
std::optional<std::string> BinaryBytes(const std::string& text, bool compressed, const std::string& what) {
  std::optional<std::string> unpacked = FromBase64(text, " \t\r\n");
  if (!unpacked) throw FormatError(what + " is not base64");
  std::string decoded = std::move(*unpacked);
  if (!compressed) {
    if (decoded.size() > kMaxAttachmentBytes) return std::nullopt;
    return decoded;
  }
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();  // gzip only
  std::string bytes;
  char chunk[1 << 16];
  stream.next_in = reinterpret_cast<Bytef*>(decoded.data());
  stream.avail_in = static_cast<uInt>(decoded.size());
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    bytes.append(chunk, sizeof chunk - stream.avail_out);
    if (bytes.size() > kMaxAttachmentBytes) break;
    if (status == Z_BUF_ERROR && stream.avail_in > 0) status = Z_OK;  // the output was full
  }
  const bool whole = status == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  if (bytes.size() > kMaxAttachmentBytes) return std::nullopt;
  if (!whole) throw FormatError(what + " is marked compressed but is no whole gzip stream");
  return bytes;
}

// The attributes that hold a one-time-password seed, protected or not: KeePassXC's "otp" and
// "TOTP Seed", KeePass's "TimeOtp-Secret..." and "HmacOtp-Secret...".
bool IsOneTimePasswordSeed(std::string_view key) {
  return key == "otp" || key == "TOTP Seed" || key.starts_with("TimeOtp-Secret") || key.starts_with("HmacOtp-Secret");
}

// A group being read. Its category is made once it is known to hold something (an entry, a
// group) or it ends, so that its UUID and name, which come first, say whether it is the
// recycle bin.
struct Group {
  std::string uuid, name;
  bool resolved = false;
  bool inBin = false;
  bool unnamed = false;  // it or a group it is in has no name
  bool holdsCards = false;  // marked by this program's export as the group of the card categories
  bool inCardsTree = false;
  int category = -1;     // -1 for the root group, which is the database itself, and the cards group
};

class KeePassXmlReader {
 public:
  KeePassXmlReader() : parser_(XML_ParserCreate("UTF-8")) {
    if (!parser_) throw std::bad_alloc();
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &Start, &End);
    XML_SetCharacterDataHandler(parser_, &Characters);
    XML_SetStartDoctypeDeclHandler(parser_, &Doctype);
  }
  ~KeePassXmlReader() { XML_ParserFree(parser_); }
  // expat holds this object's address as its user data and the destructor frees the handle, so a
  // copy would leave callbacks going to the first object and free the parser twice.
  KeePassXmlReader(const KeePassXmlReader&) = delete;
  KeePassXmlReader& operator=(const KeePassXmlReader&) = delete;

  ImportedEntries Read(std::string_view text) {
    std::size_t done = 0;
    do {
      const std::size_t piece = std::min<std::size_t>(text.size() - done, 1u << 30);
      const bool last = done + piece == text.size();
      if (XML_Parse(parser_, text.data() + done, static_cast<int>(piece), last) != XML_STATUS_OK) {
        if (fault_.empty()) fault_ = XML_ErrorString(XML_GetErrorCode(parser_));
        throw FormatError("XML error at line " + std::to_string(XML_GetCurrentLineNumber(parser_)) + ", column " +
                          std::to_string(XML_GetCurrentColumnNumber(parser_) + 1) + ": " + fault_);
      }
      done += piece;
    } while (done < text.size());
    if (!sawRoot_) throw FormatError("not a KeePass XML export: there is no <KeePassFile><Root>");
    return std::move(result_);
  }

 private:
  static void Start(void* self, const XML_Char* name, const XML_Char** attributes) {
    static_cast<KeePassXmlReader*>(self)->OnStart(name, attributes);
  }
  static void End(void* self, const XML_Char* name) { static_cast<KeePassXmlReader*>(self)->OnEnd(name); }
  // expat may deliver one run of text in several calls, so the pieces are joined here and taken at
  // the end tag.
  static void Characters(void* self, const XML_Char* text, int length) {
    static_cast<KeePassXmlReader*>(self)->text_.append(text, static_cast<std::size_t>(length));
  }
  static void Doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<KeePassXmlReader*>(self)->Stop("a document type declaration, which a KeePass export has none of");
  }

  // Makes the running XML_Parse fail, which Read turns into a FormatError. expat may still make
  // some callbacks after this, so the first reason is the one kept.
  void Stop(std::string why) {
    if (fault_.empty()) fault_ = std::move(why);
    XML_StopParser(parser_, XML_FALSE);
  }

  // The element path, for the few places that matter.
  bool Parent(const char* name) const { return path_.size() >= 2 && path_[path_.size() - 2] == name; }
  // Whether the element is an item of a group's custom data.
  bool InGroupData() const {
    const std::size_t n = path_.size();
    return n >= 4 && path_[n - 2] == "Item" && path_[n - 3] == "CustomData" && path_[n - 4] == "Group";
  }

  void OnStart(const char* name, const char** attributes) {
    path_.emplace_back(name);
    text_.clear();
    const std::string_view n = name;
    if (path_.size() == 1 && n != "KeePassFile") return Stop("not a KeePass XML export: the root element is <" + path_[0] + ">");
    if (n == "History") ++history_;
    if (history_ == 1 && n == "Entry" && Parent("History") && current_) {
      // An earlier version: read as an entry of its own, its times apart from the entry's.
      version_.emplace();
      outerExpiry_ = {expires_, std::move(expiryTime_)};
      expires_ = false;
      expiryTime_.clear();
    }
    if (history_ && !version_) return;
    if (history_) {
      if (n == "Value" && Parent("Binary")) ReadBinaryAttributes(attributes);
      if (n == "Value" && Parent("String")) {
        protected_ = false;
        for (const char** a = attributes; *a; a += 2) {
          if (std::strcmp(a[0], "ProtectInMemory") == 0 && std::strcmp(a[1], "True") == 0) protected_ = true;
        }
      }
      return;
    }
    if (n == "Root" && Parent("KeePassFile")) sawRoot_ = true;
    if (n == "Binary" && Parent("Binaries")) ReadBinaryAttributes(attributes);
    if (n == "Value" && current_ && Parent("Binary")) ReadBinaryAttributes(attributes);
    if (n == "Group" && (Parent("Root") || Parent("Group"))) {
      if (!groups_.empty()) Resolve(groups_.back());
      groups_.emplace_back();
    }
    if (n == "Entry" && Parent("Group") && !groups_.empty()) {
      Resolve(groups_.back());
      current_.emplace();
    }
    if (n == "Value" && current_ && Parent("String")) {
      protected_ = false;
      for (const char** a = attributes; *a; a += 2) {
        if (std::strcmp(a[0], "ProtectInMemory") == 0 && std::strcmp(a[1], "True") == 0) protected_ = true;
        if (std::strcmp(a[0], "Protected") == 0 && std::strcmp(a[1], "True") == 0) {
          return Stop("a protected value: this is the inner part of an encrypted database, not an unencrypted export");
        }
      }
    }
  }

  void OnEnd(const char* name) {
    const std::string_view n = name;
    std::string text = std::move(text_);
    text_.clear();
    if (n == "History") --history_;
    if (history_ == 1 && version_) {
      if (n == "Entry" && Parent("History")) {
        EndVersion();
      } else {
        EndInEntry(*version_, n, std::move(text));
      }
      path_.pop_back();
      return;
    }
    if (history_ || (n == "History")) {
      path_.pop_back();
      return;
    }
    if (current_) {
      EndInEntry(*current_, n, std::move(text));
    } else if (n == "UUID" && Parent("Group") && !groups_.empty()) {
      groups_.back().uuid = std::move(text);
    } else if (n == "Name" && Parent("Group") && !groups_.empty()) {
      groups_.back().name = std::move(text);
    } else if (n == "Notes" && Parent("Group") && !groups_.empty() && !text.empty()) {
      Remark(groups_.back(), "its notes are not imported: a category has no notes");
    } else if (n == "DefaultAutoTypeSequence" && Parent("Group") && !groups_.empty() && !text.empty()) {
      Remark(groups_.back(), "its Auto-Type sequence \"" + text + "\" is not imported: the vault has no Auto-Type");
    } else if (n == "Key" && InGroupData()) {
      key_ = std::move(text);
    } else if (n == "Value" && InGroupData() && !groups_.empty()) {
      if (key_ == kCardsGroupDataKey && text == kCardsGroupDataValue) groups_.back().holdsCards = true;
    } else if (n == "Binary" && Parent("Binaries")) {
      try {
        binaries_[binaryId_] =
            BinaryBytes(text, binaryCompressed_, "the binary " + binaryId_ + " of <Meta><Binaries>");
      } catch (const FormatError& e) {
        Stop(e.what());  // not thrown through the parser
      }
    } else if (n == "RecycleBinUUID" && Parent("Meta")) {
      recycleBin_ = std::move(text);
    } else if (n == "RecycleBinEnabled" && Parent("Meta")) {
      recycleBinEnabled_ = text != "False";
    } else if (n == "Group" && !groups_.empty() && (Parent("Root") || Parent("Group"))) {
      Resolve(groups_.back());
      groups_.pop_back();
    }
    path_.pop_back();
  }

  void EndInEntry(ImportedEntry& entry, std::string_view n, std::string text) {
    if (n == "Key" && (Parent("String") || Parent("Binary"))) {
      key_ = std::move(text);
    } else if (n == "Value" && Parent("String")) {
      if (key_ == "Title") {
        entry.description = std::move(text);
      } else if (key_ == "UserName") {
        entry.account = std::move(text);
      } else if (key_ == "Password") {
        entry.password = std::move(text);
      } else if (key_ == "URL") {
        entry.url = std::move(text);
      } else if (key_ == "Notes") {
        entry.notes = std::move(text);
      } else if (key_ == "otp" && !text.empty()) {
        entry.oneTimePassword = std::move(text);
      } else if (key_ == "TOTP Seed" && !text.empty()) {
        totpSeed_ = std::move(text);
      } else if (key_ == "TOTP Settings" && !text.empty()) {
        totpSettings_ = std::move(text);
      } else {
        entry.extras.push_back({key_, std::move(text), protected_ || IsOneTimePasswordSeed(key_), true});
      }
    } else if (n == "UUID" && Parent("Entry")) {
      entry.uuid = UuidOfBase64(text);
    } else if (n == "Value" && Parent("Binary")) {
      binaryText_ = std::move(text);
    } else if (n == "Binary" && Parent("Entry")) {
      TakeAttachment(entry);
    } else if (n == "Tags" && Parent("Entry")) {
      entry.tags = SplitTags(text);
    } else if (n == "Expires" && Parent("Times")) {
      expires_ = text == "True";
    } else if (n == "ExpiryTime" && Parent("Times")) {
      expiryTime_ = std::move(text);  // it counts only when Expires says so, before or after it
    } else if (n == "LastModificationTime" && Parent("Times")) {
      const std::string time = IsoTime(text);
      if (time.size() >= 19 && time[10] == 'T')
        entry.replaced = time.substr(0, 19) + "Z";  // made; see EndEntry
    } else if (n == "LastAccessTime" && Parent("Times")) {
      const std::string time = IsoTime(text);
      entry.lastAccessed = time.empty() ? std::move(text) : time.substr(0, 10);
    } else if (n == "Times" && Parent("Entry")) {
      if (expires_ && !expiryTime_.empty()) {
        const std::string time = IsoTime(expiryTime_);
        entry.expires = time.empty() ? expiryTime_ : time.substr(0, 10);
      }
    } else if (n == "DefaultSequence" && Parent("AutoType") && !text.empty()) {
      entry.extras.push_back({"Auto-Type", std::move(text)});
    } else if (n == "Window" && Parent("Association")) {
      autoTypeWindow_ = std::move(text);
    } else if (n == "KeystrokeSequence" && Parent("Association")) {
      entry.extras.push_back({"Auto-Type for \"" + autoTypeWindow_ + "\"", text.empty() ? "the default sequence" : std::move(text)});
    } else if (n == "Entry" && &entry == &*current_) {
      EndEntry();
    }
  }

  // The ID and compression of a binary of <Meta><Binaries>, or the reference or compression of an
  // entry's <Binary><Value>.
  void ReadBinaryAttributes(const char** attributes) {
    binaryId_.clear();
    binaryRef_.reset();
    sawBinaryValue_ = true;
    binaryCompressed_ = false;
    for (const char** a = attributes; *a; a += 2) {
      if (std::strcmp(a[0], "ID") == 0) binaryId_ = a[1];
      if (std::strcmp(a[0], "Ref") == 0) binaryRef_ = a[1];
      if (std::strcmp(a[0], "Compressed") == 0) binaryCompressed_ = std::strcmp(a[1], "True") == 0;
    }
  }

  // An entry's <Binary>: a reference to one of <Meta><Binaries>, which KeePass writes before the
  // entries, or the bytes themselves.
  void TakeAttachment(ImportedEntry& entry) {
    const std::string name = std::move(key_), text = std::move(binaryText_);
    key_.clear();
    binaryText_.clear();
    const std::string subject = "the attachment \"" + name + "\"";
    std::optional<std::string> bytes;
    if (!std::exchange(sawBinaryValue_, false)) {
      entry.dropped.push_back(subject + " is not imported: the file gives it no <Value>");
      return;
    }
    if (binaryRef_) {
      const auto found = binaries_.find(*binaryRef_);
      if (found == binaries_.end()) {
        entry.dropped.push_back(subject + " is not imported: the file has no binary " + *binaryRef_ +
                                " in <Meta><Binaries> before it");
        return;
      }
      bytes = found->second;
    } else {
      try {
        bytes = BinaryBytes(text, binaryCompressed_, subject + " of \"" + entry.description + "\"");
      } catch (const FormatError& e) {
        return Stop(e.what());  // not thrown through the parser
      }
    }
    if (!bytes) {
      entry.dropped.push_back(subject + " is not imported: it is more than the " +
                              ByteCountText(kMaxAttachmentBytes) + " one attachment may hold");
      return;
    }
    entry.attachments.push_back({name, std::move(*bytes)});
  }

  void EndVersion() {
    ImportedEntry& version = *version_;
    TakeMarkedAttributes(version);
    if (expires_ && !expiryTime_.empty()) {
      const std::string time = IsoTime(expiryTime_);
      version.expires = time.empty() ? expiryTime_ : time.substr(0, 10);
    }
    current_->history.push_back(std::move(version));
    version_.reset();
    std::tie(expires_, expiryTime_) = std::move(outerExpiry_);
  }

  // The file keeps earlier versions oldest first, each with the time it was made: a version was
  // replaced when the next one was made, the newest when the entry's values were. A time missing
  // is the version's own, or the time of the import.
  static void OrderHistory(ImportedEntry& entry) {
    std::vector<ImportedEntry>& versions = entry.history;
    for (std::size_t v = 0; v < versions.size(); ++v) {
      const std::string& next = v + 1 < versions.size() ? versions[v + 1].replaced : entry.replaced;
      if (!next.empty()) versions[v].replaced = next;
      if (versions[v].replaced.empty()) versions[v].replaced = UtcTimeText(std::time(nullptr));
    }
    std::reverse(versions.begin(), versions.end());
  }

  void Resolve(Group& group) {
    if (group.resolved) return;
    group.resolved = true;
    const Group* parent = &group == &groups_.front() ? nullptr : &group - 1;
    group.inBin = (parent && parent->inBin) || (recycleBinEnabled_ && !recycleBin_.empty() && group.uuid == recycleBin_);
    if (!parent || group.inBin) return;
    // The group of the card categories is none itself; its groups are card categories.
    if (group.holdsCards && parent == &groups_.front()) {
      group.inCardsTree = true;
      return;
    }
    group.inCardsTree = parent->inCardsTree;
    // A group without a name is named as the category tree names a new category.
    group.unnamed = parent->unnamed || group.name.empty();
    result_.categories.push_back({group.name.empty() ? "New Category" : group.name, parent->category,
                                  group.inCardsTree, UuidOfBase64(group.uuid)});
    group.category = static_cast<int>(result_.categories.size()) - 1;
  }

  // KeePassXC's older attributes: "TOTP Seed", a base32 secret, and "TOTP Settings", "PERIOD;DIGITS".
  // Made into a URI when the entry has no "otp"; kept in Notes when it has, or they do not check.
  void TakeOlderOneTimePassword(ImportedEntry& entry) {
    if (totpSeed_.empty()) {
      if (!totpSettings_.empty()) entry.extras.push_back({"TOTP Settings", std::move(totpSettings_)});
      return;
    }
    if (entry.oneTimePassword.empty()) {
      try {
        int period = 30, digits = 6;
        if (!totpSettings_.empty()) {
          const std::size_t semicolon = totpSettings_.find(';');
          const std::string first = totpSettings_.substr(0, semicolon);
          const std::string second =
              semicolon == std::string::npos ? "" : totpSettings_.substr(semicolon + 1);
          const auto number = [](const std::string& text) {
            return !text.empty() && text.size() <= 5 &&
                           text.find_first_not_of("0123456789") == std::string::npos
                       ? std::stoi(text)
                       : -1;
          };
          period = number(first);
          digits = number(second);  // "S", a Steam code, is no number
        }
        OneTimePassword settings = OneTimePasswordOfSecret(totpSeed_, OtpAlgorithm::Sha1, digits, period);
        settings.issuer = entry.description;
        settings.account = entry.account;
        entry.oneTimePassword = OneTimePasswordUri(settings);
        totpSeed_.clear();
        totpSettings_.clear();
        return;
      } catch (const EConvertError&) {
      }
    }
    entry.extras.push_back({"TOTP Seed", std::move(totpSeed_), true});
    if (!totpSettings_.empty()) entry.extras.push_back({"TOTP Settings", std::move(totpSettings_)});
  }

  void EndEntry() {
    ImportedEntry& entry = *current_;
    TakeOlderOneTimePassword(entry);
    TakeMarkedAttributes(entry);
    entry.origin = "\"" + entry.description + "\"";
    const Group& group = groups_.back();
    if (group.inBin) {
      // Left out, so it has no category: the report names the groups it was in.
      entry.origin += " in " + ReportedPath(groups_.size() - 1, [&](std::size_t i) -> const std::string& {
                        return groups_[groups_.size() - 1 - i].name;
                      });
      entry.skipped = "in the recycle bin";
    } else {
      entry.category = group.category;
      if (group.holdsCards && group.inCardsTree && entry.kind == ImportedEntry::Kind::Password) {
        entry.origin += " in " + group.name;
        entry.dropped.emplace_back("it was in the group of the card categories; it is in no category");
      }
      if (group.unnamed) entry.dropped.emplace_back("a group without a name is named \"New Category\"");
    }
    OrderHistory(entry);
    result_.entries.push_back(std::move(entry));
    current_.reset();
    expires_ = false;
    expiryTime_.clear();
    totpSeed_.clear();
    totpSettings_.clear();
  }

  // A remark on a group that is imported (the recycle bin and what it holds are not).
  void Remark(Group& group, std::string why) {
    Resolve(group);
    if (group.inBin) return;
    const std::string path = group.category < 0 ? JoinCategoryPath({group.name}) : result_.ReportedPathOf(group.category);
    result_.remarks.push_back({"group \"" + path + "\"", std::move(why)});
  }

  XML_Parser parser_;
  std::string fault_;
  std::vector<std::string> path_;
  std::string text_;
  int history_ = 0;  // inside <History>: old versions of the entry, not entries
  bool sawRoot_ = false;
  std::vector<Group> groups_;  // from the root group down to the one being read
  std::optional<ImportedEntry> current_;
  ImportedEntries result_;
  std::string key_;
  bool protected_ = false;  // the value being read is marked to be kept hidden
  bool expires_ = false;
  std::string expiryTime_;
  std::string autoTypeWindow_;
  std::string totpSeed_, totpSettings_;
  std::optional<ImportedEntry> version_;      // the earlier version of current_ being read
  std::pair<bool, std::string> outerExpiry_;  // current_'s expires_ and expiryTime_ meanwhile
  std::string recycleBin_;
  bool recycleBinEnabled_ = true;
  // <Meta><Binaries> by ID; nullopt for one too large to attach.
  std::map<std::string, std::optional<std::string>> binaries_;
  std::string binaryId_, binaryText_;
  std::optional<std::string> binaryRef_;
  bool binaryCompressed_ = false;
  bool sawBinaryValue_ = false;  // the entry's <Binary> being read has its <Value>
};

}  // namespace

ImportedEntries ReadKeePassXml(std::string_view text) {
  KeePassXmlReader reader;
  return reader.Read(text);
}

}  // namespace kelvane::interchange
