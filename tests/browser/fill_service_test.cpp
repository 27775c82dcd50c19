// Filling's core with a real vault and the associations file beside it, and an extension played
// with libsodium's boxes (which the extension's box code is compatible with): who gets what.
#include "browser/fill/fill_service.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "browser/fill/vault_side_keeper.h"
#include "storage/errors.h"
#include "storage/field_def.h"
#include "storage/secure_memory.h"
#include "storage/vault_document.h"
#include "vault_builder.h"

namespace kelvane::fill {
namespace {

using json = nlohmann::json;

// Stands in for the user. Each call adds one space-joined line to asked and returns what the
// matching public field holds at that moment, so a test sets the answer before it sends a message
// and afterwards checks which questions came up, in what order and with what words.
class ScriptedQuestions final : public FillQuestions {
 public:
  std::optional<std::string> ApprovePairing(const std::string& browser, const std::string& profile) override {
    asked.push_back("pair " + browser + " " + profile);
    return pairingName;
  }
  FillApproval ApproveFill(const std::string& association, const std::string& description,
                           const std::string& account, const std::string& origin) override {
    asked.push_back("fill " + association + " " + description + " " + account + " " + origin);
    return approval;
  }
  std::optional<int> ConfirmNewLogin(const std::string& site, const std::string& account,
                                     const std::vector<CategoryChoice>& categories) override {
    asked.push_back("new " + site + " " + account);
    // Kept so that the save test can check which category paths were put to the user.
    offeredCategories = categories;
    return newLoginCategory;
  }
  bool ConfirmPasswordUpdate(const std::string& description, const std::string& account,
                             const std::string& site) override {
    asked.push_back("update " + description + " " + account + " " + site);
    return update;
  }
  void RequestUnlock() override { asked.push_back("unlock"); }

