#include "core/Utilities.h"

#include <QDir>
#include <QStandardPaths>
#include <QStringList>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <utility>
#include <vector>

namespace {

QString environmentText(const char* name) {
    return QString::fromUtf8(qgetenv(name));
}

QString homeFolderName() {
    const QStringList homes = QStandardPaths::standardLocations(QStandardPaths::HomeLocation);
    if (homes.isEmpty()) {
        return QString();
    }
    // Empty parts are kept, so a home that ends with a separator (the root folder) names nobody.
    return homes.first().split(QDir::separator(), Qt::KeepEmptyParts).last();
}

// A number of a save name as its decimal digits without leading zeros ("" for zero), so that numbers of any
// length compare exactly: first by length, then digit by digit.
using SaveNumber = std::string;

bool numberLess(const SaveNumber& a, const SaveNumber& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

SaveNumber normalised(const std::string& digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? SaveNumber() : digits.substr(first);
}

std::vector<SaveNumber> saveNumbers(const std::string& name) {
    const std::string marker = "save_";
    const std::size_t found = name.find(marker);
    const std::size_t begin = found == std::string::npos ? 0 : found + marker.size();
    const std::size_t dot = name.rfind('.');
    const std::size_t end = dot == std::string::npos || dot < begin ? name.size() : dot;

    std::vector<SaveNumber> numbers;
    std::string run;
    for (std::size_t i = begin; i < end; ++i) {
        if (name[i] >= '0' && name[i] <= '9') {
            run += name[i];
        } else {
            numbers.push_back(normalised(run));
            run.clear();
        }
    }
    numbers.push_back(normalised(run));
    return numbers;
}

} // namespace

QString currentUserName() {
    for (const QString& candidate : {environmentText("USER"), environmentText("USERNAME"), homeFolderName()}) {
        if (!candidate.isEmpty()) {
            return candidate;
        }
    }
    return QStringLiteral("AnonymousUser");
}

QString transliterateToAscii(const QString& text) {
    // Index i of the letters is written as replacements[i].
    static const QString letters =
        QString::fromUtf8("ŠŒŽšœžŸŶūÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝßàáâãäåæçèéêëìíîïōñòóôõöøùúûüýÿ");
    static const char* const replacements[] = {"S", "OE", "Z", "s",  "oe", "z", "Y", "Y", "u", "A", "A", "A", "A", "A",
                                               "A", "AE", "C", "E",  "E",  "E", "E", "I", "I", "I", "I", "D", "N", "O",
                                               "O", "O",  "O", "O",  "O",  "U", "U", "U", "U", "Y", "s", "a", "a", "a",
                                               "a", "a",  "a", "ae", "c",  "e", "e", "e", "e", "i", "i", "i", "i", "o",
                                               "n", "o",  "o", "o",  "o",  "o", "o", "u", "u", "u", "u", "y", "y"};
    static_assert(sizeof(replacements) / sizeof(replacements[0]) == 69, "one replacement per letter");

    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const int i = letters.indexOf(c);
        if (i < 0) {
            result += c;
        } else {
            result += QLatin1String(replacements[i]);
        }
    }
    return result;
}

bool compareSaveNames(const std::string& a, const std::string& b) {
    const std::vector<SaveNumber> left = saveNumbers(a);
    const std::vector<SaveNumber> right = saveNumbers(b);
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(), numberLess);
}

namespace {

// The code point of the bidirectional control whose UTF-8 form starts at text[at] (its length in `length`);
// 0 for any other character. A control said raw reorders the rest of the line it stands in.
unsigned bidirectionalControlAt(const std::string& text, std::size_t at, std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    if (at + 1 < text.size() && byte(0) == 0xD8 && byte(1) == 0x9C) {
        length = 2;
        return 0x061C; // arabic letter mark
    }
    if (at + 2 >= text.size() || byte(0) != 0xE2) {
        return 0;
    }
    const unsigned code = 0x2000u | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
    const bool continuation = (byte(1) & 0xC0) == 0x80 && (byte(2) & 0xC0) == 0x80;
    const bool control =
        code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
    if (!continuation || !control) {
        return 0;
    }
    length = 3;
    return code;
}

} // namespace

std::string escapedControlCharacters(const std::string& text, const std::string& kept) {
    static const char hex[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const auto code = static_cast<unsigned char>(c);
        if (code >= 0x80) {
            std::size_t length = 0;
            const unsigned control = bidirectionalControlAt(text, at, length);
            if (control == 0) {
                escaped += c;
                continue;
            }
            escaped += "\\u";
            for (const int shift : {12, 8, 4, 0}) {
                escaped += hex[(control >> shift) & 0xF];
            }
            at += length - 1;
            continue;
        }
        if ((code >= 0x20 && code != 0x7F) || kept.find(c) != std::string::npos) {
            escaped += c;
            continue;
        }
        switch (c) {
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '\b':
            escaped += "\\b";
            break;
        case '\f':
            escaped += "\\f";
            break;
        default:
            escaped += "\\u00";
            escaped += hex[code >> 4];
            escaped += hex[code & 0xF];
        }
    }
    return escaped;
}

