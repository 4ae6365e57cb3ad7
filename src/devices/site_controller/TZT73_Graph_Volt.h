// TZT73_Graph_Volt ("График напряжений"): asks the controller which period its voltage archive covers and
// on which days it holds data, fetches the samples of the chosen interval and draws them against the
// meter's alarm and regulation limits (green, orange, red; gaps left open), shows the value under the
// mouse, zooms, scrolls, prints through a preview and saves the samples as text.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <array>
#include <functional>
#include <span>

#include "devices/site_controller/zt_config.h"
#include "devices/site_controller/zt_volt_archive.h"

class QChart;
class QChartView;
class QLineSeries;
class QDateTimeAxis;
class QValueAxis;
class QMenuBar;

namespace devices::zt {

class TZT73_Graph_Volt : public QDialog {
  Q_OBJECT
 public:
  explicit TZT73_Graph_Volt(QWidget* parent = nullptr);

  // The controller's analog records (meters 16..20).
  std::function<const std::array<ZtAnalogParam, kAnalogCount>&()> params;
  std::function<void(const Frame&)> send;
  std::function<QString()> saveFileName;

  // Replies [0x00, 'V', …].
  void HandlePacket(std::span<const std::uint8_t> reply);
  void ZtVoltChartBuild();
  void ZtVoltChartEnableControls(bool on);
  bool saveText(const QString& file);

  QChartView* cht1view = nullptr;
  QChart* cht1 = nullptr;
  std::array<QLineSeries*, 9> series{};
  std::array<QRadioButton*, 5> rb{};
  QComboBox* ComboBox2 = nullptr;
  QLineEdit *Edit3 = nullptr, *Edit4 = nullptr, *Edit5 = nullptr, *Edit6 = nullptr;
  std::array<QToolButton*, 4> spinUp{}, spinDown{};  // CSpinButton1..4
  QPushButton *Button1 = nullptr, *btn1 = nullptr, *Button3 = nullptr, *BitBtn1 = nullptr, *BitBtn2 = nullptr,
              *BitBtn3 = nullptr;
  std::array<QToolButton*, 4> SpeedButton{};
  QLabel *Label8 = nullptr, *Label9 = nullptr, *Label12 = nullptr, *Label13 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QWidget *Panel2 = nullptr, *bottomPanel = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QMenuBar* menu = nullptr;
  QAction* saveAction = nullptr;
  QTimer* Timer1 = nullptr;
  const ZtVoltArchive& archive() const { return m_archive; }
  // The extra segment series drawn for colour runs past the first of each colour.
  std::size_t segmentSeries() const { return m_segments.size(); }

 public slots:
  void Timer1Timer();
  void Button1Click();
  void btn1Click();
  void ComboBox2Change();
  void BitBtn3Click();
  void saveClick();

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void chooseMeter(int code);
  void apply(const ZtArchiveStep& s);
  void fillDays();
  void showEnd();
  void clearSeries();
  void hover(const QPointF& p, bool state);
  ZtMeterLimits limits() const;
  ZtVoltArchive m_archive;
  int m_endHour = 0, m_endMinute = 0;
  std::vector<QLineSeries*> m_segments;
  QDateTimeAxis* m_axisX = nullptr;
  QValueAxis* m_axisY = nullptr;
  qint64 m_msOffset = 0;
};

}  // namespace devices::zt
