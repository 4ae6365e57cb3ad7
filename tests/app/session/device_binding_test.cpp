// Device bindings: what an ended binding sends, what ends with it, and how the hub finds the binding of a sender.
#include <gtest/gtest.h>

#include <QDialog>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/session/TNetDevice.h"
#include "app/session/bound_captions.h"
#include "app/session/device_binding.h"

using app::Addr4;
using app::BindingEnd;
using app::DeviceBinding;

namespace {

struct Frame {
  Addr4 to;
  std::uint16_t port;
  std::vector<std::uint8_t> bytes;
  QObject* holder;
};

// Records every frame at the bindings' one send path and every cut said.
class DeviceBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::bindings().setSink([this](const Addr4& to, std::uint16_t port, std::span<const std::uint8_t> d,
                                   const DeviceBinding& by) {
      sent.push_back({to, port, {d.begin(), d.end()}, by.holder()});
      return std::uint32_t(d.size());
    });
    app::bindings().setSayer([this](QWidget*, const QString& text) { said.push_back(text.toStdString()); });
  }
  void TearDown() override {
    app::bindings().setSink({});
    app::bindings().setSayer({});
  }
  std::vector<Frame> sent;
  std::vector<std::string> said;
  const Addr4 a{10, 0, 0, 1}, b{10, 0, 0, 2};
  const std::uint8_t q[2] = {1, 2};
};

TEST_F(DeviceBindingTest, AnEndedBindingSendsNothingAndAnUnboundSenderNothingAtAll) {
  QWidget window;
  const DeviceBinding bound = app::bindings().bind(&window, {a});
  EXPECT_EQ(bound.send(7, q), 2u);
  EXPECT_EQ(bound.sendTo(b, 7, q), 0u) << "B is not the binding's device";
  QWidget stranger;
  EXPECT_EQ(app::bindings().sendFrom(&stranger, a, 7, q), 0u);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].to, a);
  EXPECT_EQ(sent[0].holder, &window);
  bound.end(BindingEnd::OtherDevice);
  EXPECT_FALSE(bound.live());
  EXPECT_EQ(bound.send(7, q), 0u);
  EXPECT_EQ(app::bindings().sendFrom(&window, a, 7, q), 0u);
  EXPECT_EQ(sent.size(), 1u);
}

// A dialog's binding is taken from its window's: when the window turns to another device, or the profile
// closes, the dialog's exchange is said with its own name and the dialog closes, wherever it hangs (here it has
// no QObject parent at all).
TEST_F(DeviceBindingTest, ADialogEndsWithItsWindowsBindingItsCutSaidAndClosed) {
  struct Case {
    BindingEnd why;
    const char* said;
  };
  for (const Case& c : {Case{BindingEnd::OtherDevice, "Запись конфигурации прервана: окно открыто для другого устройства"},
                        Case{BindingEnd::ProfileClosed, "Запись конфигурации прервана: профиль закрыт"}}) {
    said.clear();
    app::TNetDevice window;
    window.setDeviceAddress(a);
    QDialog dialog;  // parentless, as a window kept above its owner by a transient parent
    const DeviceBinding child = app::bindings().bindChild(&dialog, window.binding());
    bool running = true;
    child.setExchange(QStringLiteral("Запись конфигурации"), [&] { return running; });
    dialog.show();
    EXPECT_EQ(child.send(7, q), 2u);
    if (c.why == BindingEnd::OtherDevice) window.setDeviceAddress(b);
    else app::bindings().endAll(BindingEnd::ProfileClosed);
    EXPECT_FALSE(child.live());
    EXPECT_EQ(child.endReason(), c.why);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(said, std::vector<std::string>{c.said});
    EXPECT_EQ(child.send(7, q), 0u);
  }
  // Nothing running: nothing said.
  said.clear();
  app::TNetDevice window;
  window.setDeviceAddress(a);
  QDialog dialog;
  const DeviceBinding child = app::bindings().bindChild(&dialog, window.binding());
  child.setExchange(QStringLiteral("Чтение"), [] { return false; });
  window.setDeviceAddress(b);
  EXPECT_FALSE(child.live());
  EXPECT_TRUE(said.empty());
}

