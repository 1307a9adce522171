// The Windows tray and global shortcuts through their system calls (under wine in CI):
// menu items inserted, removed, retitled and re-marked; a chosen check item flips before
// the handler runs; hot keys registered once, a taken combination refused.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/shortcuts.h"
#include "platform/tray.h"
#include "platform/win32/tray_win32.h"

namespace velorin {
namespace {

using namespace platform::tray;

TEST(TrayWin32, ItemsMoveInAndOutAndKeepTheirState) {
  auto tray = native();
  const Made menu = tray->create(NewItem{Kind::Menu, "", "", false, true});
  const Made sub = tray->create(NewItem{Kind::Submenu, "recent", "Recent conversations", false, true});
  const Made check = tray->create(NewItem{Kind::Check, "guide", "Guide mode", false, true});
  const Made quit = tray->create(NewItem{Kind::Plain, "quit", "Quit", false, true});
  const Made update = tray->create(NewItem{Kind::Plain, "update-app", "Update Velorin", false, true});
  const Made none = tray->create(NewItem{Kind::Plain, "conv:none", "No conversations", false, false});
  const Made separator = tray->create(NewItem{Kind::Separator, "", "", false, true});
  ASSERT_TRUE(menu && sub && check && quit && update && none && separator) << menu.error();

  ASSERT_EQ(tray->append(*menu, *sub), std::nullopt);
  ASSERT_EQ(tray->append(*menu, *check), std::nullopt);
  ASSERT_EQ(tray->append(*menu, *separator), std::nullopt);
  ASSERT_EQ(tray->append(*menu, *quit), std::nullopt);
  ASSERT_EQ(tray->append(*sub, *none), std::nullopt);
  ASSERT_EQ(tray->insert(*menu, *update, 0), std::nullopt);
  EXPECT_EQ(tray->children(*menu),
            (std::vector<Handle>{*update, *sub, *check, *separator, *quit}));
  EXPECT_EQ(tray->children(*sub), std::vector<Handle>{*none});

  // Out and back in at the top, retitled meanwhile.
  ASSERT_EQ(tray->remove(*menu, *update), std::nullopt);
  EXPECT_EQ(tray->children(*menu)->size(), 4u);
  EXPECT_EQ(tray->set_text(*update, "Update Velorin (0.2.0)"), std::nullopt);
  ASSERT_EQ(tray->insert(*menu, *update, 0), std::nullopt);
  EXPECT_EQ(tray->children(*menu)->front(), *update);
  EXPECT_EQ(tray->remove(*menu, *update), std::nullopt);
  EXPECT_EQ(tray->remove(*menu, *update), std::nullopt);  // already out: fine

  EXPECT_EQ(tray->checked(*check), false);
  EXPECT_EQ(tray->set_checked(*check, true), std::nullopt);
  EXPECT_EQ(tray->checked(*check), true);
  EXPECT_FALSE(tray->checked(*quit));  // not a check item

  // Rebuilding a submenu: its items are destroyed, the submenu stays.
  EXPECT_EQ(tray->destroy(*none), std::nullopt);
  EXPECT_TRUE(tray->children(*sub)->empty());
  EXPECT_EQ(tray->children(*menu)->size(), 4u);

  // The test program carries no icon resource: the icon cannot be shown, but the
  // handler is in place for a chosen item.
  std::vector<std::pair<std::string, bool>> clicks;
  const Shown shown = tray->show_icon(*menu, "Velorin", [&](const std::string& id) {
    clicks.emplace_back(id, tray->checked(*check).value_or(false));
  });
  EXPECT_EQ(shown.error, "bundle icons are configured");
  tray->set_checked(*check, false);  // from code: no click
  EXPECT_TRUE(clicks.empty());
  win32_tray::click_for_tests(*check);
  win32_tray::click_for_tests(*quit);
  EXPECT_EQ(clicks, (std::vector<std::pair<std::string, bool>>{{"guide", true}, {"quit", true}}));
}

TEST(ShortcutWin32, RegisteredOnceAndRefusedWhenTaken) {
  using platform::shortcuts::register_shortcut;
  EXPECT_EQ(register_shortcut("Hyper+V", [](platform::shortcuts::State) {}), "raccourci illisible : Hyper+V");
  const auto first = register_shortcut("Control+Alt+Shift+F", [](platform::shortcuts::State) {});
  if (first && first->rfind("fenêtre des raccourcis", 0) == 0) GTEST_SKIP() << *first;
  ASSERT_EQ(first, std::nullopt);
  // The same combination again is taken (here by this very program).
  const auto second = register_shortcut("Control+Alt+Shift+F", [](platform::shortcuts::State) {});
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, "combinaison déjà prise par un autre programme");
  EXPECT_EQ(register_shortcut("Super+Alt+Shift+F", [](platform::shortcuts::State) {}), std::nullopt);
}

}  // namespace
}  // namespace velorin
