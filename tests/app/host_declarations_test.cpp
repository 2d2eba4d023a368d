// The host functions are written twice: declared to scripts in assets/stdlib.h and registered
// from kHostFunctions. Both must name the same functions, in the same order, with the same types.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/host_library.h"

namespace lq {
namespace {

struct Declared {
    std::string name;
    std::string result;
    std::string parameters; // types only, comma-separated, as HostEntry keeps them
};

std::string squeeze(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != ' ' && c != '\t') out += c;
    }
    return out;
}

// "host int f(string a, memory *b);" -> {"f", "int", "string,memory*"}; other lines are skipped.
std::vector<Declared> parse_declarations(const std::string& text) {
    std::vector<Declared> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string host;
        Declared d;
        if (!(words >> host) || host != "host" || !(words >> d.result)) continue;
        std::string rest;
        std::getline(words, rest);
        const size_t open = rest.find('(');
        const size_t close = rest.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) {
            d.name = squeeze(rest); // a broken declaration still counts, so that it differs
            found.push_back(d);
            continue;
        }
        d.name = squeeze(rest.substr(0, open));
        std::istringstream params(rest.substr(open + 1, close - open - 1));
        std::string param;
        while (std::getline(params, param, ',')) {
            // The type is everything but the last name; a '*' belongs to the type.
            const std::string p = squeeze(param.substr(0, param.find_last_of(" \t*") + 1));
            if (!d.parameters.empty()) d.parameters += ',';
            d.parameters += p.empty() ? squeeze(param) : p;
        }
        found.push_back(d);
    }
    return found;
}

// Every disagreement between declarations and the table, one a line; "" when they agree.
std::string mismatches(const std::string& stdlib) {
    const std::vector<Declared> declared = parse_declarations(stdlib);
    std::string report;
    if (declared.size() != static_cast<size_t>(kHostFunctionCount)) {
        report += "declared " + std::to_string(declared.size()) + ", registered " +
                  std::to_string(kHostFunctionCount) + "\n";
    }
    for (size_t i = 0; i < declared.size() && i < static_cast<size_t>(kHostFunctionCount); ++i) {
        const HostEntry& entry = kHostFunctions[i];
        const Declared& d = declared[i];
        if (d.name != entry.name || d.result != entry.result || d.parameters != entry.parameters) {
            report += std::to_string(i) + ": declared " + d.result + " " + d.name + "(" +
                      d.parameters + "), registered " + entry.result + " " + entry.name + "(" +
                      entry.parameters + ")\n";
        }
    }
    return report;
}

std::string read_stdlib() {
    std::ifstream file(std::string(LQ_SOURCE_DIR) + "/assets/stdlib.h", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(HostDeclarations, StdlibAndTableAgree) {
    const std::string stdlib = read_stdlib();
    ASSERT_FALSE(stdlib.empty());
    EXPECT_EQ(mismatches(stdlib), "");
    for (int32_t i = 0; i < kHostFunctionCount; ++i)
        EXPECT_NE(kHostFunctions[i].function, nullptr) << kHostFunctions[i].name;
}

// Each planted change of the header is found.
TEST(HostDeclarations, APlantedMismatchIsFound) {
    const std::string stdlib = read_stdlib();
    struct Plant {
        const char* from;
        const char* to;
    };
    const Plant kPlants[] = {
        {"host int print(string text);", "host void print(string text);"},             // result
        {"host int sleep(int ms);", "host int sleep(float ms);"},                      // parameter
        {"memory* target", "memory target"},                                           // pointer
        {"host int SaveFile(string path);", "host int SaveFile(string path, int n);"}, // count
        {"host int rand();\n", ""},                                                    // missing
        {"host void clear();\n", "host void clear();\nhost void beep();\n"},           // extra
        {"host float sin(float x);\nhost float cos(float x);",
         "host float cos(float x);\nhost float sin(float x);"},                   // order
        {"host int CheckPath(string path);", "host int checkpath(string path);"}, // name
    };
    for (const Plant& plant : kPlants) {
        std::string planted = stdlib;
        const size_t at = planted.find(plant.from);
        ASSERT_NE(at, std::string::npos) << plant.from;
        planted.replace(at, std::string(plant.from).size(), plant.to);
        EXPECT_NE(mismatches(planted), "") << plant.to;
    }
}

} // namespace
} // namespace lq
