// docs_test.cpp -- docs/builtins.md is the catalogue as it stands, every row says what it
// takes, gives and does, and the compiler, the reference and the dispatcher's table (as the
// host assembles it) list the same built-ins with the same identifiers.
#include "tools/builtin-docs/builtin_docs.h"
#include "tools/compiler/compiler.h"
#include "vm/vm.h"
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>

// Checks three views of the built-in catalogue against each other. The definition files named at
// build time are read from the source tree, and both of the first two tests start from that same
// list of texts. One renders it to Markdown and compares the result with the committed page; the
// other parses it into rows and looks up the row names in the compiler's catalogue and the
// dispatcher's table. The last test needs no files: it parses a small definition held in a string,
// so its line numbers are fixed.
static std::string ReadFile(const std::string& path)
{
    // Binary mode keeps the bytes as stored, since the page is compared exactly. A file that
    // cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

static std::vector<builtin_docs::Input> Catalogue()
{
    std::vector<builtin_docs::Input> inputs;
    std::string list = VELKIN_CATALOGUE_FILES;
    size_t start = 0;
    // With "a,b" the first pass takes "a" and moves start to 2, and the second finds no comma,
    // takes "b" and stops. A trailing comma leaves start equal to the size, where substr still
    // gives an empty name, which is skipped.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string f = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!f.empty()) inputs.push_back({f, ReadFile(std::string(VELKIN_SOURCE_DIR) + "/" + f)});
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return inputs;
}

TEST(BuiltinDocs, CommittedReferenceMatchesTheCatalogue)
{
    std::vector<builtin_docs::Input> inputs = Catalogue();
    ASSERT_GE(inputs.size(), 3u);
    std::vector<std::string> errors;
    std::string expected = builtin_docs::Markdown(inputs, &errors);
    for (const std::string& e : errors) ADD_FAILURE() << e;
    std::string md = ReadFile(std::string(VELKIN_SOURCE_DIR) + "/docs/builtins.md");
    // Comparing inside EXPECT_TRUE keeps a failure from printing both whole documents.
    EXPECT_TRUE(md == expected) << "docs/builtins.md is stale: build the target builtin-docs";
}

TEST(BuiltinDocs, CompilerReferenceAndDispatcherListTheSameBuiltins)
{
    std::set<std::string> rows;
    for (const builtin_docs::Input& in : Catalogue())
        for (const auto& g : builtin_docs::Parse(in.text, in.file).groups)
            for (const auto& r : g.rows) {
                EXPECT_TRUE(rows.insert(r.name).second) << "listed twice: " << r.name;
                EXPECT_EQ(builtin_docs::Identifier(r.name), BuiltinId(r.name.c_str())) << r.name;
                const BuiltinInfo* b = FindCatalogueBuiltin(r.name);
                ASSERT_NE(b, nullptr) << r.name << " is not in the compiler's catalogue";
            }
    // Every row was found in the compiler's catalogue above, so equal counts leave no room for an
    // extra entry there.
    ASSERT_EQ(size_t(BuiltinCount()), rows.size());
    ASSERT_EQ(size_t(CatalogueSize()), rows.size());
    for (int i = 0; i < BuiltinCount(); ++i) {
        EXPECT_TRUE(rows.count(BuiltinName(i))) << BuiltinName(i) << " is dispatched but not in the reference";
        // Strictly rising identifiers rule out equal neighbours as well as disorder; the first
        // entry has no predecessor.
        if (i) { EXPECT_LT(BuiltinIdAt(i - 1), BuiltinIdAt(i)) << "identifiers collide or are out of order"; }
    }
}

TEST(BuiltinDocs, MalformedRowsAreReportedWithTheirLine)
{
    const std::string def =
        "// ==== Test ====\n"
        "// ---- g ----\n"
        "BUILTIN(a, bi_a, BI_NORMAL, INT, \"int x, int y\", \"Adds.\")\n"
        "BUILTIN(b, bi_b, BI_NORMAL, INT, \"\", \"\")\n"
        "BUILTIN(c, bi_c, BI_NORMAL, NUMBER, \"\", \"Something.\")\n"
        "BUILTIN(d, bi_d, BI_NORMAL, INT, \"\")\n";
    std::vector<std::string> errors;
    builtin_docs::Subsystem s = builtin_docs::Parse(def, "t.def", &errors);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "t.def:4: `b` does not say what it does");
    EXPECT_EQ(errors[1], "t.def:5: `c`: unknown result type NUMBER");
    EXPECT_NE(errors[2].find("t.def:6: a row needs six fields"), std::string::npos);
    ASSERT_EQ(s.groups.size(), 1u);
    EXPECT_EQ(s.groups[0].rows[0].args, "int x, int y");   // commas inside the quotes stay
}
