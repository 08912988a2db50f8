// Replays every input kept in fuzz/regressions/<target>/ (inputs that once
// broke the library under a fuzz target) through the same checks as the
// target, so that a fixed fault stays fixed in every build of the suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> regressionInputs(const std::string& target) {
  std::vector<fs::path> files;
  const fs::path dir = fs::path(VEXA_SOURCE_DIR) / "fuzz" / "regressions" / target;
  if (fs::is_directory(dir))
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
      if (e.is_regular_file() && e.path().filename().string()[0] != '.') files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void replay(const std::string& target, std::string (*check)(const uint8_t* data, size_t size)) {
  for (const fs::path& file : regressionInputs(target)) {
    const std::vector<uint8_t> input = readFile(file);
    EXPECT_EQ(check(input.data(), input.size()), "") << file.filename().string();
  }
}

TEST(FuzzRegressions, DecoderInputs) { replay("decoder_fuzzer", vexa_fuzz::checkDecoderInput); }

TEST(FuzzRegressions, PceInputs) { replay("pce_fuzzer", vexa_fuzz::checkPceInput); }

}  // namespace
