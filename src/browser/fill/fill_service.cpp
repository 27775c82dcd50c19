/*
 * Answers the messages of browser extensions: pairing, listing logins, filling, checking, saving
 * and generating passwords. Handle unwraps the envelope and Answer passes the request to Pair,
 * which works in the clear, or to Boxed, which decrypts it, checks its counter, lets Serve do the
 * work and encrypts the reply. The associations live in record_, loaded by Record, written back by
 * Keep and dropped when a boxed message finds the keeper unable to open. A question to the user
 * lets other work run, so rows found before one must be looked up again after it.
 */
#include "browser/fill/fill_service.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>

#include "browser/web_address.h"
#include "storage/base64.h"
#include "storage/errors.h"
#include "storage/field_def.h"
#include "storage/secure_memory.h"
#include "storage/text_codec.h"
#include "storage/vault_document.h"

namespace kelvane::fill {

namespace {

std::int64_t SecondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

using json = nlohmann::json;

// The libsodium calls take keys without a length and read this many bytes, so Pair tests the size
// before it stores a key.
constexpr std::size_t kKeySize = crypto_box_PUBLICKEYBYTES;
constexpr std::size_t kMaxText = 4096;  // a page address, a user name, a password

// The one answer to a sender Kelvane does not know, has revoked, or catches replaying: it tells
// nothing about why.
const char* const kRefusal = R"({"refused":true})";

// Takes any JSON value, so that an absent field, passed in as null, ends as nothing just like
// damaged base64.
std::optional<std::string> FromBase64(const json& value) {
  if (!value.is_string()) return std::nullopt;
  return kelvane::FromBase64(value.get_ref<const std::string&>());
}

// Nothing when the field is missing, is no string or is longer than kMaxText; the limit counts
// bytes, and exactly 4096 still pass.
std::optional<std::string> Text(const json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string() ||
      found->get_ref<const std::string&>().size() > kMaxText) {
    return std::nullopt;
  }
  return found->get<std::string>();
}

std::string RandomBytes(std::size_t size) {
  std::string bytes(size, '\0');
  randombytes_buf(bytes.data(), bytes.size());
  return bytes;
}

// The page's origin as the approvals remember it: scheme, host and a port other than the default.
std::string OriginOf(const WebPage& page) {
  const std::string& address = page.Address();
  return address.substr(0, address.find("://") + 3) + page.Site();
}

// Fields of the password entries, by index in their rows.
struct EntryFields {
  int description, account, password, url, category;
  explicit EntryFields(const ClientDataSet& table)
      : description(IndexOf(table, "Description")),
        account(IndexOf(table, "Account")),
        password(IndexOf(table, "Password")),
        url(IndexOf(table, "URL")),
        category(IndexOf(table, "Category")) {}
  // Gives -1 for a field the table lacks, which TextOf turns into an empty text instead of an
  // access outside the row.
  static int IndexOf(const ClientDataSet& table, std::string_view name) {
    const DataField* field = table.FindField(name);
    return field ? field->Index() : -1;
  }
};

std::string_view TextOf(const Row& row, int index) {
  return index >= 0 && row[static_cast<std::size_t>(index)].IsText()
             ? row[static_cast<std::size_t>(index)].AsText()
             : std::string_view();
}

}  // namespace

// A row that fits the page, and how well. The row still belongs to the table, so a Login is not to
// be used after a question to the user.
struct FillService::Login {
  WebPage::SiteMatch match;
  const Row* row;
};

// Returns nothing when the envelope is malformed, as there is then no sequence number to answer
// under; otherwise the reply carries the request's own seq.
std::optional<std::string> FillService::Handle(std::string_view message) {
  json envelope;
  try {
    envelope = json::parse(message);
  } catch (const json::exception&) {
    return std::nullopt;
  }
  if (!envelope.is_object() || !envelope.contains("seq") || !envelope["seq"].is_number_integer() ||
      !envelope.contains("kelvane") || !envelope["kelvane"].is_object()) {
    return std::nullopt;
  }
  std::string answer;
  // While a question to the user is open, another message can arrive here; it is told "busy"
  // instead of starting a second request on the same record.
  if (asking_) {
    answer = R"({"busy":true})";
  } else {
    asking_ = true;
    try {
      answer = Answer(envelope["kelvane"].dump());
    } catch (const std::exception&) {
      // The sender learns only that it failed, not the exception's text. Catching here also makes
      // sure that asking_ is cleared below; otherwise each later message would be answered as
      // busy.
      answer = R"({"failed":true})";
    }
    asking_ = false;
  }
  return json{{"seq", envelope["seq"]}, {"kelvane", json::parse(answer)}}.dump();
}

