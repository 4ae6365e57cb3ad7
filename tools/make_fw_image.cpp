// Writes the demo firmware images of the sample network into a folder:
//   make_fw_image FOLDER
#include <cstdio>
#include <string>

#include "common/file_util.h"
#include "tools/lib/demo_firmware.h"

// Creates the folder if needed, then writes the images one at a time, printing each path after its
// write succeeds; exit code 2 means wrong arguments, 1 a folder or file failure.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  if (!common::makeDirs(dir)) {
    std::fprintf(stderr, "cannot make %s\n", dir.c_str());
    return 1;
  }
  for (const auto& f : app::makeDemoFirmware()) {
    std::string error;
    // The first failed write ends the run; images written before it stay in the folder.
    if (!common::writeFileAtomic(common::joinPath(dir, f.fileName), f.file, &error)) {
      std::fprintf(stderr, "cannot write %s: %s\n", f.fileName.c_str(), error.c_str());
      return 1;
    }
    std::printf("%s\n", common::joinPath(dir, f.fileName).c_str());
  }
  return 0;
}