std::string shortenedForMessage(const std::string& text) {
    constexpr std::size_t longest = 200;
    constexpr std::size_t kept = 64;
    if (text.size() <= longest) {
        return escapedControlCharacters(text);
    }
    std::size_t end = kept;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) { // a UTF-8 continuation byte
        --end;
    }
    return escapedControlCharacters(text.substr(0, end)) + "... (" + std::to_string(text.size()) + " characters)";
}

bool isRegularFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::uint64_t physicalMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

namespace {

// The first number of the line of /proc/meminfo that starts with `key`, in bytes; nothing without it.
std::optional<std::uint64_t> memInfoBytes(const std::string& key) {
    std::ifstream file("/proc/meminfo");
    std::string line;
    while (std::getline(file, line)) {
        if (line.compare(0, key.size(), key) == 0) {
            std::istringstream fields(line.substr(key.size()));
            std::uint64_t kibibytes = 0;
            if (fields >> kibibytes) {
                return kibibytes * 1024;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> fileNumber(const std::string& path) {
    std::ifstream file(path);
    std::uint64_t value = 0;
    if (file >> value) {
        return value;
    }
    return std::nullopt;
}

// The memory limit of the process's control group (version 2) and the memory the group takes now; nothing
// without a limit.
std::optional<std::pair<std::uint64_t, std::uint64_t>> controlGroupLimit() {
    std::ifstream membership("/proc/self/cgroup");
    std::string line;
    while (std::getline(membership, line)) {
        if (line.compare(0, 3, "0::") != 0) {
            continue;
        }
        const std::string folder = "/sys/fs/cgroup" + line.substr(3);
        const std::optional<std::uint64_t> limit = fileNumber(folder + "/memory.max"); // "max": no number
        const std::optional<std::uint64_t> used = fileNumber(folder + "/memory.current");
        if (limit && used) {
            return std::pair{*limit, *used};
        }
    }
    return std::nullopt;
}

// The soft address-space limit of the process; nothing when it is unlimited.
std::optional<std::uint64_t> addressSpaceLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

// The address space the process takes now (VmSize), in bytes; 0 when the system does not say.
std::uint64_t addressSpaceBytes() {
    std::ifstream file("/proc/self/statm");
    std::uint64_t size = 0;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (!(file >> size) || pageSize <= 0) {
        return 0;
    }
    return size * static_cast<std::uint64_t>(pageSize);
}

} // namespace

std::uint64_t residentBytes() {
    std::ifstream file("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (!(file >> size >> resident) || pageSize <= 0) {
        return 0;
    }
    return resident * static_cast<std::uint64_t>(pageSize);
}

std::optional<std::uint64_t> parseMemoryLimit(const std::string& text, std::string& problem) {
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), space);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), space).base();
    if (first >= last) {
        problem = "it is empty";
        return std::nullopt;
    }
    const char* begin = &*first;
    const char* end = begin + (last - first);
    // A plus sign as a user or printf writes it ("+3e9", "+3000000000"), once; the number readers take none.
    if (*begin == '+') {
        ++begin;
        if (begin == end || *begin == '+' || *begin == '-') {
            problem = "it is not a number";
            return std::nullopt;
        }
    }
    // Digits alone are read exactly: a double holds whole numbers exactly only up to 2^53.
    std::uint64_t whole = 0;
    const std::from_chars_result digits = std::from_chars(begin, end, whole);
    if (digits.ptr == end && digits.ec == std::errc()) {
        return whole;
    }
    // In the C locale whatever the process's: "1.5e9", never "1,5e9".
    double number = 0.0;
    const std::from_chars_result read = std::from_chars(begin, end, number);
    if (read.ptr != end || (read.ec != std::errc() && read.ec != std::errc::result_out_of_range) ||
        std::isnan(number)) {
        problem = "it is not a number";
        return std::nullopt;
    }
    // 2^64, the first number of bytes a size cannot hold. A number out of the double's range is beyond it, or a
    // fraction too small for a double ("1e-400").
    constexpr double beyondSizes = 18446744073709551616.0;
    const std::string written(begin, end);
    const bool tiny = read.ec == std::errc::result_out_of_range &&
                      (written.find("e-") != std::string::npos || written.find("E-") != std::string::npos);
    // "-0" is 0; a negative number too small for a double ("-1e-400") is still below 0.
    if (number < 0.0 || (*begin == '-' && read.ec == std::errc::result_out_of_range)) {
        problem = "it is below 0";
    } else if (tiny) {
        problem = "it is not a whole number of bytes";
    } else if (read.ec == std::errc::result_out_of_range || !(number < beyondSizes)) {
        problem = "it is beyond the 18446744073709551615 bytes a size can hold";
    } else if (std::floor(number) != number) {
        problem = "it is not a whole number of bytes";
    } else {
        return static_cast<std::uint64_t>(number);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> environmentMemoryLimit(std::string& problem) {
    const char* text = std::getenv(memoryLimitVariable);
    if (text == nullptr) {
        return std::nullopt;
    }
    return parseMemoryLimit(text, problem);
}

std::string memoryLimitVariableText() {
    const char* text = std::getenv(memoryLimitVariable);
    return std::string(memoryLimitVariable) + "=" + shortenedForMessage(text != nullptr ? text : "");
}

std::string memoryLimitVariableProblem() {
    std::string problem;
    environmentMemoryLimit(problem);
    if (problem.empty()) {
        return problem;
    }
    return "The environment variable " + memoryLimitVariableText() + " is not a memory limit: " + problem +
           "; give the bytes the program may use as a whole number, such as 3000000000 or 3e9, or unset it";
}

std::string gigabytes(std::uint64_t bytes) {
    std::ostringstream text;
    text << std::fixed;
    text.precision(3);
    text << static_cast<double>(bytes) / 1e9 << " GB";
    return text.str();
}

MemoryReadings memoryReadings() {
    MemoryReadings readings;
    readings.systemAvailable = memInfoBytes("MemAvailable:");
    if (const auto group = controlGroupLimit()) {
        readings.groupLimit = group->first;
        readings.groupUsed = group->second;
    }
    std::string problem;
    readings.variableLimit = environmentMemoryLimit(problem);
    readings.residentBytes = residentBytes();
    readings.addressSpaceLimit = addressSpaceLimit();
    readings.addressSpaceBytes = addressSpaceBytes();
    return readings;
}

AvailableMemory availableMemoryOf(const MemoryReadings& readings) {
    AvailableMemory available;
    available.bytes = readings.systemAvailable.value_or(0);
    const struct {
        MemoryBound bound;
        std::optional<std::uint64_t> limit;
        std::uint64_t taken;
    } limits[] = {{MemoryBound::ControlGroup, readings.groupLimit, readings.groupUsed},
                  {MemoryBound::Variable, readings.variableLimit, readings.residentBytes},
                  {MemoryBound::AddressSpace, readings.addressSpaceLimit, readings.addressSpaceBytes}};
    for (const auto& limit : limits) {
        if (!limit.limit) {
            continue;
        }
        // A limit reached leaves no room, which must not read as "the system does not say".
        const std::uint64_t room =
            std::max<std::uint64_t>(*limit.limit > limit.taken ? *limit.limit - limit.taken : 0, 1);
        if (available.bytes == 0 || room < available.bytes) {
            available.bytes = room;
            available.bound = limit.bound;
            available.limitBytes = *limit.limit;
            available.takenBytes = limit.taken;
        }
    }
    return available;
}

AvailableMemory availableMemory() {
    return availableMemoryOf(memoryReadings());
}

std::uint64_t availableMemoryBytes() {
    return availableMemory().bytes;
}

std::string memoryBoundText(const AvailableMemory& available) {
    const std::string limit = gigabytes(available.limitBytes);
    const std::string taken = gigabytes(available.takenBytes);
    switch (available.bound) {
    case MemoryBound::System:
        break;
    case MemoryBound::ControlGroup:
        return " under the memory limit of the process's control group, " + limit + ", of which the group takes " +
               taken;
    case MemoryBound::Variable:
        return " under the limit of the environment variable " + memoryLimitVariableText() + ", " + limit +
               ", less the " + taken + " the program holds";
    case MemoryBound::AddressSpace:
        return " under the address-space limit the program was started with (ulimit -v), " + limit + ", less the " +
               taken + " of address space it takes";
    }
    return {};
}

std::uint64_t peakResidentBytes() {
    struct rusage usage {};
    if (::getrusage(RUSAGE_SELF, &usage) != 0 || usage.ru_maxrss < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024; // kibibytes on Linux
}

bool isProcessRunning(long pid) {
    if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)) {
        return false;
    }
    // "<pid> (<name>) <state> ...": the name may hold blanks and parentheses, the state follows the last ')'.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t nameEnd = line.rfind(')');
    return nameEnd == std::string::npos || nameEnd + 2 >= line.size() || line[nameEnd + 2] != 'Z';
}

bool writeAllBytes(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

std::optional<std::uint64_t> freeDiskBytes(const std::string& path) {
    std::string folder = path.empty() ? "." : path;
    while (true) {
        struct statvfs status {};
        if (::statvfs(folder.c_str(), &status) == 0) {
            return static_cast<std::uint64_t>(status.f_bavail) * static_cast<std::uint64_t>(status.f_frsize);
        }
        if (errno != ENOENT) {
            return std::nullopt;
        }
        const std::size_t slash = folder.find_last_of('/');
        if (slash == std::string::npos) {
            folder = ".";
        } else if (slash == 0) {
            folder = "/";
        } else {
            folder.erase(slash);
        }
    }
}

void ignoreFileSizeLimitSignal() {
    std::signal(SIGXFSZ, SIG_IGN);
}