// Reads the record at first use and keeps it in record_. The reference holds until Boxed resets
// record_.
AssociationRecord& FillService::Record() {
  if (!record_) {
    AssociationRecord record = keeper_.Read();
    // A record without a proper secret, such as a new one, gets a random one here. It is stored by
    // the next Keep, which Boxed calls before Serve can send out a key made with it.
    if (record.entryKeySecret.size() != crypto_generichash_KEYBYTES) {
      record.entryKeySecret = RandomBytes(crypto_generichash_KEYBYTES);
    }
    record_ = std::move(record);
  }
  return *record_;
}

// Needs a loaded record_, so callers go through Record() first.
void FillService::Keep() { keeper_.Write(*record_); }

// A request with both members counts as a pairing; one with neither is refused.
std::string FillService::Answer(const std::string& request) {
  const json body = json::parse(request);
  if (body.contains("pair")) return Pair(request);
  if (body.contains("assoc")) return Boxed(request);
  return kRefusal;
}

// Checks the request's form first, then that a vault exists and is unlocked, and only then asks
// the user. Nothing is stored unless the user approves.
std::string FillService::Pair(const std::string& request) {
  const json pair = json::parse(request)["pair"];
  if (!pair.is_object()) return kRefusal;
  const std::optional<std::string> key = FromBase64(pair.value("key", json()));
  const std::optional<std::string> browser = Text(pair, "browser");
  const std::optional<std::string> profile = Text(pair, "profile");
  if (!key || key->size() != kKeySize || !browser || !profile) return kRefusal;
  if (vault_.FileName() == "Untitled" || !vault_.Opened()) return R"({"refused":true,"noVault":true})";
  if (!keeper_.CanOpen()) {
    // The pairing is not resumed after the unlock: the extension has to send it again.
    questions_.RequestUnlock();
    return R"({"locked":true})";
  }
  const std::optional<std::string> name = questions_.ApprovePairing(*browser, *profile);
  if (!name) return R"({"refused":true,"denied":true})";
  // The counter stays at its default 0, so the first boxed message must carry at least 1.
  Association association;
  association.id = ToBase64(RandomBytes(16));
  association.name = *name;
  association.browser = *browser;
  association.profile = *profile;
  association.extensionKey = *key;
  association.approvedAt = SecondsNow();
  // crypto_box_keypair writes into these buffers without knowing their size, so they must have
  // their full length beforehand. Each association gets a key pair of its own.
  association.kelvaneKey.assign(crypto_box_PUBLICKEYBYTES, '\0');
  association.kelvaneSecret.assign(crypto_box_SECRETKEYBYTES, '\0');
  crypto_box_keypair(reinterpret_cast<unsigned char*>(association.kelvaneKey.data()),
                     reinterpret_cast<unsigned char*>(association.kelvaneSecret.data()));
  Record().associations.push_back(association);
  Keep();
  // Only the id, the public key and the name go back; the secret key stays in the record.
  return json{
      {"paired", {{"id", association.id}, {"key", ToBase64(association.kelvaneKey)}, {"name", *name}}}}
      .dump();
}

