#pragma once
// Registers the native-messaging host with the user's browsers: one small JSON manifest per
// browser, in the folder where that browser looks for hosts of the user. Qt-free.
#include <string>
#include <vector>

namespace kelvane::link {

enum class ManifestFlavour { Chromium, Gecko };

struct HostManifestFolder {
  std::string folder;
  ManifestFlavour flavour;
};

// The host manifest that lets only our extension start host_path (an absolute path).
std::string HostManifestText(const std::string& host_path, ManifestFlavour flavour);

// Writes the manifest into folder (made when missing) and returns the file written.
// Throws kelvane::Exception when the file cannot be written.
std::string WriteHostManifest(const std::string& folder, const std::string& host_path,
                              ManifestFlavour flavour);

// Chromium, Google Chrome and Firefox, for a user with this home and configuration folder.
std::vector<HostManifestFolder> UserManifestFolders(const std::string& home,
                                                    const std::string& config_home);

// The host program: beside the calling program when it is there (an installed tree), else where
// this build installs it, else the one in the build tree; empty when none exists.
std::string FindHostProgram(const std::string& program_dir);

// Writes the manifests for the current user ($HOME, $XDG_CONFIG_HOME); returns the files written.
std::vector<std::string> InstallBrowserLink(const std::string& host_path);

}  // namespace kelvane::link
