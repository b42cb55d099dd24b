// The modules of the running program. Generated code registers during static construction, so
// the list is a function-local static: it exists before the first registration whatever the
// order of construction between translation units, and outlives the last unregistration.
#include <algorithm>

#include "framework/rc/model.h"

namespace rc {

namespace {

std::vector<const Module*>& Modules() {
  static std::vector<const Module*> modules;
  return modules;
}

}  // namespace

void RegisterModule(const Module* module) {
  auto& m = Modules();
  if (module && std::find(m.begin(), m.end(), module) == m.end()) m.push_back(module);
}

void UnregisterModule(const Module* module) {
  auto& m = Modules();
  m.erase(std::remove(m.begin(), m.end(), module), m.end());
}

const std::vector<const Module*>& RegisteredModules() {
  return Modules();
}

}  // namespace rc
