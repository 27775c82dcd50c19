#include "browser/fill/associations.h"

#include <sodium.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "storage/errors.h"

namespace kelvane::fill {

namespace {

std::string ToBase64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string FromBase64(const std::string& text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw Exception("The browser associations hold a damaged key");
  }
  out.resize(length);
  return out;
}

}  // namespace

Association* AssociationRecord::Find(std::string_view id) {
  const auto found = std::find_if(associations.begin(), associations.end(),
                                  [&](const Association& a) { return a.id == id; });
  return found == associations.end() ? nullptr : &*found;
}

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
  for (const auto& [entry, origin] : record.allowedAlways) allowed.push_back({entry, origin});
  return nlohmann::json{
      {"associations", list}, {"allowedAlways", allowed}, {"entryKeySecret", ToBase64(record.entryKeySecret)}}
      .dump();
}

AssociationRecord ParseRecord(std::string_view text) {
  AssociationRecord record;
  try {
    const nlohmann::json doc = nlohmann::json::parse(text);
    for (const nlohmann::json& a : doc.at("associations")) {
      record.associations.push_back(Association{
          a.at("id").get<std::string>(), a.at("name").get<std::string>(), a.at("browser").get<std::string>(),
          a.at("profile").get<std::string>(), FromBase64(a.at("extensionKey").get<std::string>()),
          FromBase64(a.at("kelvaneSecret").get<std::string>()),
          FromBase64(a.at("kelvaneKey").get<std::string>()), a.at("counter").get<std::uint64_t>(),
          a.value("approvedAt", std::int64_t{0}), a.value("lastUsedAt", std::int64_t{0})});
    }
    for (const nlohmann::json& pair : doc.at("allowedAlways")) {
      record.allowedAlways.emplace(pair.at(0).get<std::string>(), pair.at(1).get<std::string>());
    }
    record.entryKeySecret = FromBase64(doc.at("entryKeySecret").get<std::string>());
  } catch (const nlohmann::json::exception& e) {
    throw Exception(std::string("The browser associations are damaged: ") + e.what());
  }
  return record;
}

}  // namespace kelvane::fill
