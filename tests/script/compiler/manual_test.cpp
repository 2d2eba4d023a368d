// Every example of the script language manual compiles, assembles and runs to its end.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "compile_support.h"

namespace lq::test {
namespace {

std::string read_text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::string> examples(const std::string& manual) {
    std::vector<std::string> found;
    std::istringstream lines(manual);
    std::string line;
    std::string block;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (!inside && line == "```c") {
            inside = true;
            block.clear();
        } else if (inside && line == "```") {
            inside = false;
            found.push_back(block);
        } else if (inside) {
            block += line + "\n";
        }
    }
    return found;
}

TEST(Manual, EveryExampleCompilesAndRuns) {
    const std::string manual = read_text(std::string(LQ_SOURCE_DIR) + "/docs/script-language.md");
    std::string stdlib = read_text(std::string(LQ_SOURCE_DIR) + "/assets/stdlib.h");
    ASSERT_FALSE(manual.empty());
    ASSERT_FALSE(stdlib.empty());
    if (stdlib.size() > 2047) stdlib.resize(2047);
    const std::vector<std::string> blocks = examples(manual);
    EXPECT_GE(blocks.size(), 8u);
    for (const std::string& block : blocks) {
        const std::string source = block.rfind("#name", 0) == 0
                                       ? block
                                       : "#name \"main\"\n#include \"stdlib.h\"\n" + block;
        ScriptRun run = run_sources({stdlib, source});
        EXPECT_EQ(run.messages, "") << source;
        EXPECT_EQ(run.error, "") << source;
        EXPECT_TRUE(run.ended) << source;
        EXPECT_NE(run.output, "") << source;
    }
}

} // namespace
} // namespace lq::test
