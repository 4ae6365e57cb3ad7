// The statistics collection's file transfer: the program's file-transfer window, tied in at assembly.
#pragma once

namespace devices {

void InstallDsStatTransfer();

}  // namespace devices
