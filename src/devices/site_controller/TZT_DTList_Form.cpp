// The 1-Wire sensor list window.
#include "devices/site_controller/TZT_DTList_Form.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QShowEvent>
#include <QVBoxLayout>
#include <cstdio>

#include "app/session/device_binding.h"
#include "devices/common/device_send.h"
#include "common/typed_values.h"
#include "devices/site_controller/zt_sensor_panel.h"
#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "devices/site_controller/zt_family.h"
#include "devices/site_controller/zt_window_helpers.h"

namespace devices::zt {

namespace {

// Shows two 20-row tables, the sensors registered in the shared image and those merely found on
// the bus, and edits the image in place. Selecting a row loads its record into the edit fields;
// each change is written back to the image at once and compared with m_copy, taken at showing, to
// enable saving. Saving hands the image to m_write, which Savetmr and the incoming replies drive
// in turn until the commit closes the window. The owner has to set image and found before the
// window is of use, and m_row1 selects the record that edits go to.
void setCellTZTDTListForm(QTableWidget* g, int r, int c, const QString& t) {
  auto* it = g->item(r, c);
  if (!it) g->setItem(r, c, it = new QTableWidgetItem);
  it->setText(t);
}

// The name is read as a C string up to its first zero byte, so the record has to keep a terminator
// inside the array. It is stored in CP1251 and converted for display.
QString recordName(const ZtSensorRecord& r) {
  return QString::fromStdString(common::cp1251ToUtf8(std::string(reinterpret_cast<const char*>(r.name.data()))));
}

// A limit or the offset as typed: a decimal number with a point or a comma. Anything else is refused with the
// field's message; the value stays and the edit shows it again.
bool scanLimit(QWidget* owner, QLineEdit* e, float& v, const char* what) {
  if (const auto x = common::readTypedFloat(e->text().toStdString())) {
    // v is written only after a successful parse, so on refusal it still holds the old value that
    // the field is reset to. A stored 5.5 comes back as "5.5000".
    v = float(*x);
    return true;
  }
  messages().error(owner, QStringLiteral("Ошибка"), QString::fromUtf8(what) + QStringLiteral("\nИзменения отменены."));
  e->setText(QString::asprintf("%3.4f", double(v)));
  return false;
}

QString limitCaption(bool on) { return on ? QStringLiteral("Включена") : QStringLiteral("Отключена"); }

}  // namespace

TZT_DTList_Form::TZT_DTList_Form(QWidget* parent) : QDialog(parent) {
  setObjectName("TZT_DTList_Form");
  setWindowTitle(QStringLiteral("Датчики температуры"));
  auto* top = new QGridLayout(this);
  const ZtSensorLists lists = addZtSensorLists(this, top, 0, {30, 160, 93}, {30, 160, 93});
  lbl1 = lists.lbl1;
  lbl2 = lists.lbl2;
  strngr1 = lists.strngr1;
  strngr2 = lists.strngr2;

  const ZtSensorPanel p = buildZtSensorPanel(
      this, {limitCaption(false), QStringLiteral("Применить настройки для всех датчиков температуры"), true, nullptr});
  // Fills the panel members of this window; pnlSettings and the edits used below are null until
  // then.
  p.handTo(*this);
  xsm_edt = new QLineEdit(pnlSettings);
  xsm_edt->setObjectName("xsm_edt");
  xsm_edt->hide();
  top->addWidget(pnlSettings, 2, 0);

  auto* buttons = new QHBoxLayout;
  Savebtn = new QPushButton(QStringLiteral("Сохранить"), this);
  Savebtn->setObjectName("Savebtn");
  Transferbtn = new QPushButton(this);
  Transferbtn->setObjectName("Transferbtn");
  Dellbtn = new QPushButton(this);
  Dellbtn->setObjectName("Dellbtn");
  SaveGauge = new QProgressBar(this);
  SaveGauge->setObjectName("SaveGauge");
  SaveGauge->hide();
  Transferbtn->hide();
  Dellbtn->hide();
  buttons->addWidget(Transferbtn);
  buttons->addWidget(Dellbtn);
  buttons->addWidget(SaveGauge, 1);
  buttons->addWidget(Savebtn);
  top->addLayout(buttons, 2, 1);
  Savetmr = new QTimer(this);
  Savetmr->setObjectName("Savetmr");
  Savetmr->setInterval(2000);
  resize(760, 620);

  // Closing the box with Esc counts as Cancel, hence -1, which leaves the window open in
  // closing().
  askYesNoCancel = [this](const QString& text) {
    const auto b = QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    return b == QMessageBox::Yes ? 1 : b == QMessageBox::No ? 0 : -1;
  };
  connect(Savetmr, &QTimer::timeout, this, &TZT_DTList_Form::SavetmrTimer);
  connect(Savebtn, &QPushButton::clicked, this, &TZT_DTList_Form::SavebtnClick);
  connect(Transferbtn, &QPushButton::clicked, this, &TZT_DTList_Form::TransferbtnClick);
  connect(Dellbtn, &QPushButton::clicked, this, &TZT_DTList_Form::DellbtnClick);
  connect(btnSetAll, &QPushButton::clicked, this, &TZT_DTList_Form::btnSetAllClick);
  connect(strngr1, &QTableWidget::currentCellChanged, this, [this](int r) { selectRegistered(r); });
  connect(strngr2, &QTableWidget::currentCellChanged, this, [this](int r) { selectFound(r); });
  for (QLineEdit* e : {pnameedt, a_maxedt, r_maxedt, r_minedt, a_minedt, xsm_edt})
    connect(e, &QLineEdit::editingFinished, this, &TZT_DTList_Form::applyEdits);
  // clicked is emitted for user actions but not for setChecked(), so selectRegistered() can load
  // the boxes without writing to the image.
  connect(chkEnabled, &QCheckBox::clicked, this, [this](bool on) {
    if (!image || m_row1 < 0) return;
    ZtSensorRecord r = image->record(std::size_t(m_row1));
    // A sensor that is switched on gets its own row index as channel, so row 4 gets channel 4;
    // switched off it holds kSensorOff.
    r.channel = on ? std::uint8_t(m_row1) : kSensorOff;
    image->setRecord(std::size_t(m_row1), r);
    updateSave();
  });
  const std::pair<QCheckBox*, std::uint8_t> bits[] = {{a_minchk, 1}, {a_maxchk, 2}, {r_minchk, 4}, {r_maxchk, 8}};
  for (auto [c, bit] : bits)
    connect(c, &QCheckBox::clicked, this, [this, c = c, bit = bit](bool on) {
      c->setText(limitCaption(on));
      if (!image || m_row1 < 0) return;
      ZtSensorRecord r = image->record(std::size_t(m_row1));
      // Only this limit's bit changes. With flags 5 (both lower limits on), clearing bit 4 leaves
      // 1, the emergency lower limit.
      r.flags = on ? std::uint8_t(r.flags | bit) : std::uint8_t(r.flags & ~bit);
      image->setRecord(std::size_t(m_row1), r);
      updateSave();
    });
}

void TZT_DTList_Form::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (e->spontaneous()) return;
  m_allowClose = false;
  lbl1->setStyleSheet(QString());
  lbl2->setStyleSheet(QString());
  lbl1->setText(QStringLiteral("Зарегистрированные датчики температуры"));
  lbl2->setText(QStringLiteral("Незарегистрированные датчики температуры"));
  Savebtn->setEnabled(false);
  Savetmr->stop();
  SaveGauge->hide();
  if (loadFile) loadFile();
  fillGrids();
  // The copy is taken after loadFile, so what was loaded counts as unchanged. closing() restores
  // this copy when the user declines to write.
  if (image) m_copy = *image;
  strngr1->setCurrentCell(0, 0);
  // Called directly because currentCellChanged is not emitted if cell 0,0 was already current, and
  // the fields would then keep values from before the reload.
  selectRegistered(0);
}

