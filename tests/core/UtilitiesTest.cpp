#include "core/Utilities.h"

#include "support/TempDir.h"

#include <boost/filesystem/operations.hpp>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

void setOrUnset(const char* name, const char* value) {
    if (value == nullptr) {
        unsetenv(name);
    } else {
        setenv(name, value, 1);
    }
}

} // namespace

TEST(CurrentUserName, TakesTheFirstNonEmptySource) {
    struct Case {
        const char* user;
        const char* userName;
        const char* home;
        QString expected;
    };
    const Case cases[] = {
        {"bob", "robert", "/home/x", "bob"},
        {"", "carol", "/home/x", "carol"},          // an empty USER does not count
        {nullptr, nullptr, "/home/alice", "alice"}, // the home folder's last component
        {nullptr, "", "/home/dave/", "dave"},
        {nullptr, nullptr, "/", "AnonymousUser"},                            // the root folder names nobody
        {"Zo\xC3\xAB", nullptr, "/home/x", QString::fromUtf8("Zo\xC3\xAB")}, // decoded as UTF-8
    };
    for (const Case& c : cases) {
        setOrUnset("USER", c.user);
        setOrUnset("USERNAME", c.userName);
        setOrUnset("HOME", c.home);
        EXPECT_EQ(currentUserName(), c.expected)
            << (c.user ? c.user : "(unset)") << " / " << (c.userName ? c.userName : "(unset)") << " / " << c.home;
    }
}

