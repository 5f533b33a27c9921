#include "core/Utilities.h"

#include <QDir>
#include <QStandardPaths>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
