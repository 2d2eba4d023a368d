// The compiler's messages as one list: every entry reaches the report and the first diagnostic
// whole, on one line of its own, and names one cause.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "script/compiler/compile_messages.h"
#include "script/compiler/compiler.h"

namespace lq::test {
namespace {

TEST(CompileMessages, EachReportsWholeOnItsOwnLine) {
    std::set<std::string> texts;
    for (int32_t i = 0; i < kCompileMessageCount; ++i) {
        const auto id = static_cast<CompileMessage>(i);
        const std::string text = compile_message_text(id);
        SCOPED_TRACE(text);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find('\n'), std::string::npos);
        EXPECT_TRUE(texts.insert(text).second) << "two entries share a text";

        // Nothing read yet: the report is the message alone, between line breaks.
        static Compiler compiler;
        std::memset(&compiler, 0, sizeof compiler);
        CompileDiagnostic diagnostic{};
        compiler.diagnostic = &diagnostic;
        compiler.diagnostic_position = -1;
        compiler_report(&compiler, id);
        EXPECT_EQ(std::string(compiler.report), "\n" + text + "\n");
        EXPECT_EQ(diagnostic.present, 1);
        EXPECT_EQ(std::string(diagnostic.message), text);
    }
}

} // namespace
} // namespace lq::test
