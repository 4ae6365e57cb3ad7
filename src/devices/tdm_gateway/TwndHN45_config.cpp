// The gateway configuration editor.
#include "devices/tdm_gateway/TwndHN45_config.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRadioButton>
#include <QTabWidget>
#include <QHideEvent>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>
#include <optional>
#include <set>

#include "app/main/startup_windows.h"
#include "app/session/device_binding.h"
#include "app/session/modal_owner.h"
#include "app/session/window_placement.h"
#include "common/ByteReader.h"
#include "devices/common/device_dialogs.h"
#include "devices/e1_block/Tfrm_QY51_APPLY_FORM.h"
#include "devices/tdm_gateway/TwndHN45_main.h"
#include "devices/tdm_gateway/TwndHN45_recvcfg.h"
#include "devices/tdm_gateway/gw_block_transfer.h"
#include "devices/tdm_gateway/gw_cfg_file.h"
#include "devices/tdm_gateway/gw_cfg_frames.h"
#include "devices/tdm_gateway/gw_parsers.h"
#include "devices/tdm_gateway/gw_model.h"
#include "devices/tdm_gateway/gw_text_export.h"
#include "netui/TfrmNMfftp.h"

namespace devices::gw {

namespace {

// Edits a gateway's configuration in a modal window with pages for the switch, the E1 links and
// the network. m_model holds the settings: redraw() puts them on the pages, commit() checks the
// pages and takes them back, and transfer() exchanges them with the device. takeDevice() has to
// run before ShowModal(), because FormShow() sets up the pages from the type word stored there.
// The file actions work on the same model, and installGatewayConfigEditor() ties the editor to the
// gateway's main window.
TwndHN45_config::EngineFactory& hn45cfgEngineFactory() {
  static TwndHN45_config::EngineFactory f;
  return f;
}
// A function-local static is built on first use, whatever the order in which other files are
// initialised. While it is empty, askFile() opens Qt's own dialogs.
TwndHN45_config::FileAsk& hn45cfgFileAsk() {
  static TwndHN45_config::FileAsk f;
  return f;
}

const QString kHn45cfgError = QStringLiteral("Ошибка");

// The engine of the program: the progress window's (the one made at start-up), shown modally; the window is
// found before the engine is built.
struct Hn45cfgProgressHolder {
  Hn45cfgProgressHolder() {
    window = qobject_cast<netui::TfrmNMfftp*>(app::startupWindows().window("TfrmNMfftp"));
    if (!window) {
      own = std::make_unique<netui::TfrmNMfftp>();
      window = own.get();
    }
  }
  std::unique_ptr<netui::TfrmNMfftp> own;
  netui::TfrmNMfftp* window = nullptr;
};
// The holder stands first because bases are built in that order and destroyed in reverse: window
// is set before GwFftpEngine takes window->engine, and a window owned here outlives that base.
class Hn45cfgWindowEngine : private Hn45cfgProgressHolder, public GwFftpEngine {
 public:
  // The progress window ends with `editor` (hidden while it reads or writes: the transfer is cancelled).
  Hn45cfgWindowEngine(const common::Addr4& device, QWidget& editor)
      : GwFftpEngine(window->engine, device, [this] { return showProgress(); },
                     [this](const std::string& caption, const std::string& action, net::fftp_params_t& p) {
                       netui::fftp_setup_t s{QString::fromStdString(caption), QString::fromStdString(action), p};
                       netui::NmFftpSetup(*window, s);
                     }),
        m_editor(&editor) {}

 private:
  int showProgress() {
    // The guard must last until ShowModal() returns. It is optional because m_editor turns null
    // when the editor is destroyed. The result is 1 for OK, 2 for cancel and 3 for anything else.
    std::optional<app::EndsWithOwner> ends;
    if (m_editor) ends.emplace(*window, *m_editor);
    const int r = window->ShowModal();
    return r == netui::TfrmNMfftp::mrOk ? 1 : (r == netui::TfrmNMfftp::mrCancel ? 2 : 3);
  }
  QPointer<QWidget> m_editor;
};

QLineEdit* hn45cfgEdit(QWidget* parent, const char* name, int maxLength, bool enabled = true) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  e->setMaxLength(maxLength);
  e->setEnabled(enabled);
  return e;
}

QString hn45cfgCell(QTableWidget* g, int r, int c) {
  const QTableWidgetItem* it = g ? g->item(r, c) : nullptr;
  return it ? it->text() : QString();
}

}  // namespace