  std::vector<std::string> asked;
  // The defaults agree to everything; a test changes only the answer it is about. An empty
  // optional here means the user declined the pairing.
  std::optional<std::string> pairingName = "Work laptop";
  FillApproval approval = FillApproval::Allow;
  // 2 is the ID of the "Web" category that SetUp adds. An empty optional declines the save.
  std::optional<int> newLoginCategory = 2;
  std::vector<CategoryChoice> offeredCategories;
  bool update = true;
};

std::string Base64(const std::string& bytes) {
  // The encoded length from libsodium includes a terminating NUL, so the buffer is one longer than
  // the text: a 32-byte key gives 44 characters and a length of 45. The pop_back below drops that
  // NUL, which would otherwise end up inside the JSON string.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

std::string Unbase64(const std::string& text) {
  // Decoded bytes never outnumber the Base64 characters, so the text's own size is room enough;
  // length then gives the real size, such as 32 bytes out of 44 characters.
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  // With no end pointer passed, libsodium fails unless the whole text was decoded, so trailing
  // rubbish is reported here too.
  EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                              text.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  out.resize(length);
  return out;
}

// The extension's side: its key pair, the association it was given, its counter.
struct Extension {
  Extension() {
    EnsureSodium();
    // Each Extension draws its own key pair, so a second one in a test is a different browser even
    // when it is given the first one's id and Kelvane key.
    publicKey.resize(crypto_box_PUBLICKEYBYTES);
    secretKey.resize(crypto_box_SECRETKEYBYTES);
    crypto_box_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                       reinterpret_cast<unsigned char*>(secretKey.data()));
  }
  // Sent unboxed, because the extension has no Kelvane key to box with until the reply brings one.
  std::string PairRequest() const {
    return json{{"seq", 1},
                {"kelvane",
                 {{"pair", {{"key", Base64(publicKey)}, {"browser", "Chromium"}, {"profile", "Default"}}}}}}
        .dump();
  }
  // Has to run, or id and kelvaneKey be set by hand, before Request: crypto_box_easy takes a bare
  // pointer and reads a full public key from it, whatever the string's size.
  void TakePairing(const json& reply) {
    id = reply["kelvane"]["paired"]["id"];
    kelvaneKey = Unbase64(reply["kelvane"]["paired"]["key"]);
  }
  // A boxed request; last keeps the envelope for a replay.
  std::string Request(json inner) {
    // Raised before use, so the first boxed request carries 1001. The number goes inside the box,
    // where nobody without the keys can change it, and again outside as seq.
    inner["counter"] = ++counter;
    const std::string plain = inner.dump();
    // A fresh random nonce for each box: with the same key pair, a repeated nonce would destroy
    // the secrecy and authenticity of both messages.
    std::string nonce(crypto_box_NONCEBYTES, '\0');
    randombytes_buf(nonce.data(), nonce.size());
    // The box is longer than the text by the authentication tag, which crypto_box_easy writes in
    // front of the ciphertext.
    std::string box(plain.size() + crypto_box_MACBYTES, '\0');
    EXPECT_EQ(crypto_box_easy(reinterpret_cast<unsigned char*>(box.data()),
                              reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                              reinterpret_cast<const unsigned char*>(nonce.data()),
                              reinterpret_cast<const unsigned char*>(kelvaneKey.data()),
                              reinterpret_cast<const unsigned char*>(secretKey.data())),
              0);
    last =
        json{{"seq", counter}, {"kelvane", {{"assoc", id}, {"nonce", Base64(nonce)}, {"box", Base64(box)}}}}
            .dump();
    return last;
  }
  // The opened answer, or the plain one when it is no box.
  json Open(const std::string& reply) const {
    const json outer = json::parse(reply)["kelvane"];
    // A refusal comes back in the clear, so it is returned as it stands and a test can compare it
    // whole.
    if (!outer.contains("box")) return outer;
    const std::string nonce = Unbase64(outer["nonce"]);
    const std::string box = Unbase64(outer["box"]);
    std::string plain(box.size() - crypto_box_MACBYTES, '\0');
    // The shared key comes from one side's secret key and the other's public key, so the pair that
    // sealed the request also opens the answer. An answer sealed for a different browser, or
    // altered on the way, fails here.
    EXPECT_EQ(crypto_box_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   reinterpret_cast<const unsigned char*>(box.data()), box.size(),
                                   reinterpret_cast<const unsigned char*>(nonce.data()),
                                   reinterpret_cast<const unsigned char*>(kelvaneKey.data()),
                                   reinterpret_cast<const unsigned char*>(secretKey.data())),
              0);
    return json::parse(plain);
  }

  // The keys are raw bytes and become Base64 only inside messages; id stays the text that the
  // pairing reply gave.
  std::string publicKey, secretKey, id, kelvaneKey, last;
  // Starting well above zero lets a test step the unsigned counter back without wrapping round.
  std::uint64_t counter = 1000;
};

class FillServiceTest : public ::testing::Test {
 protected:
  // The vault is saved under its path because the associations file is named after that path and
  // lies beside it. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.filePath("logins.kvl").toStdString();
    test::AddRow(vault_.passwordCategories, {{"ID", "2"}, {"Description", "Web"}, {"Parent", "0"}});
    // Category 3 lies under 2, and 2 under no other, which gives the paths "Web" and "Web/Banks"
    // that the save test expects.
    test::AddRow(vault_.passwordCategories, {{"ID", "3"}, {"Description", "Banks"}, {"Parent", "2"}});
    Add("Bank parent", "alice", "parent-pw", "https://bank.example/");
    Add("Bank exact", "bob", "exact-pw", "https://www.bank.example/login");
    Add("Plain http", "carol", "http-pw", "http://www.bank.example/");
    Add("Elsewhere", "dave", "other-pw", "https://other.example/");
    vault_.SetMasterPassword("master");
    vault_.SaveToFile(path_);
    vault_.SetOpened(true);
    vault_.Unlock();
  }
  void Add(const char* description, const char* account, const char* password, const char* url) {
    test::AddRow(vault_.passwordEntries,
                 {{"Description", description}, {"Account", account}, {"Password", password}, {"URL", url}});
  }
  // Opens the reply with extension_'s keys, so it suits only requests made by extension_; the
  // tests parse replies to other senders directly. A missing reply is recorded as a failure and
  // yields a null json instead of dereferencing an empty optional.
  json Send(const std::string& message) {
    const std::optional<std::string> reply = service_.Handle(message);
    EXPECT_TRUE(reply.has_value());
    return reply ? extension_.Open(*reply) : json();
  }
  // Comes before any boxed request of extension_, and puts one "pair" line into asked, which later
  // counts have to include. An ASSERT in here leaves only this helper, not the test that called
  // it.
  void Pair() {
    const std::optional<std::string> reply = service_.Handle(extension_.PairRequest());
    ASSERT_TRUE(reply.has_value());
    const json answer = json::parse(*reply);
    ASSERT_TRUE(answer["kelvane"].contains("paired")) << *reply;
    extension_.TakePairing(answer);
  }
  json Logins(const char* page) { return Send(extension_.Request({{"op", "logins"}, {"page", page}})); }