TEST(TransliterateToAscii, WritesAccentedAndLigatureLettersInAscii) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"plain name_01", "plain name_01"},
        {"Fran\xC3\xA7ois G\xC3\xA9rard", "Francois Gerard"},
        {"\xC3\x86r\xC3\xB8sk\xC3\xB8"
         "bing",
         "AEroskobing"}, // one letter becomes two
        {"\xC5\x92uvre \xC5\x93uf", "OEuvre oeuf"},
        {"\xC5\xA0koda \xC5\xBD\xC3\xBDta", "Skoda Zyta"},
        {"Stra\xC3\x9F"
         "e",
         "Strase"},
        {"J\xC3\xBCrgen M\xC3\xBCller-\xC3\x85str\xC3\xB6m", "Jurgen Muller-Astrom"},
        {"\xC5\x81ukasz", "\xC5\x81ukasz"},           // letters outside the table are kept
        {"\xF0\x9F\x98\x80 x", "\xF0\x9F\x98\x80 x"}, // so are characters beyond U+FFFF
    };
    for (const Case& c : cases) {
        EXPECT_EQ(transliterateToAscii(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
    }
}

TEST(CompareSaveNames, OrdersByTheNumberSequence) {
    struct Case {
        const char* a;
        const char* b;
        bool aFirst;
    };
    const Case cases[] = {
        {"save_1_9.tif", "save_1_10.tif", true}, // numbers, not text
        {"save_1_10.tif", "save_1_9.tif", false},
        {"save_1_2.tif", "save_1_2.tif", false},
        {"save_1_2.tif", "save_1_2_0.tif", true}, // a sequence before its extensions
        {"save_1_2_0.tif", "save_1_2.tif", false},
        {"save_1__2.tif", "save_1_0_3.tif", true}, // an empty run reads 0
        {"save_007.tif", "save_7.tif", false},     // equal numbers
        {"save_7.tif", "save_007.tif", false},
        {"proj_save_3.tif", "save_2.tif", false}, // only the part after "save_" counts
        {"save_2.v1.tif", "save_2.tif", false},   // the part ends at the last "."
        {"run.1/save_3", "run.1/save_20", true},  // a "." before the part is not its end
        {"img_7.tif", "img_12.tif", true},        // no "save_": the whole name
        {"save_12345678901234567890.tif", "save_12345678901234567891.tif", true}, // beyond 64 bits
        {"save_99999999999999999999.tif", "save_100000000000000000000.tif", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareSaveNames(c.a, c.b), c.aFirst) << c.a << " < " << c.b;
    }
}

TEST(CompareSaveNames, IsAStrictWeakOrdering) {
    const std::vector<std::string> names = {"save_1_2.tif", "save_1_2_0.tif", "save_1_2_0_0.tif", "save_1_10.tif",
                                            "save_1_9.tif", "save_01_2.tif",  "save_.tif",        "save_0.tif",
                                            "save_1.tif",   "img.tif",        "save_2_1.png",     "save_10.tif"};
    const auto less = [](const std::string& a, const std::string& b) { return compareSaveNames(a, b); };
    const auto equivalent = [&](const std::string& a, const std::string& b) { return !less(a, b) && !less(b, a); };
    for (const auto& a : names) {
        EXPECT_FALSE(less(a, a)) << a;
        for (const auto& b : names) {
            EXPECT_FALSE(less(a, b) && less(b, a)) << a << " " << b;
            for (const auto& c : names) {
                if (less(a, b) && less(b, c)) {
                    EXPECT_TRUE(less(a, c)) << a << " < " << b << " < " << c;
                }
                if (equivalent(a, b) && equivalent(b, c)) {
                    EXPECT_TRUE(equivalent(a, c)) << a << " ~ " << b << " ~ " << c;
                }
            }
        }
    }
    std::vector<std::string> sorted = {"save_1_10.tif", "save_1_2_0.tif", "save_1_9.tif", "save_1_2.tif"};
    std::sort(sorted.begin(), sorted.end(), less);
    EXPECT_EQ(sorted, (std::vector<std::string>{"save_1_2.tif", "save_1_2_0.tif", "save_1_9.tif", "save_1_10.tif"}));
}

// A name from a file is said whole and on its line: a NUL ended a console record there, a line end started a
// forged one, an escape sequence recoloured the terminal. Control characters are written as JSON writes them.
TEST(ShortenedForMessage, EscapesControlCharactersAndShortensLongTexts) {
    using namespace std::string_literals;
    const struct {
        std::string text;
        std::string said;
    } cases[] = {
        {"ab\0c.stl"s, "ab\\u0000c.stl"},
        {"line\nforged", "line\\nforged"},
        {"a\tb\rc\bd\fe", "a\\tb\\rc\\bd\\fe"},
        {"\x1b[31mred\x7f", "\\u001b[31mred\\u007f"},
        {"C:\\data\\cylinder.stl", "C:\\data\\cylinder.stl"},
        {"PMMA \xc3\xa9", "PMMA \xc3\xa9"},
        // Bidirectional controls turned the rest of the line round: a right-to-left override, the isolates, the
        // marks; the characters beside them (an en dash, a zero-width joiner, Arabic letters) stay.
        {"cube\u202Elts.exe", "cube\\u202elts.exe"},
        {"a\u202Ab\u202Bc\u202Cd\u202De", "a\\u202ab\\u202bc\\u202cd\\u202de"},
        {"\u2066x\u2067y\u2068z\u2069", "\\u2066x\\u2067y\\u2068z\\u2069"},
        {"\u200E\u200F\u061C", "\\u200e\\u200f\\u061c"},
        {"\u2013\u200D\u202F\u2065\u206A\u0628\u061B", "\u2013\u200D\u202F\u2065\u206A\u0628\u061B"},
        {"cut \xe2\x80", "cut \xe2\x80"},
        {std::string(10, 'a') + "\0"s + std::string(290, 'b'),
         std::string(10, 'a') + "\\u0000" + std::string(53, 'b') + "... (301 characters)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shortenedForMessage(c.text), c.said) << c.said;
    }
    // A console keeps the line ends and tabs its records are made of, never a bidirectional control.
    EXPECT_EQ(escapedControlCharacters("a\nb\tc\0d\re\u202E"s, "\n\t"), "a\nb\tc\\u0000d\\re\\u202e");
    // A message that embeds an escaped name may be escaped again where it is said: it stays as it is.
    for (const auto& c : cases) {
        EXPECT_EQ(escapedControlCharacters(c.said), c.said);
    }
}

TEST(IsRegularFile, OnlyRegularFilesAndLinksToThem) {
    TempDir dir;
    writeFile(dir / "file.stl", "solid");
    ASSERT_EQ(::mkfifo((dir / "fifo.stl").c_str(), 0600), 0);
    boost::filesystem::create_symlink(dir / "file.stl", dir / "link.stl");
    boost::filesystem::create_symlink("/dev/zero", dir / "zero.stl");
    boost::filesystem::create_symlink(dir / "missing", dir / "dangling.stl");
    struct Case {
        std::string path;
        bool regular;
    };
    const Case cases[] = {
        {(dir / "file.stl").string(), true},
        {(dir / "link.stl").string(), true},
        {(dir / "fifo.stl").string(), false},
        {(dir / "zero.stl").string(), false},
        {(dir / "dangling.stl").string(), false},
        {(dir / "missing.stl").string(), false},
        {dir.path().string(), false},
        {"/dev/null", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isRegularFile(c.path), c.regular) << c.path;
    }
}

TEST(PhysicalMemoryBytes, IsKnownOnLinux) {
    EXPECT_GT(physicalMemoryBytes(), std::uint64_t(64) << 20);
}

TEST(AvailableMemoryBytes, IsKnownAndAtMostThePhysicalMemory) {
    const std::uint64_t available = availableMemoryBytes();
    EXPECT_GT(available, std::uint64_t(16) << 20);
    EXPECT_LE(available, physicalMemoryBytes());
}

// The memory available is the least room any bound leaves, and says which bound gives it: the system's estimate,
// or a limit less what is taken of it now.
TEST(AvailableMemory, IsTheLeastRoomOfTheSystemAndEveryLimit) {
    constexpr std::uint64_t GB = 1000000000;
    const struct {
        const char* what;
        MemoryReadings readings;
        std::uint64_t bytes;
        MemoryBound bound;
    } cases[] = {
        {"the system alone", {20 * GB}, 20 * GB, MemoryBound::System},
        {"nothing known", {}, 0, MemoryBound::System},
        {"a group's limit", {20 * GB, 8 * GB, 2 * GB}, 6 * GB, MemoryBound::ControlGroup},
        {"a group's limit above the system's figure", {5 * GB, 8 * GB, 2 * GB}, 5 * GB, MemoryBound::System},
        {"the variable", {20 * GB, std::nullopt, 0, 3 * GB, GB / 10}, 3 * GB - GB / 10, MemoryBound::Variable},
        {"the address space", {20 * GB, std::nullopt, 0, std::nullopt, 0, 4 * GB, GB / 2}, 4 * GB - GB / 2,
         MemoryBound::AddressSpace},
        {"the address space, the system silent", {std::nullopt, std::nullopt, 0, std::nullopt, 0, 4 * GB, GB},
         3 * GB, MemoryBound::AddressSpace},
        {"the address space used up: one byte, never 'not known'",
         {20 * GB, std::nullopt, 0, std::nullopt, 0, 4 * GB, 5 * GB}, 1, MemoryBound::AddressSpace},
        {"every limit, the variable's the least", {20 * GB, 8 * GB, 2 * GB, 3 * GB, GB / 10, 4 * GB, GB / 2},
         3 * GB - GB / 10, MemoryBound::Variable},
        {"every limit, the address space's the least", {20 * GB, 8 * GB, 2 * GB, 5 * GB, GB / 10, 4 * GB, 2 * GB},
         2 * GB, MemoryBound::AddressSpace},
        {"the group and the address space alike: the first", {20 * GB, 8 * GB, 2 * GB, std::nullopt, 0, 7 * GB, GB},
         6 * GB, MemoryBound::ControlGroup},
    };
    for (const auto& c : cases) {
        const AvailableMemory available = availableMemoryOf(c.readings);
        EXPECT_EQ(available.bytes, c.bytes) << c.what;
        EXPECT_EQ(available.bound, c.bound) << c.what;
    }
}

// A message names the limit that bounds the memory available, its figure and what is taken of it.
TEST(AvailableMemory, TextNamesTheBoundingLimit) {
    constexpr std::uint64_t GB = 1000000000;
    setOrUnset(memoryLimitVariable, "3e9");
    const struct {
        MemoryBound bound;
        std::vector<std::string> words;
    } cases[] = {
        {MemoryBound::System, {}},
        {MemoryBound::ControlGroup, {" under the memory limit of the process's control group, 4.000 GB", "0.500 GB"}},
        {MemoryBound::Variable, {" under the limit of the environment variable QUILLON_MEMORY_LIMIT=3e9, 4.000 GB",
                                 "less the 0.500 GB the program holds"}},
        {MemoryBound::AddressSpace, {" under the address-space limit the program was started with (ulimit -v), "
                                     "4.000 GB, less the 0.500 GB of address space it takes"}},
    };
    for (const auto& c : cases) {
        const std::string text = memoryBoundText(AvailableMemory{3 * GB, c.bound, 4 * GB, GB / 2});
        if (c.words.empty()) {
            EXPECT_EQ(text, "");
        }
        for (const std::string& words : c.words) {
            EXPECT_NE(text.find(words), std::string::npos) << text;
        }
    }
    setOrUnset(memoryLimitVariable, nullptr);
}

// The address-space limit the process runs under counts, less the address space it takes: here a limit set a
// gigabyte above what the process takes (which works under the address sanitizer too, whose reserved shadow is
// taken already), then lifted again.
TEST(AvailableMemory, CountsTheProcessAddressSpaceLimit) {
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &saved), 0);
    const std::uint64_t taken = memoryReadings().addressSpaceBytes;
    ASSERT_GT(taken, 0u);
    const std::uint64_t limit = taken + 1000000000;
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < limit) {
        GTEST_SKIP() << "the hard address-space limit leaves no room for the test's limit";
    }
    struct rlimit lowered = saved;
    lowered.rlim_cur = limit;
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &lowered), 0);
    const AvailableMemory available = availableMemory();
    const std::uint64_t availableBytes = availableMemoryBytes();
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &saved), 0);

    EXPECT_LE(available.bytes, 1000000000u);
    EXPECT_EQ(availableBytes, available.bytes);
    if (available.bound == MemoryBound::AddressSpace) {
        EXPECT_EQ(available.limitBytes, limit);
        // What the process took meanwhile (a few pages) is all that the room lost.
        EXPECT_GT(available.bytes, 900000000u);
    }
    EXPECT_NE(availableMemory().bound, MemoryBound::AddressSpace) << "lifted, the limit counts no more";
}

