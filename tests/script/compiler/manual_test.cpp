// Every example of the script language manual compiles, assembles and runs to its end.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compile_support.h"
#include "manual_examples.h"

namespace lq::test {
namespace {

// The script examples of the language manual are pulled out and each is run together with the
// standard library, so the manual cannot drift from the compiler. A file that cannot be opened
// reads as an empty string, which the test rejects before it goes on.
std::string read_text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(Manual, EveryExampleCompilesAndRuns) {
    const std::string manual = read_text(std::string(LQ_SOURCE_DIR) + "/docs/script-language.md");
    std::string stdlib = read_text(std::string(LQ_SOURCE_DIR) + "/assets/stdlib.h");
    ASSERT_FALSE(manual.empty());
    ASSERT_FALSE(stdlib.empty());
    // The check matters because resize would pad a shorter library with null bytes.
    if (stdlib.size() > 2047) stdlib.resize(2047);
    const std::vector<std::string> sources = manual_examples(manual);
    // Without a minimum, a manual whose code fences went unrecognised would pass through an empty
    // loop.
    EXPECT_GE(sources.size(), 8u);
    for (const std::string& source : sources) {
        ScriptRun run = run_sources({stdlib, source});
        EXPECT_EQ(run.messages, "") << source;
        EXPECT_EQ(run.error, "") << source;
        EXPECT_TRUE(run.ended) << source;
        EXPECT_NE(run.output, "") << source;
    }
}

} // namespace
} // namespace lq::test
