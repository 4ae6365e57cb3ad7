// The 2xE1 and 4xE1 board editors' start-up windows, their board links and their entries in the tree's opener.
#pragma once

namespace devices::lys {

class LysLink;
class TLYS_Config_Form;
class TLYS62_Form;

// Provides TLYS_Config_Form and TLYS62_Form (each with its dialogs) to the start-up window table, registers
// them for the board service ports and as the opener of device types 5, 6, 8 and 9.
void ProvideE1BoardWindows();

// The board links TPl and TPl62 (made on first use, alive to the end of the program).
LysLink& TPl();
LysLink& TPl62();

}  // namespace devices::lys