// Opens a message from a paired browser, serves it and seals the reply. Up to the counter test,
// each failed check on the message gives the same refusal.
std::string FillService::Boxed(const std::string& request) {
  const json body = json::parse(request);
  const std::optional<std::string> id = Text(body, "assoc");
  const std::optional<std::string> nonce = FromBase64(body.value("nonce", json()));
  const std::optional<std::string> box = FromBase64(body.value("box", json()));
  // The nonce's length must be exact because libsodium reads it without a size. The least box
  // length keeps the subtraction below from wrapping: a box of just the MAC leaves an empty inner
  // text, which then fails as JSON.
  if (!id || !nonce || nonce->size() != crypto_box_NONCEBYTES || !box || box->size() < crypto_box_MACBYTES) {
    return kRefusal;
  }
  if (!keeper_.CanOpen()) {
    // The vault is locked, so the record and the keeper's key are let go. The id is then checked
    // against KnownIds, which works without the key, and a stranger neither prompts the user to
    // unlock nor learns of the lock.
    record_.reset();
    keeper_.Forget();
    const std::vector<std::string> known = keeper_.KnownIds();
    if (std::find(known.begin(), known.end(), *id) == known.end()) return kRefusal;
    questions_.RequestUnlock();
    return R"({"locked":true})";
  }
  Association* association = Record().Find(*id);
  if (!association) return kRefusal;
  std::string inner(box->size() - crypto_box_MACBYTES, '\0');
  // Succeeds only when the box was made for this key pair and arrived unaltered, which proves the
  // sender; the id alone proves nothing.
  if (crypto_box_open_easy(reinterpret_cast<unsigned char*>(inner.data()),
                           reinterpret_cast<const unsigned char*>(box->data()), box->size(),
                           reinterpret_cast<const unsigned char*>(nonce->data()),
                           reinterpret_cast<const unsigned char*>(association->extensionKey.data()),
                           reinterpret_cast<const unsigned char*>(association->kelvaneSecret.data())) != 0) {
    return kRefusal;
  }
  json message;
  try {
    message = json::parse(inner);
  } catch (const json::exception&) {
    return kRefusal;
  }
  // Negative and fractional counters are refused here, so the conversion below cannot change the
  // value.
  if (!message.is_object() || !message.contains("counter") || !message["counter"].is_number_unsigned())
    return kRefusal;
  const std::uint64_t counter = message["counter"].get<std::uint64_t>();
  // Gaps are allowed, repeats are not: after 7, a message with 7 or less is refused, while 8 or 20
  // is accepted.
  if (counter <= association->counter) return kRefusal;
  association->counter = counter;
  association->lastUsedAt = SecondsNow();
  // Stored before the request is served, so that a message repeated after a restart is still
  // refused. If writing throws, Handle answers "failed" and nothing is served.
  Keep();
  // Serving may ask the user, and the user may revoke meanwhile: work on a copy.
  const Association sender = *association;
  std::string reply = Serve(sender, inner);
  sodium_memzero(inner.data(), inner.size());
  // A nonce must not be used twice with the same keys, so each reply draws a new one; it travels
  // in the clear beside the box.
  const std::string replyNonce = RandomBytes(crypto_box_NONCEBYTES);
  std::string sealed(reply.size() + crypto_box_MACBYTES, '\0');
  if (crypto_box_easy(reinterpret_cast<unsigned char*>(sealed.data()),
                      reinterpret_cast<const unsigned char*>(reply.data()), reply.size(),
                      reinterpret_cast<const unsigned char*>(replyNonce.data()),
                      reinterpret_cast<const unsigned char*>(sender.extensionKey.data()),
                      reinterpret_cast<const unsigned char*>(sender.kelvaneSecret.data())) != 0) {
    return kRefusal;
  }
  sodium_memzero(reply.data(), reply.size());
  return json{{"nonce", ToBase64(replyNonce)}, {"box", ToBase64(sealed)}}.dump();
}

