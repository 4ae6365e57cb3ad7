// Start-up windows of the V5 access unit: the test and configuration windows, the main window's
// "Тестирование" and "Конфигурирование", the tree's double click on a type-12 device and the V5 state of
// its status replies.
#pragma once

namespace devices::v5 {

void ProvideV5UnitWindows();

}  // namespace devices::v5
