// The board editors offscreen: replies through the receive ring set the caption and complete the read, drags
// with the mouse edit the image, the popup follows the cell, files save and reopen, the error window counts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "app/session/device_binding.h"
#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "app/profile/device_table.h"
#include "devices/common/device_send.h"
#include "devices/e1_board/LysGrid.h"
#include "devices/e1_board/e1_board_windows.h"
#include "devices/e1_board/TLYS62_Form.h"
#include "devices/e1_board/TLYS74_Form_Confer.h"
#include "devices/e1_board/TLYS_Config_Form.h"
#include "devices/e1_board/TLYS_Form2.h"
#include "devices/e1_board/TLYS_FormErr.h"
#include "devices/e1_board/TLYS_Form_Confer.h"
#include "devices/common/device_dialogs.h"
#include "devices/e1_board/lys_files.h"

using namespace devices::lys;

namespace {

const common::Addr4 kBoard{10, 20, 4, 2};

struct SentLysWindows {
  std::uint16_t port;
  std::vector<std::uint8_t> data;
  common::Addr4 to{};
};

template <class Form>
struct EditorFixtureLysWindows {
  std::uint64_t now = 0;
  std::vector<SentLysWindows> sent;
  bool anyBoard = false;  // sends to another board than kBoard are recorded, not failed
  LysLink link;
  Form form{link};
  TLYS_FormErr errors{std::is_same_v<Form, TLYS62_Form> ? Family::TwoE1 : Family::FourE1};
  TLYS_Form2 checksum;
  TLYS_Form_Confer conference;
  explicit EditorFixtureLysWindows(Family f)
      : link(f, [this] { return now; }, [this](const common::Addr4& a, std::uint16_t port, std::span<const std::uint8_t> d) {
          if (!anyBoard) EXPECT_EQ(a, kBoard);
          sent.push_back({port, {d.begin(), d.end()}, a});
        }) {
    conference.bind(&link.model().controls);
    form.setDialogs({&errors, &checksum, &conference});
  }
  void deliver(std::uint16_t port, std::vector<std::uint8_t> p, const common::Addr4& from = kBoard) {
    form.PushPacket(port, from, std::uint16_t(p.size()), p.data());
    form.TimerBufGetTimer();
  }
  QPoint cell(int slot) const { return form.grid(0)->cellCentre(slot); }
  void drag(int fromStream, int fromSlot, int toStream, int toSlot) {
    LysGrid* a = form.grid(fromStream);
    LysGrid* b = form.grid(toStream);
    QTest::mousePress(a, Qt::LeftButton, {}, a->cellCentre(fromSlot));
    QTest::mouseMove(a, a->cellCentre(fromSlot) + QPoint(8, 0));
    QTest::mouseMove(b, b->cellCentre(toSlot));
    QTest::mouseRelease(b, Qt::LeftButton, {}, b->cellCentre(toSlot));
  }
  std::string dir() {
    char tmpl[] = "/tmp/lys_win_XXXXXX";
    return mkdtemp(tmpl);
  }
};

// The editor opened for another board while a write runs (the two forms), or for the same board again as the
// tree's opener does it (the editors closed first): the write ends on the board it was started for and a box
// says it may be half-written; none of its parts or repeats goes out any more, and the board opened reads as
// usual. A read cut the same way is not boxed.
template <class Form>
void writeEndsWhenAnotherBoardOpens(Family family, std::uint32_t hw) {
  std::vector<std::pair<QString, QString>> boxes;
  devices::setDialogSink({[&](QMessageBox::Icon, const QString& c, const QString& t) { boxes.push_back({c, t}); },
                          [](const QString&, const QString&) { return true; }});
  const common::Addr4 other{10, 20, 4, 3};
  struct Case {
    bool write, sameBoard;
    const char* why;
  } cases[] = {{true, false, "окно открыто для другой платы"},
               {false, false, nullptr},
               {true, true, "окно платы открыто заново"}};
  for (const Case& c : cases) {
    EditorFixtureLysWindows<Form> f(family);
    f.anyBoard = true;
    f.form.openFor(kBoard, "Плата 1", hw, 0x105);
    if (c.write) f.form.link().StartConfigWrite();
    ASSERT_TRUE(c.write ? f.link.writePending() : f.link.readPending());
    boxes.clear();
    f.sent.clear();
    const common::Addr4 next = c.sameBoard ? kBoard : other;
    if (c.sameBoard) {
      f.form.leaveBoard(next);
      f.form.close();
    }
    f.form.openFor(next, "Плата 2", hw, 0x105);
    for (int i = 0; i < 400; ++i) {
      f.now += 50;
      f.link.poll();
    }
    ASSERT_FALSE(f.sent.empty());  // the read of the board opened runs
    for (const auto& s : f.sent) {
      EXPECT_EQ(s.to, next);
      EXPECT_TRUE(s.port < kPortWrite || s.port >= kPortRead) << s.port;  // no mapper
      EXPECT_NE(s.port, kPortSettingsWrite);
    }
    if (c.why) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].first, "Ошибка");
      EXPECT_EQ(boxes[0].second, QString("Запись конфигурации в плату [Плата 1], адрес: [10.20.4.2] прервана: %1. "
                                         "Конфигурация платы могла быть записана не полностью.")
                                     .arg(QString::fromUtf8(c.why)));
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    f.form.close();
  }
  devices::setDialogSink({});
}