// Runs the operation named in a decrypted message and returns the reply's plain text for Boxed to
// seal.
std::string FillService::Serve(const Association& association, const std::string& inner) {
  const json message = json::parse(inner);
  // The request's counter is repeated inside the sealed reply, which ties the reply to its
  // request.
  json reply{{"counter", message["counter"]}};
  const std::optional<std::string> op = Text(message, "op");
  const std::optional<std::string> address = Text(message, "page");
  const std::optional<WebPage> page = address ? WebPage::Parse(*address) : std::nullopt;
  // Each operation needs a valid page address, even "generate", which does not otherwise use it.
  if (!op || !page) {
    reply["unknown"] = true;
    return reply.dump();
  }
  if (*op == "logins") {
    // The list goes out without a question and holds no password. The extension names its choice
    // by the "entry" key in a later "fill".
    json logins = json::array();
    const EntryFields fields(vault_.passwordEntries);
    for (const Login& login : LoginsFor(*page)) {
      const Row& row = *login.row;
      logins.push_back({{"entry", EntryKey(TextOf(row, fields.description), TextOf(row, fields.account),
                                           TextOf(row, fields.url))},
                        {"description", std::string(TextOf(row, fields.description))},
                        {"account", std::string(TextOf(row, fields.account))}});
    }
    reply["logins"] = logins;
  } else if (*op == "fill") {
    const std::optional<std::string> entry = Text(message, "entry");
    if (!entry) return reply.dump();
    const json answer = json::parse(Fill(association, *page, *entry));
    // The answer's members are merged beside the counter, so an answer must not have a member
    // called "counter".
    reply.update(answer);
  } else if (*op == "check" || *op == "save") {
    const std::optional<std::string> account = Text(message, "account");
    const std::optional<std::string> password = Text(message, "password");
    // An empty account is allowed, as some forms ask only for a password; an empty password is
    // not.
    if (!account || !password || password->empty()) {
      reply["unknown"] = true;
      return reply.dump();
    }
    reply.update(
        json::parse(*op == "check" ? Check(*page, *account, *password) : Save(*page, *account, *password)));
  } else if (*op == "generate") {
    // Nothing of the vault: a password of the generator's for the page's sign-up form.
    try {
      reply["generated"] = newPassword_();
    } catch (const std::exception& failure) {
      // Unlike other failures, this one's text is passed on to the extension.
      reply["noPassword"] = failure.what();
    }
  } else {
    reply["unknown"] = true;
  }
  return reply.dump();
}

// Lists the rows whose URL matches the page, or nothing when the table is not active. The pointers
// are good only until the table changes.
std::vector<FillService::Login> FillService::LoginsFor(const WebPage& page) {
  std::vector<Login> logins;
  LocalDataSet& table = vault_.passwordEntries;
  if (!table.Active()) return logins;
  const EntryFields fields(table);
  const std::vector<const Row*> rows = table.NaturalRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string_view url = TextOf(*rows[i], fields.url);
    if (url.empty()) continue;
    if (const auto match = page.Match(url)) {
      logins.push_back(Login{*match, rows[i]});
    }
  }
  // Orders by match, lowest value first. The stable sort leaves equal matches in the table's
  // natural order, so Save picks the same entry each time among equals.
  std::stable_sort(logins.begin(), logins.end(),
                   [](const Login& a, const Login& b) { return a.match < b.match; });
  return logins;
}

