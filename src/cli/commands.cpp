/*
 * Declares what each command accepts and starts the chosen one. The option sets of add and edit
 * are gathered from the field descriptors of both vault tables and copied into the specs that
 * Commands() returns. ParseCommandLine accepts or refuses options by those specs and UsageText
 * prints them; RunCommand then calls the handler through the spec that the parsed line points to.
 * An option is therefore usable by a handler only when its spec lists it here.
 */
#include "cli/commands.h"

#include "cli/vault_session.h"
#include "storage/vault_schema.h"

namespace kelvane::cli {

namespace {

// The options of add and edit that take a value, and the flags that ask edit for a secret: the
// fields' options of both kinds of entry, and those that shape a category, a generated password or
// a one-time password.
std::set<std::string> FieldOptions(bool secrets) {
  std::set<std::string> options;
  // Both tables are gathered because the parser chooses a spec by the command's name alone, before
  // --cards has any meaning. A card's option given without --cards thus parses, and
  // CheckFieldOptions refuses it later with "is not a field of a password entry".
  for (const VaultTable table : {VaultTable::PasswordEntries, VaultTable::CardEntries}) {
    for (const FieldDescriptor& field : FieldsOf(table)) {
      // The null test must come first: a field without a command-line option has a null cliOption,
      // and building a std::string from null is undefined. The secret test splits the fields in
      // two: FieldOptions(false) yields options that take a value, FieldOptions(true) yields bare
      // flags. That split keeps a secret field's value off the command line, since its option has
      // nowhere to hold one. An option that both tables name is stored once.
      if (field.cliOption && field.secret == secrets) options.insert(field.cliOption);
    }
  }
  return options;
}
// Despite its name this holds the options of card fields too, and both add and edit use it. It is
// built during static initialization, so FieldsOf runs before main and must not rely on objects
// that another source file constructs at startup.
const std::set<std::string> kPasswordFieldOptions = [] {
  std::set<std::string> options = FieldOptions(false);
  // These options do not go through the field table: --category is looked up as a path, --length
  // and --template shape a generated password, and the --otp options shape a one-time password.
  // ApplyOptions and CheckFieldOptions in entry_commands.cpp each skip them by name. Another
  // option added here has to be skipped in both places, or the command fails with "is not a field
  // of".
  options.insert({"--category", "--length", "--template", "--otp-digits", "--otp-period", "--otp-algorithm"});
  return options;
}();
// Only edit takes this whole set; each flag given makes Edit read a new value for that field. Add
// reads its secrets without being asked, apart from those kept only by format 2, so it accepts
// just the flags listed in kGenerateFlags: "add F --password" is an unknown option.
const std::set<std::string> kSecretFlags = FieldOptions(true);

// The flags of add and edit: a generated password, the generator's classes, a card's security code.
const std::set<std::string> kGenerateFlags = {"--cards",   "--password-stdin", "--generate",
                                              "--reveal",  "--upper",          "--lower",
                                              "--numbers", "--security-code",  "--otp"};

// Custom fields: --field NAME=VALUE and --protected-field NAME on add and edit, --remove-field NAME on edit.
const std::set<std::string> kAddFieldOptions = {"--field", "--protected-field"};
// Add has no --remove-field, since a new entry has no custom fields to remove. The specs list
// these options both as value options and as repeatable ones, and the parser files them as
// repeated. That matters in two ways: CheckFieldOptions would refuse them among the single values,
// and ApplyCustomFieldOptions needs their order. It makes removals first, so on an entry that has
// A, "--field A=1 --remove-field A" drops the old A and then appends a new one with the value 1.
const std::set<std::string> kEditFieldOptions = {"--field", "--protected-field", "--remove-field"};

// Takes a by value, so the shared constant sets stay unchanged while the copy grows. An element
// found in both is kept once, which lets sets overlap, as when --security-code is in
// kGenerateFlags and also among the secret flags.
std::set<std::string> Joined(std::set<std::string> a, const std::set<std::string>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

}  // namespace

// The table is a local static, built at the first call, because it copies the namespace-scope sets
// above. Calling this from another file's static initializer could read those sets before they
// exist; from main onwards they are ready.
const std::vector<CommandSpec>& Commands() {
  // Each row fills CommandSpec by position: name, synopsis, summary, least and most positional
  // arguments, value options, flags, handler, and optionally the repeatable options. The two
  // option sets have the same type, so swapping them still compiles, but the parser would then
  // treat flags as options needing a value. The counts include FILE: ls with 1 and 2 accepts "ls
  // F" and "ls F Work" and refuses a third argument. UsageText indents only the first line of a
  // summary, so further lines carry their own six spaces. A row without "--password-stdin"
  // (generate, which opens no vault) also gets no help text for that flag.
  static const std::vector<CommandSpec> commands = {
      {"db-create",
       "FILE [--no-password] [--format 2|sealed|compatible]",
       "create a new, empty vault file in vault format 2 unless --format names an older one: sealed (format "
       "1)\n"
       "      or compatible (readable by older versions, and by anyone with the file: its\n"
       "      master password can be read from the file, so it must be one you use nowhere else)",
       1,
       1,
       {"--format"},
       {"--no-password", "--password-stdin"},
       DbCreate},
      {"db-info",
       "FILE",
       "show the vault's format, key derivation, tables, their fields and sizes",
       1,
       1,
       {},
       {"--password-stdin"},
       DbInfo},
      {"convert",
       "FILE --to 2|sealed|compatible [--lossy]",
       "rewrite the vault in another format (sealed needs a master password; a compatible vault's master\n"
       "      password can be read from the file); into an older format that cannot keep everything the "
       "vault\n"
       "      holds only with --lossy, which writes {U+XXXX} for missing characters and cuts long texts",
       1,
       1,
       {"--to"},
       {"--password-stdin", "--lossy"},
       Convert},
      {"ls",
       "FILE [CATEGORY-PATH] [--passwords|--cards] [--json]",
       "list categories and entries; with CATEGORY-PATH the sub-categories and entries of that one "
       "category;\n"
       "      --json prints them as one JSON document",
       1,
       2,
       {},
       {"--passwords", "--cards", "--json", "--password-stdin"},
       List},
      {"show",
       "FILE ENTRY [--cards] [--reveal] [-a FIELD | --json]",
       "show an entry, its custom fields after the others as NAME: VALUE; secrets (protected custom fields\n"
       "      and the one-time password's URI too) only with --reveal; -a FIELD prints that field's or "
       "custom\n"
       "      field's value alone (a secret too); --json prints every field as one JSON document, secrets\n"
       "      null unless --reveal",
       2,
       2,
       {"-a"},
       {"--cards", "--reveal", "--json", "--password-stdin"},
       Show},
      {"search",
       "FILE TEXT [--passwords|--cards] [--json]",
       "list the entries with TEXT in any field (letter case ignored), a tag, a custom field's name or an\n"
       "      unprotected custom field's value among them; --json prints them as one JSON document",
       2,
       2,
       {},
       {"--passwords", "--cards", "--json", "--password-stdin"},
       Search},
      {"analyze",
       "FILE [--json]",
       "report reused passwords (and PINs shared by cards), weak ones, ones last accessed more than a year\n"
       "      ago, and entries expired or expiring within 14 days, naming the entries as ls numbers them;\n"
       "      never shows a secret; --json prints the findings as one JSON document",
       1,
       1,
       {},
       {"--json", "--password-stdin"},
       Analyze},
      {"add",
       "FILE [--cards] [--description TEXT] [--category PATH] [field options] [--field NAME=VALUE] "
       "[--protected-field NAME]\n"
       "      [--otp ...]",
       "add a password entry (or a card entry with --cards); its secrets are read from stdin\n"
       "      password fields: --account --customer-id --url --user1 --user2 --notes --last-accessed "
       "YYYY-MM-DD\n"
       "      card fields: --expiration --phone --user1 --user2 --notes --cardholder NAME; --security-code\n"
       "      reads the card's security code from stdin after the number and PIN\n"
       "      both: --tag TAG (repeatable; one line, no ',' or ';', each once, letter case ignored)\n"
       "      --expires YYYY-MM-DD (the day the entry expires)\n"
       "      --generate [--length N] [--upper] [--lower] [--numbers] [--template PATTERN]: a new password\n"
       "      as generate makes it, in place of reading one; printed only with --reveal\n"
       "      --field NAME=VALUE (repeatable): a custom field, in the order given; the first \"=\" ends the "
       "name\n"
       "      --protected-field NAME (repeatable): a custom field whose value is a secret, read from stdin\n"
       "      after the entry's own secrets; values hold up to 4,096 bytes each (vault format 2 only)\n"
       "      --otp: also read a one-time password after the other secrets, an otpauth://totp/ URI or a "
       "base32\n"
       "      secret, which --otp-digits 6-8 (6), --otp-period SECONDS (30), --otp-algorithm "
       "SHA1|SHA256|SHA512\n"
       "      (SHA1) shape",
       1, 1, Joined(kPasswordFieldOptions, kAddFieldOptions), kGenerateFlags, Add,
       Joined(kAddFieldOptions, {"--tag"})},
      {"edit",
       "FILE ENTRY [--cards] [field options] [--password] [--number] [--pin] [--security-code] [--generate "
       "...]\n"
       "      [--field NAME=VALUE] [--protected-field NAME] [--remove-field NAME] [--otp ...]",
       "change fields of an entry; --password, --number, --pin, --security-code read a new secret from "
       "stdin;\n"
       "      --tag TAG adds a tag, --untag TAG removes one (both repeatable); --expires never clears the "
       "expiry;\n"
       "      --generate sets a new generated password, as add does;\n"
       "      --field NAME=VALUE sets or replaces a custom field (a new one goes last), --protected-field "
       "NAME\n"
       "      reads its secret value from stdin, --remove-field NAME removes one; each repeatable;\n"
       "      --otp [--otp-digits ...] reads a new one-time password as add does (an empty line removes "
       "it);\n"
       "      the entry's previous values become its newest earlier version (in a vault kept in format 2),\n"
       "      and the last N are kept, 10 unless --keep-versions N says (0 keeps none)",
       2, 2, Joined(kPasswordFieldOptions, Joined(kEditFieldOptions, {"--keep-versions"})),
       Joined(kGenerateFlags, kSecretFlags), Edit, Joined(kEditFieldOptions, {"--tag", "--untag"})},
      {"totp",
       "FILE ENTRY [--cards] [--seconds]",
       "print the entry's current one-time password; with --seconds also, after a space, the seconds it\n"
       "      stays valid",
       2,
       2,
       {},
       {"--cards", "--seconds", "--password-stdin"},
       Totp},
      {"history",
       "FILE ENTRY [--cards] [--show N [--reveal] | --restore N [--keep-versions N]]",
       "list the entry's earlier versions (number, when it was replaced, description), newest first;\n"
       "      --show N prints version N as show does (secrets only with --reveal); --restore N makes\n"
       "      version N the entry's values, the current ones becoming its newest earlier version",
       2,
       2,
       {"--show", "--restore", "--keep-versions"},
       {"--cards", "--reveal", "--password-stdin"},
       History},
      {"clip",
       "FILE ENTRY [FIELD] [--cards] [--timeout S]",
       "copy a field or custom field (the password, or the card number with --cards; SecurityCode names the "
       "card's\n"
       "      security code) to the clipboard, marked secret, and\n"
       "      clear it after S seconds (10 by default) unless something else was copied meanwhile; needs a "
       "display",
       2,
       3,
       {"--timeout"},
       {"--cards", "--password-stdin"},
       Clip},
      {"attach",
       "FILE ENTRY PATH [--name NAME] [--cards] [--replace]",
       "keep the file PATH with the entry, named NAME (PATH's own name by default); one file holds at most\n"
       "      64 MiB and a vault's files 512 MiB together; a second file of the same name only with "
       "--replace\n"
       "      (vault format 2 only)",
       3,
       3,
       {"--name"},
       {"--cards", "--replace", "--password-stdin"},
       Attach},
      {"attachments",
       "FILE ENTRY [--cards]",
       "list the files kept with the entry: name and size in bytes",
       2,
       2,
       {},
       {"--cards", "--password-stdin"},
       ListAttachments},
      {"attachment",
       "FILE ENTRY NAME --output PATH [--cards] [--force]",
       "write the file NAME kept with the entry to PATH (- for stdout) as a new file only you may read;\n"
       "      an existing PATH (or a link there) is refused unless --force replaces it",
       3,
       3,
       {"--output"},
       {"--cards", "--force", "--password-stdin"},
       SaveAttachment},
      {"detach",
       "FILE ENTRY NAME [--cards]",
       "remove the file NAME kept with the entry",
       3,
       3,
       {},
       {"--cards", "--password-stdin"},
       Detach},
      {"rm", "FILE ENTRY [--cards]", "delete an entry", 2, 2, {}, {"--cards", "--password-stdin"}, Remove},
      {"mv",
       "FILE ENTRY CATEGORY-PATH [--cards]",
       "move an entry to a category (\"/\" for none)",
       3,
       3,
       {},
       {"--cards", "--password-stdin"},
       Move},
      {"mkdir",
       "FILE CATEGORY-PATH [--cards]",
       "make a category and any missing parents",
       2,
       2,
       {},
       {"--cards", "--password-stdin"},
       MakeCategory},
      {"rmdir",
       "FILE CATEGORY-PATH [--cards] [--force]",
       "delete an empty category; with --force also its sub-categories, its entries move to no category",
       2,
       2,
       {},
       {"--cards", "--force", "--password-stdin"},
       RemoveCategory},
      {"merge",
       "FILE OTHER [--base BASE]",
       "merge OTHER (another copy of the vault, a sync engine's conflict copy) into FILE and save FILE;\n"
       "      three-way against BASE, the version both started from; without it every entry of either is "
       "kept",
       2,
       2,
       {"--base"},
       {"--password-stdin"},
       Merge},
      {"passwd", "FILE", "set the master password (empty for none)", 1, 1, {}, {"--password-stdin"}, Passwd},
      {"export",
       "FILE [--format json|csv|keepass-xml|keepassxc-csv] [--table NAME] [--output OUT]",
       "write the vault as JSON (all tables, attachments included) or CSV (one table, passwords by\n"
       "      default) to stdout or OUT (- for stdout); keepass-xml and keepassxc-csv write every entry\n"
       "      for KeePassXC (cards in \"Credit Cards\")",
       1,
       1,
       {"--format", "--table", "--output"},
       {"--password-stdin"},
       Export},
      {"import",
       "FILE --json IN [--replace] | FILE --from FORMAT IN [--keep-in-notes]",
       "load a JSON export (IN may be - for stdin) into an empty vault, or replace its content;\n"
       "      with --from add another program's export (keepass-xml, keepassxc-csv, bitwarden-json,\n"
       "      chromium-csv, firefox-csv) and print what was imported, skipped and changed; a secret\n"
       "      that does not fit is refused unless --keep-in-notes keeps it in Notes",
       1,
       2,
       {"--json", "--from"},
       {"--replace", "--keep-in-notes", "--password-stdin"},
       Import},
      {"generate",
       "[--length N] [--upper] [--lower] [--numbers] [--template PATTERN] [--count N]",
       "print new passwords: N characters (8 by default) from the classes chosen (lower case by default),\n"
       "      or one character per template letter: A upper case, a lower case, 9 digit",
       0,
       0,
       {"--length", "--template", "--count"},
       {"--upper", "--lower", "--numbers"},
       Generate},
  };
  // Callers keep pointers to single specs, as CommandLine::spec does. They stay valid because the
  // vector is const and is never rebuilt or resized after the first call.
  return commands;
}

// Needs a line that ParseCommandLine filled completely: spec must be set, and a line with help set
// must not come here, because its positional arguments were never collected and handlers such as
// List read positional[0] without checking.
int RunCommand(const CommandLine& line) {
  // The lambda holds only a reference to line, so it must not be kept beyond this call. Since line
  // is const and the lambda has no state of its own, every run of it starts from the same
  // arguments.
  return RunRetryingOnChange([&] { return line.spec->run(line); });
}

}  // namespace kelvane::cli
