/*
 * Turns the record of paired browsers into JSON text and back, and finds or removes single
 * associations in it. Keys are raw bytes in memory and base64 in the text, because JSON strings
 * must be valid UTF-8. ParseRecord accepts what SerializeRecord writes, so a field added to one
 * has to be added to the other.
 */
#include "browser/fill/associations.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "storage/base64.h"
#include "storage/errors.h"

namespace kelvane::fill {

namespace {

// Its exception is not a JSON one, so it leaves ParseRecord with this message unchanged.
std::string KeyFromBase64(const std::string& text) {
  std::optional<std::string> key = FromBase64(text);
  if (!key) throw Exception("The browser associations hold a damaged key");
  return std::move(*key);
}

}  // namespace

// The pointer leads into the vector: adding or removing an association can invalidate it. Null
// when no id matches.
Association* AssociationRecord::Find(std::string_view id) {
  const auto found = std::find_if(associations.begin(), associations.end(),
                                  [&](const Association& a) { return a.id == id; });
  return found == associations.end() ? nullptr : &*found;
}

// The allowedAlways pairs stay, since they name an entry and an origin but no association.
bool AssociationRecord::Revoke(std::string_view id) {
  return std::erase_if(associations, [&](const Association& a) { return a.id == id; }) > 0;
}

std::string SerializeRecord(const AssociationRecord& record) {
  nlohmann::json list = nlohmann::json::array();
  for (const Association& a : record.associations) {
    list.push_back({{"id", a.id},
                    {"name", a.name},
                    {"browser", a.browser},
                    {"profile", a.profile},
                    {"extensionKey", ToBase64(a.extensionKey)},
                    {"kelvaneSecret", ToBase64(a.kelvaneSecret)},
                    {"kelvaneKey", ToBase64(a.kelvaneKey)},
                    {"counter", a.counter},
                    {"approvedAt", a.approvedAt},
                    {"lastUsedAt", a.lastUsedAt}});
  }
  nlohmann::json allowed = nlohmann::json::array();
  // As allowed is already an array, the two strings go in as one inner array, [entry, origin].
  for (const auto& [entry, origin] : record.allowedAlways) allowed.push_back({entry, origin});
  return nlohmann::json{
      {"associations", list}, {"allowedAlways", allowed}, {"entryKeySecret", ToBase64(record.entryKeySecret)}}
      .dump();
}

// A missing field throws, except approvedAt and lastUsedAt, which then read as 0.
AssociationRecord ParseRecord(std::string_view text) {
  AssociationRecord record;
  try {
    const nlohmann::json doc = nlohmann::json::parse(text);
    for (const nlohmann::json& a : doc.at("associations")) {
      // The values are matched to Association's members by position, so their order must follow
      // the struct.
      record.associations.push_back(Association{
          a.at("id").get<std::string>(), a.at("name").get<std::string>(), a.at("browser").get<std::string>(),
          a.at("profile").get<std::string>(), KeyFromBase64(a.at("extensionKey").get<std::string>()),
          KeyFromBase64(a.at("kelvaneSecret").get<std::string>()),
          KeyFromBase64(a.at("kelvaneKey").get<std::string>()), a.at("counter").get<std::uint64_t>(),
          a.value("approvedAt", std::int64_t{0}), a.value("lastUsedAt", std::int64_t{0})});
    }
    for (const nlohmann::json& pair : doc.at("allowedAlways")) {
      record.allowedAlways.emplace(pair.at(0).get<std::string>(), pair.at(1).get<std::string>());
    }
    record.entryKeySecret = KeyFromBase64(doc.at("entryKeySecret").get<std::string>());
  } catch (const nlohmann::json::exception& e) {
    throw Exception(std::string("The browser associations are damaged: ") + e.what());
  }
  return record;
}

}  // namespace kelvane::fill