void TwndHN45_config::setEngineFactory(EngineFactory f) { hn45cfgEngineFactory() = std::move(f); }
void TwndHN45_config::setFileAsk(FileAsk f) { hn45cfgFileAsk() = std::move(f); }

// The page-change handlers are connected at the end, after the pages are built, because adding the
// first tab already emits currentChanged and pageChanged() would then commit half-built pages.
TwndHN45_config::TwndHN45_config(QWidget* parent) : app::TNetDevice(parent) {
  setObjectName(QStringLiteral("TwndHN45_config"));
  resize(820, 520);
  auto* top = new QVBoxLayout(this);
  auto* bar = new QMenuBar(this);
  bar->setObjectName(QStringLiteral("mmMain"));
  top->setMenuBar(bar);
  const auto item = [](QMenu* m, const char* name, const QString& text) {
    QAction* a = m->addAction(text);
    a->setObjectName(QLatin1String(name));
    return a;
  };
  QMenu* file = bar->addMenu(QStringLiteral("Файл"));
  miOpen = item(file, "miOpen", QStringLiteral("Открыть файл конфигурации ..."));
  miSave = item(file, "miSave", QStringLiteral("Сохранить файл конфигурации ..."));
  miSaveText = item(file, "miSaveText", QStringLiteral("Сохранить как текст ..."));
  miExit = item(file, "miExit", QStringLiteral("Выход"));
  QMenu* dev = bar->addMenu(QStringLiteral("Устройство"));
  miRead = item(dev, "miRead", QStringLiteral("Считать конфигурацию"));
  miWrite = item(dev, "miWrite", QStringLiteral("Записать конфигурацию"));
  miFast = item(dev, "miFast", QStringLiteral("Ускоренно считать/записать"));
  miFast->setCheckable(true);
  // Checked before toggled is connected, so this does not set m_st.precheck; its declared start
  // value has to agree with the checked item.
  miFast->setChecked(true);
  QMenu* tpl = bar->addMenu(QStringLiteral("Шаблоны конфигурации"));
  miNew = item(tpl, "miNew", QStringLiteral("Новая конфигурация"));
  connect(miOpen, &QAction::triggered, this, &TwndHN45_config::miOpenClick);
  connect(miSave, &QAction::triggered, this, &TwndHN45_config::miSaveClick);
  connect(miSaveText, &QAction::triggered, this, &TwndHN45_config::miSaveTextClick);
  connect(miExit, &QAction::triggered, this, &QWidget::close);
  connect(miRead, &QAction::triggered, this, &TwndHN45_config::miReadClick);
  connect(miWrite, &QAction::triggered, this, &TwndHN45_config::miWriteClick);
  connect(miFast, &QAction::toggled, this, [this](bool on) { m_st.precheck = on; });
  connect(miNew, &QAction::triggered, this, &TwndHN45_config::miNewClick);

  pcMain = new QTabWidget(this);
  pcMain->setObjectName(QStringLiteral("pcMain"));
  top->addWidget(pcMain);

  tsSwitch = new QWidget;
  tsSwitch->setObjectName(QStringLiteral("tsSwitch"));
  auto* swLay = new QVBoxLayout(tsSwitch);
  pcSwitch = new QTabWidget(tsSwitch);
  pcSwitch->setObjectName(QStringLiteral("pcSwitch"));
  swLay->addWidget(pcSwitch);
  fSwitch = new TfTDMoP_cfg_switch;
  pcSwitch->addTab(fSwitch, QStringLiteral("Порты"));
  // Tab positions matter: FormShow() hides pages 1 and 2 of pcSwitch by index, and addresses the
  // pages of pcMain as 0 switch, 1 E1 and 2 network.
  pcSwitch->addTab(new QWidget, QStringLiteral("VLAN"));
  pcSwitch->addTab(new QWidget, QStringLiteral("QOS"));
  pcMain->addTab(tsSwitch, QStringLiteral("Коммутатор"));

  tsE1 = new QWidget;
  tsE1->setObjectName(QStringLiteral("tsE1"));
  auto* e1Lay = new QVBoxLayout(tsE1);
  pcE1 = new QTabWidget(tsE1);
  pcE1->setObjectName(QStringLiteral("pcE1"));
  e1Lay->addWidget(pcE1);
  fE1 = new TfTDMoP_cfg_e1;
  pcE1->addTab(fE1, QStringLiteral("Стыки E1"));
  fLinks = new TfrmTDMoP_cfg_links;
  pcE1->addTab(fLinks, QStringLiteral("Соединения"));
  auto* misc = new QWidget;
  misc->setObjectName(QStringLiteral("tsMisc"));
  auto* miscLay = new QGridLayout(misc);
  miscLay->addWidget(new QLabel(QStringLiteral(" Расположение идентификатора:"), misc), 0, 0);
  cbIdLocation = new QComboBox(misc);
  cbIdLocation->setObjectName(QStringLiteral("cbIdLocation"));
  // Item 0 stands for bit 0 of m_model.f5[6] set and item 1 for it clear; redraw() and commit()
  // both rely on this order.
  cbIdLocation->addItems({QStringLiteral("UDP порт отправителя"), QStringLiteral("UDP порт получателя")});
  cbIdLocation->setEnabled(false);
  miscLay->addWidget(cbIdLocation, 0, 1);
  miscLay->setRowStretch(1, 1);
  pcE1->addTab(misc, QStringLiteral("Разное"));
  pcMain->addTab(tsE1, QStringLiteral("Передача E1"));

  tsNet = new QWidget;
  tsNet->setObjectName(QStringLiteral("tsNet"));
  auto* netLay = new QHBoxLayout(tsNet);
  // 17 characters hold aa:bb:cc:dd:ee:ff and 15 hold 255.255.255.255. The MAC fields are for
  // display: they are disabled, and commit() does not read them.
  edtMac = hn45cfgEdit(tsNet, "edtMac", 17, false);
  edtIpExt = hn45cfgEdit(tsNet, "edtIpExt", 15);
  edtNetMask = hn45cfgEdit(tsNet, "edtNetMask", 15);
  edtGateWay = hn45cfgEdit(tsNet, "edtGateWay", 15);
  edtMac1 = hn45cfgEdit(tsNet, "edtMac1", 17, false);
  edtIpExt1 = hn45cfgEdit(tsNet, "edtIpExt1", 15);
  edtNetMask1 = hn45cfgEdit(tsNet, "edtNetMask1", 15);
  edtGateWay1 = hn45cfgEdit(tsNet, "edtGateWay1", 15);
  rbDef = new QRadioButton(QStringLiteral("Интерфейс \"по-умолчанию\""), tsNet);
  rbDef->setObjectName(QStringLiteral("rbDef"));
  rbDef1 = new QRadioButton(QStringLiteral("Интерфейс \"по-умолчанию\""), tsNet);
  rbDef1->setObjectName(QStringLiteral("rbDef1"));
  // The two buttons end up in different group boxes, and Qt makes radio buttons exclusive by
  // themselves only within one parent. Without this group both interfaces could be marked as
  // default.
  auto* defGroup = new QButtonGroup(tsNet);
  defGroup->addButton(rbDef);
  defGroup->addButton(rbDef1);
  const std::array<std::array<QLineEdit*, 4>, 2> cols = {{{edtMac, edtIpExt, edtNetMask, edtGateWay},
                                                         {edtMac1, edtIpExt1, edtNetMask1, edtGateWay1}}};
  const std::array<QRadioButton*, 2> defs = {rbDef, rbDef1};
  for (int i = 0; i < 2; ++i) {
    auto* box = new QGroupBox(QStringLiteral("Интерфейс %1").arg(i), tsNet);
    auto* g = new QGridLayout(box);
    // The labels follow the order of cols: MAC, address, mask, gateway. In the model record the
    // gateway lies before the mask.
    const char* labels[4] = {"MAC адрес:", "IP адрес:", "Маска подсети:", "Шлюз:"};
    for (int k = 0; k < 4; ++k) {
      g->addWidget(new QLabel(QString::fromUtf8(labels[k]), box), k, 0);
      g->addWidget(cols[std::size_t(i)][std::size_t(k)], k, 1);
    }
    g->addWidget(defs[std::size_t(i)], 4, 0, 1, 2);
    netLay->addWidget(box);
  }
  pcMain->addTab(tsNet, QStringLiteral("Сеть"));
  pcSwitch->setCurrentIndex(0);
  pcE1->setCurrentIndex(0);
  connect(pcMain, &QTabWidget::currentChanged, this, [this](int i) { pageChanged(pcMain, m_topPage, i); });
  connect(pcE1, &QTabWidget::currentChanged, this, [this](int i) { pageChanged(pcE1, m_e1Page, i); });
  m_model.setDefaults();
}

