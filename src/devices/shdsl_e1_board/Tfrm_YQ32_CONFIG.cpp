// The ЯЧ-32 configuration window.
#include "devices/shdsl_e1_board/Tfrm_YQ32_CONFIG.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/main/Tfrm_SetDateTime.h"
#include "app/session/modal_owner.h"
#include "app/session/window_placement.h"
#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "common/file_util.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32_E1_CONFIG.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32_PairCfg.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32_RxTxCfg.h"
#include "devices/shdsl_e1_board/yq32_config_image.h"
#include "devices/shdsl_e1_board/yq32_state_codec.h"
#include "platform/qt_text.h"
#include "app/session/device_binding.h"

namespace devices::yq32 {

namespace {
using platform::u;
// Holds one board's configuration image in memory and moves it between the transfer window, the
// pair window, the E1 editor and a file. An edit runs in a fixed order: take the image from the
// transfer window, hand the needed parts to a child window, copy the results back, recalculate
// what depends on them, return the image to the transfer window and redraw. The address and record
// set by setBoard are used by the show and by every transfer, so setBoard has to come before the
// window is shown.
Tfrm_YQ32_CONFIG* g_instance = nullptr;
// The runner is a local static, so it exists from its first use; while it is empty, runModal falls
// back to exec().
Tfrm_YQ32_CONFIG::ModalRunner& modalRunner() {
  static Tfrm_YQ32_CONFIG::ModalRunner r;
  return r;
}
const char* const kTfrmYQ32CONFIGFilter = "Файл конфигурации ЯЧ-32 (.yq2) (*.yq2)";
}  // namespace

// Null until a window has been constructed, and null again once that window is destroyed.
Tfrm_YQ32_CONFIG* Tfrm_YQ32_CONFIG::instance() { return g_instance; }
void Tfrm_YQ32_CONFIG::setModalRunner(ModalRunner r) { modalRunner() = std::move(r); }
int Tfrm_YQ32_CONFIG::runModal(QDialog& d) { return modalRunner() ? modalRunner()(d) : d.exec(); }

// Builds the menus, the three tabs and both child windows once. The labels stay empty here;
// drawSummary fills them from the image.
Tfrm_YQ32_CONFIG::Tfrm_YQ32_CONFIG(QWidget* parent) : QDialog(parent), m_image(std::make_unique<ConfigImage>()) {
  setObjectName("Tfrm_YQ32_CONFIG");
  setWindowTitle("Конфигурация платы ЯЧ-32");
  setModal(true);
  auto* root = new QVBoxLayout(this);
  auto* menuMain = new QMenuBar(this);
  menuMain->setObjectName("menuMain");
  root->setMenuBar(menuMain);
  QMenu* file = menuMain->addMenu("Файл");
  N2 = file->addAction("Прочитать конфигурацию из файла");
  N2->setObjectName("N2");
  file->addSeparator();
  N3 = file->addAction("Записать конфигурацию в файл");
  N3->setObjectName("N3");
  QMenu* dev = menuMain->addMenu("Устройство");
  dev->setObjectName("mniDevice");
  mniReadConfig = dev->addAction("Прочитать конфигурацию");
  mniReadConfig->setObjectName("mniReadConfig");
  dev->addSeparator();
  mniWriteConfig = dev->addAction("Записать конфигурацию");
  mniWriteConfig->setObjectName("mniWriteConfig");
  dev->addSeparator();
  mnSetDateTime = dev->addAction("Установить дату/время");
  mnSetDateTime->setObjectName("mnSetDateTime");

  PageControl2 = new QTabWidget(this);
  PageControl2->setObjectName("PageControl2");
  root->addWidget(PageControl2);
  auto* tab1 = new QWidget();
  tab1->setObjectName("TabSheet1");
  auto* grid = new QGridLayout(tab1);
  static const char* const kLetters = "ABCDEFGH";
  for (int g = 0; g < 4; ++g) {
    auto* panel = new QWidget(tab1);
    auto* pl = new QHBoxLayout(panel);
    // The tag is the record index of the group's first pair: groups 0 to 3 give 7, 5, 3 and 1. The
    // group's second pair is record tag - 1.
    const int tag = 7 - 2 * g;
    auto* link = new QCheckBox(panel);
    link->setObjectName(QString("chkLink%1%2").arg(2 * g + 1).arg(2 * g + 2));
    // Display only: the box shows the link state found in the image and can't be ticked by the
    // user.
    link->setEnabled(false);
    for (int j = 0; j < 2; ++j) {
      // Records run backwards against the pair numbers: pair 1 is record 7, pair 4 is record 4 and
      // pair 8 is record 0. m_pairUi is indexed by record so that drawSummary can use one index
      // for both.
      const int pair = 2 * g + 1 + j, r = 8 - pair;
      auto* box = new QGroupBox(QString(" Пара %1 ").arg(pair), panel);
      auto* bl = new QVBoxLayout(box);
      PairUi& p = m_pairUi[std::size_t(r)];
      auto lab = [&](const QString& name) {
        auto* l = new QLabel(box);
        l->setObjectName(name);
        bl->addWidget(l);
        return l;
      };
      p.mode = lab(QString("lbMode%1").arg(pair));
      p.pam = lab(QString("lbPAM_%1").arg(pair));
      p.speed = lab(QString("lbSpeed_%1").arg(pair));
      p.comp = lab(QString("lbComp_%1").arg(pair));
      p.lock = lab(QString("lbLock_%1").arg(pair));
      // The text never changes; drawSummary only shows or hides the label.
      p.lock->setText("X");
      p.lock->setStyleSheet("color: red; font-weight: bold;");
      p.lock->hide();
      p.btn = new QPushButton("Настройка", box);
      p.btn->setObjectName(QString("btnCfg%1").arg(pair));
      p.btn->setToolTip(QString("Настройка параметров пары %1").arg(kLetters[pair - 1]));
      // Both buttons of a group carry the same tag, because the pair window edits the two pairs
      // together.
      p.btn->setProperty("Tag", tag);
      bl->addWidget(p.btn);
      // Two records share this one check box, so drawSummary has to pick which of them sets it.
      p.link = link;
      connect(p.btn, &QPushButton::clicked, this, [this, tag] { btnCfgClick(tag); });
      pl->addWidget(box);
      if (j == 0) pl->addWidget(link);
    }
    grid->addWidget(panel, g / 2, g % 2);
  }
  PageControl2->addTab(tab1, "Параметры SHDSL");
  auto* tab2 = new QWidget();
  tab2->setObjectName("TabSheet2");
  auto* l2 = new QVBoxLayout(tab2);
  Button1 = new QPushButton("Управление коммутатором потоков E1", tab2);
  Button1->setObjectName("Button1");
  l2->addWidget(Button1, 0, Qt::AlignCenter);
  PageControl2->addTab(tab2, "Коммутатор потоков E1");
  auto* tab3 = new QWidget();
  tab3->setObjectName("TabSheet3");
  auto* l3 = new QVBoxLayout(tab3);
  chkEthExt_Lock = new QCheckBox("Блокировка внешнего порта Ethernet", tab3);
  chkEthExt_Lock->setObjectName("chkEthExt_Lock");
  l3->addWidget(chkEthExt_Lock, 0, Qt::AlignTop);
  PageControl2->addTab(tab3, "Ethernet");
  PageControl2->setCurrentIndex(0);

  // Both child windows are owned by this one and live as long as it does. setBoard writes into
  // m_e1 without a null test, which relies on its creation here.
  m_pair = new Tfrm_YQ32_PairCfg(this);
  m_e1 = new Tfrm_YQ32_E1_CONFIG(this);
  connect(N2, &QAction::triggered, this, &Tfrm_YQ32_CONFIG::N2Click);
  connect(N3, &QAction::triggered, this, &Tfrm_YQ32_CONFIG::N3Click);
  connect(mniReadConfig, &QAction::triggered, this, &Tfrm_YQ32_CONFIG::mniReadConfigClick);
  connect(mniWriteConfig, &QAction::triggered, this, &Tfrm_YQ32_CONFIG::mniWriteConfigClick);
  connect(mnSetDateTime, &QAction::triggered, this, &Tfrm_YQ32_CONFIG::mnSetDateTimeClick);
  connect(Button1, &QPushButton::clicked, this, &Tfrm_YQ32_CONFIG::Button1Click);
  // The first window constructed stays the registered instance; a later one doesn't replace it.
  if (!g_instance) g_instance = this;
}

Tfrm_YQ32_CONFIG::~Tfrm_YQ32_CONFIG() {
  // Destroying a second window must not unregister the first.
  if (g_instance == this) g_instance = nullptr;
}

// The E1 editor gets its board here, while the pair window gets its record on each btnCfgClick.
// The transfer window is set up anew in runTransfer.
void Tfrm_YQ32_CONFIG::setBoard(const common::Addr4& address, const std::optional<common::DeviceRecord>& record,
                                const QObject* owner) {
  m_address = address;
  app::bindings().bindFor(this, address, owner);
  m_record = record;
  m_e1->Board = record;
  m_e1->BoardAddress = address;
}

void Tfrm_YQ32_CONFIG::openFor(const Tfrm_YQ32& board) {
  app::keepAboveOwner(*this, board);
  // Bound under the board window's binding: another board opened there, or the profile closed, ends it.
  setBoard(board.DeviceAddress(), board.record(), &board);
}

// The board has to be set before the modal run, since showing the window starts a read with that
// address.
int Tfrm_YQ32_CONFIG::runFor(const Tfrm_YQ32& board) {
  openFor(board);
  return runModal(*this);
}

void Tfrm_YQ32_CONFIG::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, for example on restoring a minimized window.
  // Running FormShow then would wipe the image and read the board again.
  if (!event->spontaneous()) FormShow();
}

