#pragma once
#include <string>

namespace kelvane {

// The folder of the running program's file, always ending with '/'.
std::string ProgramDir();

}  // namespace kelvane
