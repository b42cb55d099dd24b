// Writes a compiled module out as C++ source that rebuilds it, icon bytes included, on first use,
// from a constant entry in the program's section of compiled modules (model.h).
#pragma once

#include <string>

#include "framework/rc/model.h"

namespace rc {

// `script_name` only names the script in the source's header comment.
std::string GenerateSource(const Module& module, const std::string& script_name);

}  // namespace rc
