/*
 * Turns the flags of the parameter slots into a two-column grid of coloured frames inside a
 * foldable group. rebuildFrames draws from paramSlots, so a change of flags shows after the next
 * call; the test button takes that path by overwriting the flags first. The window is created by a
 * registered factory, which also installs the opener that passes it a device.
 */
#include "devices/site_controller/TZT74_MainForm.h"

#include <QPointer>
#include <QVBoxLayout>

#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "devices/site_controller/TZTfrmDData.h"

namespace devices::zt {

TZT74_MainForm::TZT74_MainForm(QWidget* parent) : app::TNetDevice(parent) {
  setObjectName("TZT74_MainForm");
  setWindowTitle(QStringLiteral("ЦТ-74"));
  auto* root = new QVBoxLayout(this);
  mm1 = new QMenuBar(this);
  mm1->setObjectName("mm1");
  root->setMenuBar(mm1);
  QMenu* cfg = mm1->addMenu(QStringLiteral("Конфигурация"));
  // The second model defines no configuration, statistics or firmware protocol: the items have no action.
  cfg->addAction(QStringLiteral("Открыть..."))->setEnabled(false);
  cfg->addAction(QStringLiteral("Сохранить..."))->setEnabled(false);
  mm1->addAction(QStringLiteral("Статистика"))->setEnabled(false);
  mm1->addAction(QStringLiteral("Обновление ПО"))->setEnabled(false);
  pnl_stat = new QLabel(QStringLiteral("Конфигурация не совпадает с сохраненной!"), this);
  pnl_stat->setObjectName("pnl_stat");
  pnl_stat->setStyleSheet(QStringLiteral("background: red; color: white;"));
  root->addWidget(pnl_stat);
  gskt_gb = new QGroupBox(QStringLiteral("Дискретные параметры"), this);
  gskt_gb->setObjectName("gskt_gb");
  gskt_gb->setFixedSize(610, 416);
  btn3 = new QPushButton(gskt_gb);
  btn3->setObjectName("btn3");
  btn3->setGeometry(590, 0, 16, 16);
  root->addWidget(gskt_gb);
  btn1 = new QPushButton(QStringLiteral("Тест"), this);
  btn1->setObjectName("btn1");
  root->addWidget(btn1);
  stat1 = new QStatusBar(this);
  stat1->setObjectName("stat1");
  root->addWidget(stat1);
  connect(btn3, &QPushButton::clicked, this, &TZT74_MainForm::btn3Click);
  connect(btn1, &QPushButton::clicked, this, &TZT74_MainForm::btn1Click);
}

void TZT74_MainForm::openFor(const common::DeviceRecord& device, std::uint16_t) { openForDevice(device); }

void TZT74_MainForm::HandlePacket(const std::uint8_t*, std::uint16_t, const std::uint8_t* source) {
  // Only the sender is looked at: the model has no replies to decode yet.
  (void)(source && app::Addr4{source[0], source[1], source[2], source[3]} == DeviceAddress());
}

// Any height other than 18 counts as unfolded. btn3 lies in the top 16 pixels, so it stays
// reachable when folded.
void TZT74_MainForm::btn3Click() { gskt_gb->setFixedHeight(gskt_gb->height() == 18 ? 416 : 18); }

// 175 is 0xAF: bit 7 puts each slot in use, bit 5 is set and bit 6 clear, so 24 frames appear and
// none is red. Names are kept.
void TZT74_MainForm::btn1Click() {
  for (Slot& s : paramSlots) s.flags = 175;
  rebuildFrames();
}

int TZT74_MainForm::rebuildFrames() {
  // Pointers are cleared too, because the next loop skips unused slots and would leave them
  // dangling, to be deleted again on the next call.
  for (Slot& s : paramSlots) {
    delete s.frame;
    s.frame = nullptr;
  }
  int n = 0;
  for (Slot& s : paramSlots) {
    if (!(s.flags & 0x80)) continue;
    auto* f = new TZTfrmDData(gskt_gb);
    const bool even = n % 2 == 0;
    // n counts frames shown, not slots, so unused slots leave no gap. Frames 0 and 1 both land at
    // y 19, frames 2 and 3 at y 51.
    f->move(even ? 10 : 310, even ? n * 16 + 19 : n * 16 + 3);
    f->lblValue->setText(QString::fromStdString(s.name));
    const bool red = ((s.flags >> 5) & 1) == ((s.flags >> 6) & 1);
    f->setBackground(red ? 0xFF0000 : 0);
    f->show();
    s.frame = f;
    ++n;
  }
  return n;
}

void ProvideSecondControllerWindow() {
  app::startupWindows().provide("TZT74_MainForm", [] {
    auto* w = new TZT74_MainForm();
    // The opener can outlive the window; the QPointer turns null when the window is deleted, and
    // the request is then ignored.
    QPointer<TZT74_MainForm> win(w);
    app::familyWindows().set(app::FamilyWindow::TZT74_MainForm, [win](const app::OpenRequest& r) {
      if (win && r.device) win->openFor(*r.device, r.index);
    });
    return static_cast<QWidget*>(w);
  });
}

}  // namespace devices::zt
