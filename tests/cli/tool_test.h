// Running the vlqim tool from a test: a scratch folder a test, the tool
// started in a child process with its output and exit status collected.
#pragma once

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Result {
    int exit_code = -1;  // -1 when a signal ended the run
    int signal = 0;      // that signal
    std::string out, err;
};

std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void spit(const std::string &path, const std::string &bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

class Tool : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vlqim-cli-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        chmod(dir_.c_str(), 0755);
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    std::string path(const std::string &name) const { return dir_ + "/" + name; }

    // With `file_size_limit`, the tool runs under that limit of bytes a file
    // may grow to (as under `ulimit -f`).
    Result run(std::vector<std::string> args, const char *env = nullptr, rlim_t file_size_limit = 0) {
        return run_program(VLQIM_TOOL, std::move(args), env, file_size_limit);
    }

    // The same for any program (a path, or a name looked up on PATH).
    Result run_program(const std::string &program, std::vector<std::string> args, const char *env = nullptr,
                       rlim_t file_size_limit = 0) {
        Result r;
        const std::string out = path(".stdout"), err = path(".stderr");
        const pid_t pid = fork();
        if (pid == 0) {
            if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(127);
            if (env) putenv(const_cast<char *>(env));
            if (file_size_limit) {
                const rlimit limit{file_size_limit, file_size_limit};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
            }
            std::vector<char *> argv{const_cast<char *>(program.c_str())};
            for (auto &a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp(program.c_str(), argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        r.out = slurp(out);
        r.err = slurp(err);
        unlink(out.c_str());
        unlink(err.c_str());
        return r;
    }

    // Names in the folder other than the given ones (left-over temporaries).
    std::vector<std::string> others(std::vector<std::string> known) const {
        std::vector<std::string> found;
        DIR *d = opendir(dir_.c_str());
        while (dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            bool k = false;
            for (auto &x : known) k |= (x == n);
            if (!k) found.push_back(n);
        }
        closedir(d);
        return found;
    }

    std::string dir_;
};

}  // namespace
