// The console's status pictures as drawn: the subscriber panel, the held-call panel, the call panel, the hold
// queue's direction column and the status bar, each grabbed and checked in its picture area (pixels, not text,
// so no font matters), and the call-status pictures told apart.
#include <gtest/gtest.h>

#include <set>

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QApplication>
#include <QCoreApplication>
#include <QStringList>
#include <QEvent>
#include <QEventLoop>
#include <QTableWidget>
#include <QTimer>
#include <QTest>
#include <QTreeWidget>
#include <map>
#include <tuple>

#include "dispatch/console/console_pictures.h"
#include "dispatch/console/console_window_rig.h"

namespace {

using namespace dispatch;
using namespace dispatch::console;

// Pixels of `r` in `img` whose colour differs from `background`.
int inkIn(const QImage& img, QRect r, QColor background) {
  int n = 0;
  r = r.intersected(img.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += img.pixelColor(x, y).rgb() != background.rgb();
  return n;
}

TEST(ConsoleCallStatusPictures, EveryStateHasAPictureOfItsOwn) {
  std::set<QByteArray> seen;
  for (int size : {kConsoleBarPictureSize, kConsolePhonePictureSize})
    for (int p = 0; p < kConsoleCallStatusCount; ++p) {
      const QImage img = ConsoleCallStatusPixmap(p, size).toImage();
      ASSERT_EQ(img.size(), QSize(size, size));
      EXPECT_GT(inkIn(img, img.rect(), Qt::transparent), 0) << p;
      EXPECT_FALSE(ConsoleCallStatusHint(p).isEmpty()) << p;
      const QByteArray bits(reinterpret_cast<const char*>(img.constBits()), int(img.sizeInBytes()));
      EXPECT_TRUE(seen.insert(bits).second) << "picture " << p << " of size " << size << " repeats another";
    }
  EXPECT_EQ(inkIn(ConsoleCallStatusPixmap(kConsoleCallStatusCount, 64).toImage(), QRect(0, 0, 64, 64), Qt::transparent), 0);
}

class ConsolePicturesDrawn : public ::testing::Test, public ConsoleWindowRig {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(rigUp("console_pictures_"));
    showSettled();
    w.state().ini.options.setFlag(ConsoleOptions::kCallOnDblClick, true);
  }
  void TearDown() override { rigDown(); }

  // Ink in the picture area (64 x 64 at the top-left) of a one-cell picture grid.
  int phonePictureInk(const char* grid) {
    auto* g = child<QTableWidget>(grid);
    const QImage img = g->viewport()->grab().toImage();
    return inkIn(img, QRect(0, 0, kConsolePhonePictureSize, kConsolePhonePictureSize),
                 g->palette().color(QPalette::ToolTipBase));
  }
};

TEST_F(ConsolePicturesDrawn, SubscriberPanelShowsTheTelephone) {
  child<QTableWidget>("sgUserGroup")->cellClicked(0, 0);  // an idle telephone: picture 1
  ASSERT_TRUE(child<QFrame>("pnlPhoneStatus")->isVisible());
  EXPECT_GT(phonePictureInk("sgStatusPhone"), 50);
}

TEST_F(ConsolePicturesDrawn, CallPanelShowsTheOperatorsTelephone) {
  w.state().statusBarMessage = 9;  // an incoming call, handset off
  w.state().callPanel.visible = true;
  w.refreshCallPanel();
  EXPECT_GT(phonePictureInk("sgCallActivStatus"), 50);
}

TEST_F(ConsolePicturesDrawn, HoldQueueShowsEachCallsDirectionAndTheChosenCall) {
  const phone_number_t p20201 = {0, 0, 0, 0x02, 0x02, 0x01}, p20202 = {0, 0, 0, 0x02, 0x02, 0x02};
  auto& s = w.state();
  s.holdQueuePresent = 2;
  w.engine().holdQueueStep();
  ShowHoldQueue(s, std::vector<HoldQueueEntry>{{p20201, 1, 4}, {p20202, 0, 5}});
  w.Timer2Timer();
  w.Timer1Timer();
  w.StatusBarMouseDown(2);
  auto* grid = child<QTableWidget>("sgAllCalls");
  ASSERT_EQ(grid->rowCount(), 2);
  const QImage img = grid->viewport()->grab().toImage();
  QImage pictures[2];
  for (int r = 0; r < 2; ++r) {
    const QRect cell = grid->visualItemRect(grid->item(r, 1));
    const QRect area(cell.topLeft() + QPoint(4, 4), QSize(kConsolePictureSize, kConsolePictureSize));
    const QColor bg = img.pixelColor(cell.topLeft() + QPoint(1, 1));
    EXPECT_GT(inkIn(img, area & cell, bg), 20) << "row " << r;
    pictures[r] = img.copy(area & cell);
  }
  // In and out look different.
  EXPECT_NE(pictures[0], pictures[1]);

  grid->cellClicked(1, 3);
  ASSERT_TRUE(child<QFrame>("pnlSPhoneCalls")->isVisible());
  EXPECT_GT(phonePictureInk("sgSPhoneCalls"), 50);
}

// The panels beside the grids keep their parts at their top, each part its own height: none is spread over the
// page's height, however high the window.
TEST_F(ConsolePicturesDrawn, SidePanelsTakeTheirPartsOwnHeight) {
  const phone_number_t p20201 = {0, 0, 0, 0x02, 0x02, 0x01};
  auto& s = w.state();
  w.resize(w.width(), 1000);
  child<QTableWidget>("sgUserGroup")->cellClicked(0, 0);
  s.statusBarMessage = 9;
  s.callPanel.visible = true;
  w.refreshCallPanel();
  s.holdQueuePresent = 1;
  w.engine().holdQueueStep();
  ShowHoldQueue(s, std::vector<HoldQueueEntry>{{p20201, 1, 4}});
  w.Timer1Timer();
  w.StatusBarMouseDown(2);
  child<QTableWidget>("sgAllCalls")->cellClicked(0, 3);
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  for (const char* name : {"pnlPhoneStatus", "pnlCall", "pnlSPhoneCalls"}) {
    SCOPED_TRACE(name);
    auto* panel = child<QFrame>(name);
    ASSERT_TRUE(panel->isVisible());
    ASSERT_GT(panel->height(), 800);
    const int spacing = std::max(0, panel->layout()->spacing());
    int bottom = -1;
    for (int i = 0; i < panel->layout()->count(); ++i) {
      QWidget* part = panel->layout()->itemAt(i)->widget();
      if (!part || !part->isVisible()) continue;
      EXPECT_LE(part->height(), std::max(part->sizeHint().height(), part->minimumHeight()))
          << part->objectName().toStdString();
      if (bottom >= 0) EXPECT_LE(part->y() - bottom, spacing + 1) << part->objectName().toStdString();
      bottom = part->geometry().bottom() + 1;
    }
  }
}

TEST_F(ConsolePicturesDrawn, StatusBarShowsTheOperatorsTelephoneAndTheQueues) {
  // Ink of a panel's picture area, against the panel's colour at `clear` (a point between picture and text).
  const auto ink = [](QLabel* l, int x, QPoint clear) {
    const QImage img = l->grab().toImage();
    return inkIn(img, QRect(x + 2, 2, kConsoleBarPictureSize - 2, l->height() - 4), img.pixelColor(clear));
  };
  auto* panel1 = child<QLabel>("StatusBarPanel1");
  EXPECT_GT(ink(panel1, 200, QPoint(196, panel1->height() / 2)), 20);
  auto* panel2 = child<QLabel>("StatusBarPanel2");
  const QPoint clear2(kConsoleBarPictureSize + 6, panel2->height() / 2);
  // No call waits: no picture.
  EXPECT_EQ(ink(panel2, 0, clear2), 0);
  w.state().holdQueuePresent = 1;
  w.Timer1Timer();
  EXPECT_GT(ink(panel2, 0, clear2), 20);
}

// The group view's selected item: light blue while the view has the operator's attention, silver while a tile
// grid has it; black text on either.
TEST_F(ConsolePicturesDrawn, GroupViewSelectionFollowsTheAttention) {
  auto* tree = child<QTreeWidget>("tv_GroupConf");
  QTreeWidgetItem* item = tree->topLevelItem(0);
  ASSERT_TRUE(item);
  const auto look = [&] {
    QCoreApplication::processEvents();
    const QImage img = tree->viewport()->grab().toImage();
    const QRect r = tree->visualItemRect(item);
    const int textLeft = r.left() + tree->iconSize().width() + 2;
    std::map<QRgb, int> colours;
    int dark = 0, light = 0;
    for (int y = r.top() + 1; y < r.bottom(); ++y)
      for (int x = textLeft; x < r.right() - 1; ++x) {
        const QColor c = img.pixelColor(x, y);
        ++colours[c.rgb()];
        dark += c.lightness() < 60;
        light += c.lightness() > 240;
      }
    QRgb most = 0;
    int n = -1;
    for (auto [rgb, count] : colours)
      if (count > n) most = rgb, n = count;
    return std::tuple{QColor(most), dark, light};
  };
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
  ASSERT_TRUE(item->isSelected());
  auto [back, dark, light] = look();
  EXPECT_EQ(back, QColor(0xB3, 0xD9, 0xFF));
  EXPECT_GT(dark, 5) << "black text";
  EXPECT_EQ(light, 0) << "no white text";
  auto* tiles = child<QTableWidget>("sgUserGroup");
  tiles->cellPressed(0, 0);
  ASSERT_TRUE(item->isSelected());
  std::tie(back, dark, light) = look();
  EXPECT_EQ(back, QColor(0xC0, 0xC0, 0xC0));
  EXPECT_GT(dark, 5);
}

// Status panel 3: the missed calls' picture beside their count, none while there are none.
TEST_F(ConsolePicturesDrawn, StatusPanelThreeShowsTheMissedCalls) {
  auto* panel = child<QLabel>("StatusBarPanel3");
  const auto ink = [&] {
    QCoreApplication::processEvents();
    const QImage img = panel->grab().toImage();
    return inkIn(img, QRect(2, 2, kConsoleBarPictureSize - 2, panel->height() - 4),
                 img.pixelColor(kConsoleBarPictureSize + 6, panel->height() / 2));
  };
  EXPECT_EQ(ink(), 0);
  w.state().missedCallCount = 2;
  w.Timer1Timer();
  EXPECT_GT(ink(), 20);
  EXPECT_EQ(w.statusPanelText(3), QStringLiteral("2"));
}

}  // namespace

