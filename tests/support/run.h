// Running the built programs end to end in a fresh temporary directory.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct run_result {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;  // standard output
    std::string err;  // standard error
};

// A fresh empty directory below the system's temporary directory, removed by the destructor.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;
    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Runs program (a path) with args in dir, standard input empty; waits at most timeout_s seconds
// (then kills it and reports status 137).
run_result run_in(const std::filesystem::path &dir, const std::string &program,
                  const std::vector<std::string> &args, double timeout_s = 60.0);

std::string read_file(const std::filesystem::path &p);
void write_file(const std::filesystem::path &p, const std::string &text);

// The page tests' browser: $CHROMIUM, else Debian's /usr/bin/chromium.
std::string chromium_path();
// What the page tests need and do not find (node, the browser, playwright-core installed by
// `npm ci` in browser_dir), in words; empty when nothing is missing.
std::string browser_missing(const std::string &node, const std::filesystem::path &browser_dir);

// Paths of the built programs.
const std::string &seeker_path();
const std::string &roller_path();

}  // namespace testing_support