  // Members are built in this order and destroyed in reverse: the vault, the keeper, the questions
  // and the password source exist before service_ is given them and outlast it, and the directory
  // goes last.
  QTemporaryDir dir_;
  std::string path_;
  VaultDocument vault_;
  VaultSideKeeper keeper_{vault_};
  ScriptedQuestions questions_;
  // The generator as the user left it, here one that counts its passwords.
  int generated_ = 0;
  // Since it counts, generated_ also shows whether the generator ran at all, not only what it
  // returned.
  NewPasswordSource newPassword_ = [this] { return "Gen-" + std::to_string(++generated_) + "-pw"; };
  FillService service_{vault_, keeper_, questions_, newPassword_};
  Extension extension_;
};

TEST_F(FillServiceTest, ThePagesLoginsComeExactHostFirstAndNothingElseCrosses) {
  Pair();
  const json reply = Logins("https://www.bank.example/login?next=1");
  // An ASSERT, because indexing a const json past its end is undefined behaviour; the lines below
  // rely on three elements.
  ASSERT_EQ(reply["logins"].size(), 3u) << reply.dump();
  EXPECT_EQ(reply["logins"][0]["description"], "Bank exact");
  EXPECT_EQ(reply["logins"][1]["description"], "Plain http");
  EXPECT_EQ(reply["logins"][2]["description"], "Bank parent");
  EXPECT_EQ(reply["logins"][0]["account"], "bob");
  EXPECT_EQ(reply.dump().find("-pw"), std::string::npos) << "no password in the list";
  EXPECT_EQ(reply.dump().find("https://"), std::string::npos) << "no entry URL in the list";
  EXPECT_EQ(reply["counter"], extension_.counter) << "the answer names the request";

  // An http page gets no entry that names https; a look-alike gets nothing.
  const json http = Logins("http://www.bank.example/");
  // Of the three entries that match the https page, two name https and drop out, which leaves
  // carol's.
  ASSERT_EQ(http["logins"].size(), 1u);
  EXPECT_EQ(http["logins"][0]["description"], "Plain http");
  EXPECT_TRUE(Logins("https://www.bank.example.evil.example/")["logins"].empty());
  // Everything before the @ is user information, so the host of this address is evil.example
  // although it reads like bank.example.
  EXPECT_TRUE(Logins("https://bank.example@evil.example/")["logins"].empty());
  EXPECT_TRUE(Logins("https://xn--bnk-sna.example/")["logins"].empty());
}

