/*
 * Runs a dialog that gathers network statistics through a DsStatCollector, saves them to a file,
 * or loads a saved dump in place of the engine's node list. The collector reaches the window
 * through callbacks that the constructor installs. A run or a save first copies the check boxes
 * and counts into the collector's options. The four file counts are read from the settings when
 * the window is shown and written back when it closes. Opening a dump swaps the nodes that the
 * engine, the routing window and this dialog share, so references into the old list are reset with
 * it.
 */
#include "dispatch/windows/TwndDsStatOv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/main/Settings.h"
#include "app/main/TMessageBoxAdv.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "common/file_util.h"
#include "dispatch/dispatch_windows.h"
#include "dispatch/engine/ds_settings.h"
#include "dispatch/engine/ds_stat_dump.h"
#include "dispatch/windows/TwndDsMessage.h"
#include "dispatch/windows/TwndDsRouting.h"
#include "dispatch/windows/ds_stat_fields.h"
#include "linko_version.h"

namespace dispatch::windows {

TwndDsStatOv::TwndDsStatOv(TwndDsRouting& routing, engine::DsNode* target, QWidget* parent)
    : QDialog(parent), m_routing(routing), m_target(target),
      m_collector(std::make_unique<DsStatCollector>(routing.dsEngine())) {
  setObjectName(QStringLiteral("wndDsStatOv"));
  setWindowTitle(QStringLiteral("Сбор статистики"));
  auto* lay = new QVBoxLayout(this);
  auto* boxes = new QGridLayout;
  int row = 0;
  // Puts each box on the next grid row, ticked. row is captured by reference, so after the nine
  // calls it is 9, which later serves as the row span of the counts column beside the boxes.
  const auto check = [this, boxes, &row](const char* name, const char* text) {
    auto* c = new QCheckBox(QString::fromUtf8(text), this);
    c->setObjectName(QLatin1String(name));
    c->setChecked(true);
    boxes->addWidget(c, row++, 0);
    return c;
  };
  cbKi = check("cbKi", "Ки");
  cbDsnet = check("cbDsnet", "Сканирование");
  cbRoutes = check("cbRoutes", "Маршруты");
  cbRoutesExt = check("cbRoutesExt", "Маршруты подробно");
  chkSnapshot = check("chkSnapshot", "Снимок");
  cbPackets = check("cbPackets", "Пакеты");
  cbPacketsExt = check("cbPacketsExt", "Пакеты подробно");
  cbPhones = check("cbPhones", "Телефонные аппараты");
  cbHistory = check("cbHistory", "История вызовов");
  auto* counts = new QFormLayout;
  const auto combo = [this, counts](const char* name, const char* label) {
    auto* c = new QComboBox(this);
    c->setObjectName(QLatin1String(name));
    // The entries run from 0 to 10 in order, so an entry's index equals its number. FormShow
    // relies on this when it selects by index.
    for (int i = 0; i <= 10; ++i) c->addItem(QString::number(i));
    counts->addRow(QString::fromUtf8(label), c);
    return c;
  };
  cbbErr = combo("cbbErr", "Файлы ошибок:");
  cbbTrace1 = combo("cbbTrace1", "Файлы trace1:");
  cbbTrace2 = combo("cbbTrace2", "Файлы trace2:");
  cbbSanity = combo("cbbSanity", "Файлы проверок:");
  boxes->addLayout(counts, 0, 1, row, 1);
  lay->addLayout(boxes);
  auto* buttons = new QHBoxLayout;
  const auto button = [this, buttons](const char* name, const char* text) {
    return dsStatButton(this, buttons, name, text);
  };
  Button1 = button("Button1", "Собрать статистику");
  btnClr = button("btnClr", "Очистить статистику");
  Button2 = button("Button2", "Сохранить");
  Button3 = button("Button3", "Открыть");
  btnClose = button("btnClose", "Закрыть");
  lay->addLayout(buttons);
  auto* bottom = new QHBoxLayout;
  pb1 = new QProgressBar(this);
  pb1->setObjectName(QStringLiteral("pb1"));
  lbl5 = new QLabel(this);
  lbl5->setObjectName(QStringLiteral("lbl5"));
  bottom->addWidget(pb1, 1);
  bottom->addWidget(lbl5);
  lay->addLayout(bottom);
  pb1->hide();
  lbl5->hide();
  // One handler serves both buttons: tag 0 collects, and tag 1 makes it ask the collector to clear
  // instead.
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(0); });
  connect(btnClr, &QPushButton::clicked, this, [this] { Button1Click(1); });
  connect(Button2, &QPushButton::clicked, this, &TwndDsStatOv::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TwndDsStatOv::Button3Click);
  // reject() ends in the overridden done(), so leaving by this button stores the counts as well.
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  const QString filter = QStringLiteral("*.dss|*.dss|текстовый формат (*.txt)|*.txt");
  Q_UNUSED(filter);
  // An empty result means cancelled. A name typed without a suffix, such as report, comes back as
  // report.dss.
  askSaveFile = [this] {
    QFileDialog d(this);
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setNameFilters({QStringLiteral("*.dss"), QStringLiteral("текстовый формат (*.txt)")});
    d.setDefaultSuffix(QStringLiteral("dss"));
    return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().first() : QString();
  };
  askOpenFile = [this] {
    return QFileDialog::getOpenFileName(this, QString(), QString(),
                                        QStringLiteral("*.dss (*.dss);;текстовый формат (*.txt) (*.txt)"));
  };
  showError = [this](const QString& text, const QString& caption) {
    app::MessageBoxAdvShow(this, text, caption, app::kMbIconError);
  };
  // The collector's services: operations under the progress window, the bar, the indicator and the clock.
  DsStatCollector& c = *m_collector;
  // The starter is an engine method that begins an operation. The progress window opens only when
  // the operation really began; any other code goes straight back to the collector.
  c.runOperation = [this](int (engine::DsNet::*starter)()) {
    engine::DsNet& e = m_routing.dsEngine();
    const int rc = (e.*starter)();
    if (rc == engine::kDsStarted) ShowDsOperationProgress(e, this);
    return rc;
  };
  // The error texts are in code page 1251 while QString::fromStdString expects UTF-8, hence the
  // conversion between them.
  c.showStartError = [this](int code) {
    showError(QString::fromStdString(common::cp1251ToUtf8(common::GetNodeRequestErrorText(code))),
              QStringLiteral("Ошибка"));
  };
  // A maximum of 0 would turn the bar into a busy indicator, so at least 1 is used. The position
  // is capped to the same value because QProgressBar ignores one beyond its range: a call with 0
  // and 5 shows 1 of 1.
  c.progress = [this](int maximum, int position) {
    pb1->show();
    lbl5->show();
    pb1->setMaximum(std::max(maximum, 1));
    pb1->setValue(std::min(position, std::max(maximum, 1)));
  };
  c.activity = [this](char ch) { lbl5->setText(QString(QLatin1Char(ch))); };
  c.clock = [] { return std::uint32_t(QDateTime::currentSecsSinceEpoch()); };
  // The routing window's supplier may be unset; a default-built table then stands in for it.
  c.deviceTable = [this] { return m_routing.deviceTable ? m_routing.deviceTable() : DsDeviceTableCopy(); };
  resize(520, 380);
}