bool TZT_DTList_Form::ZtDtListChanged() const { return image && !(*image == m_copy); }

void TZT_DTList_Form::updateSave() { Savebtn->setEnabled(ZtDtListChanged()); }

void TZT_DTList_Form::fillGrids() {
  if (!image || !found) return;
  for (int r = 0; r < 20; ++r) {
    const ZtSensorId id = image->sensorId(std::size_t(r));
    setCellTZTDTListForm(strngr1, r, 0, QString::number(r + 1));
    // A zero ROM code marks a free slot and is shown blank. The found table goes by the kind
    // instead, where 0 means no sensor.
    setCellTZTDTListForm(strngr1, r, 1, id.romZero() ? QString() : QString::fromStdString(romCodeText(id.rom)));
    setCellTZTDTListForm(strngr1, r, 2, QString::fromStdString(sensorTypeName(id.kind)));
    const ZtSensorId f = (*found)[std::size_t(r)];
    setCellTZTDTListForm(strngr2, r, 0, QString::number(r + 1));
    setCellTZTDTListForm(strngr2, r, 1, f.kind ? QString::fromStdString(romCodeText(f.rom)) : QString());
    setCellTZTDTListForm(strngr2, r, 2, QString::fromStdString(sensorTypeName(f.kind)));
  }
  paintPresence();
}

