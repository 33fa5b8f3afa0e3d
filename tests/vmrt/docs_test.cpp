// docs_test.cpp -- docs/builtins.md is the catalogue as it stands, and the catalogue's
// identifiers are the ones the dispatcher uses.
#include "tools/builtin-docs/builtin_docs.h"
#include "vm/vm.h"
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>

// Checks both the committed documentation and the built-in table compiled into the engine against
// vm/builtins.def, read from the source tree at run time. One test regenerates the whole reference
// and compares the text; the other parses the definitions and compares names and identifiers with
// the table in both directions.
int BuiltinCount();
const char* BuiltinName(int i);
uint32_t BuiltinIdAt(int i);

// Binary mode keeps line ends as they are, so the comparison is byte for byte. A file that cannot
// be opened reads as empty.
static std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(BuiltinDocs, CommittedReferenceMatchesTheCatalogue)
{
    std::string def = ReadFile(std::string(VELKIN_SOURCE_DIR) + "/vm/builtins.def");
    ASSERT_FALSE(def.empty());
    std::string md = ReadFile(std::string(VELKIN_SOURCE_DIR) + "/docs/builtins.md");
    EXPECT_TRUE(md == builtin_docs::Markdown(def))
        << "docs/builtins.md is stale: build the target builtin-docs";
}

TEST(BuiltinDocs, IdentifiersAgreeWithTheDispatcher)
{
    std::string def = ReadFile(std::string(VELKIN_SOURCE_DIR) + "/vm/builtins.def");
    std::set<std::string> names;
    for (const auto& s : builtin_docs::Parse(def))
        for (const auto& r : s.rows) {
            EXPECT_TRUE(names.insert(r.name).second) << "listed twice: " << r.name;
            EXPECT_EQ(builtin_docs::Identifier(r.name), BuiltinId(r.name.c_str())) << r.name;
        }
    // With equal counts, the name lookup below also exposes a built-in that only one side has.
    ASSERT_EQ(size_t(BuiltinCount()), names.size());
    for (int i = 0; i < BuiltinCount(); ++i) {
        EXPECT_TRUE(names.count(BuiltinName(i))) << BuiltinName(i);
        if (i) { EXPECT_LT(BuiltinIdAt(i - 1), BuiltinIdAt(i)) << "identifiers collide or are out of order"; }
    }
}
