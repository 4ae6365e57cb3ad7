// The simulated sample profile in resources/: exactly what the generator writes today. LINKO_SIM_PROFILE_DIR
// points the comparison at another copy (one regenerated in a build folder before the resource is).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tools/lib/sim_profile_generator.h"
#include "common/file_util.h"

namespace fs = std::filesystem;

TEST(SimSampleProfile, ResourceMatchesTheGenerator) {
  const char* env = std::getenv("LINKO_SOURCE_DIR");
  const fs::path root = env && *env ? fs::path(env) : fs::path(__FILE__).parent_path().parent_path().parent_path();
  const char* other = std::getenv("LINKO_SIM_PROFILE_DIR");
  const fs::path have = other && *other ? fs::path(other) : root / "resources/sim-profile";
  const fs::path fresh = fs::temp_directory_path() / ("sim_sample_" + std::to_string(::getpid()));
  fs::remove_all(fresh);
  std::string error;
  ASSERT_TRUE(app::writeSimProfile(app::makeSimNetwork(app::SimNetworkLayout{}), fresh.string(), &error)) << error;
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(fresh)) {
    if (!e.is_regular_file()) continue;
    const fs::path rel = fs::relative(e.path(), fresh);
    auto want = common::readWholeFile(e.path().string());
    auto got = common::readWholeFile((have / rel).string());
    ASSERT_TRUE(want && got) << rel;
    EXPECT_TRUE(*want == *got) << rel << " is stale: run make_sim_profile resources/sim-profile";
    ++files;
  }
  EXPECT_GE(files, 8u);
  fs::remove_all(fresh);
}
