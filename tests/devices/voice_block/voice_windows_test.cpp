// The voice block's windows offscreen: the main window's components, one drop per grid kind, the popup items
// of a stream window, the kind menu, the file commands and the refused write.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <filesystem>

#include "app/profile/profiles.h"
#include "app/session/window_placement.h"
#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/voice_block/voice_block_windows.h"

namespace {

using namespace devices::voice;

struct VoiceWindowsTest : ::testing::Test {
  std::unique_ptr<Top> top;
  std::unique_ptr<TF57_conf> w;
  std::vector<std::pair<QString, QString>> boxes;
  std::vector<std::uint16_t> sentPorts;
  void SetUp() override {
    devices::setDialogSink({[this](QMessageBox::Icon, const QString& c, const QString& t) { boxes.emplace_back(c, t); },
                            [](const QString&, const QString&) { return true; }});
    devices::setDeviceSender([this](const common::Addr4&, std::uint16_t port, std::span<const std::uint8_t>) {
      sentPorts.push_back(port);
    });
    top = std::make_unique<Top>();
    top->setDeviceAddress({10, 0, 3, 7});  // a block to send to: a window bound to no device sends nothing
    w = std::make_unique<TF57_conf>(*top);
  }
  void TearDown() override {
    w.reset();
    top.reset();
    devices::setDialogSink({});
    devices::setDeviceSender({});
  }
  // A drop of `src` at a point of `grid`, as the drag ends there.
  static bool drop(VoiceGrid* grid, const VoiceCell& src, const QPoint& at) { return grid->dropFrom(src, at); }
};

TEST_F(VoiceWindowsTest, ComponentsAreFoundByName) {
  for (const char* name : {"StatusBar1", "ProgressBar1", "Label_no_con", "Btn_showE1", "Btn_ko_showall", "Combo1ins",
                           "Combo2outs", "label_ko1", "label_ko16", "Tf57_sum", "TF57_sync", "Twnd_f57settings"})
    EXPECT_TRUE(w->findChild<QWidget*>(name)) << name;
  EXPECT_EQ(w->e1Windows[2]->objectName(), "TF57_F3E1");
  EXPECT_TRUE(w->e1Windows[2]->findChild<QWidget*>("DrawGrid3"));
  EXPECT_TRUE(w->e1Windows[2]->findChild<QComboBox*>("Combo3E1"));
  EXPECT_TRUE(w->errorWindow->findChild<QLabel*>("ESR4"));
  EXPECT_EQ(w->errorWindow->findChild<QLabel*>("ESR4")->text(), kInitialEsrText);
  // The statistics dialogs come later: their items wait for their hooks.
  EXPECT_FALSE(w->NStatRs485->isEnabled());
  w->hooks.openRs485Stat = [](QWidget*) {};
  w->refreshHooks();
  EXPECT_TRUE(w->NStatRs485->isEnabled());
}

TEST_F(VoiceWindowsTest, OneDropPerGridKind) {
  VoiceImage& img = top->image;
  // E1 onto E1: stream 1 ts 5 dragged onto stream 3 cell (column 2, row 1) = ts 10.
  drop(w->e1Windows[2]->grid, {true, 0, 5}, QPoint(2 * 47 + 10, 1 * 41 + 10));
  EXPECT_EQ(img.e1[2][10].peer, 0);
  EXPECT_EQ(img.e1[2][10].peerSlot, 5);
  // Channel onto E1 and E1 onto a channel: the lowest pixel rows land on channel 8.
  drop(w->subWindows[4]->grid, {true, 1, 3}, QPoint(10, 8 * 41 - 1));
  EXPECT_EQ(img.ch[4][7].peer, 1);
  EXPECT_EQ(img.ch[4][7].peerSlot, 3);
  drop(w->e1Windows[3]->grid, {false, 6, 2}, QPoint(47 + 5, 5));
  EXPECT_EQ(img.e1[3][1].kind, 1);
  EXPECT_EQ(img.e1[3][1].peer, 6);
  // A refused drop (onto ts 16) changes nothing.
  EXPECT_FALSE(drop(w->e1Windows[0]->grid, {true, 1, 3}, QPoint(5, 2 * 41 + 5)));
  EXPECT_EQ(img.e1[0][16].state, kTsNotSet);
  EXPECT_EQ(CheckInvariant(img), "");
}

TEST_F(VoiceWindowsTest, PopupItemsKindsFilesAndRefusedWrite) {
  TF57_E1Window* s4 = w->e1Windows[3];
  s4->grid->popupCell = {true, 3, 7};
  s4->N1->trigger();
  EXPECT_EQ(top->image.e1[3][7].state, kTsLooped);
  s4->grid->popupCell = {true, 3, 8};
  s4->N2->trigger();
  EXPECT_EQ(top->image.e1[3][8].state, kTsFree);
  // The phone item without the dispatcher's dialog shows the stand-in text.
  s4->grid->popupCell = {true, 3, 9};
  s4->N4->trigger();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().second, QString::fromUtf8(devices::kPhoneUnavailableText));