// A memory limit is read as a user writes it, or said to be none with the reason.
TEST(MemoryLimit, IsReadAsAUserWritesItOrRefusedWithTheReason) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> limit;
        const char* problem;
    } cases[] = {
        {"3000000000", 3000000000u, ""},
        {" 3000000000\n", 3000000000u, ""},
        {"3e9", 3000000000u, ""},
        {"1.5E9", 1500000000u, ""},
        {"0", 0u, ""},
        {"+3e9", 3000000000u, ""},
        {"3e+09", 3000000000u, ""},
        {" +3000000000", 3000000000u, ""},
        {"-0", 0u, ""},
        {"-0.0e5", 0u, ""},
        {"18446744073709551615", 18446744073709551615u, ""},
        {"", std::nullopt, "it is empty"},
        {"  ", std::nullopt, "it is empty"},
        {"abc", std::nullopt, "it is not a number"},
        {"3 GB", std::nullopt, "it is not a number"},
        {"nan", std::nullopt, "it is not a number"},
        {"-1", std::nullopt, "it is below 0"},
        {"-1e-400", std::nullopt, "it is below 0"},
        {"+", std::nullopt, "it is not a number"},
        {"++3", std::nullopt, "it is not a number"},
        {"+-3", std::nullopt, "it is not a number"},
        {"2.5", std::nullopt, "it is not a whole number of bytes"},
        {"1e-400", std::nullopt, "it is not a whole number of bytes"},
        {"18446744073709551616", std::nullopt, "it is beyond the 18446744073709551615 bytes a size can hold"},
        {"1e30", std::nullopt, "it is beyond the 18446744073709551615 bytes a size can hold"},
        {"inf", std::nullopt, "it is beyond the 18446744073709551615 bytes a size can hold"},
    };
    for (const auto& c : cases) {
        std::string problem;
        EXPECT_EQ(parseMemoryLimit(c.text, problem), c.limit) << '"' << c.text << '"';
        EXPECT_EQ(problem, c.problem) << '"' << c.text << '"';
    }
}

