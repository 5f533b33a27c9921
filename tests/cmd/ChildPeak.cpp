// quillon-child-peak <peak file> <program> [arguments...]: runs the program as a child of its own and writes
// the child's peak resident set, in KiB, into the peak file; exits as the child did.
//
// A program started by posix_spawn, vfork or fork and exec begins with its parent's peak resident set as its
// own (what getrusage and wait4 report), so a test process that grew to hundreds of megabytes would hide the
// peak of the program it runs. This helper starts with a fresh, small address space and forks the program from
// it: the peak reported is the program's.

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <peak file> <program> [arguments...]\n", argv[0]);
        return 2;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return 2;
    }
    if (pid == 0) {
        // Killed with this helper (a test's bound on the run kills the helper).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(2);
        }
        execv(argv[2], argv + 2);
        std::perror(argv[2]);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) {
        std::perror("wait4");
        return 2;
    }
    if (std::FILE* file = std::fopen(argv[1], "w")) {
        std::fprintf(file, "%ld\n", usage.ru_maxrss);
        std::fclose(file);
    }
    if (WIFSIGNALED(status)) {
        std::signal(WTERMSIG(status), SIG_DFL);
        std::raise(WTERMSIG(status));
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}
