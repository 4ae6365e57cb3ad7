// The channel block's fuzz seeds, cut at every length and with single bytes changed, through the reply decoders
// and machines and the .cfg reader (the fuzz targets' own bodies, linked here under other names).
#include <gtest/gtest.h>

#include <filesystem>

#include "common/file_util.h"

#define LLVMFuzzerTestOneInput ywRepliesFuzzOne
#include "../../../fuzz/yw_replies_fuzz.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput ywConfigFileFuzzOne
#include "../../../fuzz/yw_config_file_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

namespace {

namespace fs = std::filesystem;

void replay(const char* folder, int (*one)(const uint8_t*, size_t)) {
  const char* env = std::getenv("LINKO_SOURCE_DIR");
  const fs::path dir = fs::path(env ? env : ".") / "fuzz/seeds" / folder;
  std::size_t seeds = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    auto bytes = common::readWholeFile(e.path().string());
    ASSERT_TRUE(bytes);
    ++seeds;
    auto& b = *bytes;
    // Cut lengths: all up to 128, then a few around the end.
    for (std::size_t n = 0; n <= b.size(); n += (n < 128 || n + 16 > b.size()) ? 1 : 97) {
      std::vector<std::uint8_t> cut(b.begin(), b.begin() + long(n));
      one(cut.data(), cut.size());
    }
    for (std::size_t i = 0; i < std::min<std::size_t>(b.size(), 64); ++i) {
      auto c = b;
      c[i] ^= 0xFF;
      one(c.data(), c.size());
    }
  }
  EXPECT_GE(seeds, 4u);
}

TEST(YwCorpus, RepliesTruncatedAndCorrupted) { replay("yw_replies", ywRepliesFuzzOne); }
TEST(YwCorpus, ConfigFilesTruncatedAndCorrupted) { replay("yw_config_file", ywConfigFileFuzzOne); }

}  // namespace
