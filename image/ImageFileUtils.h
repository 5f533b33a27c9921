#pragma once

// Image files: TIFF writing and reading, raw and EDF reading, the size probe and the ordered image lists.
// Image-file problems raise std::invalid_argument (logged with the stack trace, core/ErrorReporting.h);
// MemoryImage problems pass through as std::runtime_error.

#include "image/MemoryImage.h"
#include "image/TempSiblingFile.h"

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// Writes one Deflate-compressed page per slice, with the pixel size as a resolution in pixels per centimetre,
// as BigTIFF from 2 GiB of pixel data on. The file appears under its name only once complete: it is written
// under a temporary name in the same folder and renamed; a failed write leaves no file (and keeps any
// earlier file at the path). Safe to call from several threads on different files.
void writeToTiffFile(const boost::filesystem::path& path, const MemoryImage& image);
// The same file, written completely under the temporary name of `file` and left there: the caller commits
// it when every file that belongs with it is written, or lets the destructor remove it. The messages name
// the final path.
void writeToTiffFile(const TempSiblingFile& file, const MemoryImage& image);

// libtiff open mode for pixel data of this many bytes: "w" (classic TIFF) up to 2147483647 bytes, "w8"
// (BigTIFF) from 2147483648 on.
const char* tiffWriteMode(std::uintmax_t pixelBytes);

// Reads every page of a TIFF file as one slice. All pages must agree in size, pixel type and calibration.
// The two ints are unused (callers pass -1, -1). Never returns null: every failure raises.
MemoryImagePtr readFromTiffFile(const boost::filesystem::path& path, int, int);

// Reads slices [firstSlice, firstSlice + count) of a headerless raw file of zTotal slices; count -1 reads
// to the last slice. The file must be exactly x·y·zTotal pixels long.
MemoryImagePtr readFromRawFile(const boost::filesystem::path& path, const ImageDataType& type, std::size_t x,
                               std::size_t y, std::size_t zTotal, std::size_t firstSlice, int count);
// The same read from a raw file the caller has opened (`path` names it in the messages): a file deleted once
// opened still reads whole.
MemoryImagePtr readFromRawFile(std::istream& in, const boost::filesystem::path& path, const ImageDataType& type,
                               std::size_t x, std::size_t y, std::size_t zTotal, std::size_t firstSlice, int count);

// Reads an EDF file into a one-slice FLOAT32 image; pixel sizes from "optic_used" when positive, else -1.
MemoryImagePtr readFromEdfFile(const boost::filesystem::path& path);

// Width and height of a TIFF (".tif", ".tiff") or EDF (".edf") file from its header, extension in any case.
void getImageSize(const boost::filesystem::path& path, int& width, int& height);

// Orders image file names by the number in the file name (its last run of digits, compared as a number of
// any length), then by the whole string, so that the order is strict and total.
bool compareFileNumbers(const std::string& a, const std::string& b);

// The path at index, or an empty path (with an error record) when index is beyond the list.
boost::filesystem::path getImagePath(const std::vector<std::string>& list, std::size_t index);

// The image at index, read by the reader its extension names (".tif" or ".edf", exact case), or null (with
// an error record saying which file and why) for another extension or an index beyond the list. Every
// caller must check for null. Reader failures pass through.
MemoryImagePtr loadImage(const std::vector<std::string>& list, std::size_t index);
