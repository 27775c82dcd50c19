// The custom fields' text: what goes in comes back in order, and a damaged text is refused.
#include "storage/custom_fields.h"

#include <gtest/gtest.h>

#include "storage/errors.h"

namespace kelvane {
namespace {

// Checks that a list of custom fields written as JSON text reads back equal, including order,
// protection flag, line breaks and an empty value. An empty list is the empty text, in both
// directions. Reading and writing refuse the same things: empty names, repeated names and text
// that is not UTF-8.
TEST(CustomFields, ComeBackInOrderWithTheirProtectionAndAnyText) {
  const std::vector<CustomField> fields = {{"otp", "otpauth://totp/A?secret=JBFHX9CSUMMI2IFV", true},
                                           {"Пин-код \"банка\"", "line 1\r\nline 2 \U0001F511", false},
                                           {"a", "", false}};
  const std::string text = FormatCustomFields(fields);
  EXPECT_EQ(ParseCustomFields(text), fields);
  EXPECT_EQ(FormatCustomFields({}), "");
  EXPECT_TRUE(ParseCustomFields("").empty());
}

TEST(CustomFields, RefusesWhatIsNoListOfNamedTextsAndRepeatedOrEmptyNames) {
  // The flag must be a boolean, so 1 is refused, and a value must be present. The lone byte \xE9
  // is no complete UTF-8 sequence.
  for (const char* text : {"{}", "[1]", "[{\"name\": \"a\"}]", "[{\"name\": 1, \"value\": \"x\"}]",
                           "[{\"name\": \"a\", \"value\": \"x\", \"protected\": 1}]",
                           "[{\"name\": \"a\", \"value\": \"x\"}, {\"name\": \"a\", \"value\": \"y\"}]",
                           "[{\"name\": \"\", \"value\": \"x\"}]", "[{\"name\": \"\xE9\", \"value\": \"x\"}]",
                           "[", "not json"}) {
    EXPECT_THROW(ParseCustomFields(text), EConvertError) << text;
  }
  EXPECT_THROW(FormatCustomFields({{"a", "1", false}, {"a", "2", true}}), EConvertError);
  EXPECT_THROW(FormatCustomFields({{"", "1", false}}), EConvertError);
  EXPECT_THROW(FormatCustomFields({{"a", "\xFF", false}}), EConvertError);
}

}  // namespace
}  // namespace kelvane
