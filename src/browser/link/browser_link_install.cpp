/*
 * Builds the JSON manifests that let browsers start the native-messaging host, and writes them to
 * the user's folders. InstallBrowserLink works out the home and configuration folders, gets the
 * targets from UserManifestFolders and passes each to WriteHostManifest, which takes its text from
 * HostManifestText. FindHostProgram is a separate step that can supply the host path.
 */
#include "browser/link/browser_link_install.h"

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "browser/link/link_wire.h"
#include "storage/errors.h"
#include "storage/safe_file.h"

namespace kelvane::link {

std::string HostManifestText(const std::string& host_path, ManifestFlavour flavour) {
  // The ordered variant keeps the keys in the order written here.
  nlohmann::ordered_json manifest = {{"name", kHostName},
                                     {"description", "Kelvane browser link"},
                                     {"path", host_path},
                                     {"type", "stdio"}};
  if (flavour == ManifestFlavour::Gecko) {
    manifest["allowed_extensions"] = {kGeckoExtensionId};
  } else {
    manifest["allowed_origins"] = {"chrome-extension://" + std::string(kChromeExtensionId) + "/"};
  }
  return manifest.dump(2) + "\n";
}

std::string WriteHostManifest(const std::string& folder, const std::string& host_path,
                              ManifestFlavour flavour) {
  std::error_code ec;
  // With an error code this does not throw; a folder that could not be made shows up as a failed
  // write below.
  std::filesystem::create_directories(folder, ec);
  std::string file = folder + "/" + std::string(kHostName) + ".json";
  try {
    WriteFileAtomically(file, HostManifestText(host_path, flavour));
  } catch (const EStreamError&) {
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
  // The order is the preference; a candidate that cannot be examined counts as absent.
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
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask.
  const std::string config_home =
      config != nullptr && config[0] == '/' ? std::string(config) : std::string(home) + "/.config";
  std::vector<std::string> written;
  for (const auto& target : UserManifestFolders(home, config_home)) {
    // A failure throws out of the loop: manifests already written stay, later ones are not tried.
    written.push_back(WriteHostManifest(target.folder, host_path, target.flavour));
  }
  return written;
}

}  // namespace kelvane::link
