// A modal window run for another ends when that one is hidden, while its guard lives: a dialog is rejected,
// another window closed; a hidden one is left as it is, and once the guard is gone nothing is ended.
#include <gtest/gtest.h>

#include <QDialog>
#include <functional>
#include <QWidget>

#include "app/session/modal_owner.h"

namespace {

TEST(EndsWithOwner, TheInnerWindowEndsWhenItsOwnerIsHiddenWhileTheGuardLives) {
  struct Case {
    const char* name;
    std::function<void(QDialog&)> hide;
  };
  const Case cases[] = {{"rejected", [](QDialog& d) { d.reject(); }},
                        {"closed", [](QDialog& d) { d.close(); }},
                        {"hidden", [](QDialog& d) { d.hide(); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDialog owner, dialog;
    QWidget window;
    int rejected = 0;
    QObject::connect(&dialog, &QDialog::rejected, [&] { ++rejected; });
    owner.show();
    dialog.show();
    window.show();
    {
      const app::EndsWithOwner a(dialog, owner), b(window, owner);
      c.hide(owner);
      EXPECT_FALSE(dialog.isVisible());
      EXPECT_EQ(rejected, 1);
      EXPECT_FALSE(window.isVisible());
    }
    // The guards gone, hiding the owner again ends nothing.
    owner.show();
    dialog.show();
    c.hide(owner);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(rejected, 1);
    dialog.hide();
  }
}

TEST(EndsWithOwner, AnInnerWindowGoneFirstIsNoFault) {
  QDialog owner;
  owner.show();
  auto* inner = new QDialog;
  inner->show();
  const app::EndsWithOwner guard(*inner, owner);
  delete inner;
  owner.hide();
  EXPECT_FALSE(owner.isVisible());
}

}  // namespace
