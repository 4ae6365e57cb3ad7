// The lists of one channel of a serial module dialog (the one-channel dialog has one set, the two-channel
// dialog two, their names ending in 1 and 2): mode, both rate lists, scheme, data bits, bias and loop, with the
// switch of the groups by mode. The dialogs copy a YwSerialView in and out.
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QString>
#include <functional>

#include "devices/channel_block/yw_module_blocks.h"

class QBoxLayout;
class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace devices::yw {

struct YwSerialControls {
  QGroupBox *grpBaudrate = nullptr, *grpMode = nullptr, *grpSheme = nullptr, *grpBits = nullptr,
            *grpRSafe = nullptr, *grpLoop = nullptr;
  QComboBox *cbbBaudrateAsync = nullptr, *cbbBaudrateSync = nullptr, *cbbMode = nullptr, *cbbConnectionType = nullptr,
            *cbbBits = nullptr, *cbbRSafe = nullptr, *cbbLoopEnable = nullptr;

  // Builds the groups into `layout`; every object name gets `suffix`.
  void build(QWidget* parent, QBoxLayout* layout, const QString& suffix);
  void show(const YwSerialView& v);
  YwSerialView read() const;
  // The groups of the chosen mode; with `refill` the scheme list of the mode, its first item chosen.
  void modeChanged(bool refill);
};

// The frame of the serial module dialogs: a fixed-size column with the module's label `lbl1` on top, and the
// buttons "Применить" and "Отмена" (which rejects) added at its bottom once the controls are in.
QVBoxLayout* ywSerialDialogColumn(QDialog* dlg, QLabel*& lbl1);
void ywSerialDialogButtons(QDialog* dlg, QVBoxLayout* column, QPushButton*& apply, QPushButton*& cancel);
// Shows the dialog modal with its caption, once `formShow` has filled it.
void ywShowSerialDialog(QDialog* dlg, const QString& caption, const std::function<void()>& formShow);

}  // namespace devices::yw
