#pragma once

#include "world/JsonFile.h"

#include <QJsonObject>
#include <boost/filesystem/path.hpp>

#include <optional>
#include <string>

// The "hash" of a project file: 64 lower-case hexadecimal digits, the SHA-256 digest of Qt 5's binary JSON
// form of a document holding the object without its "hash" key. A saver stores it beside the keys that
// World::write produced; World::read recomputes it from the World it read. No salt and no key: it detects
// damage, it proves nothing about who wrote the file.
std::string projectFileHash(const QJsonObject& object);

class World;

// The project file's object of a World: what World::write gives, plus its "hash".
QJsonObject projectFileObject(const World& world);

// Writes the World's project file atomically (indented JSON with its "hash"); false with the reason in
// error when it cannot be written. Access as writeJsonFileAtomically gives it.
bool saveProjectFile(const World& world, const boost::filesystem::path& file, std::string& error,
                     LinkAtName link = LinkAtName::WriteTarget, const std::optional<FileAccess>& access = std::nullopt);