// An address with a letter beyond ASCII names the page of its encoded host, and texts in any
// script cross the link as they are kept.
TEST_F(FillServiceTest, AnEntryWhoseAddressIsNotAsciiBelongsToItsEncodedHost) {
  // The entry names the bare domain in Unicode while the page below uses the encoded form with www
  // in front, so the match needs both the encoding and the parent-domain rule.
  Add("Umlaut bank Ж", "эрика", "пароль-pw \U0001F511", "https://b\u00E4nk.example/");
  Pair();
  const json reply = Logins("https://www.xn--bnk-qla.example/login");
  ASSERT_EQ(reply["logins"].size(), 1u) << reply.dump();
  EXPECT_EQ(reply["logins"][0]["description"], "Umlaut bank Ж");
  EXPECT_EQ(reply["logins"][0]["account"], "эрика");
  questions_.approval = FillApproval::Allow;
  const json filled = Send(extension_.Request({{"op", "fill"},
                                               {"page", "https://www.xn--bnk-qla.example/login"},
                                               {"entry", reply["logins"][0]["entry"]}}));
  EXPECT_EQ(filled["login"]["account"], "эрика");
  // The password mixes Cyrillic with a character of four UTF-8 bytes, and has to come back byte
  // for byte.
  EXPECT_EQ(filled["login"]["password"], "пароль-pw \U0001F511");
  EXPECT_TRUE(Logins("https://www.bank.example/")["logins"].size() == 3u)
      << "and the look-alike's own entries only";
}

TEST_F(FillServiceTest, AFillAsksOnceWhenAllowedAlwaysAndNeverForAnotherPage) {
  Pair();
  // The entry key is fetched once and reused below with other pages, as a page might try to do
  // with a key it already knows.
  const std::string entry = Logins("https://www.bank.example/")["logins"][0]["entry"];
  const auto fill = [&](const char* page) {
    return Send(extension_.Request({{"op", "fill"}, {"page", page}, {"entry", entry}}));
  };
  questions_.approval = FillApproval::Deny;
  EXPECT_TRUE(fill("https://www.bank.example/")["denied"].get<bool>());
  // The denial just before was not remembered: this second fill asks again. That makes three lines
  // in asked, one for the pairing and two for fills, so index 2 is the question answered here.
  questions_.approval = FillApproval::AllowAlways;
  json filled = fill("https://www.bank.example/");
  EXPECT_EQ(filled["login"]["account"], "bob");
  EXPECT_EQ(filled["login"]["password"], "exact-pw");
  ASSERT_EQ(questions_.asked.size(), 3u);
  EXPECT_EQ(questions_.asked[2], "fill Work laptop Bank exact bob https://www.bank.example");
  // With the scripted answer now Deny, a password can arrive only if no question decided it. The
  // path differs from the approved page, but the origin is the same.
  questions_.approval = FillApproval::Deny;
  EXPECT_EQ(fill("https://www.bank.example/other")["login"]["password"], "exact-pw") << "remembered";
  EXPECT_EQ(questions_.asked.size(), 3u);
  // The entry's key on a page it does not belong to gives nothing, and asks nothing.
  EXPECT_TRUE(fill("https://www.bank.example.evil.example/")["gone"].get<bool>());
  // The host is the same, but the entry names https, so the http page does not get it, remembered
  // approval or not.
  EXPECT_TRUE(fill("http://www.bank.example/")["gone"].get<bool>());
  EXPECT_EQ(questions_.asked.size(), 3u);

  // The approval outlives the program: a new service on the same vault reads it back.
  FillService again(vault_, keeper_, questions_, newPassword_);
  // The answer is still scripted as Deny, so the password can come only from the stored approval.
  // The same extension also works without pairing again.
  const std::optional<std::string> reply = again.Handle(
      extension_.Request({{"op", "fill"}, {"page", "https://www.bank.example/"}, {"entry", entry}}));
  ASSERT_TRUE(reply);
  EXPECT_EQ(extension_.Open(*reply)["login"]["password"], "exact-pw");
}