void TZT_DTList_Form::paintPresence() {
  if (!image) return;
  for (int r = 0; r < 20; ++r) {
    QTableWidgetItem* it = strngr1->item(r, 0);
    if (!it) continue;
    // Red marks a registered sensor whose presence byte is 0. Free slots have no kind and are
    // never marked.
    const bool lost = image->sensorId(std::size_t(r)).kind != kSensorKindNone && presence[std::size_t(r)] == 0;
    it->setBackground(lost ? QBrush(Qt::red) : QBrush());
    it->setForeground(QBrush(Qt::black));
  }
}

// Loads one record into the fields and makes it the target of later edits. Rows outside 0 to 19
// are ignored, including the -1 that a table reports when it has no current cell. The settings
// panel is hidden for a slot with a zero ROM code.
void TZT_DTList_Form::selectRegistered(int row) {
  if (!image || row < 0 || row >= 20) return;
  m_row1 = row;
  const ZtSensorRecord rec = image->record(std::size_t(row));
  const bool measured = rec.channel != kSensorOff;
  Dellbtn->setText(QStringLiteral("Удалить №%1").arg(row + 1));
  Dellbtn->setVisible(measured);
  Transferbtn->hide();
  pnameedt->setText(recordName(rec));
  chkEnabled->setChecked(measured);
  pnlSettings->setVisible(!image->sensorId(std::size_t(row)).romZero());
  const std::pair<QCheckBox*, std::uint8_t> bits[] = {{a_minchk, 1}, {a_maxchk, 2}, {r_minchk, 4}, {r_maxchk, 8}};
  for (auto [c, bit] : bits) {
    c->setChecked(rec.flags & bit);
    c->setText(limitCaption(rec.flags & bit));
  }
  auto f = [](float v) { return QString::asprintf("%3.4f", double(v)); };
  a_minedt->setText(f(rec.amin));
  a_maxedt->setText(f(rec.amax));
  r_minedt->setText(f(rec.rmin));
  r_maxedt->setText(f(rec.rmax));
  xsm_edt->setText(f(rec.offset));
}

void TZT_DTList_Form::selectFound(int row) {
  if (!found || row < 0 || row >= 20) return;
  m_row2 = row;
  if ((*found)[std::size_t(row)].kind != kSensorKindNone) {
    Transferbtn->setText(QStringLiteral("Перенести №%1").arg(row + 1));
    Transferbtn->show();
    Dellbtn->hide();
  } else {
    Transferbtn->hide();
    Dellbtn->hide();
  }
}

// Works on a copy of the record and stores it only if the text parses, so a refused limit leaves
// the image alone. The member pointer lets one method serve the four limits and the offset.
void TZT_DTList_Form::applyLimitEdit(QLineEdit* e, float ZtSensorRecord::*field) {
  ZtSensorRecord r = image->record(std::size_t(m_row1));
  if (scanLimit(this, e, r.*field, limitName(e))) image->setRecord(std::size_t(m_row1), r);
}

