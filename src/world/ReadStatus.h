#pragma once

// What reading a project file found. The status only reports: HashValid, NoHash and HashMismatch come after
// the World has been filled from the file whatever the hash says; CannotOpen and ParseError leave the World
// untouched, and callers must refuse both (there is no project to run).
//
// The "hash" is an integrity check against accidental damage, not an authentication: it has no key, so
// anyone who edits a file can recompute it. HashMismatch is logged as a warning and reported; the caller
// decides whether to go on with the values read.
enum class ReadStatus {
    HashValid = 0,    // "hash" present and equal to the digest recomputed from the World read
    NoHash = 1,       // no "hash" key
    HashMismatch = 2, // "hash" present and different (also after any fallback or legacy key changed a value)
    CannotOpen = 3,   // the file could not be opened or read
    ParseError = 4,   // the file is not a JSON object; the parser's message and offset are logged as an error
};