// A sign-up form's new password comes from the generator, for a paired browser only, and asks
// nothing: it is none of the vault's.
TEST_F(FillServiceTest, ASignUpFormGetsAGeneratedPasswordAndNothingOfTheVault) {
  Pair();
  // Drops the "pair" line, so that the emptiness check below speaks of generating alone.
  questions_.asked.clear();
  const auto generate = [&](const char* page) {
    return Send(extension_.Request({{"op", "generate"}, {"page", page}}));
  };
  // This host has entries in the vault and new.example has none, yet both get the same kind of
  // answer.
  const json reply = generate("https://www.bank.example/signup");
  EXPECT_EQ(reply["generated"], "Gen-1-pw");
  EXPECT_EQ(reply.size(), 2u) << reply.dump() << ": the password and the counter only";
  EXPECT_EQ(generate("https://new.example/")["generated"], "Gen-2-pw") << "a new one each time";
  EXPECT_TRUE(questions_.asked.empty());

  Extension stranger;
  // An id that no pairing gave out. The key beside it is the genuine one, so the refusal does not
  // hinge on a wrong Kelvane key.
  stranger.id = "AAAAAAAAAAAAAAAAAAAAAA==";
  stranger.kelvaneKey = extension_.kelvaneKey;
  EXPECT_EQ(json::parse(*service_.Handle(
                stranger.Request({{"op", "generate"}, {"page", "https://x.example/"}})))["kelvane"],
            json::parse(R"({"refused":true})"));
  vault_.Lock();
  EXPECT_EQ(generate("https://new.example/"), json::parse(R"({"locked":true})"));
  // Still 2 after the stranger and the locked vault, so neither request reached the generator.
  EXPECT_EQ(generated_, 2);

  // Needed first: while locked, the service answers "locked" and never gets as far as the
  // generator.
  vault_.Unlock();
  newPassword_ = []() -> std::string { throw Exception("'x' is not a valid integer value"); };
  FillService badSettings(vault_, keeper_, questions_, newPassword_);
  const std::optional<std::string> none =
      badSettings.Handle(extension_.Request({{"op", "generate"}, {"page", "https://new.example/"}}));
  ASSERT_TRUE(none);
  // An exception from the password source does not escape from Handle; its text reaches the
  // browser under noPassword.
  EXPECT_EQ(extension_.Open(*none)["noPassword"], "'x' is not a valid integer value");
}

TEST_F(FillServiceTest, StrangersReplaysAndRevokedAssociationsGetOnlyARefusal) {
  questions_.pairingName.reset();
  const json denied = json::parse(*service_.Handle(extension_.PairRequest()));
  EXPECT_TRUE(denied["kelvane"]["refused"].get<bool>());
  EXPECT_FALSE(denied["kelvane"].contains("paired"));
  // An earlier denial does not bar the browser: the same key pair can ask again and be approved.
  questions_.pairingName = "Home";
  Pair();

  const json refusal = json::parse(R"({"refused":true})");
  // A copy of the extension (same id and public extension key) that was never approved has its
  // own key pair: it knows the association's id at most, and its boxes do not open.
  Extension copy;
  copy.id = extension_.id;
  copy.kelvaneKey = extension_.kelvaneKey;
  EXPECT_EQ(json::parse(*service_.Handle(
                copy.Request({{"op", "logins"}, {"page", "https://www.bank.example/"}})))["kelvane"],
            refusal);
  // A replayed message, and one with an older counter.
  Logins("https://www.bank.example/");
  // The very bytes that were accepted a moment ago, so the box opens and only its used counter
  // gives it away.
  EXPECT_EQ(json::parse(*service_.Handle(extension_.last))["kelvane"], refusal);
  // The last accepted counter is 1001. Stepping back to 996 makes the next request 997, which is
  // refused; adding 10 then gives 1007, and the request with 1008 is accepted.
  extension_.counter -= 5;
  EXPECT_EQ(Logins("https://www.bank.example/"), refusal);
  extension_.counter += 10;
  EXPECT_FALSE(Logins("https://www.bank.example/")["logins"].empty());
  // An unknown id.
  Extension stranger;
  stranger.id = "AAAAAAAAAAAAAAAAAAAAAA==";
  stranger.kelvaneKey = extension_.kelvaneKey;
  EXPECT_EQ(json::parse(*service_.Handle(
                stranger.Request({{"op", "logins"}, {"page", "https://www.bank.example/"}})))["kelvane"],
            refusal);
  // Revoked.
  ASSERT_EQ(service_.Associations().size(), 1u);
  EXPECT_EQ(service_.Associations()[0].name, "Home");
  // When it was approved and last used, for the Options dialog's list.
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // Both times are in seconds since the epoch; a minute of slack allows for a slow run.
  EXPECT_LE(std::abs(service_.Associations()[0].approvedAt - now), 60);
  EXPECT_LE(std::abs(service_.Associations()[0].lastUsedAt - now), 60);
  service_.Revoke(extension_.id);
  // A revoked browser gets the same words as one that was never paired.
  EXPECT_EQ(Logins("https://www.bank.example/"), refusal);
  EXPECT_TRUE(service_.Associations().empty());
}

