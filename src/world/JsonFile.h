#pragma once

// JSON files of the world model's records: parsing with the parse result checked, atomic writing, and
// loading a detector part from a file of the project's data folder.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>

#include <boost/filesystem/path.hpp>

#include <optional>
#include <string>
#include <vector>

// The JSON object held by bytes; nothing, with the reason in error, for text that is not JSON or JSON
// that is not an object.
std::optional<QJsonObject> parseJsonObject(const QByteArray& bytes, std::string& error);

// A key an object of a JSON text holds more than once: where (object keys and list indices from the top,
// the key last) and how many times. The JSON library keeps the last value of such a key.
struct RepeatedKey {
    std::vector<QJsonValue> path;
    int times = 0;
};
// The repeated keys of a JSON text, each once, in the order of their first repetition. The text must be
// valid JSON (parseJsonObject accepted it).
std::vector<RepeatedKey> repeatedKeys(const QByteArray& text);

// What a write does with a symbolic link at the file's name.
enum class LinkAtName {
    WriteTarget, // the file the link names is replaced: a file the user chose (a project opened through a link)
    Replace,     // the link itself is replaced, nothing is written through it: a file the program names itself
                 // in a folder that others may write into
};

// Writes the object as indented JSON text through a temporary file in the same folder renamed over the
// target, so that a failed write (a full disk) leaves any earlier file whole. False, with the reason in
// error, when any step fails.
bool writeJsonFileAtomically(const boost::filesystem::path& file, const QJsonObject& object, std::string& error,
                             LinkAtName link = LinkAtName::WriteTarget);

// Reads a record (Scintillator, Lens or Screen) from a JSON file, keys absent from the file keeping the
// record's values. Every failure (missing or unreadable file, a file that is not a regular file such as a
// FIFO or a device, text that is not a JSON object, an exception of the reader) is logged as a warning and
// reported as false; nothing is thrown.
template <class T>
bool loadFromJson(const boost::filesystem::path& file, T& record);
