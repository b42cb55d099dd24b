// The modules of the running program. The compiled scripts' entries lie between the linker's
// start and stop symbols of their section, there before any code runs; the list is a
// function-local static that takes them in when it is first used, by whichever constructor or
// function that is, and outlives every user.
#include <algorithm>

#include "framework/rc/model.h"

// Weak: a program without a compiled script has no such section. A Windows program has its
// resources from windres, and only the modules that tests register.
#ifndef _WIN32
extern "C" {
extern const rc::CompiledModule __start_probix_rc_compiled[] __attribute__((weak));
extern const rc::CompiledModule __stop_probix_rc_compiled[] __attribute__((weak));
}
#endif

namespace rc {

namespace {

std::vector<const Module*>& Modules() {
  static auto* modules = [] {
    auto* list = new std::vector<const Module*>;  // never freed: lookups may come at exit
#ifndef _WIN32
    for (const CompiledModule* e = __start_probix_rc_compiled; e != __stop_probix_rc_compiled; ++e)
      list->push_back(&e->module());
#endif
    return list;
  }();
  return *modules;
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
