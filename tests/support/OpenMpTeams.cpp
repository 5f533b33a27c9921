/*
 * Points descriptor 2 at a file in a temporary folder while a callable runs and returns what was
 * written there; a second function finds the largest team size named in such text.
 */
#include "support/OpenMpTeams.h"

#include "support/TempDir.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <regex>

std::string standardErrorOf(const std::function<void()>& work) {
    const TempDir dir;
    const std::string file = (dir / "stderr.txt").string();
    // Text buffered before the work must reach the old target, not the file.
    std::fflush(stderr);
    const int saved = dup(2);
    const int redirected = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(redirected, 2);
    close(redirected);
    // Standard error comes back whatever the work throws.
    const struct Restore {
        int saved;
        ~Restore() {
            std::fflush(stderr);
            dup2(saved, 2);
            close(saved);
        }
    } restore{saved};
    work();
    std::fflush(stderr);
    // The text is read before the destructors run: restore puts descriptor 2 back first, then dir
    // removes the file.
    return readFile(file);
}

int largestOpenMpTeam(const std::string& text) {
    static const std::regex team("OpenMP team of ([0-9]+) threads");
    int largest = 1;
    for (std::sregex_iterator it(text.begin(), text.end(), team), end; it != end; ++it) {
        largest = std::max(largest, std::stoi((*it)[1].str()));
    }
    return largest;
}