void Tfrm_YQ32_CONFIG::FormShow() {
  QString caption = "Конфигурация платы ";
  if (m_record) {
    caption += u(common::cp1251ToUtf8(common::GetDeviceDisplayName(*m_record)));
    const auto& a = m_record->net_address;
    caption += QString(", адрес [%1.%2.%3.%4]").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
  }
  setWindowTitle(caption);
  // Without this, a failed or cancelled first read would leave the previous board's settings on
  // screen, since readConfiguration replaces the image only on success.
  m_image->fill(0);
  if (auto* t = Tfrm_YQ32_RxTxCfg::instance()) t->transfer().ClearConfigImage();
  // The read on opening runs from the window's own loop, not inside its show: ended while it reads (Escape,
  // its close, its binding ended), the window's exec() returns at once, as it does when the read is over.
  QTimer::singleShot(0, this, [this] {
    // The window may have been closed between its show and this call. With `this` as the timer's
    // context, the call is also dropped if the window is destroyed first.
    if (isVisible()) readConfiguration(false);
  });
}

Tfrm_YQ32_RxTxCfg* Tfrm_YQ32_CONFIG::transferWindow() {
  Tfrm_YQ32_RxTxCfg* t = Tfrm_YQ32_RxTxCfg::instance();
  if (!t) devices::showMessage(this, QMessageBox::Critical, "Ошибка", "Окно передачи конфигурации не создано");
  return t;
}