// Names an entry by a keyed hash of its description, account and URL. The password is left out, so
// changing it keeps the name, while editing one of the three makes a new one. Entries equal in all
// three share a name.
std::string FillService::EntryKey(std::string_view description, std::string_view account,
                                  std::string_view url) {
  const std::string& key = Record().entryKeySecret;
  crypto_generichash_state state;
  // The 16 is the digest's length and must equal the size of the buffer given to
  // crypto_generichash_final.
  crypto_generichash_init(&state, reinterpret_cast<const unsigned char*>(key.data()), key.size(), 16);
  for (const std::string_view part : {description, account, url}) {
    const std::uint64_t size = part.size();
    // Hashing each length before its text keeps the borders apart: "ab" and "c" give 2, "ab", 1,
    // "c", but "a" and "bc" give 1, "a", 2, "bc". Without it both would hash as "abc".
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(&size), sizeof size);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(part.data()), part.size());
  }
  unsigned char digest[16];
  crypto_generichash_final(&state, digest, sizeof digest);
  return ToBase64(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

// Gives out the login of one entry, after asking the user unless the pair of entry and origin is
// already allowed always.
std::string FillService::Fill(const Association& association, const WebPage& page, const std::string& entry) {
  const EntryFields fields(vault_.passwordEntries);
  const auto answer = [&](const Row& row) {
    return json{{"login",
                 {{"account", std::string(TextOf(row, fields.account))},
                  {"password", std::string(TextOf(row, fields.password))}}}}
        .dump();
  };
  // Searches only the logins that match the page, so a key that belongs to another site's entry is
  // answered with "gone".
  const auto find = [&]() -> const Row* {
    for (const Login& login : LoginsFor(page)) {
      const Row& row = *login.row;
      if (EntryKey(TextOf(row, fields.description), TextOf(row, fields.account), TextOf(row, fields.url)) ==
          entry) {
        return &row;
      }
    }
    return nullptr;
  };
  const Row* row = find();
  if (!row) return R"({"gone":true})";
  // The association is not part of the pair, so an allowance given through one paired browser
  // holds for the others too.
  const std::pair<std::string, std::string> allowance{entry, OriginOf(page)};
  if (Record().allowedAlways.contains(allowance)) return answer(*row);
  // The texts are copied because the row may change or vanish while the question is open.
  const FillApproval approval =
      questions_.ApproveFill(association.name, std::string(TextOf(*row, fields.description)),
                             std::string(TextOf(*row, fields.account)), allowance.second);
  if (approval == FillApproval::Deny) return R"({"denied":true})";
  // Kept even if the entry turns out to be gone below.
  if (approval == FillApproval::AllowAlways) {
    Record().allowedAlways.insert(allowance);
    Keep();
  }
  // The rows may have changed while the user was asked: the entry is looked for anew.
  row = find();
  return row ? answer(*row) : R"({"gone":true})";
}

// Tells whether the login is already kept. All matching entries with this account are tried: if
// the first has another password but the second has this one, the answer is "known". "update" is
// true when the account exists with other passwords only.
std::string FillService::Check(const WebPage& page, const std::string& account, const std::string& password) {
  const EntryFields fields(vault_.passwordEntries);
  bool update = false;
  for (const Login& login : LoginsFor(page)) {
    if (std::string(TextOf(*login.row, fields.account)) != account) continue;
    if (std::string(TextOf(*login.row, fields.password)) == password) return R"({"known":true})";
    update = true;
  }
  return json{{"known", false}, {"update", update}}.dump();
}

// Lists the categories with their full paths for the question about a new login. With 2 "Home" at
// the top and 3 "Bank" under it, category 3 becomes "Home/Bank".
std::vector<CategoryChoice> FillService::Categories() const {
  const ClientDataSet& table = vault_.passwordCategories;
  std::vector<CategoryChoice> choices;
  if (!table.Active()) return choices;
  const int idField = EntryFields::IndexOf(table, "ID"),
            nameField = EntryFields::IndexOf(table, "Description"),
            parentField = EntryFields::IndexOf(table, "Parent");
  if (idField < 0 || nameField < 0 || parentField < 0) return choices;
  struct Node {
    std::string name;
    int parent;
  };
  // All rows are gathered first because a parent may come after its child in the table.
  std::map<int, Node> nodes;
  for (const Row* row : table.NaturalRows()) {
    const FieldValue& id = (*row)[static_cast<std::size_t>(idField)];
    const FieldValue& parent = (*row)[static_cast<std::size_t>(parentField)];
    if (id.IsNull()) continue;
    // A null parent counts as 0, the mark of a top category. If an id occurs twice, the later row
    // wins.
    nodes[id.AsInteger()] =
        Node{std::string(TextOf(*row, nameField)), parent.IsNull() ? 0 : parent.AsInteger()};
  }
  for (const auto& [id, node] : nodes) {
    std::string path = node.name;
    int up = node.parent;
    // The limit of 64 steps ends the climb when categories name each other as parents in a circle.
    for (int depth = 0; up != 0 && depth < 64; ++depth) {
      const auto parent = nodes.find(up);
      // A parent that does not exist ends the path there; the category itself is still listed.
      if (parent == nodes.end()) break;
      path = parent->second.name + "/" + path;
      up = parent->second.parent;
    }
    choices.push_back(CategoryChoice{id, path});
  }
  std::sort(choices.begin(), choices.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return choices;
}

// Updates the password of a matching entry or adds a new entry, each only after the user confirms.
std::string FillService::Save(const WebPage& page, const std::string& account, const std::string& password) {
  // Kept as the page sent them; a text the vault cannot hold (not UTF-8, past a field's limit) is
  // not saved.
  const std::optional<std::string> vaultAccount =
      IsUtf8(account) && account.size() <= kMaxLineTextBytes ? std::optional(account) : std::nullopt;
  const std::optional<std::string> vaultPassword =
      IsUtf8(password) && password.size() <= kMaxLineTextBytes ? std::optional(password) : std::nullopt;
  if (!vaultAccount || !vaultPassword) return R"({"saved":false,"unfit":true})";
  LocalDataSet& table = vault_.passwordEntries;
  const EntryFields fields(table);
  // An entry for this page and account gets the new password; else a new entry is made.
  for (const Login& login : LoginsFor(page)) {
    // Accounts must be equal byte for byte. Only the first such entry is handled, since each way
    // on from here returns.
    if (TextOf(*login.row, fields.account) != *vaultAccount) continue;
    // Nothing would change, so the user is not asked.
    if (TextOf(*login.row, fields.password) == *vaultPassword) return R"({"saved":true})";
    // The description and the key are taken before the question, since the row may no longer be
    // valid after it.
    const std::string description = std::string(TextOf(*login.row, fields.description));
    const std::string entry = EntryKey(TextOf(*login.row, fields.description),
                                       TextOf(*login.row, fields.account), TextOf(*login.row, fields.url));
    if (!questions_.ConfirmPasswordUpdate(description, account, page.Site())) return R"({"saved":false})";
    // The question let other work run: the entry is found again by what it holds.
    bool updated = false;
    vault_.PostAsOneChange([&] {
      const ControlsPause quiet(table);
      const Bookmark remembered = table.GetBookmark();
      const bool filtered = table.Filtered();
      // With the filter on, the entry could be hidden and the loop would miss it.
      table.SetFiltered(false);
      for (table.First(); !table.Eof(); table.Next()) {
        // Compares the same three texts as above. If the entry was edited or deleted during the
        // question, no row fits, updated stays false and the answer is "saved": false.
        if (EntryKey(table.FieldByName("Description").AsString(), table.FieldByName("Account").AsString(),
                     table.FieldByName("URL").AsString()) != entry) {
          continue;
        }
        table.Edit();
        table.FieldByName("Password").SetAsString(*vaultPassword);
        table.Post();
        updated = true;
        break;
      }
      // Puts back the user's filter and then the position, unless the remembered row can no longer
      // be reached.
      table.SetFiltered(filtered);
      if (table.BookmarkValid(remembered)) table.GotoBookmark(remembered);
    });
    return updated ? R"({"saved":true})" : R"({"saved":false})";
  }
  // No category means that the user declined.
  const std::optional<int> category = questions_.ConfirmNewLogin(page.Site(), account, Categories());
  if (!category) return R"({"saved":false})";
  const std::string site = page.Site();  // ASCII, as browsers write hosts
  vault_.PostAsOneChange([&] {
    table.Append();
    table.FieldByName("Description").SetAsString(site);
    table.FieldByName("Account").SetAsString(*vaultAccount);
    table.FieldByName("Password").SetAsString(*vaultPassword);
    table.FieldByName("URL").SetAsString(OriginOf(page) + "/");
    table.FieldByName("Category").SetAsInteger(*category);
    table.Post();
  });
  return R"({"saved":true})";
}

// Returns a copy, so the caller may keep it while the record changes.
std::vector<Association> FillService::Associations() { return Record().associations; }

// An unknown id changes nothing and writes nothing.
void FillService::Rename(const std::string& id, const std::string& name) {
  if (Association* association = Record().Find(id)) {
    association->name = name;
    Keep();
  }
}

// Writes only when something was removed. A request already being served goes on with Boxed's copy
// of the association.
void FillService::Revoke(const std::string& id) {
  if (Record().Revoke(id)) Keep();
}

}  // namespace kelvane::fill