TEST(LysEditors, WriteEndsWhenAnotherBoardOpens) {
  writeEndsWhenAnotherBoardOpens<TLYS_Config_Form>(Family::FourE1, 0x22);
  writeEndsWhenAnotherBoardOpens<TLYS62_Form>(Family::TwoE1, 0x23);
}

// The editor's window wakes for the link's timers only when the first of them is due: a hidden editor only for
// the 30 s no-link check, an open one by the 1 s repeat of its read, which goes out on the link's clock; once
// the editor closes and every timer is off, the window timer stops.
template <class Form>
void linkTimerWakesWhenDue(Family family, std::uint32_t hw) {
  EditorFixtureLysWindows<Form> f(family);
  QTimer* t = f.form.template findChild<QTimer*>("linkTimer");
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(t->isActive());
  EXPECT_GT(t->remainingTime(), 25000);
  f.form.openFor(kBoard, "Плата 1", hw, 0x105);
  ASSERT_TRUE(f.link.readPending());
  ASSERT_TRUE(t->isActive());
  EXPECT_LE(t->remainingTime(), 1100);  // a coarse timer: 5 % either way
  f.sent.clear();
  f.now += 1000;
  QTRY_VERIFY_WITH_TIMEOUT(!f.sent.empty(), 10000);
  EXPECT_TRUE(t->isActive());
  f.form.close();
  QTRY_VERIFY_WITH_TIMEOUT(!t->isActive(), 10000);
}

TEST(LysEditors, LinkTimerWakesWhenDue) {
  linkTimerWakesWhenDue<TLYS_Config_Form>(Family::FourE1, 0x22);
  linkTimerWakesWhenDue<TLYS62_Form>(Family::TwoE1, 0x23);
}