TwndHN45_config::~TwndHN45_config() = default;

void TwndHN45_config::takeDevice(TwndHN45_main& main, TwndHN45_recvcfg* block) {
  m_main = &main;
  m_block = block;
  app::keepAboveOwner(*this, main);
  setDeviceAddress(main.DeviceAddress());
  // Bound under the state window's binding: another gateway opened there, or the profile closed, closes the
  // editor and ends what it runs.
  app::bindings().bindFor(this, main.DeviceAddress(), &main);
  DeviceName = main.DeviceName;
  m_type = main.TypeWord;
  m_version = main.version();
  // The block window may be absent; transfer() then goes through the engine.
  if (m_block) m_block->setTarget(main.DeviceAddress(), main.servicePort(), m_type);
}

int TwndHN45_config::ShowModal() {
  setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  m_loop = &loop;
  show();
  // If the window was closed or hidden again while show() ran, quit() came before exec() and has
  // no effect, so starting the loop now would leave nothing to end it.
  if (isVisible()) loop.exec();
  // m_loop points to a local object, and the close and hide events use it whenever it is not null,
  // so it must be cleared before the loop is gone.
  m_loop = nullptr;
  return 1;
}

void TwndHN45_config::closeEvent(QCloseEvent* e) {
  app::TNetDevice::closeEvent(e);
  if (m_loop) m_loop->quit();
}

