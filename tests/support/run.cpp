/*
 * Forks a child, arranges its descriptors, signals, limits and user, executes the program in it,
 * and gathers status and output once it ends. Input and output go through files in a scratch
 * folder, so no pipe can fill up and block either side. start_program leaves that folder and the
 * process id in a Running; finish waits, reads the files and removes the folder, so it is called
 * once for each start. Strings and the user lookup are prepared before the fork, and the child
 * leaves only by exec or _exit.
 */
#include "support/run.hpp"

#include "support/fixtures.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// The environment of the run, made before the fork: the child only execs.
std::vector<std::string> environment(const RunOptions &options) {
    std::vector<std::string> vars;
    for (char **e = environ; *e != nullptr; ++e) {
        std::string var = *e;
        std::string name = var.substr(0, var.find('='));
        bool replaced = false;
        // A variable named in the options is dropped here even when its value is nullopt, which is
        // how one gets unset.
        for (auto &[k, v] : options.env) replaced = replaced || k == name;
        if (!replaced) vars.push_back(var);
    }
    for (auto &[k, v] : options.env)
        if (v) vars.push_back(k + "=" + *v);
    return vars;
}

#ifdef TEST_EMULATOR
// The programs of a cross build run in the emulator; the host's own tools
// as they are.
const char *const emulator[] = {TEST_EMULATOR};
bool emulated(const std::string &program) {
    return program.starts_with(TEST_EMULATED_TREE);
}
#else
const char *const emulator[] = {nullptr};
bool emulated(const std::string &) {
    return false;
}
#endif

} // namespace

Running start_program(const std::string &program, const std::vector<std::string> &args,
                      const RunOptions &options) {
    Running run;
    run.timeout_seconds = options.timeout_seconds;
    run.scratch = make_temp_dir();
    write_file(run.scratch + "/in", options.input);
    std::string in_path = run.scratch + "/in", out_path = run.scratch + "/out",
                err_path = run.scratch + "/err";
    std::vector<std::string> vars = environment(options);
    std::vector<char *> envp, argv;
    // envp and argv hold bare pointers into vars, args and the options, so those strings must stay
    // unchanged until the exec.
    for (auto &v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    const char *argv0 = options.argv0 ? options.argv0->c_str() : program.c_str();
    std::string exec_path = program;
    if (emulated(program)) {
        exec_path = emulator[0];
        for (const char *word : emulator) argv.push_back(const_cast<char *>(word));
        // The emulator is told argv0 apart from the path it loads, so the program sees the same
        // argv[0] as in a direct run.
        for (const char *word : {"-0", argv0, program.c_str()})
            argv.push_back(const_cast<char *>(word));
    } else {
        argv.push_back(const_cast<char *>(argv0));
    }
    for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    uid_t uid = 0;
    gid_t gid = 0;
    bool switch_user = false;
    // Without root the request is passed over and the program runs as the current user.
    if (options.user != nullptr && geteuid() == 0) {
        const passwd *pw = getpwnam(options.user);
        if (pw == nullptr) throw std::runtime_error(std::string("no user ") + options.user);
        uid = pw->pw_uid;
        gid = pw->pw_gid;
        switch_user = true;
    }

    run.pid = fork();
    if (run.pid < 0) throw std::runtime_error("fork");
    if (run.pid == 0) {
        // A checked setup step that fails ends the child with 126 and a failed exec with 127, so
        // the caller sees either as an exit status.
        if (chdir(options.dir.c_str()) != 0) _exit(126);
        int in = options.stdin_fd >= 0 ? options.stdin_fd : open(in_path.c_str(), O_RDONLY);
        int out = options.stdout_fd >= 0
                      ? options.stdout_fd
                      : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
        // Takes away the originals just duplicated and whatever else the test had open below 1024.
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        for (int fd : options.closed) close(fd);
        for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
        for (int sig : options.ignored) signal(sig, SIG_IGN);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        // Set after the redirections are opened, so a low RLIMIT_NOFILE cannot stop them, and
        // before root is given up, which raising a hard limit may need.
        for (const Limit &l : options.limits) {
            rlimit r = {l.value, l.value};
            if (setrlimit(l.resource, &r) != 0) _exit(126);
        }
        if (switch_user) {
            // Opened first: the user may not be able to pass through the
            // folders above the build tree (a clone in a 0700 home).
            int binary = open(exec_path.c_str(), O_RDONLY | O_CLOEXEC);
            if (binary < 0) _exit(127);
            // The user id goes last, since without root the groups could no longer be changed.
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
            fexecve(binary, argv.data(), envp.data());
            _exit(127);
        }
        // A bare name is looked for on the PATH, as a shell does.
        execvpe(exec_path.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    return run;
}

RunResult finish(Running &run) {
    RunResult result;
    int wstatus = 0;
    // Woken by the end itself where the kernel has pidfds; else in ticks.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, run.pid, 0));
    timespec tick = {0, 1000000};
    long deadline = run.timeout_seconds * 1000L;
    // waited counts roughly in milliseconds: a timeout of 60 makes 60000, reached by sixty empty
    // one-second polls or by 60000 ticks. When poll reports the end, this waitpid collects the
    // child.
    for (long waited = 0; waitpid(run.pid, &wstatus, WNOHANG) != run.pid;) {
        if (waited >= deadline) {
            kill(run.pid, SIGKILL);
            waitpid(run.pid, &wstatus, 0);
            result.timed_out = true;
            ADD_FAILURE() << "the run did not end within " << run.timeout_seconds
                          << " s and was killed";
            break;
        }
        if (pidfd >= 0) {
            pollfd p = {pidfd, POLLIN, 0};
            if (poll(&p, 1, 1000) == 0) waited += 1000;
        } else {
            nanosleep(&tick, nullptr);
            ++waited;
        }
    }
    if (pidfd >= 0) close(pidfd);
    if (WIFEXITED(wstatus)) {
        result.status = WEXITSTATUS(wstatus);
    } else {
        result.signal = WTERMSIG(wstatus);
        // A run killed by SIGKILL, signal 9, gives 137.
        result.status = 128 + result.signal;
    }
    // Reads as empty when the caller gave stdout_fd, for then no such file was made.
    result.out = read_file(run.scratch + "/out");
    result.err = read_file(run.scratch + "/err");
    remove_tree(run.scratch);
    run.pid = -1;
    return result;
}

RunResult run_program(const std::string &program, const std::vector<std::string> &args,
                      const RunOptions &options) {
    Running run = start_program(program, args, options);
    return finish(run);
}