TEST(LysConfigForm, OpensReadsAndEditsWithTheMouse) {
  EditorFixtureLysWindows<TLYS_Config_Form> f(Family::FourE1);
  f.form.openFor(kBoard, "Плата QY-43", 0x22, 0x105);
  EXPECT_EQ(f.form.windowTitle(), "Установление связи с платой ...");
  EXPECT_EQ(f.form.statusText(), "Идет чтение конфигурации устройства...");
  f.deliver(0x140E, {22, 1, 0, 5});
  f.deliver(0x140E, {22, 1, 0, 5}, {10, 20, 4, 3});  // another board's reply is dropped
  EXPECT_EQ(f.form.windowTitle(), "Конфигурирование платы QY-43 версия 1.05 [Плата QY-43], адрес: [10.20.4.2]");
  EXPECT_TRUE(f.form.findChild<QComboBox*>("cod1")->isVisibleTo(&f.form));
  for (std::uint16_t m = 0; m < 4; ++m) f.deliver(0x1404 + m, std::vector<std::uint8_t>(32, 0));
  f.deliver(0x1409, {0, 0, 0xF0, 2, 0x04 | 0x01, 0, 0, 0});
  EXPECT_EQ(f.form.statusText(), "Конфигурация прочитана с платы");
  EXPECT_EQ(f.form.findChild<QComboBox*>("shl1")->currentText(), "On");
  EXPECT_FALSE(f.form.findChild<QWidget*>("RadioButton1")->isEnabled());  // a looped stream is no source
  EXPECT_FALSE(f.form.findChild<QWidget*>("shl2")->isEnabled());          // the source is not looped

  auto& img = f.link.model().image;
  f.drag(1, 5, 3, 9);
  EXPECT_EQ(img.at(1, 5).kind, kCross);
  EXPECT_EQ(img.at(1, 5).arg, peerArg(3, 9));
  EXPECT_EQ(img.at(3, 9).arg, peerArg(1, 5));
  EXPECT_EQ(f.form.statusText(), "Конфигурация изменена");
  f.drag(2, 7, 2, 7);
  EXPECT_EQ(img.at(2, 7).kind, kLoop);
  const LysImage before = img;
  f.drag(0, 0, 2, 4);  // timeslot 0 starts nothing
  EXPECT_EQ(img, before);

  // The popup on timeslot 0 offers none of the cell items; on timeslot 16 "ВСК".
  QTest::mousePress(f.form.grid(0), Qt::RightButton, {}, f.cell(0));
  f.form.popup()->hide();
  EXPECT_FALSE(f.form.findChild<QAction*>("N1")->isVisible());
  EXPECT_FALSE(f.form.findChild<QAction*>("Ethernet11")->isVisible());
  QTest::mousePress(f.form.grid(0), Qt::RightButton, {}, f.cell(16));
  f.form.popup()->hide();
  EXPECT_TRUE(f.form.findChild<QAction*>("N161")->isVisible());
  EXPECT_FALSE(f.form.findChild<QAction*>("N3")->isVisible());
  // QY-43 has Ethernet port 1 only.
  QTest::mousePress(f.form.grid(0), Qt::RightButton, {}, f.cell(3));
  f.form.popup()->hide();
  EXPECT_TRUE(f.form.findChild<QAction*>("Ethernet11")->isVisible());
  EXPECT_FALSE(f.form.findChild<QAction*>("Ethernet21")->isVisible());
  f.form.findChild<QAction*>("Ethernet11")->trigger();
  EXPECT_EQ(img.at(0, 3).kind, kEthernet1);
  // "Конференц" on 1E1 timeslot 3 and 3E1 timeslot 12: the conference window shows boxes 2 and 7.
  f.form.findChild<QAction*>("N17")->trigger();
  f.form.setPopupCell(2, 12);
  f.form.findChild<QAction*>("N17")->trigger();
  EXPECT_TRUE(f.conference.isVisible());
  for (std::size_t k = 0; k < 12; ++k) EXPECT_EQ(f.conference.box(k)->isVisibleTo(&f.conference), k == 1 || k == 6);

  // Write: the mappers and the 8-byte block go out.
  f.sent.clear();
  f.form.link().StartConfigWrite();
  ASSERT_GE(f.sent.size(), 5u);
  EXPECT_EQ(f.sent[4].port, 0x1408);
  EXPECT_EQ(f.sent[0].data[3], 3 * 4 + 128);  // the conference timeslot that replaced Ethernet 1

  // Save and reopen.
  const std::string dir = f.dir();
  const QString path = QString::fromStdString(dir + "/board.lyt");
  ASSERT_TRUE(f.form.saveFile(path));
  EXPECT_EQ(std::filesystem::file_size(path.toStdString()), 884u);
  const LysImage saved = img;
  img = LysImage{};
  ASSERT_TRUE(f.form.openFile(path));
  EXPECT_EQ(img, saved);
  EXPECT_EQ(f.form.statusText().toStdString(), "Прочитан файл конфигурации: " + path.toStdString());
  std::filesystem::remove_all(dir);
  f.form.close();
  EXPECT_FALSE(f.link.identityPending());
}

TEST(LysConfigForm, ErrorWindowAndChecksum) {
  EditorFixtureLysWindows<TLYS_Config_Form> f(Family::FourE1);
  f.form.openFor(kBoard, "B", 0x22, 0x105);
  f.form.ErrorsClick();
  EXPECT_TRUE(f.errors.isVisible());
  EXPECT_EQ(f.errors.windowTitle(), "Ошибки, плата ЧЮ-43 [B], адрес: [10.20.4.2]");
  LysErrorCounters c;
  c.es[0] = 3;
  c.minutes = 10;
  c.los[2] = true;
  f.deliver(0x140A, encodeErrorReply(c));
  EXPECT_EQ(f.errors.findChild<QLabel*>("ES1")->text(), "3");
  EXPECT_EQ(f.errors.findChild<QLabel*>("ESR1")->text(), "5E-3");
  EXPECT_EQ(f.errors.findChild<QLabel*>("time")->text(), "0д 0 : 10 : 0          ");
  EXPECT_EQ(f.errors.statusText(), "Идет прием ошибок...");
  f.deliver(0x2003, {0x00, 0x01, 0xAB, 0xCD});
  EXPECT_EQ(f.checksum.valueText(), "1ABCD");
  f.form.close();
  EXPECT_FALSE(f.errors.isVisible());
  EXPECT_FALSE(f.link.errorReceptionOn());
}

