/*
 * Puts values that an export stored under marked names back into the ImportedEntry members they
 * belong to. TakeMarkedAttributes looks for them among the entry's extras, TakeMarkedNoteLines in
 * a block of "name: value" lines that ends its notes. Both settle first whether the entry is a
 * card, because that picks the table of names to match, and for a card both move the filled
 * account and URL into extras.
 */
#include "interchange/own_marks.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

namespace kelvane::interchange {

// The descriptor is dereferenced at once, so field must be one that table has.
MarkedField Marked(VaultTable table, std::string_view field, std::string ImportedEntry::*member) {
  const FieldDescriptor& descriptor = *FindFieldDescriptor(table, field);
  return {descriptor.name, descriptor.exportKey, descriptor.secret, member};
}

namespace {

const MarkedField* FieldNamed(std::string_view attribute, bool card) {
  const auto matches = [&](const MarkedField& f) { return attribute == f.attribute; };
  if (card) {
    const auto it = std::find_if(std::begin(kMarkedCardFields), std::end(kMarkedCardFields), matches);
    return it == std::end(kMarkedCardFields) ? nullptr : &*it;
  }
  // The last access of a KeePass entry is a time of its own, not an attribute.
  const auto it = std::find_if(std::begin(kMarkedPasswordFields), std::end(kMarkedPasswordFields) - 1, matches);
  return it == std::end(kMarkedPasswordFields) - 1 ? nullptr : &*it;
}

// Puts the filled ones ahead of the existing extras, the password as a secret. The members are
// cleared explicitly because a moved-from string has no guaranteed content.
void KeepPasswordFieldsOfACard(ImportedEntry& entry) {
  std::vector<NamedValue> kept;
  if (!entry.account.empty()) kept.push_back({"UserName", std::move(entry.account)});
  if (!entry.password.empty()) kept.push_back({"Password", std::move(entry.password), true});
  if (!entry.url.empty()) kept.push_back({"URL", std::move(entry.url)});
  entry.account.clear();
  entry.password.clear();
  entry.url.clear();
  entry.extras.insert(entry.extras.begin(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
}

}  // namespace

void TakeMarkedAttributes(ImportedEntry& entry) {
  const auto mark = std::find_if(entry.extras.begin(), entry.extras.end(),
                                 [](const NamedValue& v) { return v.name == kKindAttribute && v.value == kCardKind; });
  const bool card = mark != entry.extras.end();
  if (card) {
    entry.extras.erase(mark);
    entry.kind = ImportedEntry::Kind::Card;
    KeepPasswordFieldsOfACard(entry);
  }
  std::vector<NamedValue> rest;
  for (NamedValue& value : entry.extras) {
    const MarkedField* field = FieldNamed(value.name, card);
    // The first value wins: a second one for a member already filled stays in extras, in its
    // order.
    if (field && (entry.*field->member).empty()) {
      entry.*field->member = std::move(value.value);
    } else {
      rest.push_back(std::move(value));
    }
  }
  entry.extras = std::move(rest);
}

void TakeMarkedNoteLines(ImportedEntry& entry) {
  const std::string& notes = entry.notes;
  for (const bool card : {true, false}) {
    const std::string marker = card ? kCsvCardLine : kCsvPasswordLine;
    // The marker on a line of its own: at the start or after a line break.
    std::size_t at = notes.rfind(marker);
    if (at == std::string::npos || (at > 0 && notes[at - 1] != '\n')) continue;
    std::vector<std::pair<const MarkedField*, std::string>> found;
    bool block = true;
    // Each line down to the end of the notes must name a known field, or the entry is left
    // untouched. One line break at the very end is accepted, a blank line is not.
    for (std::size_t line = at + marker.size(); block && line < notes.size();) {
      if (notes[line] == '\r') ++line;
      if (line < notes.size() && notes[line] == '\n') ++line;
      if (line >= notes.size()) break;
      std::size_t end = notes.find('\n', line);
      if (end == std::string::npos) end = notes.size();
      std::string_view text(notes.data() + line, end - line);
      if (text.ends_with('\r')) text.remove_suffix(1);
      // Split at the first ": ", so the value may contain another.
      const std::size_t colon = text.find(": ");
      const MarkedField* field = nullptr;
      if (colon != std::string_view::npos) {
        const std::string_view name = text.substr(0, colon);
        const auto* first = card ? std::begin(kMarkedCardFields) : std::begin(kMarkedPasswordFields);
        const auto* last = card ? std::end(kMarkedCardFields) : std::end(kMarkedPasswordFields);
        const auto* it = std::find_if(first, last, [&](const MarkedField& f) { return name == f.attribute; });
        if (it != last) field = &*it;
      }
      if (!field) block = false;
      if (field) found.emplace_back(field, std::string(text.substr(colon + 2)));
      line = end;
    }
    if (!block) continue;
    if (card) {
      entry.kind = ImportedEntry::Kind::Card;
      // The export gives the number as the password too, for KeePassXC's sake.
      std::string password = std::move(entry.password);
      // Emptied beforehand so that the call below does not put the password into extras; it can be
      // compared with the number only once the found values are set.
      entry.password.clear();
      KeepPasswordFieldsOfACard(entry);
      for (const auto& [field, value] : found) entry.*field->member = value;
      if (!password.empty() && password != entry.number) entry.extras.insert(entry.extras.begin(), {"Password", password, true});
    } else {
      for (const auto& [field, value] : found) entry.*field->member = value;
    }
    // Cuts the marker, its block and the one line break before it: for "abc\r\n" and then the
    // marker, at is 5 and keep goes to 4, then 3, leaving "abc".
    std::size_t keep = at;
    if (keep > 0 && notes[keep - 1] == '\n') --keep;
    if (keep > 0 && notes[keep - 1] == '\r') --keep;
    entry.notes.resize(keep);
    return;
  }
}

}  // namespace kelvane::interchange
