/*
 * Turns the JSON text of an entry's custom fields into a list of CustomField and back, and wipes
 * such a list. Parsing and formatting share CheckNames, so a list that cannot be read back is
 * refused before it is written. Failures surface as EConvertError, and an empty text and an empty
 * list stand for each other in both directions.
 */
#include "storage/custom_fields.h"

#include <nlohmann/json.hpp>

#include "storage/errors.h"
#include "storage/secure_memory.h"
#include "storage/text_codec.h"

namespace kelvane {

namespace {

void CheckNames(const std::vector<CustomField>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name.empty()) throw EConvertError("A custom field needs a name");
    if (!IsUtf8(fields[i].name) || !IsUtf8(fields[i].value)) {
      throw EConvertError("The custom field \"" +
                          (IsUtf8(fields[i].name) ? fields[i].name : std::string("?")) +
                          "\" is not valid UTF-8");
    }
    // Names are compared byte for byte, so "Pin" and "PIN" may stand side by side.
    for (std::size_t j = 0; j < i; ++j) {
      if (fields[j].name == fields[i].name)
        throw EConvertError("The custom field \"" + fields[i].name + "\" is named twice");
    }
  }
}

}  // namespace

std::vector<CustomField> ParseCustomFields(std::string_view text) {
  std::vector<CustomField> fields;
  if (text.empty()) return fields;
  // With exceptions turned off, malformed text yields a discarded value. That is no array either,
  // so the next check catches both cases.
  const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_array()) throw EConvertError("The custom fields are not a list");
  for (const nlohmann::json& item : parsed) {
    const auto name = item.is_object() ? item.find("name") : item.end();
    const auto value = item.is_object() ? item.find("value") : item.end();
    if (!item.is_object() || name == item.end() || value == item.end() || !name->is_string() ||
        !value->is_string()) {
      throw EConvertError("A custom field needs a name and a value, both texts");
    }
    // Keys other than these three are ignored, and so are gone once the fields are formatted
    // again.
    const auto isProtected = item.find("protected");
    if (isProtected != item.end() && !isProtected->is_boolean()) {
      throw EConvertError("The custom field \"" + name->get<std::string>() +
                          "\" has a \"protected\" that is not true or false");
    }
    fields.push_back({name->get<std::string>(), value->get<std::string>(),
                      isProtected != item.end() && isProtected->get<bool>()});
  }
  CheckNames(fields);
  return fields;
}

std::string FormatCustomFields(const std::vector<CustomField>& fields) {
  if (fields.empty()) return {};
  // Runs before dump(), which throws the JSON library's own exception on invalid UTF-8; callers
  // get EConvertError instead.
  CheckNames(fields);
  nlohmann::json list = nlohmann::json::array();
  for (const CustomField& field : fields) {
    nlohmann::json item = {{"name", field.name}, {"value", field.value}};
    if (field.isProtected) item["protected"] = true;
    list.push_back(std::move(item));
  }
  return list.dump();
}

void WipeCustomFields(std::vector<CustomField>& fields) noexcept {
  // Wiping comes before clear(), which would release the strings' memory with the texts still in
  // it.
  for (CustomField& field : fields) {
    WipeText(field.name);
    WipeText(field.value);
  }
  fields.clear();
}

}  // namespace kelvane
