// A generated build script of typical code, about twenty lines per function: paths built from
// strings, checks, loops, a switch, host calls. Shared by the large-build test and the compile
// benchmark.
#pragma once

#include <cstdint>
#include <string>

namespace lq::test {

// Returns one source named main: a fixed prelude of hosts and globals, numbered functions until
// the requested line count is reached, and a main. The same argument gives the same bytes, which
// the pinned sizes and checksums of the large-build test rely on, so editing any text here changes
// those figures. Pass at least 10, because main calls build_0 and a smaller count generates no
// function.
inline std::string generated_script(int32_t lines) {
    std::string text = "#name \"main\"\n"
                       "host int print(string text);\n"
                       "host int fileexist(string path);\n"
                       "host void runcmd(string command);\n"
                       "host int LastProcessBarValue(int value);\n"
                       "string root = \"Lumenquill\";\n"
                       "int steps = 0;\n"
                       "struct Target { string name; int flags; string files[4]; };\n"
                       "Target targets[8];\n";
    // The prelude has nine lines and each function 21; both figures must follow the text. For 2000
    // lines the loop makes 95 functions, ending at 9 + 95 * 21 = 2004.
    int32_t written = 9;
    for (int32_t f = 0; written < lines; ++f, written += 21) {
        // The number goes into the function's name, which avoids redefinitions, and into its path
        // and return value, so no two bodies are identical.
        const std::string n = std::to_string(f);
        text += "int build_" + n +
                "(string folder, int level) {\n"
                "    string path = root + \"/\" + folder + \"/part" +
                n +
                "\";\n"
                "    int i;\n"
                "    int done = 0;\n"
                "    if (fileexist(path + \"/CMakeLists.txt\") == 0) {\n"
                "        print(\"missing \" + path);\n"
                "        return 0;\n"
                "    } else {\n"
                "        steps = steps + 1;\n"
                "    }\n"
                "    for (i = 0; i < 4; i++) {\n"
                "        targets[i].files[i % 4] = path + \"/file\" + string(i);\n"
                "        switch (level) {\n"
                "            case (0) { runcmd(\"cmake \" + targets[i].files[i % 4]); }\n"
                "            case (1; 2) { done = done + level * 2; break; }\n"
                "        }\n"
                "        LastProcessBarValue((i + 1) * 25);\n"
                "    }\n"
                "    while (done > 10) done = done - 3;\n"
                "    return done + " +
                n +
                ";\n"
                "}\n";
    }
    text += "void main() { print(string(build_0(\"src\", 1))); }\n";
    return text;
}

} // namespace lq::test
