// vlqim batch: many files converted as convert and reduce convert one, a
// broken file reported and the rest done, outputs that would collide
// refused, an interrupted batch leaving no scratch file, and a batch spread
// by GNU Parallel.
#include "batch_plan.h"
#include "images.h"
#include "tool_test.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

class Batch : public Tool {
protected:
    void SetUp() override {
        Tool::SetUp();
        ASSERT_EQ(mkdir(path("in").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(path("in/sub").c_str(), 0755), 0);
        // Small pictures of several formats, one of them in a sub-folder.
        put_picture("in/a.bmp", 33, 17, 24);
        put_picture("in/b.ppm", 8, 5, 24);
        put_picture("in/sub/c.tga", 21, 9, 8);
        put_picture("in/d.pcx", 13, 40, 24);
    }

    // A picture written by the tool from a pattern pixmap.
    void put_picture(const std::string &name, int w, int h, int depth) {
        testimg::Image img = testimg::pattern_image(w, h, 24, uint32_t(w * h));
        const std::string src = path(".src.ppm");
        ASSERT_EQ(testimg::write_image(src, QIM_FT_PPM, img, ""), QIM_OK);
        std::vector<std::string> args{"convert", src, path(name)};
        if (depth != 24) args.insert(args.end(), {"--depth", std::to_string(depth)});
        ASSERT_EQ(run(args).exit_code, 0) << name;
        unlink(src.c_str());
    }

    // What vlqim convert (or reduce) writes for one file, with `extra`.
    std::string converted(const std::string &command, const std::string &in, const std::string &ext,
                          std::vector<std::string> extra = {}) {
        const std::string out = path(".one." + ext);
        std::vector<std::string> args{command, path(in), out};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(run(args).exit_code, 0) << in;
        const std::string bytes = slurp(out);
        unlink(out.c_str());
        return bytes;
    }

    // Scratch files (.NAME.XXXXXX) anywhere below `folder`.
    std::vector<std::string> scratch_files(const std::string &folder) {
        std::vector<std::string> found;
        FILE *p = popen(("find '" + path(folder) + "' -name '.*' -type f 2>/dev/null").c_str(), "r");
        char line[4096];
        while (p && fgets(line, sizeof line, p)) found.push_back(line);
        if (p) pclose(p);
        return found;
    }
};

TEST_F(Batch, AFolderWithABrokenFileConvertsTheRestAndNamesIt) {
    spit(path("in/broken.bmp"), "BM this is not a picture");
    spit(path("in/notes.txt"), "not a picture file, not taken");
    const Result r = run({"batch", path("out") + "/%s.bmp", "-r", path("in"), "-j", "3"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("broken.bmp"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("a.bmp:"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("5 files: 4 converted, 1 failed"), std::string::npos) << r.out;
    // Each output is the file vlqim convert writes; the sub-folder is kept.
    for (const auto &[in, out] : {std::pair{"in/a.bmp", "out/a.bmp"}, std::pair{"in/b.ppm", "out/b.bmp"},
                                  std::pair{"in/sub/c.tga", "out/sub/c.bmp"}, std::pair{"in/d.pcx", "out/d.bmp"}}) {
        EXPECT_EQ(slurp(path(out)), converted("convert", in, "bmp")) << out;
    }
    EXPECT_NE(access(path("out/broken.bmp").c_str(), F_OK), 0);
    EXPECT_TRUE(scratch_files("out").empty());
}

TEST_F(Batch, InputsFromTheCommandLineOrAListAndTheOptionsOfConvertAndReduce) {
    spit(path("list"), path("in/a.bmp") + "\n\n" + path("in/b.ppm") + "\r\n");
    const struct {
        std::vector<std::string> batch;  // after the pattern and the inputs
        const char *command, *ext;
        std::vector<std::string> one;  // the same for one file
        bool from_list;
    } cases[] = {
        {{}, "convert", "pcx", {}, false},
        {{"-w", "ydown", "-j", "1"}, "convert", "tga", {"-w", "ydown"}, true},
        {{"--depth", "8", "--by", "halftone"}, "convert", "gif", {"--depth", "8", "--by", "halftone"}, false},
        {{"--to", "vga"}, "reduce", "bmp", {"--to", "vga"}, true},
        {{"-R", "inv", "--depth", "4"}, "convert", "bmp", {"-r", "inv", "--depth", "4"}, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        const std::string out = "out" + std::to_string(n++);
        std::vector<std::string> args{"batch", path(out) + "/%s." + c.ext};
        if (c.from_list) args.insert(args.end(), {"--from-list", path("list")});
        else args.insert(args.end(), {path("in/a.bmp"), path("in/b.ppm")});
        args.insert(args.end(), c.batch.begin(), c.batch.end());
        const Result r = run(args);
        SCOPED_TRACE(out + ": " + r.err);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_NE(r.out.find("2 files: 2 converted, 0 failed"), std::string::npos) << r.out;
        for (const char *name : {"a", "b"}) {
            const std::string in = std::string("in/") + name + (name[0] == 'a' ? ".bmp" : ".ppm");
            const std::string bytes = slurp(path(out + "/" + name + "." + c.ext));
            EXPECT_FALSE(bytes.empty());
            EXPECT_EQ(bytes, converted(c.command, in, c.ext, c.one)) << name;
        }
    }
    // The limit of convert: every file refused, each named.
    const Result r = run({"batch", path("lim") + "/%s.bmp", path("in/a.bmp"), path("in/b.ppm"), "--max-bytes", "64"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("a.bmp: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("b.ppm: "), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("2 files: 0 converted, 2 failed"), std::string::npos) << r.out;
}

TEST_F(Batch, OutputsThatWouldCollideAndBadArgumentsAreRefusedBeforeAnyFile) {
    put_picture("in/a.ppm", 4, 4, 24);
    const std::string out = path("out") + "/%s.pcx";
    const struct { std::vector<std::string> args; const char *says; } cases[] = {
        {{"batch", out, path("in/a.bmp"), path("in/a.ppm")}, "would both write"},
        {{"batch", out, path("in/a.bmp"), path("in/a.bmp")}, "would both write"},
        {{"batch", out, "-r", path("in"), path("in/sub/c.tga"), path("in/a.ppm")}, "would both write"},
        {{"batch", path("out") + "/x.pcx", path("in/a.bmp")}, "one %s"},
        {{"batch", path("out") + "/%s-%s.pcx", path("in/a.bmp")}, "one %s"},
        {{"batch", path("out") + "/%s.nothing", path("in/a.bmp")}, "names no format"},
        {{"batch", out}, "no input files"},
        {{"batch", out, path("in/a.bmp"), "-j", "0"}, "-j takes"},
        {{"batch", out, path("in/a.bmp"), "--depth", "8", "--to", "vga"}, "not both"},
        {{"batch", out, "--from-list", path("no-such-list")}, "can't read the list"},
        {{"batch", out, "-r", path("no-such-folder")}, "can't read the folder"},
        {{"batch", out, path("in/a.bmp"), "--frobnicate"}, "unknown option"},
    };
    for (const auto &c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.exit_code, 1) << c.says << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(access(path("out").c_str(), F_OK), 0) << c.says;  // nothing written, no folder made
    }
}

TEST_F(Batch, AnInterruptedBatchLeavesNoScratchFile) {
    // Twenty names of one picture large enough to be caught while written.
    const std::string big = path("in/big.ppm");
    ASSERT_EQ(testimg::write_image(big, QIM_FT_PPM, testimg::pattern_image(1500, 1500, 24), ""), QIM_OK);
    std::vector<std::string> args{"batch", path("out") + "/%s.bmp", "-j", "2"};
    for (int i = 0; i < 20; ++i) {
        const std::string name = path("in/big" + std::to_string(i) + ".ppm");
        ASSERT_EQ(link(big.c_str(), name.c_str()), 0);
        args.push_back(name);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
        std::vector<char *> argv{const_cast<char *>(VLQIM_TOOL)};
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(VLQIM_TOOL, argv.data());
        _exit(127);
    }
    setpgid(pid, pid);
    // Once a scratch file stands in the output folder, the whole batch is
    // stopped there, told to end, and let go on.
    bool caught = false;
    for (int status; !caught && waitpid(pid, &status, WNOHANG) == 0;)
        if (!scratch_files("out").empty()) {
            kill(-pid, SIGSTOP);
            caught = !scratch_files("out").empty();
            if (caught) kill(pid, SIGTERM);
            kill(-pid, SIGCONT);
        }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(caught) << "the batch ended before a scratch file was seen";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    // Its processes have ended too: nothing more appears.
    EXPECT_EQ(kill(-pid, 0), -1);
    EXPECT_TRUE(scratch_files("out").empty());
    // What was written is whole.
    const std::string whole = converted("convert", "in/big.ppm", "bmp");
    for (int i = 0; i < 20; ++i) {
        const std::string bytes = slurp(path("out/big" + std::to_string(i) + ".bmp"));
        if (!bytes.empty()) {
            EXPECT_EQ(bytes, whole) << i;
        }
    }
}

TEST_F(Batch, SpreadByGnuParallel) {
    // As the README spreads a collection over machines, on this one alone.
    std::vector<std::string> args{"--will-cite", "-S", ":", "-X", "-j", "2", VLQIM_TOOL, "batch",
                                  path("out") + "/%s.pcx", ":::"};
    for (const char *in : {"in/a.bmp", "in/b.ppm", "in/sub/c.tga", "in/d.pcx"}) args.push_back(path(in));
    const Result r = run_program("parallel", args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const char *name : {"a", "b", "c", "d"}) {
        const std::string out = path(std::string("out/") + name + ".pcx");
        EXPECT_FALSE(slurp(out).empty()) << out;
    }
    EXPECT_EQ(slurp(path("out/b.pcx")), converted("convert", "in/b.ppm", "pcx"));
}

}  // namespace

// The processes of a batch share the cores: each conversion's options ask
// for its share of threads unless they name a count or the share is as
// large as the library's own default.
TEST(BatchThreadShare, EachProcessAsksForItsShareOfTheCores) {
    struct Case {
        const char *options;
        int cores, jobs;
        const char *expected;
    } cases[] = {
        {nullptr, 15, 15, "threads=1"},
        {nullptr, 16, 4, "threads=4"},
        {nullptr, 15, 4, "threads=3"},
        {nullptr, 2, 8, "threads=1"},
        {"", 16, 2, ""},           // 8 each: the library's default already
        {nullptr, 64, 1, ""},
        {"level=9", 8, 4, "level=9 threads=2"},
        {"threads=5 level=9", 8, 4, "threads=5 level=9"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cli::with_thread_share(c.options, c.cores, c.jobs), c.expected)
            << (c.options ? c.options : "(none)") << " cores " << c.cores << " jobs " << c.jobs;
}