TwndDsStatOv::~TwndDsStatOv() = default;

void TwndDsStatOv::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

// accept() and reject() both end here, so the counts are written before the base class hides the
// dialog.
void TwndDsStatOv::done(int r) {
  FormClose();
  QDialog::done(r);
}

void TwndDsStatOv::FormShow() {
  engine::DsSettings s;
  // The device table is left empty here, since only the counts are taken from this copy and it is
  // not saved.
  engine::DsSettingsLoad(s, m_routing.dsEngine().settingsFiles(), {});
  // The combos stop at 10, so a stored count of 40 selects 10.
  const auto set = [](QComboBox* c, int v) { c->setCurrentIndex(std::clamp(v, 0, 10)); };
  // The flag tells stored counts, zeros included, from settings in which none were ever saved;
  // those get the defaults below.
  if (s.stat_counts_set) {
    set(cbbErr, s.stat_err_files);
    set(cbbSanity, s.stat_sanity_files);
    set(cbbTrace1, s.stat_trace1_files);
    set(cbbTrace2, s.stat_trace2_files);
  } else {
    set(cbbErr, 10);
    set(cbbSanity, 10);
    set(cbbTrace1, 5);
    set(cbbTrace2, 0);
  }
}

// Loads the whole settings, changes just the counts and their flag, and writes everything back, so
// the other settings survive.
void TwndDsStatOv::FormClose() {
  const auto files = m_routing.dsEngine().settingsFiles();
  if (files.dsCfg.empty()) return;
  engine::DsSettings s;
  // Loaded with the device table, so that saving keeps the linked device.
  engine::DsSettingsLoad(s, files, m_routing.deviceTable ? m_routing.deviceTable() : DsDeviceTableCopy());
  s.stat_counts_set = 1;
  const auto count = [](QComboBox* c) { return std::uint8_t(std::clamp(c->currentText().toInt(), 0, 255)); };
  s.stat_err_files = count(cbbErr);
  s.stat_sanity_files = count(cbbSanity);
  s.stat_trace1_files = count(cbbTrace1);
  s.stat_trace2_files = count(cbbTrace2);
  engine::DsSettingsSave(s, files);
}