TEST_F(DeviceBindingTest, AWindowKeepsItsBindingForTheSameDeviceAndANewSessionGivesANewOne) {
  app::TNetDevice window;
  window.setDeviceAddress(a);
  const DeviceBinding first = window.binding();
  window.setDeviceAddress(a);
  EXPECT_EQ(window.binding(), first);
  const std::uint64_t generation = app::bindings().generation();
  EXPECT_EQ(first.generation(), generation);
  app::bindings().endAll(BindingEnd::ProfileClosed);
  EXPECT_EQ(app::bindings().generation(), generation + 1);
  EXPECT_FALSE(window.binding().live());
  window.setDeviceAddress(a);  // opened again in the next session
  EXPECT_TRUE(window.binding().live());
  EXPECT_EQ(window.binding().generation(), generation + 1);
  // A child taken from an ended binding is ended from the start.
  app::bindings().endAll(BindingEnd::ProfileClosed);
  QDialog late;
  EXPECT_FALSE(app::bindings().bindChild(&late, window.binding()).live());
}

// The sender's binding is its own or its nearest QObject parent's, never a transient parent's: a window kept
// above another holds its own.
TEST_F(DeviceBindingTest, TheSendersBindingIsItsOwnOrItsParentsAndCoversOnlyItsDevice) {
  app::TNetDevice window;
  window.setDeviceAddress(a);
  QObject part(&window);
  EXPECT_EQ(app::bindings().of(&part), window.binding());
  EXPECT_EQ(app::bindings().sendFrom(&part, a, 1, q), 2u);
  QWidget above;  // kept above `window` by a transient parent only
  above.setAttribute(Qt::WA_NativeWindow);
  EXPECT_FALSE(app::bindings().of(&above));
  // A dialog of `window` that copied A and sends after the window turned to B is refused.
  QDialog parented(&window);
  window.setDeviceAddress(b);
  EXPECT_EQ(app::bindings().sendFrom(&parented, a, 1, q), 0u);
  EXPECT_EQ(app::bindings().sendFrom(&parented, b, 1, q), 2u);
  window.binding().coverUnits();
  EXPECT_EQ(app::bindings().sendFrom(&part, Addr4{10, 0, 0, 9}, 1, q), 2u);
}

// The registry's step: the window holds B now; every other binding under it (a QObject child's own, or one
// taken from the window's former binding) ends, and what was taken from B's stays.
TEST_F(DeviceBindingTest, EndingUnderAWindowKeepsItsCurrentBindingAndItsChildren) {
  app::TNetDevice window;
  window.setDeviceAddress(a);
  auto own = std::make_unique<QWidget>(&window);
  const DeviceBinding ownBinding = app::bindings().bind(own.get(), {a});
  QDialog ofB;
  const DeviceBinding keep = window.binding();
  const DeviceBinding child = app::bindings().bindChild(&ofB, keep);
  app::bindings().endHeldBy(&window, BindingEnd::OtherDevice, keep);
  EXPECT_FALSE(ownBinding.live());
  EXPECT_TRUE(keep.live());
  EXPECT_TRUE(child.live());
  // A destroyed holder's binding, copied into a callback, sends nothing either.
  QWidget* gone = new QWidget;
  const DeviceBinding copy = app::bindings().bind(gone, {a});
  delete gone;
  EXPECT_EQ(copy.send(1, q), 0u);
  EXPECT_FALSE(app::bindings().heldBy(gone));
}

