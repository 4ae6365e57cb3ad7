// The line terminal modem's tool windows bound to the modem window's seam (TYQ_47_FORM::tools()): the SHDSL
// modem configuration editor, the statistics window with its one-second poll, the log file read and the E1
// pointer snapshot; plus the file-name chooser all of them use, which tests replace.
#pragma once

#include <functional>

#include <QString>

class QWidget;

namespace devices::rack {

// title, save (else open), filter -> the chosen name, empty when cancelled.
using ModemFileChooser = std::function<QString(QWidget* owner, const QString& title, bool save, const QString& filter)>;
void setModemFileChooser(ModemFileChooser c);
QString chooseModemFile(QWidget* owner, const QString& title, bool save, const QString& filter);
// The box " Файл %s\nуже существует, перезаписать ? " when `name` exists; true to go on.
bool confirmOverwrite(const QString& name);

// Fills the modem window's seam (once; later calls do nothing).
void InstallModemToolWindows();
// Deletes the tool windows made so far (the program's end, tests).
void DestroyModemToolWindows();

}  // namespace devices::rack