void TwndHN45_config::hideEvent(QHideEvent* e) {
  app::TNetDevice::hideEvent(e);
  // A spontaneous hide comes from the window system, such as minimising, and must not end the
  // modal call.
  if (!e->spontaneous() && m_loop) m_loop->quit();
}

// held is the last page that was accepted. The signal comes after the tab has changed, so a
// refused commit has to switch back: going from 1 to 2 with a bad mask runs setCurrentIndex(1),
// and held stays 1. m_committing keeps that inner signal from committing again.
void TwndHN45_config::pageChanged(QTabWidget* tabs, int& held, int index) {
  if (m_committing) return;
  if (index == held) return;
  if (!commit()) {
    m_committing = true;
    tabs->setCurrentIndex(held);
    m_committing = false;
    return;
  }
  held = index;
}

void TwndHN45_config::FormShow() {
  const GwFeatures f = gwFeaturesForType(m_type);
  // Pages shown and hidden here are no page change of the operator's: nothing is committed.
  m_committing = true;
  pcSwitch->setTabVisible(1, false);
  pcSwitch->setTabVisible(2, false);
  pcMain->setTabVisible(0, f.sw);
  pcMain->setTabVisible(1, f.e1);
  pcMain->setTabVisible(2, f.eth);
  pcMain->setCurrentIndex(f.sw ? 0 : (f.e1 ? 1 : 2));
  m_committing = false;
  // The changes above bypassed pageChanged(), so the held pages are set by hand; a stale index
  // would send the next refused change to the wrong page.
  m_topPage = pcMain->currentIndex();
  m_e1Page = pcE1->currentIndex();
  // Each opening starts from the defaults, not from the values of the device edited before.
  m_model.setDefaults();
  const auto a = DeviceAddress();
  if (m_type == kTypeYI08) {
    m_portLabel = QStringLiteral("1G");
    // Bits 0 to 7 and 25; the other types also get bit 26. miSaveTextClick() uses the same bit
    // positions.
    m_portMask = 0x020000FF;
  } else {
    m_portLabel = QStringLiteral("SFP1");
    m_portMask = 0x060000FF;
  }
  redraw();
  setWindowTitle(QStringLiteral("Конфигурация ") + QString::fromUtf8(gwDesignation(m_type)) +
                 QString::asprintf(" [%s], адрес: [%d.%d.%d.%d]", DeviceName.toUtf8().constData(), a[0], a[1], a[2], a[3]));
  // The read on opening runs from the window's loop, not inside its show: the window closed while it reads
  // (or its binding ended) ends the read and the window's modal call at once.
  QTimer::singleShot(0, this, [this] {
    if (!isVisible()) return;
    readConfig();
    redraw();
  });
}

