// corpus_test.cpp -- every instruction of the engine can be produced from source, and the
// golden listings of small programs stay as they are.
#include "helpers.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <set>

static std::string Golden(const std::string& name) { return std::string(VELKIN_SOURCE_DIR) + "/tests/compiler/golden/" + name; }

TEST(CompilerCorpus, EmitsEveryOpcode)
{
    CompileResult r = CompileFile(Golden("corpus.vks"), {});
    ASSERT_TRUE(r.ok) << (r.diags.empty() ? "" : FormatDiag(r.diags[0]));
    std::set<uint16_t> seen;
    std::vector<uint8_t> code = CodeOf(r.object);
    std::vector<Insn> ins = Decode(code);
    size_t bytes = 0;
    for (const Insn& i : ins) { seen.insert(i.op); bytes += 2 + i.operands.size(); }
    EXPECT_EQ(bytes, code.size()) << "the whole bytecode decodes";
    std::string missing;
#define VK_CHECK_OP(name, code, form) if (!seen.count(code)) missing += std::string(" ") + #name;
    VELKIN_OPCODES(VK_CHECK_OP)
#undef VK_CHECK_OP
    EXPECT_EQ(missing, "") << "opcodes the corpus does not produce";
}

// Golden listings: each NAME.vks in golden/ has NAME.lst, the disassembly of its object with
// the compilation's names. VELKIN_UPDATE_GOLDEN=1 rewrites them.
TEST(CompilerCorpus, GoldenListings)
{
    static const char* const kNames[] = {"hello", "switch", "message", "arrays"};
    bool update = std::getenv("VELKIN_UPDATE_GOLDEN") != nullptr;
    for (const char* n : kNames) {
        std::string src = Golden(std::string(n) + ".vks");
        CompileResult r = CompileFile(src, {});
        ASSERT_TRUE(r.ok) << n << ": " << (r.diags.empty() ? "" : FormatDiag(r.diags[0]));
        bool ok = false;
        std::string listing = DisassembleObject(r.object.data(), r.object.size(), &ok, &r.names);
        EXPECT_TRUE(ok) << n;
        std::string path = Golden(std::string(n) + ".lst");
        if (update) {
            std::ofstream(path, std::ios::binary) << listing;
            continue;
        }
        EXPECT_EQ(listing, ReadTextFile(path)) << n << ".lst differs (VELKIN_UPDATE_GOLDEN=1 rewrites it)";
    }
}

// The complete examples of the language guide (code blocks whose first line names a .vks
// file) compile.
TEST(CompilerCorpus, GuideExamplesCompile)
{
    std::string doc = ReadTextFile(std::string(VELKIN_SOURCE_DIR) + "/docs/script-language.md");
    ASSERT_FALSE(doc.empty());
    int examples = 0;
    size_t at = 0;
    while ((at = doc.find("```\n//", at)) != std::string::npos) {
        size_t start = at + 4;
        size_t end = doc.find("```", start);
        ASSERT_NE(end, std::string::npos);
        std::string block = doc.substr(start, end - start);
        at = end + 3;
        std::string first = block.substr(0, block.find('\n'));
        if (first.find(".vks") == std::string::npos) continue;
        ++examples;
        CompileResult r = CompileSrc(block);
        EXPECT_TRUE(r.ok) << first << ": " << (r.diags.empty() ? "" : FormatDiag(r.diags[0]));
    }
    EXPECT_GE(examples, 2);
}