TEST_F(FillServiceTest, ALockedVaultSaysSoToItsBrowsersOnlyAndAsksToBeUnlocked) {
  Pair();
  vault_.Lock();
  // Even after Lock and Forget, the service still tells its paired browser from a stranger, as the
  // two different answers below show.
  service_.Forget();
  questions_.asked.clear();
  const json locked = Logins("https://www.bank.example/");
  EXPECT_EQ(locked, json::parse(R"({"locked":true})"));
  EXPECT_EQ(questions_.asked, std::vector<std::string>{"unlock"});
  // The same answer for a page with no entry: nothing tells whether one exists.
  EXPECT_EQ(Logins("https://nothing.example/"), locked);
  Extension stranger;
  stranger.id = "AAAAAAAAAAAAAAAAAAAAAA==";
  stranger.kelvaneKey = extension_.kelvaneKey;
  EXPECT_EQ(json::parse(*service_.Handle(
                stranger.Request({{"op", "logins"}, {"page", "https://x.example/"}})))["kelvane"],
            json::parse(R"({"refused":true})"));
  // The two are the unlock requests from the paired browser's two messages.
  EXPECT_EQ(questions_.asked.size(), 2u) << "a stranger raises no prompt";
  vault_.Unlock();
  // The pairing survives the lock: the same keys and id work again once the vault is open.
  EXPECT_EQ(Logins("https://www.bank.example/")["logins"].size(), 3u);
}

TEST_F(FillServiceTest, TheAssociationsFileIsOwnerOnlySealedAndBesideTheVault) {
  Pair();
  const std::string file = AssociationsFileName(path_);
  EXPECT_EQ(file, dir_.filePath(".logins.kvl.browsers").toStdString());
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask strips the file type bits and leaves the permissions: read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::ifstream in(file);
  // The extra parentheses round the first iterator keep this from being parsed as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(extension_.id), std::string::npos) << "the ids are readable";
  EXPECT_EQ(text.find("Work laptop"), std::string::npos) << "the rest is sealed";
  EXPECT_EQ(text.find(Base64(extension_.publicKey)), std::string::npos);
  // Another master password opens nothing.
  vault_.SetMasterPassword("other");
  vault_.Unlock();
  VaultSideKeeper other(vault_);
  EXPECT_THROW(other.Read(), Exception);
}