  w->setSlotKind(2, kJy08);
  EXPECT_EQ(top->image.subTypes[2], kJy08);
  EXPECT_TRUE(w->SubBoardFrames[2]);
  w->setSlotKind(2, kEmptySlot);
  top->image.subIds[2] = 255;
  w->BuildSubBoardView(2);
  EXPECT_FALSE(w->SubBoardFrames[2]);

  const auto dir = std::filesystem::temp_directory_path() / ("voice_win_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  w->saveToFile(QString::fromStdString((dir / "map").string()));
  EXPECT_TRUE(std::filesystem::exists(dir / "map.cfg"));
  InitDefaultCrossConnect(top->image);
  w->loadFromFile(QString::fromStdString((dir / "map.cfg").string()));
  EXPECT_EQ(top->image.e1[3][7].state, kTsLooped);
  std::filesystem::remove_all(dir);

  // A bad time source with synchronisation on: the box, nothing sent.
  const std::uint16_t level = app::CurrentAccessLevel;
  app::CurrentAccessLevel = 1;
  w->settingsDialog->chkSyncSource->setChecked(true);
  w->settingsDialog->edtIPadrTime->setText("10.0.300.1");
  sentPorts.clear();
  boxes.clear();
  w->writeToBoard();
  EXPECT_TRUE(sentPorts.empty());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].second, QString::fromUtf8(kBadTimeSourceText));
  // A good one starts the write with the connection poll.
  w->settingsDialog->edtIPadrTime->setText("10.0.3.1");
  w->writeToBoard();
  app::CurrentAccessLevel = level;
  ASSERT_FALSE(sentPorts.empty());
  EXPECT_EQ(sentPorts[0], 0x140F);
  EXPECT_FALSE(w->menu_wr_conf->isEnabled());
}

}  // namespace

namespace {

TEST_F(VoiceWindowsTest, SyncWindowHoldsTheClockChoices) {
  TF57_sync* sync = w->syncWindow;
  ASSERT_TRUE(sync);
  EXPECT_EQ(sync->objectName(), "TF57_sync");
  // A stream window's clock and a main window bus combo are copied without a report.
  w->e1Windows[0]->clock->setCurrentIndex(2);
  EXPECT_EQ(sync->streamCombos[0]->currentText(), "2E1");
  w->Combo2outs->setCurrentIndex(3);
  EXPECT_EQ(sync->Combo2outs->currentIndex(), 3);
  EXPECT_TRUE(sync->StatusBar1->currentMessage().isEmpty());
  // Changes there go back to the stream window and to the four bus combos, and report themselves.
  sync->streamCombos[3]->setCurrentIndex(1);
  EXPECT_EQ(w->e1Windows[3]->clock->currentIndex(), 1);
  sync->Combo1ins->setCurrentIndex(4);
  EXPECT_EQ(w->Combo1ins->currentIndex(), 4);
  EXPECT_EQ(w->Combo2outs->currentIndex(), 3);
  EXPECT_EQ(sync->StatusBar1->currentMessage(), "Сихронизация изменена");
  // What the settings read shows arrives there too.
  VoiceSettings s = top->image.settings;
  s.sync = {4, 3, 0, 0};
  s.busIn = {1, 2};
  top->image.settings = s;
  w->refreshFromImage();
  EXPECT_EQ(sync->streamCombos[0]->currentIndex(), 4);
  EXPECT_EQ(sync->streamCombos[1]->currentIndex(), 3);
  EXPECT_EQ(sync->Combo2ins->currentIndex(), 2);
}

}  // namespace

