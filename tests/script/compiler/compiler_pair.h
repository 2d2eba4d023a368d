// The compiler and its frozen predecessor (tests/script/compiler/reference) side by side: both
// compile the same sources, each in its own pool of the same size, and every observable result
// must agree - the return value, the assembly text, the report, the first diagnostic with its
// source and line, and the exported functions. Shared by the differential test and the fuzz
// targets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/string.h"
#include "script/compiler/compile_job.h"
#include "script/compiler/reference/compile_job.h"

namespace lq::test {

// Everything is copied into owned strings, since the job and its pool are gone by the time two
// outcomes are compared. When registration fails, only the messages are filled in and the other
// fields keep their defaults.
struct CompileOutcome {
    bool registered = false;
    // Kept as the compiler's integer rather than a bool, so two different nonzero results would
    // count as a difference.
    int32_t ok = 0;
    std::string text;
    std::string messages;
    int32_t diagnostic_present = 0;
    std::string diagnostic_message;
    std::string diagnostic_source;
    int32_t diagnostic_line = 0;
    // One flat string makes the order of the exports part of the comparison, along with their
    // names and types.
    std::string exports; // "NAME:type;" for each
};

// The two compilers have separate job and export types with the same member names, hence the
// template. Job is deduced from the argument, but Export appears in no parameter, so the caller
// must name it. This has to run before the job is freed, because it reads the job's export list.
template <typename Job, typename Export>
void read_outcome(const Job& job, const char* messages, CompileOutcome* outcome) {
    // The report comes from the caller's buffer, which was handed to compiler_compile directly,
    // and not from the messages held in the job.
    outcome->messages = messages;
    outcome->diagnostic_present = job.diagnostic.present;
    outcome->diagnostic_message = job.diagnostic.message;
    outcome->diagnostic_source = job.diagnostic.source;
    outcome->diagnostic_line = job.diagnostic.line;
    // The exports are read after a failed compile as well, so whatever was listed before the
    // failure must also agree.
    for (int32_t i = 0; i < job.exports.count; ++i) {
        const auto* entry = static_cast<const Export*>(vector_at(&job.exports, i));
        outcome->exports +=
            std::string(entry->name) + ":" + std::to_string(entry->return_type) + ";";
    }
}

// One compilation by the compiler of namespace NS (lq or lq::compiler_reference).
#define LQ_COMPILE_WITH(NS)                                                                        \
    [](const std::vector<std::string>& sources, uint32_t pool_bytes) {                             \
        std::unique_ptr<uint8_t[]> region(new uint8_t[pool_bytes]);                                \
        MemoryPool pool = pool_create(region.get(), pool_bytes);                                   \
        pool.silent = 1;                                                                           \
        NS::CompileJob job;                                                                        \
        NS::compile_job_init(&job, &pool);                                                         \
        CompileOutcome outcome;                                                                    \
        outcome.registered = true;                                                                 \
        for (const std::string& source : sources) {                                                \
            if (NS::compile_job_add_source_text(&job, source.data(),                               \
                                                static_cast<int32_t>(source.size())) == 0) {       \
                outcome.registered = false;                                                        \
                break;                                                                             \
            }                                                                                      \
        }                                                                                          \
        if (outcome.registered) {                                                                  \
            String text;                                                                           \
            if (string_init(&pool, &text) != 0) {                                                  \
                char messages[NS::kMessagesSize] = {};                                             \
                outcome.ok = NS::compiler_compile(&job.sources, &text, messages, &job.diagnostic,  \
                                                  &job.exports);                                   \
                outcome.text = text.text != nullptr ? text.text : "";                              \
                read_outcome<NS::CompileJob, NS::CompileExport>(job, messages, &outcome);          \
                string_free(&text);                                                                \
            }                                                                                      \
        } else {                                                                                   \
            outcome.messages = job.messages;                                                       \
        }                                                                                          \
        NS::compile_job_free(&job);                                                                \
        return outcome;                                                                            \
    }

// The macro expands to a lambda that is called at once; a macro is used because a namespace cannot
// be a template parameter. It registers the sources in order, stops at the first one refused, and
// calls compiler_compile directly, so the text is compared before any optimising. If the output
// string cannot be set up, the outcome stays registered with ok at 0 and empty texts.
inline CompileOutcome compile_current(const std::vector<std::string>& sources,
                                      uint32_t pool_bytes) {
    return LQ_COMPILE_WITH(lq)(sources, pool_bytes);
}

inline CompileOutcome compile_reference(const std::vector<std::string>& sources,
                                        uint32_t pool_bytes) {
    // The same steps run on a fresh region of pool_bytes, so neither compiler's allocations can
    // affect the room left to the other.
    return LQ_COMPILE_WITH(lq::compiler_reference)(sources, pool_bytes);
}

#undef LQ_COMPILE_WITH

// "" when both compilers agree; else what differs first.
inline std::string compiler_difference(const CompileOutcome& a, const CompileOutcome& b) {
    // The checks run from the coarsest to the finest, and the first mismatch is returned. If both
    // sides failed to register, the remaining defaults are equal and the result depends on their
    // messages.
    if (a.registered != b.registered) return "registration";
    // This comes before the text check so that a failure on one side shows both reports, which say
    // more than a bare text mismatch.
    if (a.ok != b.ok) {
        return "result " + std::to_string(a.ok) + " / " + std::to_string(b.ok) + ":\n" +
               a.messages + "\n--- / ---\n" + b.messages;
    }
    // The text is compared even when both compiles failed, so output written before the error must
    // match too.
    if (a.text != b.text) return "assembly text";
    if (a.messages != b.messages) return "report:\n" + a.messages + "\n--- / ---\n" + b.messages;
    if (a.diagnostic_present != b.diagnostic_present ||
        a.diagnostic_message != b.diagnostic_message ||
        a.diagnostic_source != b.diagnostic_source || a.diagnostic_line != b.diagnostic_line) {
        // The presence flag is compared but not printed, so if it alone differs, both halves of
        // this message look the same.
        return "diagnostic: " + a.diagnostic_message + " @" + a.diagnostic_source + ":" +
               std::to_string(a.diagnostic_line) + " / " + b.diagnostic_message + " @" +
               b.diagnostic_source + ":" + std::to_string(b.diagnostic_line);
    }
    if (a.exports != b.exports) return "exports";
    return "";
}

// Each compile gets its own 32 MiB by default. The region belongs to the lambda and is released
// when it returns, so the two pools are not held at the same time.
inline std::string compare_compilers(const std::vector<std::string>& sources,
                                     uint32_t pool_bytes = 32u << 20) {
    return compiler_difference(compile_current(sources, pool_bytes),
                               compile_reference(sources, pool_bytes));
}

} // namespace lq::test
