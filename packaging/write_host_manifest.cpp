// Writes the browser host manifest (the same text `kelvane --install-browser-link` writes for a
// user) into a folder, for the package's system-wide copies. Used at build time only.
#include <cstdio>
#include <cstring>

#include "browser/link/browser_link_install.h"
#include "storage/errors.h"

int main(int argc, char** argv) {
  using kelvane::link::ManifestFlavour;
  if (argc != 4 || (std::strcmp(argv[1], "chromium") != 0 && std::strcmp(argv[1], "gecko") != 0)) {
    std::fprintf(stderr, "usage: write_host_manifest chromium|gecko HOST-PATH FOLDER\n");
    return 2;
  }
  const ManifestFlavour flavour = std::strcmp(argv[1], "gecko") == 0 ? ManifestFlavour::Gecko : ManifestFlavour::Chromium;
  try {
    std::printf("%s\n", kelvane::link::WriteHostManifest(argv[3], argv[2], flavour).c_str());
  } catch (const kelvane::Exception& e) {
    std::fprintf(stderr, "write_host_manifest: %s\n", e.what());
    return 1;
  }
  return 0;
}
