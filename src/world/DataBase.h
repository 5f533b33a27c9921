#pragma once

// Stores of named detector-chain presets (scintillators, cameras, lenses, whole detectors), one
// process-wide store per record type. Builtin presets come from a resources folder and are never
// written; user presets are one JSON file each, "<name>.json", in a per-user folder.
//
// No lock guards a store: it is loaded and changed on the GUI thread, and read by other threads only
// while it is not being changed.

#include <boost/filesystem/path.hpp>

#include <map>
#include <string>
#include <vector>

template <class T>
class DataBase {
public:
    static DataBase& getInstance();

    // Empties the store, then reads every ".json" file of the builtin folder, then of the user folder
    // (created when missing). A file that cannot be read or parsed is skipped with a log record.
    void load(const boost::filesystem::path& builtinFolder, const boost::filesystem::path& userFolder);

    // Names of the user (true) or builtin (false) elements, in byte order.
    std::vector<std::string> getElementNames(bool user) const;
    bool hasElement(const std::string& name) const;
    // Both raise std::runtime_error for a name that is not stored.
    const T& getElement(const std::string& name) const;
    bool isUserElement(const std::string& name) const;

    // Saves the record as a new user element; false when its name is taken or not a valid preset name,
    // or when its file could not be written.
    bool addElement(const T& element);
    // Stores the record, or finds an equal stored one; a record whose name is taken by a different one
    // is renamed in place to the first free or equal "<name>_<n>", n = 0, 1, ...
    void addUniqueElement(T& element);
    // Rewrites an existing user element; false for a builtin or unknown name or a failed write, which
    // leaves both the file and the stored record as they were.
    bool updateElement(const T& element);
    // Deletes a user element and its file.
    bool removeElement(const std::string& name);

    // Why a name cannot name a user preset file in the user folder (empty, ".", "..", a leading dot, a
    // path separator, a NUL or another control character, surrounding blanks); empty when it can.
    static std::string invalidNameReason(const std::string& name);

    bool saveElement(const T& element);
    bool readElementFile(const boost::filesystem::path& file, bool user);

private:
    struct Entry {
        bool user;
        T element;
    };

    boost::filesystem::path elementFile(const std::string& name) const;
    bool refuseInvalidName(const std::string& name, const std::string& action) const;
    void readFolder(const boost::filesystem::path& folder, bool user);

    std::map<std::string, Entry> entries;
    boost::filesystem::path userDirectory;
};
