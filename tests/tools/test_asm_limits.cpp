// The bounds of one assembly: nesting, line length, expansion, included
// files and the number of errors. Each hostile input ends in an error
// naming the bound, quickly and without the memory it asks for.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/as/asm.h"
#include "tests/tools/asm_checks.h"

namespace {

using asm_checks::errors_of;

tavro_asm::Result assemble_in(const std::string& src, const std::string& file = "hostile.mac") {
    tavro_asm::Options opt;
    opt.filename = file;
    opt.origin = 01000;
    return tavro_asm::assemble(src, opt);
}

std::string repeat(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; i++) out += s;
    return out;
}

TEST(AsmLimits, NestingOfExpressionsIsCountedNotRecursed) {
    // 1,000 levels are fine; one more is an error, however it is written.
    tavro_asm::Result r = assemble_in(".word " + repeat("<", 1000) + "5" + repeat(">", 1000) + ", " + repeat("-", 1000) + "5");
    ASSERT_TRUE(r.ok()) << errors_of(r);
    EXPECT_EQ(r.words(), (std::vector<uint16_t>{5, 5}));   // an even number of minus signs
    const char* deep = "hostile.mac:1: error: expression nested more than 1000 levels deep";
    struct Case {
        std::string source;
        const char* message;
    } cases[] = {
        {".word " + repeat("<", 1001) + "5" + repeat(">", 1001), deep},
        {".word " + repeat("-", 1001) + "5", deep},
        {"mov #" + repeat("^c", 1001) + "0,r0", deep},
        // A 100 KB line of them is refused for its length first.
        {".word " + repeat("<", 50000) + "1" + repeat(">", 50000), "hostile.mac:1: error: line is longer than 8192 characters"},
        {".word " + repeat("-", 100000) + "1", "hostile.mac:1: error: line is longer than 8192 characters"},
    };
    for (const Case& c : cases) {
        r = assemble_in(c.source);
        ASSERT_EQ(r.errors.size(), 1u) << c.source.substr(0, 40) << "\n" << errors_of(r);
        EXPECT_EQ(r.errors[0].text(), c.message);
    }
}

TEST(AsmLimits, ConditionalsAndIifAreBounded) {
    tavro_asm::Result r = assemble_in(repeat(".if eq 0\n", 1001) + ".word 1\n" + repeat(".endc\n", 1001));
    EXPECT_NE(errors_of(r).find("hostile.mac:1001: error: conditionals nested more than 1000 deep"), std::string::npos)
        << errors_of(r).substr(0, 300);
    r = assemble_in(repeat(".if ne 0\n", 1001) + repeat(".endc\n", 1001));   // skipped ones count too
    EXPECT_NE(errors_of(r).find("conditionals nested more than 1000 deep"), std::string::npos) << errors_of(r).substr(0, 300);
    r = assemble_in(repeat(".iif eq 0, ", 101) + ".word 1");
    ASSERT_EQ(r.errors.size(), 1u) << errors_of(r);
    EXPECT_EQ(r.errors[0].text(), "hostile.mac:1: error: .IIF nested more than 100 deep on one line");
    r = assemble_in(repeat(".iif eq 0, ", 100) + ".word 1");
    EXPECT_TRUE(r.ok()) << errors_of(r);
}

TEST(AsmLimits, ExpansionsAreBoundedInLinesAndBytes) {
    struct Case {
        const char* what;
        std::string source;
        const char* message;
    } cases[] = {
        // Each level doubles its argument: the line passes its bound at the
        // 13th level, long before memory would run out.
        {"a doubling argument", ".macro d a\n d <a'a>\n.endm\n d x\n",
         "hostile.mac:4: error: macro D makes a line longer than 8192 characters (in macro D)"},
        {"a doubling .IRP", ".macro d a\n .irp x,<a>\n d <x'x>\n .endr\n.endm\n d y\n", "makes a line longer than 8192"},
        // 30,000 copies of a 400 KB body would be 12 GB: refused before it is made.
        {"a large repeat of long lines", ".rept 30000\n" + repeat("; " + std::string(7990, 'x') + "\n", 50) + ".endr\n",
         "hostile.mac:52: error: macro expansion and included files run past 64 MB (67108864 bytes) of text"},
        {"repeats in repeats", ".rept 1000\n.rept 1000\n.rept 1000\nx=1\n.endr\n.endr\n.endr\n",
         "error: macro expansion runs past 2000000 lines"},
    };
    for (const Case& c : cases) {
        tavro_asm::Result r = assemble_in(c.source);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_NE(errors_of(r).find(c.message), std::string::npos) << c.what << "\n" << errors_of(r).substr(0, 500);
        EXPECT_LE(r.errors.size(), 3u) << c.what << "\n" << errors_of(r).substr(0, 500);
    }
}

TEST(AsmLimits, SourcesAndIncludedFiles) {
    std::string big(tavro_asm::max_source_bytes + 1, '\n');
    tavro_asm::Result r = assemble_in(big);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].text(), "hostile.mac:1: error: the source is larger than 4 MB (4194304 bytes)");

    // A directory of its own: runs of this test from several builds at once
    // must not share the fifo or the large file.
    char tmpl[] = "/tmp/tavro-asm-limits-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::string fifo = dir + "/asm-limits.fifo", large = dir + "/asm-limits-large.mac";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        std::ofstream f(large);
        f << big;
    }
    struct Case {
        std::string include;
        std::string message;
    } cases[] = {
        {"/dev/zero", "include file '/dev/zero' is not a regular file"},
        {"/dev/urandom", "include file '/dev/urandom' is not a regular file"},
        {fifo, "include file '" + fifo + "' is not a regular file"},   // not opened: no wait for a writer
        {dir, "include file '" + dir + "' is a directory, not a source file"},
        {large, "include file '" + large + "' is larger than 4 MB (4194304 bytes)"},
    };
    for (const Case& c : cases) {
        r = assemble_in("nop\n.include \"" + c.include + "\"\n");
        ASSERT_EQ(r.errors.size(), 1u) << c.include << "\n" << errors_of(r);
        EXPECT_EQ(r.errors[0].text(), "hostile.mac:2: error: " + c.message);
    }
    std::string text, why;
    EXPECT_FALSE(tavro_asm::read_source("/dev/zero", text, why));
    EXPECT_EQ(why, "'/dev/zero' is not a regular file");
    // 64 MB of included text in a pass, however it is reached.
    {
        std::ofstream f(large, std::ios::trunc);
        for (size_t n = 0; n + 80 < tavro_asm::max_source_bytes; n += 80) f << std::string(79, ';') << "\n";
    }
    r = assemble_in(".rept 20.\n.include \"" + large + "\"\n.endr\n");
    EXPECT_NE(errors_of(r).find("run past 64 MB (67108864 bytes) of text"), std::string::npos) << errors_of(r);
    std::remove(fifo.c_str());
    std::remove(large.c_str());
    rmdir(dir.c_str());
}

TEST(AsmLimits, ErrorsStopAfterAThousand) {
    tavro_asm::Result r = assemble_in(repeat("movv\n", 5000));
    ASSERT_EQ(r.errors.size(), tavro_asm::max_errors + 1);
    EXPECT_EQ(r.errors.back().text(), "hostile.mac:1001: error: more than 1000 errors; stopped here");
}

}  // namespace