namespace {

// The pictures of a looped timeslot, the signalling timeslot and a telephone set are drawn into their cells:
// each differs from the others and from a free cell.
TEST_F(VoiceWindowsTest, CellPicturesOfTheStatesDiffer) {
  VoiceImage& img = top->image;
  img.e1[0][3].state = kTsLooped;
  img.e1[0][4].state = kTsPhone;
  img.e1[0][5].state = kTsFree;
  img.e1[0][16].state = kTsSignalling;
  const QRect cell(0, 0, 46, 40);
  const auto drawn = [&](unsigned ts) {
    QImage im(cell.size(), QImage::Format_RGB32);
    im.fill(Qt::white);
    QPainter p(&im);
    DrawCrossConnectCell(p, img, {true, 0, ts}, cell);
    p.end();
    return im.copy(0, 12, cell.width(), cell.height() - 12);  // below the timeslot number
  };
  const QImage looped = drawn(3), phone = drawn(4), free = drawn(5), signalling = drawn(16);
  EXPECT_NE(looped, free);
  EXPECT_NE(phone, free);
  EXPECT_NE(signalling, free);
  EXPECT_NE(looped, phone);
  EXPECT_NE(phone, signalling);
}

// A slot's frame shows its state in the colours of its group box and mark; with the board unsupported its grid
// is hidden. Its menu offers the six kinds and sets the kind of its slot; slots 17 and 18 have none.
TEST_F(VoiceWindowsTest, SubBoardFramesShowTheirStateAndOfferTheKinds) {
  VoiceImage& img = top->image;
  struct Case {
    std::uint8_t state, type, id;
    bool mark, grid;
    QColor box, boxText;
    const char* hint;
  };
  const QColor face = QPalette().color(QPalette::Button);
  const Case cases[] = {
      {2, kJy08, kJy08, true, true, face, Qt::red, "Ошибка записи"},
      {1, kJy08, kJy08, true, false, Qt::red, Qt::red, "не поддерживается оборудованием"},
      {0, kJy08, kCht38, true, true, Qt::yellow, Qt::red, "установлено: ЧТ-38"},
      {0, kJy08, 255, true, true, Qt::yellow, Qt::red, "не установлено"},
      {0, kJy08, kJy08, false, true, QColor(), QColor(), ""},
      {0, kJh28, kJh28, false, false, QColor(), QColor(), ""},
  };
  for (const Case& c : cases) {
    img.subState[4] = c.state;
    img.subTypes[4] = c.type;
    img.subIds[4] = c.id;
    w->BuildSubBoardView(4);
    TFrame_KO* f = w->SubBoardFrames[4];
    ASSERT_NE(f, nullptr) << c.hint;
    EXPECT_EQ(f->Label1->isVisibleTo(f), c.mark) << c.hint;
    EXPECT_EQ(f->DrawGrid1->isVisibleTo(f), c.grid) << c.hint;
    EXPECT_EQ(f->DrawGrid1->isEnabled(), c.grid) << c.hint;
    EXPECT_EQ(f->GroupBox1->toolTip(), QString::fromUtf8(c.hint));
    EXPECT_EQ(f->DrawGrid1->toolTip(), QString::fromUtf8(c.hint));
    EXPECT_EQ(f->GroupBox1->autoFillBackground(), c.box.isValid()) << c.hint;
    if (c.box.isValid()) {
      EXPECT_EQ(f->GroupBox1->palette().color(QPalette::Window), c.box) << c.hint;
      EXPECT_EQ(f->GroupBox1->palette().color(QPalette::WindowText), c.boxText) << c.hint;
    }
    if (c.mark) {
      EXPECT_EQ(f->Label1->palette().color(QPalette::Window), c.state ? QColor(Qt::red) : QColor(Qt::yellow)) << c.hint;
      // The mark holds its "!" whole in whatever font the machine gives it.
      EXPECT_GE(f->Label1->height(), f->Label1->sizeHint().height()) << c.hint;
      EXPECT_LE(f->Label1->geometry().right(), f->width() - 1) << c.hint;
    }
    EXPECT_EQ(f->GroupBox1->title(), c.state == 1 ? QString("?") : QString::fromUtf8(GetSubBoardName(c.type)));
  }
  img.subState[4] = 0;
  img.subTypes[4] = img.subIds[4] = kJy08;
  w->BuildSubBoardView(4);
  TFrame_KO* f = w->SubBoardFrames[4];
  ASSERT_TRUE(f && f->PopupMenu1);
  QStringList kinds;
  for (QAction* a : f->PopupMenu1->actions()) kinds << a->text();
  EXPECT_EQ(kinds, (QStringList{"ЯЮ-05", "ЧТ-38", "ЧР-27", "ЯЮ-08", "МЦ-06", "нет"}));
  f->PopupMenu1->actions()[4]->trigger();
  EXPECT_EQ(img.subTypes[4], kMz06);
  ASSERT_NE(w->SubBoardFrames[4], nullptr);
  EXPECT_NE(w->SubBoardFrames[4], f);  // made anew for the kind
  EXPECT_EQ(w->SubBoardFrames[4]->GroupBox1->title(), QString::fromUtf8(GetSubBoardName(kMz06)));
  img.subTypes[16] = img.subIds[16] = kJy05;
  w->BuildSubBoardView(16);
  ASSERT_NE(w->SubBoardFrames[16], nullptr);
  EXPECT_EQ(w->SubBoardFrames[16]->PopupMenu1, nullptr);
}

// "Показать все" under "Платы КО:" sets the sub-board windows in a row along the screen's bottom, each at the
// screen width x slot / 16.5, even where the row runs under the main window's device tree: the placement of
// windows that open over the tree would otherwise move each beside the main window, each over the one before.
TEST_F(VoiceWindowsTest, SubBoardWindowsInARowAlongTheScreensBottom) {
  app::installWindowPlacement();
  QWidget main;
  main.setObjectName("MainForm");
  auto* tree = new QWidget(&main);
  tree->setObjectName("tvMain");
  const QRect avail = main.screen()->availableGeometry();
  main.setGeometry(avail.left(), avail.top() + 30, 400, avail.height() - 60);
  tree->setGeometry(0, 0, 400, avail.height() - 60);
  main.show();
  w->show();
  for (int slot = 0; slot < 4; ++slot) {
    top->image.subTypes[std::size_t(slot)] = top->image.subIds[std::size_t(slot)] = kJy05;
    w->BuildSubBoardView(slot);
  }
  w->Btn_ko_showall->click();
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  const QRect screen = w->screen()->geometry();
  for (int slot = 0; slot < 4; ++slot) {
    SCOPED_TRACE(slot);
    TFormKO* ko = w->subWindows[std::size_t(slot)];
    ASSERT_TRUE(ko->isVisible());
    EXPECT_EQ(ko->x(), int(screen.width() * slot / 16.5));
    EXPECT_EQ(ko->windowTitle(), QString::number(slot + 1));
  }
  w->Btn_ko_showall->click();
  EXPECT_FALSE(w->subWindows[0]->isVisible());
}

// The block's log is Windows-1251 like the program's other logs, and appended to.
TEST_F(VoiceWindowsTest, LogIsWrittenInWindows1251) {
  const app::ProfileState saved = app::profile();
  const bool wasEnabled = Top::VoiceLogEnabled;
  const auto dir = std::filesystem::temp_directory_path() / ("jx44_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  app::profile().DevTreePath = (dir / "DevTree.dtr").string();
  Top::VoiceLogEnabled = true;
  top->VoiceLog("Невозможно записать конфигурацию в плату");
  top->VoiceLog("Receive 1400");
  Top::VoiceLogEnabled = wasEnabled;
  app::profile() = saved;
  const auto bytes = common::readWholeFile((dir / "jx44.log").string());
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(bytes);
  const std::string text(bytes->begin(), bytes->end());
  const std::string first = common::utf8ToCp1251("Невозможно записать конфигурацию в плату");
  const std::size_t at = text.find(first);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(text.substr(at + first.size(), 1), "\n");
  EXPECT_EQ(at, std::string("17.12.2026 09:00:00: ").size());  // the stamp "%02d.%02d.%04d %02d:%02d:%02d: "
  EXPECT_NE(text.find(": Receive 1400\n", at), std::string::npos);
}

}  // namespace