// The peak holds what the process touched, and does not fall when that memory is freed.
TEST(PeakResidentBytes, HoldsTouchedMemoryAfterItIsFreed) {
    const std::uint64_t before = peakResidentBytes();
    EXPECT_GT(before, std::uint64_t(1) << 20);
    constexpr std::size_t touched = std::size_t(256) << 20;
    {
        std::vector<char> block(touched, 1);
        EXPECT_GE(peakResidentBytes(), touched) << static_cast<int>(block[touched / 2]);
    }
    const std::uint64_t after = peakResidentBytes();
    EXPECT_GE(after, touched);
    EXPECT_GE(after, before);
}

// A folder that does not exist yet is on the file system of its nearest existing parent.
TEST(FreeDiskBytes, OfAMissingFolderIsThatOfItsNearestParent) {
    TempDir dir;
    const std::optional<std::uint64_t> here = freeDiskBytes(dir.path().string());
    ASSERT_TRUE(here.has_value());
    const std::optional<std::uint64_t> below = freeDiskBytes((dir / "a" / "b" / "c").string());
    ASSERT_TRUE(below.has_value());
    // Other programs write meanwhile: the same file system within a few megabytes.
    EXPECT_NEAR(static_cast<double>(*below), static_cast<double>(*here), 64e6);
    writeFile(dir / "file", "x");
    EXPECT_FALSE(freeDiskBytes((dir / "file" / "sub").string()).has_value()) << "a file is in the way";
}