namespace {

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* w) : QObject(w) { w->installEventFilter(this); }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++count;
    return QObject::eventFilter(o, e);
  }
  int count = 0;
};

// Delivers what is posted, then paints what is dirty now: the window's own update timer may not have fired yet
// (a loaded machine), so the flush is asked for directly rather than waited for.
void settle(QWidget* window) {
  QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  QEvent flush(QEvent::UpdateRequest);
  QCoreApplication::sendEvent(window, &flush);
  QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// At rest the 10 ms step repaints no tile: only a changed state, picture or blink phase does.
TEST_F(ConsolePicturesDrawn, TilesAtRestAreNotRepainted) {
  auto* tiles = child<QTableWidget>("sgUserGroup");
  auto* quick = child<QTableWidget>("sgSuperGroup");
  w.engine().send = [](const phone_number_t&, std::uint8_t, const ConsolePayload&) {};
  PaintCounter member(tiles->viewport()), quickCount(quick->viewport());
  // Only the test's own steps run, so the count does not hang on how often the window's timer got to step before
  // (a loaded machine). The opening steps draw the tiles' states and the first poll's pictures: they are over
  // (five steps in a row paint nothing) before the count starts.
  child<QTimer>("Timer1")->stop();
  QWidget* window = tiles->window();
  for (int i = 0, quiet = 0; i < 200 && quiet < 5; ++i) {
    member.count = quickCount.count = 0;
    w.Timer1Timer();
    settle(window);
    quiet = member.count == 0 && quickCount.count == 0 ? quiet + 1 : 0;
  }
  member.count = quickCount.count = 0;
  for (int i = 0; i < 30; ++i) {
    w.Timer1Timer();
    settle(window);
  }
  EXPECT_EQ(member.count, 0);
  EXPECT_EQ(quickCount.count, 0);
  // The blink step with nothing blinking repaints nothing either.
  w.BlinkTick();
  w.BlinkTick();
  settle(window);
  EXPECT_EQ(member.count, 0);
  // A call state on the first tile: it is repainted, and again at every blink step.
  const int node = tiles->item(0, 0)->data(Qt::UserRole + 1).toInt();
  w.state().tree.at(node).stateIndex = kStateIncoming;
  w.Timer1Timer();
  settle(window);
  EXPECT_GT(member.count, 0);
  const int afterChange = member.count;
  w.BlinkTick();
  settle(window);
  EXPECT_GT(member.count, afterChange);
}

// Counts what changes the window's widgets are told of, and their paints.
class UpdateCounter : public QObject {
 public:
  explicit UpdateCounter(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
  ~UpdateCounter() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* o, QEvent* e) override {
    switch (e->type()) {
      case QEvent::Paint: case QEvent::ToolTipChange: case QEvent::StyleChange: case QEvent::PaletteChange:
      case QEvent::EnabledChange: case QEvent::DynamicPropertyChange: case QEvent::FontChange: case QEvent::Show:
      case QEvent::Hide: case QEvent::LayoutRequest:
        if (o->isWidgetType() && (o == m_window || m_window->isAncestorOf(static_cast<QWidget*>(o)))) {
          ++count;
          if (what.size() < 5) what << (o->parent() ? o->parent()->objectName() : QString()) + "/" + o->objectName() + ":" + QString::number(int(e->type()));
        }
        break;
      default:
        break;
    }
    return QObject::eventFilter(o, e);
  }
  int count = 0;
  QStringList what;

 private:
  QWidget* m_window;
};

// A quiet minute (nothing answers, nothing changes once the subscribers are marked lost): the 10 ms step and the
// blink step tell no panel, grid or label of a change and paint nothing.
TEST_F(ConsolePicturesDrawn, AQuietMinuteUpdatesNoPanel) {
  w.engine().send = [](const phone_number_t&, std::uint8_t, const ConsolePayload&) {};
  for (const char* t : {"Timer1", "Timer2", "Timer3"}) child<QTimer>(t)->stop();  // only the test's steps run
  QWidget* window = child<QTableWidget>("sgUserGroup")->window();
  UpdateCounter updates(window);
  const auto second = [&] {
    updates.count = 0;
    updates.what.clear();
    for (int tick = 1; tick <= 100; ++tick) {
      w.Timer1Timer();
      if (tick % 25 == 0) w.BlinkTick();
      if (tick % 10 == 0) settle(window);
    }
    return updates.count;
  };
  // The opening minutes: the first polls, the operator and the subscribers found unreachable.
  int quiet = 0;
  for (int s = 0; s < 600 && (s < 180 || quiet < 20); ++s) quiet = second() == 0 ? quiet + 1 : 0;
  int minute = 0;
  QStringList what;
  for (int s = 0; s < 60; ++s) {
    const int n = second();
    minute += n;
    if (n) what << QString::number(s) + ":" << updates.what;
  }
  EXPECT_EQ(minute, 0) << what.join(' ').toStdString();
}

}  // namespace
