// Runs a built program as a user would: arguments, environment, standard
// input bytes, a working folder, limits, another user, signals the caller
// ignores, descriptors it closed; standard output and error captured.
#pragma once
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <utility>
#include <vector>

struct RunResult {
    int status = -1; // exit status, or 128 + signal
    int signal = 0;  // the signal that ended the run, 0 when it exited
    bool timed_out = false;
    std::string out, err; // what went to the files, when standard output was not given
};

struct Limit {
    int resource; // RLIMIT_FSIZE, RLIMIT_NOFILE, ...
    rlim_t value; // soft and hard
};

// Variables to set; nullopt unsets one.
using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct RunOptions {
    std::string dir = ".";
    std::string input = {}; // standard input
    Env env = {};
    std::optional<std::string> argv0 = {}; // else the program's path
    std::vector<Limit> limits = {};
    // Run as this user (only when the test runs as root). The program runs
    // wherever the tree is; other names are best relative to dir, as the
    // user may not pass through the folders above the test's own.
    const char *user = nullptr;
    std::vector<int> ignored = {}; // signals ignored, as nohup does; all others at their default
    std::vector<int> closed = {};  // descriptors closed, as `<&-` does: 0, 1 or 2
    int stdin_fd = -1;             // given ends in place of the input and output files
    int stdout_fd = -1;
    int timeout_seconds = 60; // then the run is killed and the test fails
};

// Starts the program; finish() waits for it. The child has only 0, 1 and 2
// open, an empty signal mask and no core files.
struct Running {
    pid_t pid = -1;
    std::string scratch; // holds in, out and err
    int timeout_seconds = 60;
};
// A program named without a slash is looked for on the PATH.
Running start_program(const std::string &program, const std::vector<std::string> &args,
                      const RunOptions &options = {});
RunResult finish(Running &run);

RunResult run_program(const std::string &program, const std::vector<std::string> &args,
                      const RunOptions &options = {});