TEST(Lys74Conference, PrintAsksThenPaintsTheShownGroup) {
  LysImage img;
  img.at(0, 3) = {kConference, 2, 0, 0};
  img.at(2, 9) = {kConference, 2, 0, 0};
  GroupFlags groups{};
  groups[2][1] = 1;  // receiver 1E1, source 3E1
  TLYS74_Form_Confer w;
  w.bindGroups(&groups, &img);
  w.selectGroup(2);
  ASSERT_TRUE(w.isVisible());
  ASSERT_TRUE(w.box(1)->isChecked());
  ASSERT_TRUE(w.printAction());
  EXPECT_EQ(w.printAction()->objectName(), "N1");
  EXPECT_EQ(w.printAction()->text(), "Печать");
  EXPECT_TRUE(w.findChild<QMenuBar*>()->actions().contains(w.printAction()));

  int asked = 0, previews = 0;
  bool answer = false;
  std::function<void(QPagedPaintDevice&)> paint;
  w.confirmPrint = [&] { ++asked; return answer; };
  w.runPreview = [&](const std::function<void(QPagedPaintDevice&)>& p) { ++previews; paint = p; };
  w.printAction()->trigger();  // "Распечатать ?" answered Cancel: nothing printed
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(previews, 0);
  answer = true;
  w.printAction()->trigger();
  ASSERT_EQ(previews, 1);

  // The preview's page: a PDF of one page.
  char tmpl[] = "/tmp/lys74_print_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const QString pdf = QString::fromStdString(dir + "/page.pdf");
  {
    QPdfWriter writer(pdf);
    paint(writer);
  }
  std::ifstream in(pdf.toStdString(), std::ios::binary);
  std::string head(5, '\0');
  in.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-");
  EXPECT_GT(std::filesystem::file_size(pdf.toStdString()), 1000u);
  std::filesystem::remove_all(dir);

  // The painting is the window's face below the menu, at scale 1 on a page of its size.
  const int top = w.findChild<QMenuBar*>()->geometry().bottom() + 1;
  const QRect body(0, top, w.width(), w.height() - top);
  QImage page(body.size(), QImage::Format_ARGB32_Premultiplied);
  page.fill(Qt::magenta);
  {
    QPainter p(&page);
    w.paintWindow(p, QRect(QPoint(), body.size()));
  }
  const QImage face = w.grab(body).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  ASSERT_EQ(face.size(), page.size());
  EXPECT_EQ(face, page);
}

TEST(Lys62Form, IkmGridsCodingAndFiles) {
  EditorFixtureLysWindows<TLYS62_Form> f(Family::TwoE1);
  f.form.openFor(kBoard, "Б", 0x23, 0x105);
  EXPECT_EQ(f.sent.back().data.size(), 32u);  // the identity request
  f.deliver(0x140E, {36, 1, 0, 5});
  EXPECT_EQ(f.form.windowTitle(),
            "Конфигурирование платы ЧЮ-46 версия 1.05 (2 потока Е1 + 2 потока ИКМ-15) [Б], адрес: [10.20.4.2]");
  EXPECT_EQ(f.form.grid(1)->height(), 2 * LysGrid::kPitchY + 1);
  auto& m = f.link.model();
  // "Кодирование" is offered on the ИКМ-15 grids only and toggles the channel's flag.
  QTest::mousePress(f.form.grid(0), Qt::RightButton, {}, f.cell(4));
  f.form.popup()->hide();
  EXPECT_FALSE(f.form.findChild<QAction*>("N13")->isVisible());
  QTest::mousePress(f.form.grid(1), Qt::RightButton, {}, f.cell(4));
  f.form.popup()->hide();
  ASSERT_TRUE(f.form.findChild<QAction*>("N13")->isVisible());
  f.form.findChild<QAction*>("N13")->trigger();
  EXPECT_EQ(m.coding[0][4], 1);
  // A drop leaves the status as it was.
  const QString status = f.form.statusText();
  f.drag(1, 4, 3, 9);
  EXPECT_EQ(m.image.at(1, 4).arg, peerArg(3, 9));
  EXPECT_EQ(f.form.statusText(), status);
  // Ethernet 2 refused in a stream holding Ethernet 1.
  f.form.setPopupCell(0, 3);
  f.form.findChild<QAction*>("Ethernet11")->trigger();
  f.form.setPopupCell(0, 5);
  f.form.findChild<QAction*>("Ethernet21")->trigger();
  EXPECT_EQ(m.image.at(0, 3).kind, kEthernet1);
  EXPECT_NE(m.image.at(0, 5).kind, kEthernet2);

  const std::string dir = f.dir();
  const QString path = QString::fromStdString(dir + "/board.ly62");
  ASSERT_TRUE(f.form.saveFile(path));
  EXPECT_EQ(std::filesystem::file_size(path.toStdString()), 551u);
  const LysImage saved = m.image;
  m.image = LysImage{};
  m.coding = {};
  ASSERT_TRUE(f.form.openFile(path));
  EXPECT_EQ(m.image, saved);
  EXPECT_EQ(m.coding[0][4], 1);
  std::filesystem::remove_all(dir);
  f.form.close();
}