const char* TZT_DTList_Form::limitName(const QLineEdit* e) const {
  if (e == a_minedt) return "Аварийная нижняя граница задана некорректно!";
  if (e == a_maxedt) return "Аварийная верхняя граница задана некорректно!";
  if (e == r_minedt) return "Регламентная нижняя граница задана некорректно!";
  if (e == r_maxedt) return "Регламентная верхняя граница задана некорректно!";
  return "Смещение шкалы задано некорректно!";
}

// Runs when any of the fields is finished and applies all of them, not just the one that was left.
// Each limit is stored on its own, so one refused value does not hold back the others. Slots with
// a zero ROM code are skipped.
void TZT_DTList_Form::applyEdits() {
  if (!image || m_row1 < 0 || image->sensorId(std::size_t(m_row1)).romZero()) return;
  const std::string name = common::utf8ToCp1251(pnameedt->text().toStdString());
  const ZtSensorRecord before = image->record(std::size_t(m_row1));
  // An unchanged name is not passed to setSensorName(). If a new one is refused, the field returns
  // to the stored name and the limits are still applied.
  if (name != std::string(reinterpret_cast<const char*>(before.name.data())) &&
      !setSensorName(*image, std::size_t(m_row1), name)) {
    messages().error(this, QStringLiteral("Ошибка"), QStringLiteral("Введено неверное значение, больше 19 символов"));
    pnameedt->setText(recordName(before));
  }
  applyLimitEdit(a_minedt, &ZtSensorRecord::amin);
  applyLimitEdit(a_maxedt, &ZtSensorRecord::amax);
  applyLimitEdit(r_minedt, &ZtSensorRecord::rmin);
  applyLimitEdit(r_maxedt, &ZtSensorRecord::rmax);
  applyLimitEdit(xsm_edt, &ZtSensorRecord::offset);
  updateSave();
}

void TZT_DTList_Form::TransferbtnClick() {
  if (!image || !found) return;
  const auto slot = registerFoundSensor(*image, *found, std::size_t(m_row2));
  if (!slot) return;
  fillGrids();
  Transferbtn->hide();
  strngr1->setCurrentCell(int(*slot), 0);
  // The row may already have been current, in which case setCurrentCell() emits nothing and the
  // fields would still show the empty slot.
  selectRegistered(int(*slot));
  updateSave();
}

void TZT_DTList_Form::DellbtnClick() {
  if (!image) return;
  removeRegisteredSensor(*image, std::size_t(m_row1));
  fillGrids();
  Dellbtn->hide();
  selectRegistered(m_row1);
  updateSave();
}

void TZT_DTList_Form::btnSetAllClick() {
  if (!image) return;
  ZtSensorRecord r = image->record(std::size_t(std::max(m_row1, 0)));
  // The fields are parsed into a local copy. The first bad one ends the method before the image is
  // touched, so the limits reach either the whole list or no sensor.
  for (auto [e, field] : {std::pair{a_minedt, &r.amin}, {a_maxedt, &r.amax}, {r_minedt, &r.rmin}, {r_maxedt, &r.rmax}})
    if (!scanLimit(this, e, *field, limitName(e))) return;
  // Uses the same bits as the record's flags: emergency lower 1, emergency upper 2, regular lower
  // 4, regular upper 8. Emergency lower with regular upper gives 9.
  const std::uint8_t sw = std::uint8_t((a_minchk->isChecked() ? 1 : 0) | (a_maxchk->isChecked() ? 2 : 0) |
                                       (r_minchk->isChecked() ? 4 : 0) | (r_maxchk->isChecked() ? 8 : 0));
  applyToAllSensors(*image, r.amin, r.amax, r.rmin, r.rmax, chkEnabled->isChecked(), sw);
  updateSave();
}

