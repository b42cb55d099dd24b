// A global object of another translation unit that looks at the compiled resources while it is
// constructed, as a program's globals may. Linked before the generated source, so that its
// constructor runs first.
#include "tests/rc/early_lookup.h"

namespace {

struct EarlyLookup {
  EarlyLookup() {
    g_modulesSeenEarly = rc::RegisteredModules().size();
    for (const rc::Module* m : rc::RegisteredModules()) g_dialogsSeenEarly += m->dialogs.size();
  }
};

EarlyLookup g_early;

}  // namespace

std::size_t g_modulesSeenEarly = 0;
std::size_t g_dialogsSeenEarly = 0;
