#include "world/DataBase.h"

#include "core/ErrorReporting.h"
#include "core/FileLookup.h"
#include "core/Utilities.h"
#include "world/Detector.h"
#include "world/JsonFile.h"
#include "world/Lens.h"
#include "world/Scintillator.h"
#include "world/Screen.h"

#include <QFile>
#include <QString>

#include <boost/filesystem/operations.hpp>

#include <exception>
#include <optional>
#include <stdexcept>

namespace fs = boost::filesystem;
using boost::log::trivial::error;
using boost::log::trivial::info;
using boost::log::trivial::warning;

namespace {

// The extension is the file name from its last dot on, compared byte for byte: "x.JSON" and
// "x.json.bak" are not read, ".json" is.
bool hasJsonExtension(const fs::path& file) {
    const std::string name = file.filename().string();
    const std::string::size_type dot = name.rfind('.');
    return dot != std::string::npos && name.compare(dot, std::string::npos, ".json") == 0;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

} // namespace

template <class T>
DataBase<T>& DataBase<T>::getInstance() {
    static DataBase<T> instance;
    return instance;
}

template <class T>
void DataBase<T>::load(const fs::path& builtinFolder, const fs::path& userFolder) {
    entries.clear();
    readFolder(builtinFolder, false);
    userDirectory = userFolder;
    if (!fs::exists(userFolder)) {
        boost::system::error_code ec;
        fs::create_directories(userFolder, ec);
        if (ec) {
            BOOST_LOG_SEV(globalLogger(), error)
                << "Failed to create root directory for target user cached elements file " << userFolder;
        }
        return;
    }
    readFolder(userFolder, true);
}

template <class T>
void DataBase<T>::readFolder(const fs::path& folder, bool user) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (hasJsonExtension(entry.path())) {
            readElementFile(entry.path(), user);
        }
    }
}

template <class T>
bool DataBase<T>::readElementFile(const fs::path& file, bool user) {
    BOOST_LOG_SEV(globalLogger(), info) << "Reading element from file " << quotedPathText(file);
    QFile input(QString::fromStdString(file.string()));
    if (!input.open(QIODevice::ReadOnly)) {
        BOOST_LOG_SEV(globalLogger(), error) << "Failed to read element to file " << quotedPathText(file);
        return false;
    }
    std::string problem;
    const std::optional<QJsonObject> object = parseJsonObject(input.readAll(), problem);
    if (!object) {
        BOOST_LOG_SEV(globalLogger(), warning) << "Skipping element file " << quotedPathText(file) << " : " << problem;
        return false;
    }
    T element;
    try {
        element.read(*object);
    } catch (const std::exception& e) {
        // One bad preset (say, a detector whose blur-model table is invalid) must not stop the others.
        BOOST_LOG_SEV(globalLogger(), warning)
            << "Skipping element file " << quotedPathText(file) << " : " << escapedControlCharacters(e.what());
        return false;
    }
    if (entries.count(element.name) != 0) {
        BOOST_LOG_SEV(globalLogger(), error)
            << "Element with name [" << shortenedForMessage(element.name) << "] already exists, can't add it";
        return false;
    }
    entries.emplace(element.name, Entry{user, element});
    return true;
}

template <class T>
std::vector<std::string> DataBase<T>::getElementNames(bool user) const {
    std::vector<std::string> names;
    for (const auto& [name, entry] : entries) {
        if (entry.user == user) {
            names.push_back(name);
        }
    }
    return names;
}

template <class T>
bool DataBase<T>::hasElement(const std::string& name) const {
    return entries.count(name) != 0;
}

template <class T>
const T& DataBase<T>::getElement(const std::string& name) const {
    const auto it = entries.find(name);
    if (it == entries.end()) {
        THROW_WITH_STACKTRACE(std::runtime_error,
                              "Can't find element with name [" + shortenedForMessage(name) + "] in cache");
    }
    return it->second.element;
}

template <class T>
bool DataBase<T>::isUserElement(const std::string& name) const {
    const auto it = entries.find(name);
    if (it == entries.end()) {
        THROW_WITH_STACKTRACE(std::runtime_error,
                              "Can't find element with name [" + shortenedForMessage(name) + "] in cache");
    }
    return it->second.user;
}

template <class T>
std::string DataBase<T>::invalidNameReason(const std::string& name) {
    if (name.empty()) {
        return "it is empty";
    }
    if (name.front() == '.') {
        return "it starts with a dot";
    }
    if (isBlank(name.front()) || isBlank(name.back())) {
        return "it starts or ends with a blank";
    }
    for (const char c : name) {
        if (c == '/' || c == '\\') {
            return "it holds a path separator";
        }
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            return "it holds a control character";
        }
    }
    return {};
}

