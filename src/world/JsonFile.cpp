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

#include <exception>
#include <map>

namespace fs = boost::filesystem;
using boost::log::trivial::info;
using boost::log::trivial::warning;

std::optional<QJsonObject> parseJsonObject(const QByteArray& bytes, std::string& error) {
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
    return document.object();
}

namespace {

// A walk over valid JSON text that notes the keys an object holds twice or more.
class RepeatedKeyScan {
public:
    explicit RepeatedKeyScan(const QByteArray& text) : text(text) {}

    std::vector<RepeatedKey> run() {
        std::vector<QJsonValue> path;
        value(path);
        return found;
    }

private:
    void skipSpace() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
            ++at;
        }
    }

    void value(std::vector<QJsonValue>& path) {
        skipSpace();
        if (at >= text.size()) {
            return;
        }
        if (text[at] == '{') {
            object(path);
        } else if (text[at] == '[') {
            list(path);
        } else if (text[at] == '"') {
            string();
        } else {
            while (at < text.size() && text[at] != ',' && text[at] != '}' && text[at] != ']') {
                ++at; // a number, true, false or null
            }
        }
    }

    void object(std::vector<QJsonValue>& path) {
        ++at;                                // {
        std::map<QString, std::size_t> seen; // key -> its entry in `found`, or npos while said once
        for (skipSpace(); at < text.size() && text[at] != '}'; skipSpace()) {
            const QString key = string();
            skipSpace();
            ++at; // :
            path.emplace_back(key);
            const auto [entry, first] = seen.emplace(key, std::string::npos);
            if (!first && entry->second == std::string::npos) {
                entry->second = found.size();
                found.push_back({path, 1});
            }
            if (!first) {
                ++found[entry->second].times;
            }
            value(path);
            path.pop_back();
            skipSpace();
            if (at < text.size() && text[at] == ',') {
                ++at;
            }
        }
        ++at; // }
    }

    void list(std::vector<QJsonValue>& path) {
        ++at; // [
        int index = 0;
        for (skipSpace(); at < text.size() && text[at] != ']'; skipSpace()) {
            path.emplace_back(index++);
            value(path);
            path.pop_back();
            skipSpace();
            if (at < text.size() && text[at] == ',') {
                ++at;
            }
        }
        ++at; // ]
    }

    // The string at `at` as the JSON library decodes it (escapes and all), `at` past its closing quote.
    QString string() {
        const int start = at;
        for (++at; at < text.size() && text[at] != '"'; ++at) {
            if (text[at] == '\\') {
                ++at;
            }
        }
        ++at;
        const QByteArray quoted = "[" + text.mid(start, at - start) + "]";
        return QJsonDocument::fromJson(quoted).array().at(0).toString();
    }

    const QByteArray& text;
    int at = 0;
    std::vector<RepeatedKey> found;
};

} // namespace

std::vector<RepeatedKey> repeatedKeys(const QByteArray& text) {
    return RepeatedKeyScan(text).run();
}

bool writeJsonFileAtomically(const fs::path& file, const QJsonObject& object, std::string& error, LinkAtName link) {
    const QByteArray text = QJsonDocument(object).toJson();
    if (link == LinkAtName::Replace) {
        return writeFileAtomically(file, text.constData(), static_cast<std::size_t>(text.size()), &error);
    }
    // QSaveFile writes the file a link names, keeping its permissions, and refuses a file the user may not write.
    QSaveFile output(QString::fromStdString(file.string()));
    // Qt 5's commit() overlooks a failure of the final flush of its write buffer (a full disk), so the
    // buffer is flushed and checked before the rename; an uncommitted QSaveFile removes its temporary file.
    if (!output.open(QIODevice::WriteOnly) || output.write(text) != text.size() || !output.flush() ||
        !output.commit()) {
        error = output.errorString().toStdString();
        return false;
    }
    return true;
}

template <class T>
bool loadFromJson(const fs::path& file, T& record) {
    const std::string path = file.string();
    BOOST_LOG_SEV(globalLogger(), info) << "Trying to load object from json file " << path;
    boost::system::error_code ec;
    if (!fs::exists(file, ec) || ec) {
        BOOST_LOG_SEV(globalLogger(), warning) << "Input json file " << path << " does not exist";
        return false;
    }
    // A FIFO would block the reader until a writer comes, a device would be read without end.
    if (!isRegularFile(path)) {
        BOOST_LOG_SEV(globalLogger(), warning) << "Input json file " << path << " is not a regular file";
        return false;
    }
    try {
        QFile input(QString::fromStdString(path));
        if (!input.open(QIODevice::ReadOnly)) {
            BOOST_LOG_SEV(globalLogger(), warning) << "Failed to open for read input json file " << path;
            return false;
        }
        const QByteArray content = input.readAll();
        if (input.error() != QFileDevice::NoError) {
            BOOST_LOG_SEV(globalLogger(), warning) << "Failed to read json file " << path;
            return false;
        }
        std::string error;
        const std::optional<QJsonObject> object = parseJsonObject(content, error);
        if (!object) {
            BOOST_LOG_SEV(globalLogger(), warning) << "Failed to parse json file " << path << " : " << error;
            return false;
        }
        record.read(*object);
        BOOST_LOG_SEV(globalLogger(), info) << "Object successfully read from json file.";
        return true;
    } catch (const std::exception& e) {
        BOOST_LOG_SEV(globalLogger(), warning)
            << "Exception while reading input json file " << path << " : " << e.what();
    } catch (...) {
        BOOST_LOG_SEV(globalLogger(), warning) << "Unknown exception type thrown while reading input json file "
                                               << path;
    }
    return false;
}

template bool loadFromJson<Scintillator>(const fs::path&, Scintillator&);
template bool loadFromJson<Lens>(const fs::path&, Lens&);
template bool loadFromJson<Screen>(const fs::path&, Screen&);