// Prepares the transfer window from scratch for each run, so nothing of an earlier board or
// direction remains. Returns the window's own result, where 1 is the success readConfiguration
// tests for, or 3 when there is no transfer window.
int Tfrm_YQ32_CONFIG::runTransfer(TransferMode mode) {
  Tfrm_YQ32_RxTxCfg* t = transferWindow();
  if (!t) return 3;
  t->DeviceAddress = m_address;
  app::bindings().bindFor(t, m_address, this);
  t->Record = m_record;
  // With no record, both versions are passed as 0.
  t->ConfigVersion = m_record ? m_record->hw_version : 0;
  t->SoftwareVersion = m_record ? m_record->sw_version : 0;
  t->Mode = mode;
  // The transfer ends with this window (it is no exchange of a window nobody sees).
  const app::EndsWithOwner ends(*t, *this);
  return runModal(*t);
}

void Tfrm_YQ32_CONFIG::mniReadConfigClick() { readConfiguration(true); }

void Tfrm_YQ32_CONFIG::readConfiguration(bool sayDone) {
  // A cancel or a failure is said by the transfer window itself.
  const bool read = runTransfer(TransferMode::Read) == 1;
  // The image is replaced only after a completed read; otherwise the window keeps what it had and
  // the summary is redrawn from that.
  if (read)
    if (auto* t = Tfrm_YQ32_RxTxCfg::instance()) t->transfer().GetConfigImage(*m_image);
  drawSummary();
  if (read && sayDone)
    devices::showMessage(this, QMessageBox::Information, "Инфо!", " Чтение конфигурации завершено! ");
}

