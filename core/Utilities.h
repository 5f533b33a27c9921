#pragma once

// Small services of the interface that need no display: the user's name and its ASCII form (for naming the
// log files a user sends), the order of numbered "save_" file names, whether a path names a regular file,
// the machine's physical and available memory, a file system's free space, and the handling of the
// file-size limit.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The name of the user running the program, never empty: USER, else USERNAME, else the last component of
// the home folder, else "AnonymousUser".
QString currentUserName();

// text with each accented or ligature Latin letter of a fixed table replaced by its ASCII form ("é" by "e",
// "Æ" by "AE"); every other character is kept.
QString transliterateToAscii(const QString& text);

// Orders names by the numbers between the first "save_" and the last "." (the whole name, up to its last
// ".", when it holds no "save_"): save_1_9.tif before save_1_10.tif. Sequences compare number by number,
// a sequence before its own extensions (save_1_2 before save_1_2_0); numbers of any length compare exactly.
// A strict weak ordering, fit for std::sort.
bool compareSaveNames(const std::string& a, const std::string& b);

// text with each control character (U+0000 to U+001F, and U+007F) written as JSON writes it: "\n", "\t", "\r",
// "\b", "\f", the others as "\u0000" to "\u001f" and "\u007f"; the bidirectional controls (U+061C, U+200E,
// U+200F, U+202A to U+202E, U+2066 to U+2069) as "\u202e" and the like. A name from a file said this way stays
// whole and on its line, in its order: a NUL would end a console record there, a line end would start a forged
// one, a right-to-left override would turn the rest of the line round on a terminal or in a box. The control
// characters of `kept` stay as they are (a console keeps the line ends and tabs its records are made of).
// Backslashes and every other character stay; text escaped once is unchanged by a second escaping.
std::string escapedControlCharacters(const std::string& text, const std::string& kept = {});

// A text for a message (a name, a value or a path from a file), whole up to a few lines' worth; a longer one (a
// value of thousands of characters) by its beginning and its length, cut between UTF-8 characters, so that a
// record stays readable. Its control characters are escaped (escapedControlCharacters).
std::string shortenedForMessage(const std::string& text);

// Whether path names a regular file, following symbolic links. Readers ask before they open a file: opening
// a FIFO blocks until a writer comes, and a device or a folder would be read without end or fail obscurely.
bool isRegularFile(const std::string& path);

// The machine's physical memory in bytes; 0 when the system does not say.
std::uint64_t physicalMemoryBytes();

// The environment variable that limits the memory of the process, in bytes, as a control group's limit would:
// for tests, and for runs planned for a smaller machine.
constexpr const char* memoryLimitVariable = "QUILLON_MEMORY_LIMIT";

// A memory limit as a user writes it: a whole number of bytes, in digits or with an exponent ("3000000000",
// "3e9", "1.5e9", "3e+09"), with or without a plus sign, white space around it ignored; "-0" is 0. Nothing,
// with what is wrong in `problem`, for anything else: an empty text, a word, a number below 0 or not whole,
// one beyond the 18446744073709551615 bytes a size holds.
std::optional<std::uint64_t> parseMemoryLimit(const std::string& text, std::string& problem);

// The limit QUILLON_MEMORY_LIMIT gives; nothing when it is unset, or holds no limit (what is wrong in
// `problem`: a program refuses to run with it, naming the variable).
std::optional<std::uint64_t> environmentMemoryLimit(std::string& problem);

// What is wrong with QUILLON_MEMORY_LIMIT, as a sentence naming the variable and its value; empty when it is
// unset or a limit.
std::string memoryLimitVariableProblem();
// The variable as it is set, "QUILLON_MEMORY_LIMIT=<its value, shortened>", for messages.
std::string memoryLimitVariableText();

// Bytes as gigabytes with three decimals, "3.988 GB", as memory refusals give them.
std::string gigabytes(std::uint64_t bytes);