// A device window the registry does not know (opened from the device menu, or kept above another by a transient
// parent only) closes with the profile's session, and a dialog bound for itself (bindFor, no owner) too; neither
// sends after it.
TEST_F(DeviceBindingTest, WindowsOutsideTheRegistryCloseWithTheSession) {
  app::TNetDevice window;
  window.setDeviceAddress(a);
  window.show();
  QWidget graph;  // parentless, bound for itself
  const DeviceBinding own = app::bindings().bindFor(&graph, b);
  graph.show();
  window.setDeviceAddress(a);  // opened again for the same device: still one close step
  app::bindings().endAll(BindingEnd::ProfileClosed);
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(graph.isVisible());
  EXPECT_EQ(own.send(1, q), 0u);
  EXPECT_EQ(app::bindings().sendFrom(&window, a, 1, q), 0u);
  EXPECT_TRUE(sent.empty());
}

// A dialog that talks to a device through its window's binding (its parent's, or a child binding taken from
// it) names the device in its caption, whatever caption its own code sets; the device window keeps its own, and
// a caption that already names the device is kept as it is.
TEST_F(DeviceBindingTest, DialogsBoundThroughTheirWindowNameItsDeviceInTheirCaption) {
  app::installBoundCaptions();
  app::TNetDevice window;
  window.DeviceName = QStringLiteral("ЗГ-78 1");
  window.setDeviceAddress(a);
  window.setWindowTitle(QStringLiteral("ЗГ-78"));
  window.show();
  EXPECT_EQ(window.windowTitle(), QStringLiteral("ЗГ-78"));
  QDialog child(&window);  // sends through its parent's binding
  child.setWindowTitle(QStringLiteral("Калибровка платы ЗГ-78"));
  child.show();
  EXPECT_EQ(child.windowTitle(), QStringLiteral("Калибровка платы ЗГ-78 [ЗГ-78 1], адрес: [10.0.0.1]"));
  child.setWindowTitle(QStringLiteral("Настройка регуляторов платы ЗГ-78"));
  EXPECT_EQ(child.windowTitle(), QStringLiteral("Настройка регуляторов платы ЗГ-78 [ЗГ-78 1], адрес: [10.0.0.1]"));
  QDialog kept;  // parentless, kept above its window
  app::bindings().bindChild(&kept, window.binding());
  kept.setWindowTitle(QStringLiteral("Статистика"));
  kept.show();
  EXPECT_EQ(kept.windowTitle(), QStringLiteral("Статистика [ЗГ-78 1], адрес: [10.0.0.1]"));
  QDialog named(&window);
  named.setWindowTitle(QStringLiteral("Плата [ЗГ-78 1]"));
  named.show();
  EXPECT_EQ(named.windowTitle(), QStringLiteral("Плата [ЗГ-78 1]"));
  QDialog unbound;
  unbound.setWindowTitle(QStringLiteral("Параметры"));
  unbound.show();
  EXPECT_EQ(unbound.windowTitle(), QStringLiteral("Параметры"));
}

