// Transfer dialogs of several families, each with its exchange under way on a fake sink: when the binding it
// sends through ends (another device in its window, the profile's close), the cut is said once, in the
// dialog's own words, and nothing more of the exchange is sent.
#include <gtest/gtest.h>

#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/session/TNetDevice.h"
#include "app/session/device_binding.h"
#include "devices/common/device_send.h"
#include "devices/line_rack/TSdfe4_GetConf.h"
#include "devices/optical_path/Tfrm_JU_CONF.h"
#include "devices/optical_ring/Tfrm_JU21_Transfer.h"
#include "devices/tdm_gateway/TwndHN45_recvcfg.h"
#include "devices/tdm_gateway/gw_model.h"
#include "devices/tdm_gateway/gw_state_codec.h"

using app::Addr4;
using app::BindingEnd;

namespace {

struct Started {
  std::function<void()> tick;                // one turn of the dialog's timer (it keeps what the dialog reads)
  std::unique_ptr<app::TNetDevice> window;  // the window the dialog is opened from (none: bound for itself)
  std::unique_ptr<QDialog> dialog;
};

struct CutCase {
  const char* name;
  std::function<Started(const Addr4&)> start;
  const char* said;  // the cut's text before its reason
};

class ExchangeCuts : public ::testing::TestWithParam<BindingEnd> {
 protected:
  void SetUp() override {
    app::bindings().setSink([this](const Addr4& to, std::uint16_t, std::span<const std::uint8_t> d,
                                   const app::DeviceBinding&) {
      sentTo.push_back(to);
      return std::uint32_t(d.size());
    });
    app::bindings().setSayer([this](QWidget*, const QString& t) { said.push_back(t.toStdString()); });
  }
  void TearDown() override {
    app::bindings().setSink({});
    app::bindings().setSayer({});
  }
  std::vector<Addr4> sentTo;
  std::vector<std::string> said;
  const Addr4 a{10, 0, 0, 1}, b{10, 0, 0, 2};
};

std::unique_ptr<app::TNetDevice> windowFor(const Addr4& at) {
  auto w = std::make_unique<app::TNetDevice>();
  w->setDeviceAddress(at);
  return w;
}

// A dialog bound for itself at `at` (set by `bindTo`), shown: its exchange starts.
template <class D>
Started standalone(const Addr4& at, void (D::*bindTo)(const Addr4&)) {
  Started s;
  auto* d = new D;
  s.dialog.reset(d);
  (d->*bindTo)(at);
  d->show();
  s.tick = [d] { d->Timer1Timer(); };
  return s;
}

const CutCase kCases[] = {
    {"RingRead",
     [](const Addr4& at) {
       return standalone<devices::ring::Tfrm_JU21_GetConf>(at, &devices::ring::RingTransferDialog::setDeviceAddress);
     },
     "Операция чтения конфигурации оптического тракта прервана: "},
    {"ModemRead",
     [](const Addr4& at) { return standalone<devices::rack::TSdfe4_GetConf>(at, &devices::rack::TSdfe4_GetConf::setAddress); },
     "Операция чтения конфигурации из модема прервана: "},
    {"PathWrite",
     [](const Addr4& at) {
       Started s;
       s.window = windowFor(at);
       auto* d = new devices::jupath::PathTransferDialog(true, s.window.get());
       s.dialog.reset(d);
       d->setDeviceAddress(at);
       d->show();
       s.tick = [d] { d->Timer1Timer(); };
       return s;
     },
     "Запись конфигурации оптического тракта прервана: "},
    {"GatewayRead",
     [](const Addr4& at) {
       namespace gw = devices::gw;
       Started s;
       auto model = std::make_shared<gw::GwModel>();
       model->setDefaults();
       auto wire = std::make_shared<gw::GwWire>(gw::gwToWire(*model, gw::kTypeHN45));
       auto* d = new gw::TwndHN45_recvcfg;
       s.dialog.reset(d);
       d->setTarget(at, gw::kPortHN45, gw::kTypeHN45);
       d->begin(*wire, false);
       s.tick = [d, model, wire] { d->tmrTimer(); };
       return s;
     },
     "Операция чтения конфигурации ХН-45 прервана: "},
};

TEST_P(ExchangeCuts, ACutTransferIsSaidOnceAndSendsNoMore) {
  const BindingEnd why = GetParam();
  const std::string reason = why == BindingEnd::ProfileClosed ? "профиль закрыт" : "окно открыто для другого устройства";
  for (const CutCase& c : kCases) {
    SCOPED_TRACE(c.name);
    said.clear();
    Started s = c.start(a);
    ASSERT_TRUE(s.dialog->isVisible());
    s.tick();
    ASSERT_FALSE(sentTo.empty()) << "the exchange runs";
    const app::DeviceBinding bound = app::bindings().of(s.dialog.get());
    ASSERT_TRUE(bound.live());
    EXPECT_EQ(bound.runningExchange().toStdString() + " прервана: ", c.said);
    if (why == BindingEnd::ProfileClosed) app::bindings().endAll(why);
    else if (s.window) s.window->setDeviceAddress(b);
    else bound.end(why);
    EXPECT_EQ(said, std::vector<std::string>{std::string(c.said) + reason});
    sentTo.clear();
    for (int i = 0; i < 20 && s.dialog->isVisible(); ++i) s.tick();
    EXPECT_TRUE(sentTo.empty());
    app::bindings().endAll(BindingEnd::ProfileClosed);  // ends nothing twice
    EXPECT_EQ(said.size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(ByEnd, ExchangeCuts, ::testing::Values(BindingEnd::OtherDevice, BindingEnd::ProfileClosed),
                         [](const auto& info) {
                           return std::string(info.param == BindingEnd::ProfileClosed ? "ProfileClosed" : "OtherDevice");
                         });

// The neuter nouns a window names its exchange with are said as its operation, to agree with "прервана".
TEST(ExchangeName, NeuterNounsAreSaidAsTheirOperation) {
  const std::pair<const char*, const char*> rows[] = {
      {"Чтение конфигурации  платы ЧЮ-51", "Операция чтения конфигурации платы ЧЮ-51"},
      {"Считывание файла из платы", "Операция считывания файла из платы"},
      {"Квитирование событий", "Операция квитирования событий"},
      {"Запись конфигурации", "Запись конфигурации"},
      {"Калибровка", "Калибровка"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(devices::exchangeName(QString::fromUtf8(in)).toStdString(), out);
}

}  // namespace
