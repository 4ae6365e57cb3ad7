// The application object of the fuzz targets that open windows: offscreen, made once in LLVMFuzzerInitialize.
#pragma once

namespace fuzz {

// Makes the process's QApplication on the offscreen platform (the windows are never shown on a screen).
void offscreenApplication(const char* programName);

}  // namespace fuzz