void Tfrm_YQ32_CONFIG::mniWriteConfigClick() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  // Looked up before the image is touched, so without a transfer window nothing changes. The box
  // about its absence has then already been shown.
  Tfrm_YQ32_RxTxCfg* t = transferWindow();
  if (!t) return;
  // The Ethernet lock is edited directly in this window, so its tick has to enter the image before
  // the image is handed over for writing.
  setEthernetLocked(*m_image, chkEthExt_Lock->isChecked());
  t->transfer().SetConfigImage(*m_image);
  runTransfer(TransferMode::Write);
}

// Brings the dependent parts of the image up to date after a pair or E1 edit, then hands the image
// to the transfer window. That last step is essential: the next edit begins by fetching the image
// from there and would otherwise overwrite this one.
void Tfrm_YQ32_CONFIG::afterEdit() {
  recalculatePairChannels(*m_image);
  copyTimeslotMasks(*m_image);
  if (auto* t = Tfrm_YQ32_RxTxCfg::instance()) t->transfer().SetConfigImage(*m_image);
}

// Edits the two pairs of one group. Tag 7 means records 7 and 6, which are pairs 1 and 2.
void Tfrm_YQ32_CONFIG::btnCfgClick(int tag) {
  if (auto* t = Tfrm_YQ32_RxTxCfg::instance()) t->transfer().GetConfigImage(*m_image);
  m_pair->Tag = tag;
  m_pair->Board = m_record;
  m_pair->ImageCopy = *m_image;
  m_pair->SetPairRecords(*m_image);
  // Only result 1 is applied; after any other result the pair records in the image stay as they
  // were.
  if (runModal(*m_pair) == 1) {
    const auto recs = m_pair->GetPairRecords();
    // The window returns record tag first and record tag - 1 second, the reverse of their order in
    // the image, hence two copies instead of one. With tag 5, the first half goes to record 5
    // (pair 3) and the second to record 4 (pair 4).
    std::copy_n(recs.begin(), kPairRecordSize, m_image->begin() + std::ptrdiff_t(tag) * std::ptrdiff_t(kPairRecordSize));
    std::copy_n(recs.begin() + kPairRecordSize, kPairRecordSize,
                m_image->begin() + std::ptrdiff_t(tag - 1) * std::ptrdiff_t(kPairRecordSize));
    afterEdit();
  }
  // Drawn after a cancel too, because the image was fetched anew from the transfer window above.
  drawSummary();
}

// Passes the 20 stream sections and the phone block through the editor. Its result isn't tested:
// the editor encodes its model when it is hidden, so its sections are current however it was
// closed.
void Tfrm_YQ32_CONFIG::Button1Click() {
  if (auto* t = Tfrm_YQ32_RxTxCfg::instance()) t->transfer().GetConfigImage(*m_image);
  // Sections lie one after another from kE1Base; section s, counted from 0, belongs to stream s +
  // 1.
  for (int s = 0; s < 20; ++s)
    m_e1->SetE1Section(s, std::span<const std::uint8_t>(m_image->data() + kE1Base + std::size_t(s) * kE1SectionSize,
                                                        kE1SectionSize));
  m_e1->SetPhoneBlock(std::span<const std::uint8_t>(m_image->data() + kPhoneBase, kPhoneBlockSize));
  runModal(*m_e1);
  for (int s = 0; s < 20; ++s) {
    const auto sec = m_e1->GetE1Section(s);
    std::copy(sec.begin(), sec.end(), m_image->begin() + std::ptrdiff_t(kE1Base + std::size_t(s) * kE1SectionSize));
  }
  const auto block = m_e1->GetPhoneBlock();
  std::copy(block.begin(), block.end(), m_image->begin() + std::ptrdiff_t(kPhoneBase));
  afterEdit();
  drawSummary();
}