// Memory a process can take now without swapping, in bytes: the system's estimate of available memory
// (MemAvailable), and no more than the room left under the memory limit of the process's control group, nor
// under the limit of QUILLON_MEMORY_LIMIT, which counts as such a group's limit for this process alone: that
// limit less the process's resident set now, nor under the process's address-space limit (RLIMIT_AS, `ulimit -v`,
// as batch schedulers set it): that limit less the address space the process takes now. At least 1 byte under a
// limit that is reached; 0 when the system does not say.
std::uint64_t availableMemoryBytes();

// What bounds the memory available now: the system's estimate, or one of the limits of the process.
enum class MemoryBound {
    System,       // the machine's available memory (MemAvailable)
    ControlGroup, // the memory limit of the process's control group
    Variable,     // the limit of QUILLON_MEMORY_LIMIT
    AddressSpace, // the process's address-space limit
};

// The memory available now, with the bound that gives it and, under a limit, that limit and what is taken of it.
struct AvailableMemory {
    std::uint64_t bytes = 0; // 0: the system does not say
    MemoryBound bound = MemoryBound::System;
    std::uint64_t limitBytes = 0; // the limit that bounds it
    std::uint64_t takenBytes = 0; // of that limit, taken now: the group's memory, the resident set, the address space
};

// What the memory available is made of; nothing where the system does not give it.
struct MemoryReadings {
    std::optional<std::uint64_t> systemAvailable;   // MemAvailable
    std::optional<std::uint64_t> groupLimit;        // memory.max of the process's control group
    std::uint64_t groupUsed = 0;                    // its memory.current
    std::optional<std::uint64_t> variableLimit;     // QUILLON_MEMORY_LIMIT
    std::uint64_t residentBytes = 0;                // the process's resident set
    std::optional<std::uint64_t> addressSpaceLimit; // the soft RLIMIT_AS
    std::uint64_t addressSpaceBytes = 0;            // the process's address space (VmSize)
};

// The readings of this process now.
MemoryReadings memoryReadings();
// The memory available for these readings (availableMemoryBytes's rule): the least room, and what gives it; the
// first of the limits in MemoryBound's order where two leave the same room.
AvailableMemory availableMemoryOf(const MemoryReadings& readings);
// The memory available to this process now, with what bounds it.
AvailableMemory availableMemory();
// The limit that bounds the memory available, for messages after its figure ("... GB available now"): empty for the
// system's estimate; else " under " the limit named and its figure, and what the process or its group takes of it.
std::string memoryBoundText(const AvailableMemory& available);

// The share of the memory available that a run or the meshes it reads may plan on: a tenth is left for what
// an estimate leaves out (the system's own needs meanwhile, the allocator's rounding).
constexpr double usableMemoryShare = 0.9;

// The largest resident set the process has had so far, in bytes (what `/usr/bin/time -v` reports as its
// maximum resident set size at the end); 0 when the system does not say. A program started by posix_spawn or
// vfork from a larger one starts with that one's peak.
std::uint64_t peakResidentBytes();
// The process's resident set now, in bytes; 0 when the system does not say.
std::uint64_t residentBytes();

// Free bytes an unprivileged user can write on the file system of `path`, or of its nearest existing
// parent folder when it does not exist yet; nothing when no folder of the path can be examined.
std::optional<std::uint64_t> freeDiskBytes(const std::string& path);

// Whether the process of that id is running: it exists (maybe as another user's) and is no zombie, which a
// killed process is until its parent collects it, with its files and locks already gone.
bool isProcessRunning(long pid);

// Writes every byte to the open file, past interruptions and short writes; false, with errno set, on a
// failure.
bool writeAllBytes(int fd, const char* bytes, std::size_t count);

// Makes a write beyond the process's file-size limit (`ulimit -f`) fail with "File too large" instead of
// ending the process by SIGXFSZ: killed, a program would leave its lock file, its temporary files and the
// folders it made, and say nothing. Both programs call it before they write anything.
void ignoreFileSizeLimitSignal();
