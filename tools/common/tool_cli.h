// The command lines of the tools: options anywhere among the operands, "--" ending the options,
// --help/-h and --version for every program, and one line on stderr for an unknown option.
//
//     static constexpr tools::OptionSpec kOptions[] = {{"--stdlib", true}, {"-o", true}};
//     tools::Arguments args;
//     if (int code = tools::parse_arguments("lqscript compile", argc, argv, kOptions, &args);
//         code != tools::kParsed) return code;
//
// "-" is an operand (standard input or output, where the program allows it), never an option.
#pragma once

#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "lq_version.h"

namespace lq::tools {

constexpr int kExitUsage = 64;
// parse_arguments' answer when the program goes on.
constexpr int kParsed = -1;

struct OptionSpec {
    const char* name;
    bool takes_value;
};

struct Arguments {
    struct Option {
        std::string name;
        std::string value;
    };
    std::vector<Option> options;
    std::vector<std::string> operands;

    // The value of the last `name` given, or nullptr.
    const std::string* option(const char* name) const {
        for (size_t i = options.size(); i-- > 0;) {
            if (options[i].name == name) return &options[i].value;
        }
        return nullptr;
    }
    bool has(const char* name) const { return option(name) != nullptr; }
};

inline void print_version(const char* program) {
    std::printf("%s %s\n", program, LQ_VERSION);
}

// The first --help, -h or --version before a "--" (0 when none): it answers whatever else the
// command line holds, as the GNU tools do.
inline int find_common_option(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return 0;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return 'h';
        if (std::strcmp(argv[i], "--version") == 0) return 'v';
    }
    return 0;
}

// Prints the help on stdout or the version, and returns the exit code; kParsed when neither
// was asked for.
inline int answer_common_option(const char* program, const char* help, int argc, char** argv) {
    switch (find_common_option(argc, argv)) {
    case 'h':
        std::fputs(help, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case 'v':
        print_version(program);
        return std::fflush(stdout) == 0 ? 0 : 1;
    default:
        return kParsed;
    }
}

// `command` names the program (and its subcommand) in the messages. Returns kParsed, or
// kExitUsage after one line on stderr.
inline int parse_arguments(const char* command, int argc, char** argv,
                           std::span<const OptionSpec> specs, Arguments* out) {
    bool options_end = false;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        if (options_end || arg[0] != '-' || arg[1] == 0) {
            out->operands.emplace_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            options_end = true;
            continue;
        }
        const OptionSpec* known = nullptr;
        for (const OptionSpec& s : specs) {
            if (std::strcmp(arg, s.name) == 0) known = &s;
        }
        if (known == nullptr) {
            std::fprintf(stderr, "%s: unknown option '%s' (--help lists the options)\n", command,
                         arg);
            return kExitUsage;
        }
        if (!known->takes_value) {
            out->options.push_back({arg, {}});
        } else if (i + 1 < argc) {
            out->options.push_back({arg, argv[++i]});
        } else {
            std::fprintf(stderr, "%s: option '%s' needs a value\n", command, arg);
            return kExitUsage;
        }
    }
    return kParsed;
}

// Standard input can be read once: two "-" inputs in one command line are refused.
inline bool stdin_used_once(const char* command, std::initializer_list<const std::string*> inputs) {
    int dashes = 0;
    for (const std::string* input : inputs) {
        dashes += input != nullptr && *input == "-";
    }
    if (dashes > 1) {
        std::fprintf(stderr, "%s: standard input ('-') can be only one of the inputs\n", command);
        return false;
    }
    return true;
}

} // namespace lq::tools