// Under a file-size limit of 0 bytes a child process writes one byte: with the signal ignored the write fails
// with EFBIG ("File too large") and the child goes on to exit by itself; without, SIGXFSZ ends it.
TEST(IgnoreFileSizeLimitSignal, TurnsTheSignalIntoAFailedWrite) {
    TempDir dir;
    const std::string file = (dir / "limited").string();
    const struct Case {
        bool ignored;
        bool exited;        // the child ended by itself, not by a signal
        int statusOrSignal; // its exit status (0: the write failed with EFBIG), or the signal that ended it
    } cases[] = {{true, true, 0}, {false, false, SIGXFSZ}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ignored ? "ignored" : "default");
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_DFL);
            if (c.ignored) {
                ignoreFileSizeLimitSignal();
            }
            const struct rlimit none { 0, 0 };
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || ::setrlimit(RLIMIT_FSIZE, &none) != 0) {
                ::_exit(2);
            }
            const bool refused = ::write(fd, "x", 1) == -1 && errno == EFBIG;
            ::_exit(refused ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_EQ(WIFEXITED(status), c.exited) << status;
        EXPECT_EQ(c.exited ? WEXITSTATUS(status) : WTERMSIG(status), c.statusOrSignal);
    }
}

// A process killed holds nothing any more, but stays a zombie until its parent collects it: then it is not
// running, nor once collected; this process is.
TEST(IsProcessRunning, AnEndedProcessIsNotEvenBeforeItsParentCollectsIt) {
    EXPECT_TRUE(isProcessRunning(::getpid()));
    EXPECT_FALSE(isProcessRunning(0));
    EXPECT_FALSE(isProcessRunning(-1));
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    EXPECT_TRUE(isProcessRunning(child));
    ::kill(child, SIGKILL);
    siginfo_t ended{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT), 0) << "a zombie, not collected";
    EXPECT_FALSE(isProcessRunning(child));
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(isProcessRunning(child));
}