void TZT_DTList_Form::SavebtnClick() {
  if (!image || !app::CheckAccessLevel(1)) return;
  // Takes in text still standing in the fields before the write starts, as m_write reads the image
  // while it runs.
  applyEdits();
  Savebtn->setEnabled(false);
  SaveGauge->setRange(0, 13);
  SaveGauge->setValue(0);
  SaveGauge->show();
  for (QLabel* l : {lbl1, lbl2}) {
    l->setText(QStringLiteral("Не закрывайте окно до конца записи конфигурации"));
    l->setStyleSheet(QStringLiteral("color: blue"));
  }
  // The limit is a count of 2000 ms steps: a base of 30000 gives 15, the same as the default.
  m_write.start(tickLimitBase ? tickLimitBase() / 2000 : 15);
  devices::declareExchange(app::bindings().heldBy(this), this, QStringLiteral("Запись конфигурации датчиков температуры"),
                           [this] { return isVisible() && m_write.running(); });
  // The short interval makes the first frame go out soon after the click; from the first tick on,
  // m_write sets the pace.
  Savetmr->setInterval(100);
  Savetmr->start();
}

// Sends the frames that m_write asks for and adopts its next interval. The image is dereferenced
// without a test here because both places that start the timer have checked it.
void TZT_DTList_Form::SavetmrTimer() {
  const ZtOneWireWrite::Step s = m_write.tick(*image);
  Savetmr->setInterval(m_write.intervalMs());
  for (const Frame& f : s.send)
    if (send) send(f);
  if (s.timedOut) {
    Savetmr->stop();
    SaveGauge->hide();
    messages().error(this, windowTitle(), QStringLiteral("Нет ответа от устройства"));
  }
}

void TZT_DTList_Form::ZtDtListOnReply(std::span<const std::uint8_t> r) {
  // Presence replies are handled apart from the write, so they may arrive at any time. If decoding
  // fails, the previous presence values stay.
  if (r.size() >= 2 + kOneWireSensors && r[1] == 'G') {
    if (auto p = decodeSensorPresence(r)) presence = *p;
    paintPresence();
    return;
  }
  if (!image || !m_write.running()) return;
  if (r.size() >= 2 && r[1] == 'F' && !(isVisible() && SaveGauge->isVisible())) return;
  // Stopped while the reply is handled, so the old waiting period cannot run out meanwhile; it is
  // restarted below unless the write is committed.
  Savetmr->stop();
  const ZtOneWireWrite::Step s = m_write.onReply(r, *image);
  if (s.progress) SaveGauge->setValue(m_write.gauge());
  if (s.committed) {
    if (saveFile) saveFile();
    messages().information(this, windowTitle(), QStringLiteral("Успешно записано в плату"));
    // The written image becomes the new reference before close(), so closing() finds no change and
    // asks nothing.
    m_copy = *image;
    m_allowClose = true;
    close();
    return;
  }
  Savetmr->setInterval(m_write.intervalMs());
  Savetmr->start();
}

bool TZT_DTList_Form::closing() {
  if (!m_allowClose && ZtDtListChanged()) {
    // Yes writes and keeps the window open; No restores the image as it was at showing.
    const int answer = askYesNoCancel(
        QStringLiteral("Производились изменения конфигурации датчиков температуры.\nЗаписать конфигурацию в плату?"));
    // Yes only starts the write and still returns false: the window must stay open for the replies
    // and closes itself after the commit. Cancel returns false too.
    if (answer == 1) SavebtnClick();
    if (answer != 0) return false;
    *image = m_copy;
  }
  Savetmr->stop();
  SaveGauge->hide();
  if (rebuildFrames) rebuildFrames();
  return true;
}

void TZT_DTList_Form::closeEvent(QCloseEvent* e) {
  if (!closing()) {
    e->ignore();
    return;
  }
  // For a visible dialog QDialog::closeEvent() calls reject(), so closing() runs a second time. By
  // then the image equals m_copy or m_allowClose is set, so the question is not repeated.
  QDialog::closeEvent(e);
}

void TZT_DTList_Form::reject() {
  if (closing()) QDialog::reject();
}

}  // namespace devices::zt