// The E1 and switch pages are drawn only if the type has them. The network fields are filled for
// every type, because commit() reads them back whatever the type.
void TwndHN45_config::redraw() {
  const GwFeatures f = gwFeaturesForType(m_type);
  if (f.e1) {
    fLinks->draw(m_model);
    fE1->draw(m_model);
    cbIdLocation->setCurrentIndex((m_model.f5[6] & 1) ? 0 : 1);
  }
  if (f.sw) fSwitch->draw(m_model, m_portMask, m_portLabel);
  const std::array<std::array<QLineEdit*, 4>, 2> cols = {{{edtMac, edtIpExt, edtNetMask, edtGateWay},
                                                         {edtMac1, edtIpExt1, edtNetMask1, edtGateWay1}}};
  for (std::size_t i = 0; i < 2; ++i) {
    // In the interface record the MAC is at bytes 4 to 9, the address at 10, the gateway at 14 and
    // the mask at 18; bit 7 of byte 22 marks the default interface.
    const std::uint8_t* r = m_model.ifaceAt(i);
    cols[i][0]->setText(QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", r[4], r[5], r[6], r[7], r[8], r[9]));
    cols[i][1]->setText(QString::fromStdString(gwDottedText(r + 10)));
    cols[i][2]->setText(QString::fromStdString(gwDottedText(r + 18)));
    cols[i][3]->setText(QString::fromStdString(gwDottedText(r + 14)));
  }
  // Interface 1 is taken whenever interface 0 lacks the mark, so one button is on even if neither
  // record has it.
  if (m_model.ifaceAt(0)[22] & 0x80) rbDef->setChecked(true);
  else rbDef1->setChecked(true);
}

bool TwndHN45_config::commit() {
  const GwFeatures f = gwFeaturesForType(m_type);
  // The pages write into a copy that replaces m_model only at the end, so a refused field leaves
  // the model as it was.
  GwModel next = m_model;
  if (f.e1) fLinks->commit(next);
  if (f.sw) fSwitch->commit(next);
  if (f.e1) fE1->commit(next);
  struct NetEdit {
    QLineEdit* edit;
    const char* error;
    std::size_t iface, offset;
  };
  const NetEdit edits[6] = {{edtIpExt, "Неправильно задан IP адрес !", 0, 10},
                            {edtIpExt1, "Неправильно задан IP адрес !", 1, 10},
                            {edtGateWay, "Неправильно задан IP адрес шлюза !", 0, 14},
                            {edtGateWay1, "Неправильно задан IP адрес шлюза !", 1, 14},
                            {edtNetMask, "Неправильно задана маска подсети !", 0, 18},
                            {edtNetMask1, "Неправильно задана маска подсети !", 1, 18}};
  for (const NetEdit& e : edits) {
    // An octet above 255 is refused like any other unreadable text.
    const auto a = gwParseDotted(e.edit->text().toStdString());
    if (!a) {
      showMessage(nullptr, QMessageBox::Warning, QString(), QString::fromUtf8(e.error));
      e.edit->setFocus();
      return false;
    }
    std::memcpy(next.ifaceAt(e.iface) + e.offset, a->data(), 4);
  }
  for (std::size_t i = 0; i < 2; ++i) {
    std::uint8_t* r = next.ifaceAt(i);
    // Byte 22 is built anew, with bit 7 on exactly one interface. With rbDef off, i = 0 compares
    // true with false and gets no mark, while i = 1 compares false with false and gets it.
    r[22] = 1;
    if ((i == 0) == rbDef->isChecked()) r[22] |= 0x80;
    const bool blank = common::loadU32Le(r + 10) == 0;
    std::memcpy(r, blank ? "   " : (i == 0 ? "em0" : "et1"), 3);
    r[3] = 0;
  }
  for (std::size_t s = 0; s < kLinkCount; ++s) {
    const std::uint8_t* l = next.linkAt(s);
    // The interface number is used as an index into the ports, so a link with a number of
    // kPortCount or more must be skipped.
    if (l[link::kState] == link::kStateFree || l[link::kIface] >= kPortCount) continue;
    std::uint8_t* port = next.portAt(l[link::kIface]);
    // Bits are only added here, and after fE1->commit(), so they hold whatever that page wrote to
    // the port.
    if (l[link::kFlags] & 1) port[1] |= 0x01;
    if (l[link::kType] == link::kSatop) port[1] |= 0x04;
  }
  common::storeU32Le(&next.f5[6], cbIdLocation->currentIndex() == 0 ? 1 : 0);
  m_model = next;
  return true;
}

// Checks rules that span links and ports. It goes on after an error, so the operator sees each
// problem in its own box. The links come first, because the ports are checked against the ids
// collected from them.
bool TwndHN45_config::checkModel() {
  bool ok = true;
  std::set<std::uint16_t> ids;
  for (std::size_t s = 0; s < kLinkCount; ++s) {
    const std::uint8_t* l = m_model.linkAt(s);
    if (l[link::kState] == link::kStateFree) continue;
    const std::uint16_t id = common::loadU16Le(l + link::kId);
    // The id is kept even if it is refused below, so 1000 gives a message for the link but none
    // for a port that names it.
    ids.insert(id);
    if (id < 1024) {
      showMessage(this, QMessageBox::Critical, kHn45cfgError,
                  QString::asprintf("Соединение №%d\n    Идентификатор соединения (udp порт)\n     должен быть больше 1023.",
                                    int(s) + 1));
      ok = false;
    }
  }
  for (std::size_t p = 0; p < kPortCount; ++p) {
    const std::uint8_t* r = m_model.portAt(p);
    // Only a port with bit 0 of byte 2 set refers to a link, by the id in bytes 4 and 5. If the
    // only link has id 5000, a port with 5001 is an error.
    if (!(r[2] & 1)) continue;
    const std::uint16_t bundle = common::loadU16Le(r + 4);
    if (ids.count(bundle)) continue;
    showMessage(this, QMessageBox::Critical, kHn45cfgError,
                QString::asprintf("Адаптивная синхронизация порта №%d: \n      соединения с идентификатором %d не существует.",
                                  int(p) + 1, bundle));
    ok = false;
  }
  return ok;
}

GwTransferHost TwndHN45_config::host() {
  GwTransferHost h;
  // The main window may be destroyed while a transfer runs; the pointer is then null and the poll
  // callbacks do nothing. askApply uses the editor itself, so the host must not outlive it.
  QPointer<TwndHN45_main> main(m_main);
  h.stopPoll = [main] {
    if (main) main->stopPoll();
  };
  h.startPoll = [main] {
    if (main) main->startPoll();
  };
  h.askApply = [this] { return qy51::Tfrm_QY51_APPLY_FORM::ask(this, QString::fromUtf8(gwDesignation(m_type))); };
  h.showError = [](const std::string& text, const std::string& caption) {
    showMessage(nullptr, QMessageBox::Critical, QString::fromStdString(caption), QString::fromStdString(text));
  };
  return h;
}

// Types and versions with the block protocol go through the block window if there is one, and
// polling is stopped and started here around the run. Everything else goes through an engine that
// lives for this one transfer and gets the poll and message callbacks in h.
GwTransferResult TwndHN45_config::transfer(bool write) {
  const GwTransferHost h = host();
  if (gwUsesBlockProtocol(m_type, m_version) && m_block) {
    const GwModel held = m_model;
    if (h.stopPoll) h.stopPoll();
    GwWire wire = gwToWire(m_model, m_type);
    const app::EndsWithOwner ends(*m_block, *this);
    const int r = m_block->run(wire, write);
    if (h.startPoll) h.startPoll();
    // A read that did not finish puts the earlier model back. A finished read, and a write
    // whatever its result, take the model from the wire form.
    if (!write && r != GwBlockTransfer::kDone) {
      m_model = held;
    } else {
      m_model = gwFromWire(wire, true);
    }
    if (r == GwBlockTransfer::kFailed && h.showError) h.showError(" Устройство не отвечает ! ", "Ошибка");
    switch (r) {
      case GwBlockTransfer::kDone: return GwTransferResult::Done;
      case GwBlockTransfer::kCancelled: return GwTransferResult::Cancelled;
      case GwBlockTransfer::kRefused: return GwTransferResult::Refused;
      default: return GwTransferResult::Failed;
    }
  }
  std::unique_ptr<GwEngine> engine = hn45cfgEngineFactory()
                                        ? hn45cfgEngineFactory()(DeviceAddress())
                                        : std::make_unique<Hn45cfgWindowEngine>(DeviceAddress(), *this);
  return write ? gwEngineWrite(m_model, m_type, m_st, *engine, h) : gwEngineRead(m_model, m_type, m_st, *engine, h);
}

// The pages are not redrawn here; both callers do that, after a failed read as well.
bool TwndHN45_config::readConfig() {
  m_last = transfer(false);
  return m_last == GwTransferResult::Done;
}

void TwndHN45_config::miReadClick() {
  readConfig();
  redraw();
}

bool TwndHN45_config::miWriteClick() {
  if (!commit()) {
    showMessage(this, QMessageBox::Critical, kHn45cfgError, QStringLiteral(" Ошибка конфигурации ! "));
    return false;
  }
  // Has to come after commit(), because it looks at m_model and not at the pages.
  if (!checkModel()) return false;
  m_last = transfer(true);
  // The transfer may have replaced m_model, as the block path does after a write, so the pages are
  // filled again.
  redraw();
  return m_last == GwTransferResult::Done;
}

// Edits on the pages are dropped without a commit, and the device keeps its settings until a
// write.
void TwndHN45_config::miNewClick() {
  m_model.setDefaults();
  redraw();
}

QString TwndHN45_config::askFile(bool save, const QString& title, const QString& filter, const QString& ext) {
  QString name = hn45cfgFileAsk() ? hn45cfgFileAsk()(save, title, filter)
                 : save ? QFileDialog::getSaveFileName(this, title, QString(), filter)
                        : QFileDialog::getOpenFileName(this, title, QString(), filter);
  // Only the last part of the path is tested, and any dot in it counts as an extension: gw1
  // becomes gw1.cfg and gw1.bak stays. An empty name means cancelled and must stay empty, since
  // the callers test for it.
  if (!name.isEmpty() && !QFileInfo(name).fileName().contains('.')) name += ext;
  return name;
}

void TwndHN45_config::miOpenClick() {
  const QString name = askFile(false, QStringLiteral(" Открытие файла конфигурации"), QStringLiteral("*.cfg"),
                               QStringLiteral(".cfg"));
  if (name.isEmpty()) return;
  const GwCfgError e = gwLoadCfg(name.toStdString(), m_model);
  if (e != GwCfgError::None) {
    showMessage(this, QMessageBox::Critical, QString::fromUtf8(gwCfgErrorCaption(e)), name);
    return;
  }
  redraw();
}

void TwndHN45_config::miSaveClick() {
  // Takes in the pages first, so the file holds what is on the screen. The rules of checkModel()
  // are applied to device writes, not here.
  if (!commit()) return;
  const QString name = askFile(true, QStringLiteral(" Сохранение файла конфигурации"), QStringLiteral("*.cfg"),
                               QStringLiteral(".cfg"));
  if (name.isEmpty()) return;
  const GwCfgError e = gwSaveCfg(name.toStdString(), m_model);
  if (e != GwCfgError::None) showMessage(this, QMessageBox::Critical, QString::fromUtf8(gwCfgErrorCaption(e)), name);
}

void TwndHN45_config::miSaveTextClick() {
  const QString name = askFile(true, QStringLiteral(" Сохранение файла конфигурации"), QStringLiteral("*.txt"),
                               QStringLiteral(".txt"));
  if (name.isEmpty()) return;
  GwExportState st;
  if (m_main) {
    // Bit positions of the ten ports in the link mask: with 0x020000FF, entry 8 (bit 25) is up and
    // entry 9 (bit 26) is down.
    static constexpr int kBits[10] = {0, 1, 2, 3, 4, 5, 6, 7, 25, 26};
    const std::uint32_t up = m_main->poll().state().portLinkMask();
    for (std::size_t i = 0; i < 10; ++i) st.portUp[i] = (up >> kBits[i]) & 1;
    // The grids are found by object name, so renaming one in the main window would leave its rows
    // out of the text without an error. Column 0 is skipped in all three.
    auto* e1 = m_main->findChild<QTableWidget*>(QStringLiteral("sgE1"));
    for (int r = 0; e1 && r < e1->rowCount(); ++r)
      st.e1.push_back({hn45cfgCell(e1, r, 1).toStdString(), hn45cfgCell(e1, r, 2).toStdString(),
                       hn45cfgCell(e1, r, 3).toStdString(), hn45cfgCell(e1, r, 4).toStdString(),
                       hn45cfgCell(e1, r, 5).toStdString()});
    auto* ad = m_main->findChild<QTableWidget*>(QStringLiteral("sgAdapt"));
    for (int r = 0; ad && r < ad->rowCount(); ++r)
      st.adapt.push_back({hn45cfgCell(ad, r, 1).toStdString(), hn45cfgCell(ad, r, 2).toStdString()});
    auto* ln = m_main->findChild<QTableWidget*>(QStringLiteral("sgLinks"));
    for (int r = 0; ln && r < ln->rowCount(); ++r) {
      std::array<std::string, 7> row;
      for (int c = 0; c < 7; ++c) row[std::size_t(c)] = hn45cfgCell(ln, r, c + 1).toStdString();
      st.links.push_back(row);
    }
  }
  const auto a = DeviceAddress();
  gwSaveTextExport(name.toStdString(), gwTextExport(m_model, DeviceName.toStdString(), a.data(), st));
}

// One editor and one block window serve all gateways. They are made on first use, and again if
// they were deleted, since a QPointer then turns null. takeDevice() points them at the gateway
// that asks, and the first hook returns only when the editor is closed.
void installGatewayConfigEditor() {
  static QPointer<TwndHN45_config> editor;
  static QPointer<TwndHN45_recvcfg> block;
  TwndHN45_main::setConfigHook(
      [](TwndHN45_main& main) {
        if (!editor) editor = new TwndHN45_config();
        if (!block) block = new TwndHN45_recvcfg();
        editor->takeDevice(main, block);
        editor->ShowModal();
      },
      [](std::span<const std::uint8_t> reply) {
        // Replies that come before the first opening have no block window to go to and are
        // dropped.
        if (block) block->handleReply(reply);
      });
}

}  // namespace devices::gw