// Names become file names in the user folder, so a name that could reach another folder (or a hidden
// file) is refused.
template <class T>
bool DataBase<T>::refuseInvalidName(const std::string& name, const std::string& action) const {
    const std::string reason = invalidNameReason(name);
    if (reason.empty()) {
        return false;
    }
    BOOST_LOG_SEV(globalLogger(), error) << "Element name [" << shortenedForMessage(name)
                                         << "] is not a valid preset name (" << reason << "), can't " << action;
    return true;
}

template <class T>
fs::path DataBase<T>::elementFile(const std::string& name) const {
    return userDirectory / (name + ".json");
}

template <class T>
bool DataBase<T>::saveElement(const T& element) {
    const fs::path file = elementFile(element.name);
    QJsonObject object;
    element.write(object);
    std::string problem;
    if (!writeJsonFileAtomically(file, object, problem)) {
        BOOST_LOG_SEV(globalLogger(), error) << "Failed to save element to file " << quotedPathText(file);
        return false;
    }
    return true;
}

template <class T>
bool DataBase<T>::addElement(const T& element) {
    BOOST_LOG_SEV(globalLogger(), info) << "Adding element [" << shortenedForMessage(element.name) << "]";
    if (hasElement(element.name)) {
        BOOST_LOG_SEV(globalLogger(), error)
            << "Element with name [" << shortenedForMessage(element.name) << "] already exists, can't add it";
        return false;
    }
    if (refuseInvalidName(element.name, "add it")) {
        return false;
    }
    // A file of that name that the store does not hold (a preset stored under another name, or one that
    // could not be read) is not overwritten.
    boost::system::error_code ec;
    if (fs::exists(elementFile(element.name), ec)) {
        BOOST_LOG_SEV(globalLogger(), error)
            << "Element file " << quotedPathText(elementFile(element.name)) << " already exists, can't add element ["
            << shortenedForMessage(element.name) << "]";
        return false;
    }
    if (!saveElement(element)) {
        return false;
    }
    entries.emplace(element.name, Entry{true, element});
    return true;
}

template <class T>
void DataBase<T>::addUniqueElement(T& element) {
    const auto stored = entries.find(element.name);
    if (stored == entries.end()) {
        addElement(element);
        return;
    }
    if (stored->second.element == element) {
        return;
    }
    const std::string original = element.name;
    bool equalFound = false;
    for (unsigned long long counter = 0;; ++counter) {
        element.name = original + "_" + std::to_string(counter);
        const auto candidate = entries.find(element.name);
        if (candidate == entries.end()) {
            break;
        }
        if (candidate->second.element == element) {
            equalFound = true;
            break;
        }
    }
    BOOST_LOG_SEV(globalLogger(), warning)
        << "An element with name [" << original << "] already exists in database with different parameters";
    if (equalFound) {
        BOOST_LOG_SEV(globalLogger(), warning)
            << "Using element with same parameters [" << shortenedForMessage(element.name) << "]";
        return;
    }
    BOOST_LOG_SEV(globalLogger(), warning) << "Element renamed to [" << shortenedForMessage(element.name) << "]";
    addElement(element);
}

template <class T>
bool DataBase<T>::updateElement(const T& element) {
    BOOST_LOG_SEV(globalLogger(), info) << "Update of element [" << shortenedForMessage(element.name) << "]";
    const auto stored = entries.find(element.name);
    if (stored == entries.end()) {
        BOOST_LOG_SEV(globalLogger(), error)
            << "Element with name [" << shortenedForMessage(element.name) << "] does not exist, can't update";
        return false;
    }
    if (!stored->second.user) {
        BOOST_LOG_SEV(globalLogger(), error) << "Element with name [" << shortenedForMessage(element.name)
                                             << "] is a builtin element, can't be modified";
        return false;
    }
    if (refuseInvalidName(element.name, "update it") || !saveElement(element)) {
        return false;
    }
    stored->second.element = element;
    return true;
}

template <class T>
bool DataBase<T>::removeElement(const std::string& name) {
    BOOST_LOG_SEV(globalLogger(), info) << "Remove of user element [" << shortenedForMessage(name) << "]";
    const auto stored = entries.find(name);
    if (stored == entries.end()) {
        BOOST_LOG_SEV(globalLogger(), error)
            << "Element with name [" << shortenedForMessage(name) << "] does not exist, can't remove it";
        return false;
    }
    if (!stored->second.user) {
        BOOST_LOG_SEV(globalLogger(), error)
            << "Element with name [" << shortenedForMessage(name) << "] is a builtin element, can't remove it";
        return false;
    }
    if (refuseInvalidName(name, "remove it")) {
        return false;
    }
    const fs::path file = elementFile(name);
    if (!fs::remove(file)) {
        BOOST_LOG_SEV(globalLogger(), error) << "Failed to remove element file " << quotedPathText(file);
        return false;
    }
    entries.erase(stored);
    return true;
}

template class DataBase<Scintillator>;
template class DataBase<Screen>;
template class DataBase<Lens>;
template class DataBase<Detector>;
