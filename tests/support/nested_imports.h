#pragma once
// Import files whose nesting multiplies with their size, for the tests and benchmarks that show an
// import's memory grows with the file only.
#include <string>

namespace kelvane::test {

// depth KeePass groups, each inside the one before, with an entry in each.
inline std::string NestedKeePassXml(int depth) {
  std::string xml = "<KeePassFile><Root><Group><Name>Root</Name>\n";
  for (int g = 0; g < depth; ++g) {
    const std::string n = std::to_string(g);
    xml += "<Group><Name>Group " + n + "</Name><Entry><String><Key>Title</Key><Value>Entry " + n +
           "</Value></String><String><Key>Password</Key><Value>pw" + n + "</Value></String></Entry>\n";
  }
  for (int g = 0; g < depth; ++g) xml += "</Group>";
  return xml + "</Group></Root></KeePassFile>\n";
}

// items Bitwarden logins in a folder depth levels deep (its parents are folders too).
inline std::string DeepBitwardenJson(int depth, int items) {
  std::string json = "{\"encrypted\": false, \"folders\": [", path;
  for (int d = 0; d < depth; ++d) {
    path += (d ? "/" : "") + std::string("F") + std::to_string(d);
    json +=
        (d ? ", " : "") + std::string("{\"id\": \"f") + std::to_string(d) + "\", \"name\": \"" + path + "\"}";
  }
  json += "], \"items\": [";
  for (int i = 0; i < items; ++i) {
    json += (i ? ",\n" : "") + std::string("{\"type\": 1, \"name\": \"Item ") + std::to_string(i) +
            "\", \"folderId\": \"f" + std::to_string(depth - 1) +
            "\", \"login\": {\"username\": \"u\", \"password\": \"p\"}}";
  }
  return json + "]}\n";
}

}  // namespace kelvane::test
