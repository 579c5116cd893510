// The search's signature: the steps seeker makes, and the move it answers, on the bench records
// at fixed depths with seed 1. A change made only for speed must leave every figure here as it
// is; a change of search behaviour made on purpose updates them (and says so).
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "bench/bench_run.h"
#include "bench/record_position.h"
#include "tests/support/run.h"

namespace {

namespace ts = testing_support;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SLOW_BUILD = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool SLOW_BUILD = true;
#else
constexpr bool SLOW_BUILD = false;
#endif
#elif !defined(__OPTIMIZE__)
constexpr bool SLOW_BUILD = true;
#else
constexpr bool SLOW_BUILD = false;
#endif

std::string record(const char *name) {
    return std::string(BOTS_BENCH_RECORDS) + "/" + name + ".txt";
}

struct pinned {
    const char *record;
    unsigned long long steps;
    const char *move;
};

struct signature_case {
    int depth;
    pinned records[4];
    unsigned long long total;
};

void check(const signature_case &c) {
    unsigned long long total = 0;
    for (const pinned &p : c.records) {
        SCOPED_TRACE(std::string(p.record) + " at depth " + std::to_string(c.depth));
        const bench::search_result r = bench::search_record(record(p.record), c.depth, 1);
        ASSERT_TRUE(r.answered);
        EXPECT_EQ(r.nodes, p.steps);
        EXPECT_EQ(r.move, p.move);
        total += r.nodes;
    }
    EXPECT_EQ(total, c.total);
}

// Depth 8 keeps the test to seconds also in a sanitizer build.
TEST(BenchSignature, StepsAndAnswersAtDepthEight) {
    check({8,
           {{"opening_white", 158807, "Md2n Rd1n Md3e Rd2n"},
            {"opening_black", 272422, "db7s rb8s db6s rb7s"},
            {"midgame", 1016965, "re5n Me4n Rf1e Hg2n"},
            {"lategame", 858107, "Cf2e rh7n Dh6n Cg2w"}},
           2306301});
}

// The bench's own depth: the signature it prints.
TEST(BenchSignature, StepsAndAnswersAtTheBenchDepth) {
    if (SLOW_BUILD)
        GTEST_SKIP() << "depth 10 takes minutes without optimisation or with sanitizers";
    check({10,
           {{"opening_white", 1930875, "Md2n Cc2e Rc1n Rc2n"},
            {"opening_black", 1658124, "db7s rb8s db6s rb7s"},
            {"midgame", 14742460, "Db2e Rb1n Rb2n Rb3n"},
            {"lategame", 3800226, "Cf2e Cg2e Dc4e Hf5s"}},
           22131685});
}

// The bench searches in its own process; what it counts must be what the program logs.
TEST(BenchSignature, BenchCountsWhatSeekerLogs) {
    const std::string rec = record("lategame");
    ts::temp_dir dir;
    const ts::run_result run =
        ts::run_in(dir.path(), ts::seeker_path(), {"-d", "7", "-r", "1", "x", rec});
    ASSERT_EQ(run.status, 0) << run.err;
    std::smatch m;
    const std::string log = ts::read_file(dir / "occ.log");
    ASSERT_TRUE(std::regex_search(log, m, std::regex(R"(node count = (\d+)\n)")));

    const bench::search_result r = bench::search_record(rec, 7, 1);
    EXPECT_EQ(std::to_string(r.nodes), m[1].str());
    EXPECT_EQ(r.move + "\n", run.out);
}

// Another seed gives another root order, hence other counts; both runs of one seed agree.
TEST(BenchSignature, RepeatedRunsInOneProcessAgree) {
    const std::string rec = record("midgame");
    const bench::search_result a = bench::search_record(rec, 6, 7);
    const bench::search_result b = bench::search_record(rec, 6, 1);
    const bench::search_result c = bench::search_record(rec, 6, 7);
    EXPECT_EQ(a.nodes, c.nodes);
    EXPECT_EQ(a.line, c.line);
    EXPECT_NE(a.nodes, b.nodes);
}

}  // namespace
