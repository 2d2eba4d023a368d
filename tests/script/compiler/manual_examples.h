// The ```c examples of a Markdown manual as whole scripts: an example without a "#name" line
// gets the usual header in front. Shared by the compiler's and the machine's tests.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace lq::test {

inline std::vector<std::string> manual_examples(const std::string& manual) {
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
            found.push_back(block.rfind("#name", 0) == 0
                                ? block
                                : "#name \"main\"\n#include \"stdlib.h\"\n" + block);
        } else if (inside) {
            block += line + "\n";
        }
    }
    return found;
}

} // namespace lq::test
