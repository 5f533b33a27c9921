#include "world/JsonFile.h"

#include "core/Logger.h"
#include "core/Utilities.h"
#include "image/TempSiblingFile.h"
#include "world/Lens.h"
#include "world/Scintillator.h"
#include "world/Screen.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>
#include <QString>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <exception>
#include <iterator>
#include <map>

namespace fs = boost::filesystem;
using boost::log::trivial::info;
using boost::log::trivial::warning;

namespace {

// A JSON text's object, a key repeated in an object taking its last value, and the repeated keys.
struct LastValues {
    QJsonObject object;
    std::vector<RepeatedKey> repeated;
};

// A walk over valid JSON text that notes the keys an object holds twice or more and, with `values`, builds its
// value, a later value of a key replacing an earlier one (without, no value is built or decoded: a cheap look for
// repeated keys).
class LastValueReader {
public:
    LastValueReader(const QByteArray& text, bool values) : text(text), values(values) {}

    LastValues run() {
        std::vector<QJsonValue> path;
        std::vector<Repetition> found;
        LastValues read;
        read.object = value(path, found).toObject();
        std::stable_sort(found.begin(), found.end(),
                         [](const Repetition& a, const Repetition& b) { return a.firstAt < b.firstAt; });
        for (Repetition& repetition : found) {
            read.repeated.push_back(std::move(repetition.key));
        }
        return read;
    }

private:
    // A repeated key and the place in the text of its first repetition, which orders the findings.
    struct Repetition {
        RepeatedKey key;
        int firstAt = 0;
    };

    void skipSpace() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
            ++at;
        }
    }

    QJsonValue value(std::vector<QJsonValue>& path, std::vector<Repetition>& found) {
        skipSpace();
        if (at >= text.size()) {
            return {};
        }
        if (text[at] == '{') {
            return object(path, found);
        }
        if (text[at] == '[') {
            return list(path, found);
        }
        if (text[at] == '"') {
            return scalar(string());
        }
        const int start = at;
        while (at < text.size() && text[at] != ',' && text[at] != '}' && text[at] != ']') {
            ++at; // a number, true, false or null
        }
        return scalar(text.mid(start, at - start));
    }

    QJsonObject object(std::vector<QJsonValue>& path, std::vector<Repetition>& found) {
        ++at; // {
        struct Member {
            int times = 0;
            int firstRepeatAt = 0;
            std::vector<Repetition> inside; // of the value in force: those of a replaced value go with it
        };
        std::map<QString, Member> members;
        std::vector<QString> order; // keys in the order of their first appearance
        QJsonObject read;
        for (skipSpace(); at < text.size() && text[at] != '}'; skipSpace()) {
            const int keyAt = at;
            const QString key = decoded(string()).toString();
            skipSpace();
            ++at; // :
            path.emplace_back(key);
            std::vector<Repetition> inside;
            const QJsonValue memberValue = value(path, inside);
            path.pop_back();
            Member& member = members[key];
            if (member.times == 0) {
                order.push_back(key);
            } else if (member.times == 1) {
                member.firstRepeatAt = keyAt;
            }
            ++member.times;
            member.inside = std::move(inside);
            if (values) {
                read.insert(key, memberValue);
            }
            skipSpace();
            if (at < text.size() && text[at] == ',') {
                ++at;
            }
        }
        ++at; // }
        for (const QString& key : order) {
            Member& member = members[key];
            if (member.times > 1) {
                path.emplace_back(key);
                found.push_back({{path, member.times}, member.firstRepeatAt});
                path.pop_back();
            }
            std::move(member.inside.begin(), member.inside.end(), std::back_inserter(found));
        }
        return read;
    }

    QJsonArray list(std::vector<QJsonValue>& path, std::vector<Repetition>& found) {
        ++at; // [
        QJsonArray read;
        int index = 0;
        for (skipSpace(); at < text.size() && text[at] != ']'; skipSpace()) {
            path.emplace_back(index++);
            const QJsonValue element = value(path, found);
            path.pop_back();
            if (values) {
                read.append(element);
            }
            skipSpace();
            if (at < text.size() && text[at] == ',') {
                ++at;
            }
        }
        ++at; // ]
        return read;
    }

    // The text of the string at `at`, quotes and escapes included; `at` past its closing quote.
    QByteArray string() {
        const int start = at;
        for (++at; at < text.size() && text[at] != '"'; ++at) {
            if (text[at] == '\\') {
                ++at;
            }
        }
        ++at;
        return text.mid(start, at - start);
    }

    QJsonValue scalar(const QByteArray& written) const { return values ? decoded(written) : QJsonValue(); }

    // A scalar's text as the JSON library decodes it (escapes, number conversion and all).
    static QJsonValue decoded(const QByteArray& scalar) {
        return QJsonDocument::fromJson("[" + scalar + "]").array().at(0);
    }

    const QByteArray& text;
    const bool values;
    int at = 0;
};

} // namespace

