#pragma once

// JSON files of the world model's records: parsing with the parse result checked, atomic writing, and
// loading a detector part from a file of the project's data folder.

#include "core/FileAccess.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>

#include <boost/filesystem/path.hpp>

#include <optional>
#include <string>
#include <vector>

// A key an object of a JSON text holds more than once: where (object keys and list indices from the top,
// the key last) and how many times.
struct RepeatedKey {
    std::vector<QJsonValue> path;
    int times = 0;
};

// The JSON object held by bytes; nothing, with the reason in error, for text that is not JSON or JSON
// that is not an object. A key that an object holds more than once takes its last value in the text (the JSON
// library keeps one of them by the order its sort happens to leave them in); `repeated`, when given, receives
// those keys, each once, in the order of their first repetition, leaving out a key repeated inside a value
// that a later one replaces.
std::optional<QJsonObject> parseJsonObject(const QByteArray& bytes, std::string& error,
                                           std::vector<RepeatedKey>* repeated = nullptr);

// What a write does with a symbolic link at the file's name.
enum class LinkAtName {
    WriteTarget, // the file the link names is replaced: a file the user chose (a project opened through a link)
    Replace,     // the link itself is replaced, nothing is written through it: a file the program names itself
                 // in a folder that others may write into
};

// Writes the object as indented JSON text through a temporary file in the same folder renamed over the
// target, so that a failed write (a full disk) leaves any earlier file whole. False, with the reason in
// error, when any step fails. A file written over the one a link names keeps that file's owner, group and
// permissions as far as the process may give them (applyFileAccess); one that replaces the name takes
// `access` when given.
bool writeJsonFileAtomically(const boost::filesystem::path& file, const QJsonObject& object, std::string& error,
                             LinkAtName link = LinkAtName::WriteTarget,
                             const std::optional<FileAccess>& access = std::nullopt);

// Reads a record (Scintillator, Lens or Screen) from a JSON file, keys absent from the file keeping the
// record's values. Every failure (missing or unreadable file, a file that is not a regular file such as a
// FIFO or a device, text that is not a JSON object, an exception of the reader) is logged as a warning and
// reported as false; nothing is thrown.
template <class T>
bool loadFromJson(const boost::filesystem::path& file, T& record);