void Tfrm_YQ32_CONFIG::drawSummary() {
  for (int r = 0; r < 8; ++r) {
    const PairSummary s = pairSummary(pairRecord(*m_image, r));
    PairUi& p = m_pairUi[std::size_t(r)];
    p.mode->setText(u(s.mode));
    p.speed->setText(u(s.channels));
    p.pam->setText(u(s.lineCode));
    p.comp->setText(u(s.compatibility));
    p.lock->setVisible(s.blocked);
    // Records 7, 5, 3 and 1 are pairs 1, 3, 5 and 7. The even records skip the shared box, so they
    // can't overwrite it.
    if (r & 1) p.link->setChecked(s.linked);  // the group's first line decides
  }
  chkEthExt_Lock->setChecked(ethernetLocked(*m_image));
}

QString Tfrm_YQ32_CONFIG::fileName(const QString& title, bool save) {
  if (chooseFile) return chooseFile(title, save);
  // The overwrite question is ours (below), not the dialog's.
  return save ? QFileDialog::getSaveFileName(this, title, QString(), kTfrmYQ32CONFIGFilter, nullptr,
                                             QFileDialog::DontConfirmOverwrite)
              : QFileDialog::getOpenFileName(this, title, QString(), kTfrmYQ32CONFIGFilter);
}

void Tfrm_YQ32_CONFIG::N3Click() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  QString name = fileName(" Сохранение файла конфигурации платы ЯЧ-32 ", true);
  if (name.isEmpty()) return;
  // The extension is added before the existence test, so the overwrite question names the file
  // that will really be written: "cfg" is asked about as "cfg.yq2".
  if (!common::HasDot(name.toLocal8Bit().constData())) name += ".yq2";
  const std::string path = name.toStdString();
  if (common::fileExists(path) &&
      !askQuestion(this, QMessageBox::Warning, " Внимание ! ", QString(" Файл %1\nуже существует, перезаписать ? ").arg(name)))
    return;
  const auto bytes = encodeYq2(*m_image);
  std::string error;
  if (!common::writeFileAtomic(path, bytes, &error)) {
    showMessage(nullptr, QMessageBox::Critical, " Ошибка создания файла: ", name);
    return;
  }
  showMessage(this, QMessageBox::Information, " Конфигурация успешно записана в файл ", name);
}

// Loads a file into the window and the transfer window only; nothing is sent to the board until a
// write is chosen.
void Tfrm_YQ32_CONFIG::N2Click() {
  QString name = fileName(" Открытие файла конфигурации платы ЯЧ-32 ", false);
  if (name.isEmpty()) return;
  if (!common::HasDot(name.toLocal8Bit().constData())) name += ".yq2";
  const auto bytes = common::readWholeFile(name.toStdString());
  if (!bytes) {
    showMessage(nullptr, QMessageBox::Critical, " Ошибка открытия файла: ", name);
    return;
  }
  std::string error;
  // On a decoding error the decoder's own text is shown, and the transfer window keeps its image.
  if (!decodeYq2(*bytes, *m_image, &error)) {
    showMessage(nullptr, QMessageBox::Critical, u(error), name);
    return;
  }
  showMessage(this, QMessageBox::Information, " Конфигурация успешно считана из файла ", name);
  // The pair and E1 handlers start from the transfer window's image, so without this the next edit
  // would replace the loaded file.
  if (auto* t = Tfrm_YQ32_RxTxCfg::instance()) t->transfer().SetConfigImage(*m_image);
  drawSummary();
}

void Tfrm_YQ32_CONFIG::mnSetDateTimeClick() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  auto& dlg = app::Tfrm_SetDateTime::instance();
  dlg.setWindowTitle("Установка времени и даты в плате ЯЧ-32");
  // The date starts at today on each opening.
  dlg.DateTimePicker1->setDate(QDate::currentDate());
  if (dlg.run() != 1) return;
  const QDate d = dlg.date();
  const QTime t = dlg.time();
  const auto q = clockRequest(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
  // The request was built once before the loop, so all three sends carry the same time.
  for (int i = 0; i < 3; ++i) sendToDevice(this, m_address, kPort, q);
}

}  // namespace devices::yq32