std::optional<QJsonObject> parseJsonObject(const QByteArray& bytes, std::string& error,
                                           std::vector<RepeatedKey>* repeated) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = "not valid JSON (" + parseError.errorString().toStdString() + " at offset " +
                std::to_string(parseError.offset) + ")";
        return std::nullopt;
    }
    if (!document.isObject()) {
        error = "not a JSON object";
        return std::nullopt;
    }
    LastValues read = LastValueReader(bytes, false).run();
    if (read.repeated.empty()) {
        if (repeated != nullptr) {
            repeated->clear();
        }
        return document.object();
    }
    read = LastValueReader(bytes, true).run();
    if (repeated != nullptr) {
        *repeated = std::move(read.repeated);
    }
    return read.object;
}

bool writeJsonFileAtomically(const fs::path& file, const QJsonObject& object, std::string& error, LinkAtName link,
                             const std::optional<FileAccess>& access) {
    const QByteArray text = QJsonDocument(object).toJson();
    if (link == LinkAtName::Replace) {
        return writeFileAtomically(file, text.constData(), static_cast<std::size_t>(text.size()), &error, access);
    }
    // QSaveFile writes the file a link names, keeping its permissions, and refuses a file the user may not write;
    // its new file would have the process's owner and group.
    const std::optional<FileAccess> replaced = FileAccess::of(file.string());
    QSaveFile output(QString::fromStdString(file.string()));
    if (!output.open(QIODevice::WriteOnly)) {
        error = output.errorString().toStdString();
        return false;
    }
    if (replaced && !applyFileAccess(output.handle(), *replaced, &error)) {
        output.cancelWriting();
        return false;
    }
    // Qt 5's commit() overlooks a failure of the final flush of its write buffer (a full disk), so the
    // buffer is flushed and checked before the rename; an uncommitted QSaveFile removes its temporary file.
    if (output.write(text) != text.size() || !output.flush() || !output.commit()) {
        error = output.errorString().toStdString();
        return false;
    }
    return true;
}

template <class T>
bool loadFromJson(const fs::path& file, T& record) {
    const std::string path = file.string();
    const std::string said = escapedControlCharacters(path); // a preset's name may hold any character
    BOOST_LOG_SEV(globalLogger(), info) << "Trying to load object from json file " << said;
    boost::system::error_code ec;
    if (!fs::exists(file, ec) || ec) {
        BOOST_LOG_SEV(globalLogger(), warning) << "Input json file " << said << " does not exist";
        return false;
    }
    // A FIFO would block the reader until a writer comes, a device would be read without end.
    if (!isRegularFile(path)) {
        BOOST_LOG_SEV(globalLogger(), warning) << "Input json file " << said << " is not a regular file";
        return false;
    }
    try {
        QFile input(QString::fromStdString(path));
        if (!input.open(QIODevice::ReadOnly)) {
            BOOST_LOG_SEV(globalLogger(), warning) << "Failed to open for read input json file " << said;
            return false;
        }
        const QByteArray content = input.readAll();
        if (input.error() != QFileDevice::NoError) {
            BOOST_LOG_SEV(globalLogger(), warning) << "Failed to read json file " << said;
            return false;
        }
        std::string error;
        const std::optional<QJsonObject> object = parseJsonObject(content, error);
        if (!object) {
            BOOST_LOG_SEV(globalLogger(), warning) << "Failed to parse json file " << said << " : " << error;
            return false;
        }
        record.read(*object);
        BOOST_LOG_SEV(globalLogger(), info) << "Object successfully read from json file.";
        return true;
    } catch (const std::exception& e) {
        BOOST_LOG_SEV(globalLogger(), warning)
            << "Exception while reading input json file " << said << " : " << escapedControlCharacters(e.what());
    } catch (...) {
        BOOST_LOG_SEV(globalLogger(), warning)
            << "Unknown exception type thrown while reading input json file " << said;
    }
    return false;
}

template bool loadFromJson<Scintillator>(const fs::path&, Scintillator&);
template bool loadFromJson<Lens>(const fs::path&, Lens&);
template bool loadFromJson<Screen>(const fs::path&, Screen&);
