// Runs a built program as a user would: arguments, environment, standard
// input bytes, a working folder; standard output and error captured.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct RunResult {
    int status; // exit status, or 128 + signal
    std::string out, err;
};

struct RunOptions {
    std::string dir = ".";
    std::string input;
    std::vector<std::pair<std::string, std::string>> env; // set; empty value unsets
    std::optional<std::string> argv0;                     // else the program's path
};

RunResult run_program(const std::string &program, const std::vector<std::string> &args,
                      const RunOptions &options = {});
