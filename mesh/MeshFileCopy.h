#pragma once

// How a mesh file is copied into a project's data folder (on import and when a project is saved under a new
// name): a file already there is never replaced. Two meshes of one file name but different content both keep
// their own triangles, and the same content is stored once.

#include <boost/filesystem/path.hpp>

// True when both files can be read and hold the same bytes.
bool sameFileContent(const boost::filesystem::path& a, const boost::filesystem::path& b);

// Copies the mesh file `source` into `folder` (created when missing) under its own file name; when a file of
// another content already has that name, under stem + "_1" + extension, then "_2" and so on. A file in the
// folder that already holds the same bytes (the source itself included) is reused without a copy. Returns
// the file name the mesh has in the folder, or an empty path when the copy failed (logged as an error).
boost::filesystem::path copyMeshIntoFolder(const boost::filesystem::path& source,
                                           const boost::filesystem::path& folder);
