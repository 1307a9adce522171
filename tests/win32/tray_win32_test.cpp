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

  ASSERT_TRUE(tray->append(*menu, *sub).ok());
  ASSERT_TRUE(tray->append(*menu, *check).ok());
  ASSERT_TRUE(tray->append(*menu, *separator).ok());
  ASSERT_TRUE(tray->append(*menu, *quit).ok());
  ASSERT_TRUE(tray->append(*sub, *none).ok());
  ASSERT_TRUE(tray->insert(*menu, *update, 0).ok());
  EXPECT_EQ(tray->children(*menu),
            (std::vector<Handle>{*update, *sub, *check, *separator, *quit}));
  EXPECT_EQ(tray->children(*sub), std::vector<Handle>{*none});

  // Out and back in at the top, retitled meanwhile.
  ASSERT_TRUE(tray->remove(*menu, *update).ok());
  EXPECT_EQ(tray->children(*menu)->size(), 4u);
  EXPECT_TRUE(tray->set_text(*update, "Update Velorin (0.2.0)").ok());
  ASSERT_TRUE(tray->insert(*menu, *update, 0).ok());
  EXPECT_EQ(tray->children(*menu)->front(), *update);
  EXPECT_TRUE(tray->remove(*menu, *update).ok());
  EXPECT_TRUE(tray->remove(*menu, *update).ok());  // already out: fine

  EXPECT_EQ(tray->checked(*check), false);
  EXPECT_TRUE(tray->set_checked(*check, true).ok());
  EXPECT_EQ(tray->checked(*check), true);
  EXPECT_FALSE(tray->checked(*quit));  // not a check item

  // Rebuilding a submenu: its items are destroyed, the submenu stays.
  EXPECT_TRUE(tray->destroy(*none).ok());
  EXPECT_TRUE(tray->children(*sub)->empty());
  EXPECT_EQ(tray->children(*menu)->size(), 4u);

  // The test program carries no icon resource: the icon cannot be shown, but the
  // handler is in place for a chosen item.
  std::vector<std::pair<std::string, bool>> clicks;
  const util::Result<IconPlace> shown = tray->show_icon(*menu, "Velorin", [&](const std::string& id) {
    clicks.emplace_back(id, tray->checked(*check).value_or(false));
  });
  EXPECT_EQ(shown.error(), "bundle icons are configured");
  EXPECT_TRUE(tray->set_checked(*check, false).ok());  // from code: no click
  EXPECT_TRUE(clicks.empty());
  win32_tray::click_for_tests(*check);
  win32_tray::click_for_tests(*quit);
  EXPECT_EQ(clicks, (std::vector<std::pair<std::string, bool>>{{"guide", true}, {"quit", true}}));
}

TEST(ShortcutWin32, RegisteredOnceAndRefusedWhenTaken) {
  using platform::shortcuts::register_shortcut;
  const auto unreadable = register_shortcut("Hyper+V", [](platform::shortcuts::State) {});
  EXPECT_EQ(unreadable.error(), "raccourci illisible : Hyper+V");
  EXPECT_TRUE(unreadable.failed_with(util::ErrorKind::malformed));
  const auto first = register_shortcut("Control+Alt+Shift+F", [](platform::shortcuts::State) {});
  if (!first && first.error().rfind("fenêtre des raccourcis", 0) == 0) GTEST_SKIP() << first.error();
  ASSERT_TRUE(first) << first.error();
  // The same combination again is taken (here by this very program).
  const auto second = register_shortcut("Control+Alt+Shift+F", [](platform::shortcuts::State) {});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "combinaison déjà prise par un autre programme");
  EXPECT_EQ(second.failure().call, "RegisterHotKey");
  EXPECT_TRUE(register_shortcut("Super+Alt+Shift+F", [](platform::shortcuts::State) {}).ok());
}

}  // namespace
}  // namespace velorin
