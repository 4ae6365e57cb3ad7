// The module sensor list window.
#include "devices/site_controller/TZT_Module_DTList_Form.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QVBoxLayout>

#include "app/users/access_level.h"
#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "devices/site_controller/zt_family.h"
#include "devices/site_controller/zt_onewire.h"
#include "devices/site_controller/zt_sensor_panel.h"
#include "devices/site_controller/zt_window_helpers.h"

namespace devices::zt {

namespace {
// Edits the sensor list of one module, held in list, and keeps three copies in step: the image in
// memory, the local cache and the module's own configuration. openFor() loads the cache and, if
// the module is linked, polls for its checksum; the reply decides whether the lists are shown or a
// question is queued for tmr_en_modTimer(). Edits go straight into list, and m_savedSum is the
// reference that tells whether they are unsaved. Transfers run through runTransfer, and user files
// replace or export the image. The owner supplies these callbacks and calls openFor() to show the
// window.
const char* const kTZTModuleDTListFormTitle = "Датчики температуры модуля ЦТ-086-2";
const char* const kTZTModuleDTListFormFilter = "Конфигурация датчиков температуры ЦТ-086(*.zt_086_dt);;Все файлы (*.*)";

QString utf(const std::string& cp) { return QString::fromStdString(common::cp1251ToUtf8(cp)); }
}  // namespace

TZT_Module_DTList_Form::TZT_Module_DTList_Form(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("TZT_Module_DTList_Form");
  setWindowTitle(QString::fromUtf8(kTZTModuleDTListFormTitle));
  auto* top = new QGridLayout(this);
  pnl_state = new QLabel(this);
  pnl_state->setObjectName("pnl_state");
  QFont bold = pnl_state->font();
  bold.setBold(true);
  pnl_state->setFont(bold);
  pnl_state->hide();
  top->addWidget(pnl_state, 0, 0, 1, 2);
  const ZtSensorLists lists = addZtSensorLists(this, top, 1, {30, 155, 93}, {29, 166, 80});
  lbl1 = lists.lbl1;
  lbl2 = lists.lbl2;
  strngr1 = lists.strngr1;
  strngr2 = lists.strngr2;
  const ZtSensorPanel p = buildZtSensorPanel(
      this, {QStringLiteral("Включена"), QStringLiteral("Применить настройки для\nвсех датчиков температуры"), false, this});
  p.handTo(*this);
  pnlSettings->hide();
  pnameedt->setMaxLength(20);
  top->addWidget(pnlSettings, 3, 0);
  auto* side = new QVBoxLayout;
  auto button = [&](const char* name, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(name);
    side->addWidget(b);
    return b;
  };
  side->addWidget(new QLabel(QStringLiteral("Конфигурация"), this));
  Savebtn = button("Savebtn", "Записать в блок");
  btn_get = button("btn_get", "Прочитать из блока");
  btn_save = button("btn_save", "Сохранить в файл");
  btn_open = button("btn_open", "Извлечь из файла");
  side->addWidget(new QLabel(QStringLiteral("Действие"), this));
  Transferbtn = button("Transferbtn", "Перенести");
  Dellbtn = button("Dellbtn", "Удалить");
  Transferbtn->hide();
  Dellbtn->hide();
  side->addStretch(1);
  top->addLayout(side, 3, 1);
  tmr_crc = new QTimer(this);
  tmr_crc->setObjectName("tmr_crc");
  tmr_crc->setInterval(2000);
  tmr_en_mod = new QTimer(this);
  tmr_en_mod->setObjectName("tmr_en_mod");
  tmr_en_mod->setInterval(50);
  resize(720, 640);

  connect(tmr_crc, &QTimer::timeout, this, &TZT_Module_DTList_Form::tmr_crcTimer);
  connect(tmr_en_mod, &QTimer::timeout, this, &TZT_Module_DTList_Form::tmr_en_modTimer);
  connect(Savebtn, &QPushButton::clicked, this, &TZT_Module_DTList_Form::SavebtnClick);
  connect(btn_get, &QPushButton::clicked, this, &TZT_Module_DTList_Form::btn_getClick);
  connect(btn_save, &QPushButton::clicked, this, &TZT_Module_DTList_Form::btn_saveClick);
  connect(btn_open, &QPushButton::clicked, this, &TZT_Module_DTList_Form::btn_openClick);
  connect(Transferbtn, &QPushButton::clicked, this, &TZT_Module_DTList_Form::TransferbtnClick);
  connect(Dellbtn, &QPushButton::clicked, this, &TZT_Module_DTList_Form::DellbtnClick);
  connect(btnSetAll, &QPushButton::clicked, this, &TZT_Module_DTList_Form::btnSetAllClick);
  // cellClicked reacts to the user alone, so code that moves the current cell must set the buttons
  // and the panel itself. Clicking either table clears the other's selection, which keeps just one
  // of transfer and delete on offer.
  connect(strngr1, &QTableWidget::cellClicked, this, [this](int r, int c) {
    const QTableWidgetItem* it = strngr1->item(r, c);
    if (!it || it->text().isEmpty()) return;
    strngr2->clearSelection();
    strngr2->setCurrentItem(nullptr);
    Transferbtn->hide();
    Dellbtn->setText(QStringLiteral("Удалить №%1").arg(r + 1));
    Dellbtn->show();
    if (auto i = currentRecord()) {
      showRecord(*i);
      pnlSettings->show();
    }
  });
  connect(strngr2, &QTableWidget::cellClicked, this, [this](int r, int c) {
    const QTableWidgetItem* it = strngr2->item(r, c);
    if (!it || it->text().isEmpty()) return;
    strngr1->clearSelection();
    strngr1->setCurrentItem(nullptr);
    Transferbtn->setText(QStringLiteral("Перенести №%1").arg(r + 1));
    Transferbtn->show();
    Dellbtn->hide();
    pnlSettings->hide();
  });
  connect(pnameedt, &QLineEdit::editingFinished, this, [this] {
    // CP1251 uses one byte per character, so 20 characters give a name of at most 20 bytes.
    if (auto i = currentRecord()) list.setName(*i, common::utf8ToCp1251(pnameedt->text().left(20).toStdString()));
  });
  const std::pair<QCheckBox*, std::uint8_t> bits[] = {
      {chkEnabled, kMsOn}, {a_maxchk, kMsAmax}, {r_maxchk, kMsRmax}, {r_minchk, kMsRmin}, {a_minchk, kMsAmin}};
  for (auto [c, bit] : bits)
    connect(c, &QCheckBox::clicked, this, [this, c = c, bit = bit](bool on) {
      const auto i = currentRecord();
      if (!i) {
        // Without a current record there is nothing to store the flag in, so the tick is undone.
        // setChecked() does not emit clicked, so this does not call the handler again.
        c->setChecked(!on);
        return;
      }
      list.setFlag(*i, bit, on);
    });
  connect(a_minedt, &QLineEdit::editingFinished, this, [this] { limitLeft(a_minedt, ZtLimitField::Amin); });
  connect(r_minedt, &QLineEdit::editingFinished, this, [this] { limitLeft(r_minedt, ZtLimitField::Rmin); });
  connect(r_maxedt, &QLineEdit::editingFinished, this, [this] { limitLeft(r_maxedt, ZtLimitField::Rmax); });
  connect(a_maxedt, &QLineEdit::editingFinished, this, [this] { limitLeft(a_maxedt, ZtLimitField::Amax); });

  askYesNo = [this](const QString& text) {
    return QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  openFileName = [this] {
    return QFileDialog::getOpenFileName(this, QStringLiteral("Открыть конфигурацию датчиков температуры блока ЦТ-086..."),
                                        QString(), QString::fromUtf8(kTZTModuleDTListFormFilter));
  };
  saveFileName = [this] {
    // A dialog object is used instead of the static getSaveFileName() because the default suffix
    // can be set on it. A cancelled dialog yields an empty string, which btn_saveClick() takes as
    // no file.
    QFileDialog d(this, QStringLiteral("Сохранить конфигурацию датчиков температуры блока ЦТ-086..."), QString(),
                  QString::fromUtf8(kTZTModuleDTListFormFilter));
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setDefaultSuffix("zt_086_dt");
    return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().front() : QString();
  };
}

void TZT_Module_DTList_Form::error(const QString& text) { messages().error(this, windowTitle(), text); }

// An empty text hides the banner, and the colour is then ignored.
void TZT_Module_DTList_Form::setState(const QString& text, const char* colour) {
  if (text.isEmpty()) {
    pnl_state->hide();
    return;
  }
  pnl_state->setText(text);
  pnl_state->setStyleSheet(QStringLiteral("color: %1").arg(colour));
  pnl_state->show();
}

// Starts a session for one module: state is reset, the link is checked, the cache is loaded and
// then either the checksum poll begins or the saved list is shown at once. With a link, the tables
// wait for the reply or for the poll to give up.
void TZT_Module_DTList_Form::openFor(std::uint16_t module, const QString& caption,
                                     const std::vector<ZtFoundSensor>& found) {
  moduleNumber = module;
  m_caption = caption;
  list.found = found;
  if (list.found.size() > kModuleSensors) list.found.resize(kModuleSensors);
  // The limit is a number of polling ticks. A base of 30000 gives 15 at the first showing and 10
  // at later ones.
  m_limit = (tickLimitBase ? tickLimitBase() : 30000) / std::uint32_t(m_firstShow ? 2000 : 3000);
  m_firstShow = false;
  pendingQuestion = 0;
  show();
  raise();
  tmr_en_mod->start();
  // Called at once so that linked is up to date for the decision below instead of only after the
  // first 50 ms.
  tmr_en_modTimer();
  list.image.fill(0);
  // A result of -5 means that the cache holds more than 20 sensors; the image is zeroed again so
  // that nothing of it is used.
  if (loadCache && loadCache(list.image) == -5) {
    list.image.fill(0);
    error(QStringLiteral("Ошибка в сохраненной конфигурации датчиков температуры: более 20 датчиков"));
  }
  if (linked) {
    setState(QStringLiteral("Идет подключение к блоку..."), "navy");
    m_ticks = 0;
    tmr_crc->start();
    // Sends the first request immediately rather than after a full timer interval.
    tmr_crcTimer();
  } else {
    setState(QStringLiteral("Конфигурация блока не прочитана."), "red");
    ZtModuleDtRefresh();
  }
  strngr1->setCurrentItem(nullptr);
  strngr2->setCurrentItem(nullptr);
}

void TZT_Module_DTList_Form::tmr_en_modTimer() {
  // The timer rests while the tick runs, because a question box has its own event loop and further
  // ticks would otherwise run inside it. It is restarted at the end only while the window is
  // visible.
  tmr_en_mod->stop();
  if (moduleLinked) {
    linked = moduleLinked();
    const QString base = m_caption.isEmpty() ? QString::fromUtf8(kTZTModuleDTListFormTitle) : m_caption;
    setWindowTitle(linked ? base : base + QStringLiteral(" (связь с модулем отсутствует)"));
    if (pendingQuestion) {
      const int q = pendingQuestion;
      // Taken and cleared before asking, so each queued question is put once.
      // ZtModuleDtListOnReply() only sets the number, which keeps the modal box out of the reply
      // handling.
      pendingQuestion = 0;
      const QString text =
          q == 1 ? QStringLiteral("Сохраненная конфигурация датчиков температуры отсутствует.\nПрочитать конфигурацию из блока?")
                 : QStringLiteral("Конфигурация датчиков температуры в блоке не совпадает с сохраненной конфигурацией.\n"
                                  "Прочитать конфигурацию из блока?");
      if (askYesNo && askYesNo(text)) readFromModule();
    }
  }
  if (isVisible()) tmr_en_mod->start();
}

void TZT_Module_DTList_Form::tmr_crcTimer() {
  tmr_crc->setInterval(3000);
  // With a limit of 10, ten requests go out, 3 s apart, and the eleventh tick gives up and shows
  // the saved list.
  if (++m_ticks > m_limit) {
    m_ticks = 0;
    tmr_crc->stop();
    setState(QStringLiteral("Конфигурация блока не прочитана."), "red");
    ZtModuleDtRefresh();
    return;
  }
  if (send) send(sensorCrcRequest(moduleNumber));
}

void TZT_Module_DTList_Form::ZtModuleDtListOnReply(std::span<const std::uint8_t> r) {
  // Accepts only the checksum answer of this module: bytes 3 and 4 hold the module number and
  // bytes 6 and 7 the checksum, both low byte first. Bytes 34 12 in hexadecimal read as 0x1234.
  // The rest is dropped without stopping the poll.
  if (!isVisible() || r.size() < 8 || r[0] != 0 || r[1] != '3' || r[2] != 22 || r[5] != 11 ||
      common::loadU16Le(&r[3]) != moduleNumber)
    return;
  tmr_crc->stop();
  m_ticks = 0;
  const std::uint16_t d = common::loadU16Le(&r[6]);
  const std::uint16_t l = moduleSensorStoredCrc(list.image);
  moduleChecksum = d;
  // Zero stands for no configuration on either side. An empty module or equal checksums show the
  // saved list directly; a missing or different saved configuration queues question 1 or 2 about
  // reading from the module.
  if (d == 0) {
    setState(l == 0 ? QStringLiteral("Конфигурация датчиков температуры отсутствует")
                    : QStringLiteral("Конфигурация датчиков температуры в блоке отсутствует"),
             "red");
    ZtModuleDtRefresh();
  } else if (l == 0) {
    moduleChecksum = 0;
    setState(QStringLiteral("Сохраненная конфигурация датчиков температуры отсутствует"), "red");
    pendingQuestion = 1;
  } else if (l != d) {
    setState(QStringLiteral("Конфигурация датчиков температуры в блоке не совпадает с сохраненной конфигурацией"), "red");
    pendingQuestion = 2;
  } else {
    setState(QString(), "");
    ZtModuleDtRefresh();
  }
}

void TZT_Module_DTList_Form::ZtModuleDtRefresh() {
  strngr1->clearContents();
  strngr2->clearContents();
  Transferbtn->hide();
  Dellbtn->hide();
  pnlSettings->hide();
  // Makes the present image the reference for unsaved changes, so this method belongs after
  // loading or reading an image. After a user's edit fill() is called instead, which leaves the
  // reference alone.
  m_savedSum = list.changeSum();
  list.refresh();
  fill();
}

void TZT_Module_DTList_Form::fill() {
  strngr1->clearContents();
  strngr2->clearContents();
  for (std::size_t i = 0; i < list.count(); ++i) {
    const ZtModuleSensorRecord r = list.record(i);
    auto* n = new QTableWidgetItem(QString::number(i + 1));
    // Red marks a registered sensor that is not among those found on the module.
    n->setBackground(list.isFound(r) ? palette().button() : QBrush(Qt::red));
    strngr1->setItem(int(i), 0, n);
    strngr1->setItem(int(i), 1, new QTableWidgetItem(QString::fromStdString(romCodeText(r.rom))));
    strngr1->setItem(int(i), 2, new QTableWidgetItem(QString::fromStdString(moduleSensorKindText(r.kind))));
  }
  for (std::size_t i = 0; i < list.unregistered.size(); ++i) {
    const ZtFoundSensor& f = list.unregistered[i];
    strngr2->setItem(int(i), 0, new QTableWidgetItem(QString::number(i + 1)));
    strngr2->setItem(int(i), 1, new QTableWidgetItem(QString::fromStdString(romCodeText(f.rom))));
    strngr2->setItem(int(i), 2, new QTableWidgetItem(QString::fromStdString(moduleSensorKindText(f.kind))));
  }
}

// Finds the record by the ROM code and type shown in the row, not by the row number. A row without
// items, as clearContents() leaves it, gives no record even if it is still current.
std::optional<std::size_t> TZT_Module_DTList_Form::currentRecord() const {
  const int r = strngr1->currentRow();
  if (r < 0 || !strngr1->item(r, 1) || !strngr1->item(r, 2)) return std::nullopt;
  return list.findRegistered(strngr1->item(r, 1)->text().toStdString(), strngr1->item(r, 2)->text().toStdString());
}

// setText() emits no editingFinished and setChecked() no clicked, so showing a record does not
// write it back.
void TZT_Module_DTList_Form::showRecord(std::size_t i) {
  const ZtModuleSensorRecord r = list.record(i);
  pnameedt->setText(utf(r.nameText()));
  a_minedt->setText(QString::fromStdString(limitText(r.amin)));
  a_maxedt->setText(QString::fromStdString(limitText(r.amax)));
  r_minedt->setText(QString::fromStdString(limitText(r.rmin)));
  r_maxedt->setText(QString::fromStdString(limitText(r.rmax)));
  chkEnabled->setChecked(r.flags & kMsOn);
  a_maxchk->setChecked(r.flags & kMsAmax);
  r_maxchk->setChecked(r.flags & kMsRmax);
  r_minchk->setChecked(r.flags & kMsRmin);
  a_minchk->setChecked(r.flags & kMsAmin);
}

bool TZT_Module_DTList_Form::eventFilter(QObject* o, QEvent* e) {
  auto* edit = qobject_cast<QLineEdit*>(o);
  // Remembers the text at entry; limitLeft() puts it back when the new value is refused.
  if (edit && e->type() == QEvent::FocusIn) m_entered = edit->text();
  if (edit && edit != pnameedt && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    const QString t = k->text();
    // Only printable ASCII goes through the filter; Backspace, arrows and the like pass on to the
    // edit.
    if (t.size() == 1 && t[0].unicode() < 128 && t[0].unicode() >= 32) {
      const auto c = limitKeyFilter(edit->text().toStdString(), edit->cursorPosition(), char(t[0].unicode()));
      if (c && *c != t[0].unicode()) edit->insert(QString(QChar(*c)));
      // True swallows the key. That happens when the filter rejects the character, and also when
      // it has replaced it, since the replacement is already inserted above. An unchanged
      // character is left to the edit itself.
      return !c || *c != t[0].unicode();
    }
  }
  return QWidget::eventFilter(o, e);
}

void TZT_Module_DTList_Form::limitLeft(QLineEdit* e, ZtLimitField f) {
  // The limit is checked together with the other three as shown on screen, not as stored in the
  // record.
  const ZtShownLimits shown{a_minedt->text().toStdString(), r_minedt->text().toStdString(),
                            r_maxedt->text().toStdString(), a_maxedt->text().toStdString()};
  if (auto msg = checkLimit(f, shown)) {
    e->setText(m_entered);
    error(QString::fromStdString(*msg));
    return;
  }
  const auto i = currentRecord();
  if (!i) {
    e->setText(m_entered);
    return;
  }
  ZtModuleSensorRecord r = list.record(*i);
  const float v = *parseLimit(e->text().toStdString());
  // Just the edited limit takes the new value; the other three come from the record. For Amax the
  // call passes r.amin, v, r.rmin and r.rmax.
  list.setLimits(*i, f == ZtLimitField::Amin ? v : r.amin, f == ZtLimitField::Amax ? v : r.amax,
                 f == ZtLimitField::Rmin ? v : r.rmin, f == ZtLimitField::Rmax ? v : r.rmax);
  // Enter finishes an edit without leaving the field, so no new FocusIn comes. The accepted text
  // must become the value that a later refusal returns to.
  m_entered = e->text();
}

void TZT_Module_DTList_Form::TransferbtnClick() {
  const int row = strngr2->currentRow();
  if (row < 0 || !strngr2->item(row, 1) || !strngr2->item(row, 2)) return;
  const auto entry = list.findUnregistered(strngr2->item(row, 1)->text().toStdString(),
                                           strngr2->item(row, 2)->text().toStdString());
  if (!entry) return;
  const auto i = list.registerEntry(*entry);
  if (!i) {
    error(QStringLiteral("Зарегистрировано максимальное количество датчиков температуры (20)"));
    return;
  }
  fill();
  // setCurrentCell() does not emit cellClicked, so the lines below repeat what a click on the new
  // row would do. Using fill() rather than a full refresh keeps the registration counted as an
  // unsaved change.
  strngr1->setCurrentCell(int(*i), 1);
  Transferbtn->hide();
  Dellbtn->setText(QStringLiteral("Удалить №%1").arg(*i + 1));
  Dellbtn->show();
  showRecord(*i);
  pnlSettings->show();
}

void TZT_Module_DTList_Form::DellbtnClick() {
  // The record has to be looked up before fill(), which clears the cell texts that the lookup
  // uses.
  if (const auto i = currentRecord()) list.removeRecord(*i);
  fill();
  strngr1->setCurrentItem(nullptr);
  strngr2->setCurrentItem(nullptr);
  Transferbtn->hide();
  Dellbtn->hide();
  pnlSettings->hide();
}

void TZT_Module_DTList_Form::btnSetAllClick() {
  // Works from the stored record, so a limit still being typed counts only once limitLeft() has
  // accepted it.
  if (const auto i = currentRecord()) list.applyToAll(*i);
}

void TZT_Module_DTList_Form::SavebtnClick() {
  if (!app::CheckAccessLevel(1)) return;
  // Writing an unchanged configuration needs an explicit yes; without an askYesNo callback it is
  // not written.
  if (list.changeSum() == m_savedSum &&
      !(askYesNo && askYesNo(QStringLiteral("Конфигурация не изменялась. Продолжить запись конфигурации?"))))
    return;
  if (!linked) {
    if (askYesNo && askYesNo(QStringLiteral("Связь c блоком отсутствует. Запись конфигурации в блок невозможна. "
                                            "Сохранить конфигурацию локально?")) &&
        saveCache)
      saveCache(list.image);
    return;
  }
  // The local copy must be saved first; if that fails, nothing is sent to the module. From here on
  // the edits count as saved, even if the transfer below fails.
  if (!saveCache || !saveCache(list.image)) return;
  m_savedSum = list.changeSum();
  // The banner doubles as a progress line, so its text and colour are kept to be put back after a
  // failed transfer. After a success, or if none was shown before, it is hidden.
  const bool had = pnl_state->isVisible();
  const QString text = pnl_state->text(), style = pnl_state->styleSheet();
  setState(QStringLiteral("Идет запись конфигурации в блок..."), "navy");
  // The operation depends on the list: 8 when it has records, 12 when it is empty.
  const bool ok = runTransfer && runTransfer(list.count() ? 8 : 12);
  if (!ok && had) {
    pnl_state->setText(text);
    pnl_state->setStyleSheet(style);
  } else {
    pnl_state->hide();
  }
  if (ok) moduleChecksum = moduleSensorStoredCrc(list.image);
}

void TZT_Module_DTList_Form::readFromModule() {
  const bool had = pnl_state->isVisible();
  const QString text = pnl_state->text(), style = pnl_state->styleSheet();
  setState(QStringLiteral("Идет чтение конфигурации из блока..."), "navy");
  const bool ok = runTransfer && runTransfer(13);
  if (!ok && had) {
    pnl_state->setText(text);
    pnl_state->setStyleSheet(style);
  } else {
    pnl_state->hide();
  }
  moduleChecksum = moduleSensorStoredCrc(list.image);
  // The image as it stands after the transfer is shown and becomes the reference for unsaved
  // changes.
  ZtModuleDtRefresh();
}

void TZT_Module_DTList_Form::btn_getClick() {
  if (!app::CheckAccessLevel(1)) return;
  if (!linked) {
    error(QStringLiteral("Связь c блоком отсутствует. Чтение конфигурации блока невозможно."));
    return;
  }
  readFromModule();
}

void TZT_Module_DTList_Form::btn_saveClick() {
  if (!app::CheckAccessLevel(1)) return;
  const QString file = saveFileName ? saveFileName() : QString();
  if (file.isEmpty()) return;
  // Exporting leaves m_savedSum alone, so edits that are only in the exported file still bring up
  // the question at closing.
  if (!common::writeFileAtomic(file.toStdString(), encodeSensorFile(list.image)))
    error(QStringLiteral("Ошибка при сохранении конфигурации: ошибка создания файла"));
}

void TZT_Module_DTList_Form::btn_openClick() {
  const QString file = openFileName ? openFileName() : QString();
  if (file.isEmpty()) return;
  const auto bytes = common::readWholeFile(file.toStdString());
  if (!bytes) {
    error(QStringLiteral("Ошибка открытия файла"));
    return;
  }
  const ZtSensorFileResult r = decodeSensorFile(*bytes);
  // The file is decoded into a separate result, so a faulty one leaves the current list as it was.
  if (r.error != ZtSensorFileError::None) {
    error(QString::fromUtf8(sensorFileErrorText(r.error)));
    return;
  }
  list.image = r.image;
  if (saveCache) saveCache(list.image);
  // The loaded file becomes the reference, so closing right afterwards asks nothing. It has not
  // been sent to the module, which is why the checksums are compared next.
  ZtModuleDtRefresh();
  if (linked && moduleSensorStoredCrc(list.image) != moduleChecksum)
    setState(QStringLiteral("Конфигурация датчиков температуры в блоке не совпадает с сохраненной конфигурацией."), "red");
}

void TZT_Module_DTList_Form::closeEvent(QCloseEvent* e) {
  if (QWidget* f = focusWidget()) f->clearFocus();  // a pending edit is applied first
  // The comparison comes after the focus is cleared, so an edit just applied counts as a change.
  // Without an askYesNo callback the window closes without asking.
  if (list.changeSum() != m_savedSum && askYesNo &&
      !askYesNo(QStringLiteral("Конфигурация была изменена. Вы уверены в закрытии окна?"))) {
    e->ignore();
    return;
  }
  tmr_crc->stop();
  tmr_en_mod->stop();
  QWidget::closeEvent(e);
}

}  // namespace devices::zt