// Has to come before run() or save(), because the collector works from its own options and not
// from the widgets.
void TwndDsStatOv::takeOptions() {
  DsStatOptions& o = m_collector->options;
  o.ki = cbKi->isChecked();
  o.dsnet = cbDsnet->isChecked();
  o.routes = cbRoutes->isChecked();
  o.routesExt = cbRoutesExt->isChecked();
  o.snapshot = chkSnapshot->isChecked();
  o.packets = cbPackets->isChecked();
  o.packetsExt = cbPacketsExt->isChecked();
  o.phones = cbPhones->isChecked();
  o.history = cbHistory->isChecked();
  o.errFiles = cbbErr->currentText().toInt();
  o.trace1Files = cbbTrace1->currentText().toInt();
  o.trace2Files = cbbTrace2->currentText().toInt();
  o.sanityFiles = cbbSanity->currentText().toInt();
  m_collector->profileFolder = m_routing.profileFolder();
}

void TwndDsStatOv::Button1Click(int tag) {
  takeOptions();
  engine::DsNet& e = m_routing.dsEngine();
  // The same retry count goes to the engine and into the timeout unit, which is worked out from
  // the keep-alive time and that count; the two must not drift apart.
  const std::uint8_t retries = engine::dsGlobals().retries;
  e.dsnet_set_retries(retries);
  e.dsnet_set_timeout_unit(engine::dsTimeoutUnit(app::settings().knetKeepAliveTime, retries));
  const int rc = m_collector->run(m_target, tag == 1);
  // A run that stopped at an operation or cleared keeps its bar; one that could not start or went through the
  // files hides it.
  if (rc == DsStatCollector::kRunNotStarted || (tag == 0 && (rc == DsStatCollector::kRunDone ||
                                                             rc == DsStatCollector::kRunCancelled))) {
    pb1->hide();
    lbl5->hide();
  }
}

void TwndDsStatOv::Button2Click() {
  if (m_routing.dsEngine().nodes().empty()) return;
  const QString path = askSaveFile ? askSaveFile() : QString();
  if (path.isEmpty()) return;
  takeOptions();
  const int rc = m_collector->save(path.toStdString(), LINKO_VERSION_MAJOR, LINKO_VERSION_MINOR);
  if (rc == -1) showError(QStringLiteral("Ошибка записи файла."), QStringLiteral("Сохранить"));
  else if (rc == -2) showError(QStringLiteral("Ошибка записи файла."), QStringLiteral("Сохранить"));
}

void TwndDsStatOv::Button3Click() {
  const QString path = askOpenFile ? askOpenFile() : QString();
  if (path.isEmpty()) return;
  const auto bytes = common::readWholeFile(path.toStdString());
  if (!bytes) return showError(QStringLiteral("Ошибка чтения файла."), QStringLiteral("Открыть"));
  // Decoding goes into a separate list, so an unreadable file or a wrong signature leaves the
  // engine's nodes untouched.
  engine::DsNodeList loaded;
  const engine::DsStatLoad r = engine::decodeDsStatDump(*bytes, loaded);
  if (r == engine::DsStatLoad::BadMagic)
    return showError(QStringLiteral("Ошибка чтения файла."), QStringLiteral("Открыть"));
  engine::DsNet& e = m_routing.dsEngine();
  // The gate, the selection and the target refer to the old list, whose nodes are replaced by the
  // move below; a kept pointer would dangle.
  e.setGate(std::nullopt);
  DsSelectedNode() = nullptr;
  DsSelectedPhone() = -1;
  e.nodes() = std::move(loaded);
  m_target = nullptr;
  // A dump with the right signature that fails further on has already replaced the list, so the
  // views are renewed before the error appears, and the offline view is not switched on.
  if (r != engine::DsStatLoad::Ok) {
    DsRoutingRenewAll(m_routing, 1);
    return showError(QStringLiteral("Ошибка."), QStringLiteral("Открыть"));
  }
  DsOfflineView() = true;
  m_routing.setOfflineLoaded();
  DsRoutingRenewAll(m_routing, 1);
}

void ShowDsStatOv(TwndDsRouting& routing, engine::DsNode* target) {
  // The dialog lives for this one call. Its check boxes are not stored, so each opening starts
  // with all of them ticked.
  TwndDsStatOv w(routing, target, &routing);
  w.exec();
}

}  // namespace dispatch::windows
