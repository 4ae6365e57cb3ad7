// Shared data, hooks and message boxes of the site controller windows.
#include "devices/site_controller/zt_family.h"

#include <QComboBox>
#include <QDialog>
#include <QMessageBox>

#include "devices/site_controller/zt_param_rules.h"
#include "devices/site_controller/zt_value_format.h"

namespace devices::zt {

// Holds the state the site controller windows share and the routines that report to the operator.
// The data, hooks and message boxes are function-local statics handed out by reference, built on
// first use, so a change made through one call is seen by later ones. Both the edit and file error
// routines show their text through messages(), so a replaced box function applies to them too.
ZtFamilyData& familyData() {
  static ZtFamilyData d;
  return d;
}

ZtHooks& hooks() {
  static ZtHooks h;
  return h;
}

ZtMessages& messages() {
  static ZtMessages m{
      [](QWidget* o, const QString& c, const QString& t) { QMessageBox::information(o, c, t); },
      [](QWidget* o, const QString& c, const QString& t) { QMessageBox::warning(o, c, t); },
      [](QWidget* o, const QString& c, const QString& t) { QMessageBox::critical(o, c, t); },
      [](QWidget* o, const QString& c, const QString& t) {
        return QMessageBox::question(o, c, t, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
      }};
  return m;
}

// On refusal the dialog stays open and focus moves to the offending control. With two fields, code
// 2 selects the first and 3 the second; code 4 is out of range and moves nothing.
void finishParamEdit(QDialog& dlg, const ZtEditOutcome& o, QComboBox* cell, std::initializer_list<QWidget*> fields) {
  if (o.accepted) {
    dlg.accept();
    return;
  }
  messages().error(&dlg, dlg.windowTitle(), QString::fromStdString(o.refusal));
  // Focus code 0 is no control, 1 the input list, then the fields.
  if (o.focus == 1) {
    cell->setFocus();
    // The list drops down only if the dialog is on screen.
    if (o.dropList && dlg.isVisible()) cell->showPopup();
  } else if (o.focus >= 2 && std::size_t(o.focus - 2) < fields.size()) {
    fields.begin()[o.focus - 2]->setFocus();
  }
}

void showFileError(QWidget* owner, const QString& caption, std::uint16_t firmware, std::uint16_t model,
                   const QString& deviceName, const std::array<std::uint8_t, 4>& a, const std::string& file,
                   int errnoValue) {
  // The arg calls bind to the address piece alone, so a percent sign in the device or file name is
  // not taken as a placeholder.
  const QString text =
      QStringLiteral("Ошибка сохранения конфигурации в файле: ошибка создания/открытия файла\n") +
      QString::fromStdString(modelTitle(firmware, model)) + QStringLiteral(": ") + deviceName + "\n" +
      QStringLiteral("IP-address: %1.%2.%3.%4\n").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]) +
      QStringLiteral("File = ") + QString::fromStdString(file) + "\n" + QStringLiteral("Errno = %1").arg(errnoValue);
  messages().error(owner, caption, text);
}

// Only exact speeds match; no speed gives the shortest interval.
std::uint32_t sendIntervalForComSpeed(std::optional<std::uint32_t> speed) {
  if (!speed) return 200;
  if (*speed == 9600 || *speed == 14400 || *speed == 19200) return 1000;
  if (*speed == 4800) return 2000;
  return 4000;
}

}  // namespace devices::zt