TEST_F(FillServiceTest, ASubmittedLoginIsSavedOrUpdatedAfterConfirmationAsOneUndoStep) {
  Pair();
  const auto send = [&](const char* op, const char* page, const char* account, const char* password) {
    return Send(
        extension_.Request({{"op", op}, {"page", page}, {"account", account}, {"password", password}}));
  };
  // The three outcomes of a check: same account and password is known; same account with another
  // password is an update; an account the site has no entry for is neither.
  EXPECT_TRUE(send("check", "https://www.bank.example/", "bob", "exact-pw")["known"].get<bool>());
  const json changed = send("check", "https://www.bank.example/", "bob", "new-pw");
  EXPECT_FALSE(changed["known"].get<bool>());
  EXPECT_TRUE(changed["update"].get<bool>());
  EXPECT_FALSE(send("check", "https://new.example/", "erin", "pw")["update"].get<bool>());

  const int before = vault_.passwordEntries.RecordCount();
  EXPECT_TRUE(send("save", "https://new.example/signup", "erin", "fresh-pw")["saved"].get<bool>());
  ASSERT_EQ(vault_.passwordEntries.RecordCount(), before + 1);
  EXPECT_EQ(questions_.asked.back(), "new new.example erin");
  ASSERT_EQ(questions_.offeredCategories.size(), 2u);
  EXPECT_EQ(questions_.offeredCategories[0].path, "Web");
  EXPECT_EQ(questions_.offeredCategories[1].path, "Web/Banks");
  ASSERT_TRUE(vault_.passwordEntries.Locate("Account", FieldValue::Text("erin")));
  // Only the origin is kept: the page was /signup, the stored URL ends at the host.
  EXPECT_EQ(vault_.passwordEntries.FieldByName("URL").AsString(), "https://new.example/");
  EXPECT_EQ(vault_.passwordEntries.FieldByName("Category").AsInteger(), 2);
  // A single undo takes the whole new entry away again, so its fields were not recorded as
  // separate steps.
  EXPECT_TRUE(vault_.UndoChangeGroup(vault_.passwordEntries));
  EXPECT_EQ(vault_.passwordEntries.RecordCount(), before);

  EXPECT_TRUE(send("save", "https://www.bank.example/", "bob", "new-pw")["saved"].get<bool>());
  EXPECT_EQ(questions_.asked.back(), "update Bank exact bob www.bank.example");
  ASSERT_TRUE(vault_.passwordEntries.Locate("Account", FieldValue::Text("bob")));
  EXPECT_EQ(vault_.passwordEntries.FieldByName("Password").AsString(), "new-pw");
  EXPECT_TRUE(vault_.UndoChangeGroup(vault_.passwordEntries));
  // Locate moves the current record that FieldByName reads from, so bob is looked up again after
  // the undo.
  ASSERT_TRUE(vault_.passwordEntries.Locate("Account", FieldValue::Text("bob")));
  EXPECT_EQ(vault_.passwordEntries.FieldByName("Password").AsString(), "exact-pw");

  questions_.newLoginCategory.reset();
  // With no category chosen the save is declined: the reply says so and the entry count stays as
  // it was.
  EXPECT_FALSE(send("save", "https://new.example/", "erin", "x")["saved"].get<bool>());
  EXPECT_EQ(vault_.passwordEntries.RecordCount(), before);
}

}  // namespace

// A login in any script is kept as the page sent it, and known again; one past what a field holds
// is not kept.
TEST_F(FillServiceTest, ASubmittedLoginInAnyScriptIsKeptAsItCame) {
  Pair();
  const auto send = [&](const char* op, const std::string& account, const std::string& password) {
    return Send(extension_.Request(
        {{"op", op}, {"page", "https://new.example/"}, {"account", account}, {"password", password}}));
  };
  const int before = vault_.passwordEntries.RecordCount();
  const json kept = send("save", "эрин", "пароль \U0001F511");
  // value() falls back to false when the key is absent, so an unexpected reply is printed as a
  // failed check.
  EXPECT_EQ(kept.value("saved", false), true) << kept.dump();
  ASSERT_TRUE(vault_.passwordEntries.Locate("Account", FieldValue::Text("эрин")));
  EXPECT_EQ(vault_.passwordEntries.FieldByName("Password").AsString(), "пароль \U0001F511");
  const json known = send("check", "эрин", "пароль \U0001F511");
  EXPECT_EQ(known.value("known", false), true) << known.dump();
  // The limit counts bytes, and each 'p' is one byte, so this password is exactly one over.
  const json tooLong = send("save", "zoe", std::string(kMaxLineTextBytes + 1, 'p'));
  EXPECT_FALSE(tooLong.value("saved", false)) << tooLong.dump();
  // One more than before: the Cyrillic login was added, the overlong one was not.
  EXPECT_EQ(vault_.passwordEntries.RecordCount(), before + 1);
}
}  // namespace kelvane::fill
