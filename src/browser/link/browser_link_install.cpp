#include "browser/link/browser_link_install.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "browser/link/link_wire.h"
#include "storage/errors.h"

namespace kelvane::link {

namespace {

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace

std::string HostManifestText(const std::string& host_path, ManifestFlavour flavour) {
  std::string allowed;
  if (flavour == ManifestFlavour::Gecko) {
    allowed = "  \"allowed_extensions\": [" + JsonString(kGeckoExtensionId) + "]\n";
  } else {
    allowed = "  \"allowed_origins\": [" +
              JsonString("chrome-extension://" + std::string(kChromeExtensionId) + "/") + "]\n";
  }
  return "{\n"
         "  \"name\": " + JsonString(kHostName) + ",\n"
         "  \"description\": \"Kelvane browser link\",\n"
         "  \"path\": " + JsonString(host_path) + ",\n"
         "  \"type\": \"stdio\",\n" +
         allowed + "}\n";
}

std::string WriteHostManifest(const std::string& folder, const std::string& host_path,
                              ManifestFlavour flavour) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string file = folder + "/" + std::string(kHostName) + ".json";
  const std::string temp = file + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << HostManifestText(host_path, flavour);
    out.close();
    if (!out) throw Exception("cannot write the browser host manifest " + file);
  }
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    throw Exception("cannot write the browser host manifest " + file);
  }
  return file;
}

std::vector<HostManifestFolder> UserManifestFolders(const std::string& home,
                                                    const std::string& config_home) {
  return {
      {config_home + "/chromium/NativeMessagingHosts", ManifestFlavour::Chromium},
      {config_home + "/google-chrome/NativeMessagingHosts", ManifestFlavour::Chromium},
      {home + "/.mozilla/native-messaging-hosts", ManifestFlavour::Gecko},
  };
}

std::string FindHostProgram(const std::string& program_dir) {
  for (const std::string& candidate : {program_dir + "/kelvane-browser-host",
                                       std::string(KELVANE_HOST_INSTALL_PATH),
                                       std::string(KELVANE_HOST_BUILD_PATH)}) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return {};
}

std::vector<std::string> InstallBrowserLink(const std::string& host_path) {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') throw Exception("HOME is not set");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string config_home =
      config != nullptr && config[0] == '/' ? std::string(config) : std::string(home) + "/.config";
  std::vector<std::string> written;
  for (const auto& target : UserManifestFolders(home, config_home)) {
    written.push_back(WriteHostManifest(target.folder, host_path, target.flavour));
  }
  return written;
}

}  // namespace kelvane::link
