#include "world/JsonFile.h"

#include "core/Logger.h"
#include "core/Utilities.h"
#include "world/Lens.h"
#include "world/Scintillator.h"
#include "world/Screen.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>
#include <QString>

#include <boost/filesystem/operations.hpp>

#include <exception>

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

bool writeJsonFileAtomically(const fs::path& file, const QJsonObject& object, std::string& error) {
    QSaveFile output(QString::fromStdString(file.string()));
    const QByteArray text = QJsonDocument(object).toJson();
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
