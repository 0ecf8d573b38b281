#include "support/run.hpp"

#include "support/fixtures.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

RunResult run_program(const std::string &program, const std::vector<std::string> &args,
                      const RunOptions &options) {
    std::string scratch = make_temp_dir();
    write_file(scratch + "/in", options.input);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        if (chdir(options.dir.c_str()) != 0) _exit(126);
        int in = open((scratch + "/in").c_str(), O_RDONLY);
        int out = open((scratch + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open((scratch + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (auto &[name, value] : options.env) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<char *> argv;
        argv.push_back(
            const_cast<char *>(options.argv0 ? options.argv0->c_str() : program.c_str()));
        for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    RunResult result;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.out = read_file(scratch + "/out");
    result.err = read_file(scratch + "/err");
    remove_tree(scratch);
    return result;
}