// The program's path: the tree's opener goes through the family window registry, which closes both editors
// before the family's opener runs. A write under way is ended on its board and said before that close: when
// another board of either form opens, when the same board opens again, and when the profile's session closes
// (the registry's leave of every family). Nothing of the write goes out afterwards.
TEST(LysEditors, WriteCutByTheRegistryIsSaid) {
  std::vector<QString> boxes;
  devices::setDialogSink({[&](QMessageBox::Icon, const QString&, const QString& t) { boxes.push_back(t); },
                          [](const QString&, const QString&) { return true; }});
  std::vector<SentLysWindows> sent;
  devices::setDeviceSender([&](const common::Addr4& a, std::uint16_t port, std::span<const std::uint8_t> d) {
    sent.push_back({port, {d.begin(), d.end()}, a});
  });
  ProvideE1BoardWindows();
  app::startupWindows().createAll();
  auto& t = app::deviceTables();
  t.clear();
  t.allocate(3);
  struct Board {
    std::uint16_t type, hw, sw;
    common::Addr4 address;
    const char* name;
  } boards[] = {{5, 0x22, 0x105, {10, 20, 4, 2}, "A"}, {5, 0x22, 0x105, {10, 20, 4, 3}, "B"},
                {8, 0x23, 0x100, {10, 20, 4, 4}, "C"}};
  for (int i = 0; i < 3; ++i) {
    auto& d = t.DeviceTable[std::size_t(i + 1)];
    d.node_id = std::uint16_t(i + 1);
    d.type_code = boards[i].type;
    d.hw_version = boards[i].hw;
    d.sw_version = boards[i].sw;
    d.net_address = boards[i].address;
    d.name[0] = boards[i].name[0];
  }
  struct Case {
    int next;  // node id the tree opens next; 0: the profile's session closes; -1: the session's bindings end
               // with no leave step run first (the editor's binding says the cut)
    const char* why;
  } cases[] = {{2, "окно открыто для другой платы"},
               {3, "окно открыто для другой платы"},
               {1, "окно платы открыто заново"},
               {0, "профиль закрыт"},
               {-1, "профиль закрыт"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_EQ(app::openDeviceFromTree(t, 1).outcome, app::OpenOutcome::Opened);
    TPl().StartConfigWrite();
    ASSERT_TRUE(TPl().writePending());
    boxes.clear();
    if (c.next > 0) ASSERT_EQ(app::openDeviceFromTree(t, c.next).outcome, app::OpenOutcome::Opened);
    else if (c.next == 0) app::familyWindows().leaveProfile();
    else app::bindings().endAll(app::BindingEnd::ProfileClosed);
    EXPECT_FALSE(TPl().writePending());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], QString("Запись конфигурации в плату [A], адрес: [10.20.4.2] прервана: %1. Конфигурация "
                                "платы могла быть записана не полностью.")
                            .arg(QString::fromUtf8(c.why)));
    sent.clear();
    QTest::qWait(1300);  // the links' 1 s repeats
    for (const auto& s : sent) {
      EXPECT_TRUE(s.port < kPortWrite || s.port >= kPortRead) << s.port;  // no mapper
      EXPECT_NE(s.port, kPortSettingsWrite);
      if (c.next != 1) EXPECT_NE(s.to, boards[0].address);
    }
    for (const char* name : {"TLYS_Config_Form", "TLYS62_Form"})
      if (QWidget* w = app::startupWindows().window(name)) w->close();
  }
  app::startupWindows().destroyAll();
  app::familyWindows().clear();
  t.clear();
  devices::setDeviceSender({});
  devices::setDialogSink({});
}

}  // namespace