// Whatever binding ends while its exchange runs, a window's own or a dialog's, its cut is said once, over its
// holder, in the exchange's own words when it gives them; nothing when nothing runs.
TEST_F(DeviceBindingTest, EveryBindingSaysTheExchangeCutUnderItOnce) {
  const auto custom = [](BindingEnd why) {
    return QStringLiteral("Калибровка платы прервана: ") +
           (why == BindingEnd::ProfileClosed ? QStringLiteral("профиль закрыт") : QStringLiteral("окно открыто для другой платы")) +
           QStringLiteral(". Калибровка не записана");
  };
  struct Case {
    const char* name;
    bool own;       // the window's own binding (bind) or a dialog's (bindChild)
    bool running;
    bool customText;
    BindingEnd why;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"own, other device", true, true, false, BindingEnd::OtherDevice,
       {"Запись конфигурации прервана: окно открыто для другого устройства"}},
      {"own, profile closed", true, true, false, BindingEnd::ProfileClosed, {"Запись конфигурации прервана: профиль закрыт"}},
      {"own, nothing running", true, false, false, BindingEnd::ProfileClosed, {}},
      {"own, own words", true, true, true, BindingEnd::OtherDevice,
       {"Калибровка платы прервана: окно открыто для другой платы. Калибровка не записана"}},
      {"own, own words, profile", true, true, true, BindingEnd::ProfileClosed,
       {"Калибровка платы прервана: профиль закрыт. Калибровка не записана"}},
      {"child, own words", false, true, true, BindingEnd::ProfileClosed,
       {"Калибровка платы прервана: профиль закрыт. Калибровка не записана"}},
      {"child, nothing running", false, false, true, BindingEnd::OtherDevice, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    said.clear();
    std::vector<QWidget*> over;
    app::bindings().setSayer([&](QWidget* w, const QString& text) {
      said.push_back(text.toStdString());
      over.push_back(w);
    });
    QWidget window;
    const DeviceBinding own = app::bindings().bind(&window, {a});
    QDialog dialog;
    const DeviceBinding b = c.own ? own : app::bindings().bindChild(&dialog, own);
    bool running = c.running;
    b.setExchange(QStringLiteral("Запись конфигурации"), [&] { return running; },
                  c.customText ? std::function<QString(BindingEnd)>(custom) : std::function<QString(BindingEnd)>());
    EXPECT_EQ(b.runningExchange().isEmpty(), !c.running);
    // The holder's own step stops the exchange as the binding ends: the cut is still said.
    b.onEnded(&window, [&](BindingEnd) { running = false; });
    if (c.why == BindingEnd::OtherDevice) own.end(c.why);
    else app::bindings().endAll(c.why);
    // Ended again (the session closes after the window turned): said once.
    own.end(BindingEnd::OtherDevice);
    app::bindings().endAll(BindingEnd::ProfileClosed);
    EXPECT_EQ(said, c.said);
    if (!c.said.empty()) {
      ASSERT_EQ(over.size(), 1u);
      EXPECT_EQ(over[0], c.own ? static_cast<QWidget*>(&window) : static_cast<QWidget*>(&dialog));
    }
  }
  // A binding replaced without a word (its holder destroyed) says nothing.
  said.clear();
  auto* gone = new QWidget;
  const DeviceBinding left = app::bindings().bind(gone, {a});
  left.setExchange(QStringLiteral("Чтение"), [] { return true; });
  delete gone;
  app::bindings().endAll(BindingEnd::ProfileClosed);
  EXPECT_TRUE(said.empty());
}

// With no sayer recording, the cut is shown by the program's box, with its period, captioned as its window.
TEST_F(DeviceBindingTest, ACutIsShownByTheProgramsBoxWhenNoSayerRecords) {
  app::bindings().setSayer({});
  std::vector<std::pair<QString, QString>> shown;
  app::bindings().setBox([&](QWidget*, const QString& caption, const QString& text) { shown.push_back({caption, text}); });
  QWidget window;
  window.setWindowTitle(QStringLiteral("Блок"));
  const DeviceBinding own = app::bindings().bind(&window, {a});
  own.setExchange(QStringLiteral("Загрузка ПО"), [] { return true; });
  own.end(BindingEnd::OtherDevice);
  app::bindings().setBox({});
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, QStringLiteral("Блок"));
  EXPECT_EQ(shown[0].second, QStringLiteral("Загрузка ПО прервана: окно открыто для другого устройства."));
}

TEST(BindingCutText, NamesTheExchangeAndWhy) {
  EXPECT_EQ(app::bindingCutText(QStringLiteral("Калибровка"), BindingEnd::OtherDevice).toStdString(),
            "Калибровка прервана: окно открыто для другого устройства");
  EXPECT_EQ(app::bindingCutText(QStringLiteral("Калибровка"), BindingEnd::ProfileClosed).toStdString(),
            "Калибровка прервана: профиль закрыт");
}

}  // namespace
