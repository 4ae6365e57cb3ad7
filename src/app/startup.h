// Program start-up: single-instance rule, splash, windows, message loop.
#pragma once

namespace app {
int runApplication(int argc, char** argv);
}
