// The source that probix_rc generates rebuilds exactly the module the compiler reads, awkward
// texts and icon bytes included, and is found from the first global constructor on.
#include <gtest/gtest.h>

#include "framework/rc/compiler.h"
#include "tests/rc/early_lookup.h"

namespace {

TEST(RcGenerated, RebuildsTheCompiledModule) {
  ASSERT_EQ(rc::RegisteredModules().size(), 1u);
  const rc::Module& built = *rc::RegisteredModules()[0];
  const rc::Module read = rc::CompileFile(RC_FIXTURE, {PROBIX_UI_RES_DIR});
  EXPECT_TRUE(built == read);
  // Spot checks that the comparison saw real content.
  ASSERT_EQ(built.dialogs.size(), 2u);
  EXPECT_EQ(built.dialogs[0].caption, "Quotes \"here\", back\\slash, tab\t, what?\?!");
  EXPECT_EQ(built.dialogs[0].controls[0].text, std::string("Caf\xE9 A\0after zero", 17));
  EXPECT_EQ(built.dialogs[0].controls[3].class_name, "MSCTLS_TRACKBAR32");
  ASSERT_EQ(built.icons.size(), 1u);
  EXPECT_GT(built.icons[0].ico.size(), 100u);
  EXPECT_EQ(*built.FindString(65535), "last");
  ASSERT_EQ(built.versions.size(), 1u);
  EXPECT_EQ(built.versions[0].strings.at(0).second, "?? and \"quoted\"");
}

// A constructor that runs before the generated source's own initialisation still finds the
// module (early_lookup.cpp is linked first).
TEST(RcGenerated, IsThereForTheFirstConstructor) {
  EXPECT_EQ(g_modulesSeenEarly, 1u);
  EXPECT_EQ(g_dialogsSeenEarly, 2u);
}

}  // namespace
