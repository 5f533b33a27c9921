#include "image/ImageFileUtils.h"

#include "core/ErrorReporting.h"
#include "core/FileLookup.h"
#include "core/Logger.h"
#include "core/ThreadTeam.h"
#include "core/Utilities.h"
#include "image/MemoryImageUtils.h"
#include "image/TempSiblingFile.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/locale/generator.hpp>
#include <libdeflate.h>
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <limits>
#include <locale>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using boost::log::trivial::severity_level;

namespace {

// ---------------------------------------------------------------------------------------------------------
// Shared pieces

const std::string tiffSoftwareName = "Tarvesk/Quillon";

struct TiffCloser {
    void operator()(TIFF* tiff) const noexcept { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// libtiff writes its warnings to standard error, one line per image (such as the note on the legacy Deflate
// compression code every image is written with, which is the code the image files must carry): they go into
// the log instead, each text once per process, as information since they are libtiff's remarks on
// deliberate choices or on tags it does not know, never a failure.
void logTiffWarningOnce(const char* module, const char* format, va_list arguments) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    const std::string message = std::string(module != nullptr ? module : "libtiff") + ": " + text;
    static std::mutex mutex;
    static std::set<std::string> seen;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!seen.insert(message).second) {
            return;
        }
    }
    BOOST_LOG_SEV(globalLogger(), severity_level::info) << "libtiff (said once per run): " << message;
}

// libtiff's error texts while this thread writes an image (TiffWriteErrors); none outside a write.
thread_local std::vector<std::string>* tiffWriteErrors = nullptr;

// libtiff writes its errors to standard error, where they land on a console's progress line, in words of its
// own. Those of a write belong to the failure the writer raises, whose message says them when the system gives
// no reason of its own (TiffWriteErrors); those of a read go into the log as warnings: the reader raises its
// own failure.
void takeTiffError(const char* module, const char* format, va_list arguments) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    const std::string message = std::string(module != nullptr ? module : "libtiff") + ": " + text;
    if (tiffWriteErrors != nullptr) {
        tiffWriteErrors->push_back(message);
        return;
    }
    BOOST_LOG_SEV(globalLogger(), severity_level::warning) << "libtiff: " << escapedControlCharacters(message);
}

// The errors libtiff reports while it lives, on this thread: a failure raised meanwhile says them
// (tiffFailureReason); after that (closing a file whose write failed) they add nothing and are dropped. Those of
// a write that raised nothing are logged as warnings.
class TiffWriteErrors {
public:
    explicit TiffWriteErrors(const fs::path& path)
        : path(path), previous(tiffWriteErrors), uncaught(std::uncaught_exceptions()) {
        tiffWriteErrors = &texts;
    }
    TiffWriteErrors(const TiffWriteErrors&) = delete;
    TiffWriteErrors& operator=(const TiffWriteErrors&) = delete;
    ~TiffWriteErrors() {
        tiffWriteErrors = previous;
        if (std::uncaught_exceptions() > uncaught) {
            return;
        }
        for (const std::string& text : texts) {
            BOOST_LOG_SEV(globalLogger(), severity_level::warning)
                << "libtiff, writing tiff image file " << escapedControlCharacters(path.string()) << ": "
                << escapedControlCharacters(text);
        }
    }

private:
    fs::path path;
    std::vector<std::string> texts;
    std::vector<std::string>* previous;
    int uncaught;
};

TiffHandle openTiff(const fs::path& path, const char* mode) {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetWarningHandler(logTiffWarningOnce);
        TIFFSetErrorHandler(takeTiffError);
    });
    return TiffHandle(TIFFOpen(path.c_str(), mode));
}

// The environment's locale for the whole process, as the GUI program sets it at start-up. It replaces
// process-wide objects, so it runs once per process, never inside concurrent writes.
void setUpLocaleOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        boost::locale::generator generator;
        std::locale::global(generator(""));
        fs::path::imbue(std::locale());
        std::cout.imbue(std::locale());
    });
}

// Opening a FIFO blocks until a writer comes, and a device or a folder is no image: refused before any open.
void requireRegularFile(const fs::path& path, const char* kind) {
    if (!isRegularFile(path.string())) {
        THROW_WITH_STACKTRACE(std::invalid_argument, std::string(kind) + " image file " +
                                                         escapedControlCharacters(path.string()) +
                                                         " is not a regular file");
    }
}

std::uintmax_t fileSizeOrZero(const fs::path& path) {
    boost::system::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

// ---------------------------------------------------------------------------------------------------------
// TIFF writing

uint16_t tiffSampleFormat(ImageDataType type) {
    if (type == FLOAT32 || type == FLOAT64) {
        return SAMPLEFORMAT_IEEEFP;
    }
    if (type >= INT8 && type <= INT64) {
        return SAMPLEFORMAT_INT;
    }
    return SAMPLEFORMAT_UINT;
}

// What libtiff said in this write so far (" (libtiff: TIFFSetField: ...)"); nothing when it said nothing.
std::string libtiffReason() {
    if (tiffWriteErrors == nullptr || tiffWriteErrors->empty()) {
        return {};
    }
    std::string said;
    for (const std::string& text : *tiffWriteErrors) {
        said += (said.empty() ? "" : "; ") + escapedControlCharacters(text);
    }
    return " (libtiff: " + said + ")";
}

// The reason for a failed write: the system's (" (No space left on device)") when the failing call left one in
// errno, which the caller cleared before the call, else what libtiff said.
std::string tiffFailureReason() {
    return errno != 0 ? std::string(" (") + std::strerror(errno) + ")" : libtiffReason();
}

void requireTag(int status, const char* tagName, const fs::path& path) {
    if (status != 1) {
        THROW_WITH_STACKTRACE(std::invalid_argument, std::string("Failed to write ") + tagName +
                                                         " to tiff image file " +
                                                         escapedControlCharacters(path.string()) + libtiffReason());
    }
}

// A refused resolution (libtiff refuses negative values) is not worth losing the image for: warn and go on.
void writeResolution(TIFF* tiff, const MemoryImage& image, const fs::path& path) {
    if (!(image.pixelSizeX > 0)) {
        return;
    }
    // Pixel sizes are metres, so these are pixels per centimetre.
    const float xResolution = static_cast<float>(1.0 / (image.pixelSizeX * 100.0));
    const float yResolution = static_cast<float>(1.0 / (image.pixelSizeY * 100.0));
    const bool written = TIFFSetField(tiff, TIFFTAG_XRESOLUTION, xResolution) == 1 &&
                         TIFFSetField(tiff, TIFFTAG_YRESOLUTION, yResolution) == 1 &&
                         TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER) == 1;
    if (!written) {
        BOOST_LOG_SEV(globalLogger(), severity_level::warning)
            << "Failed to write image resolution to tiff image file " << quotedPathText(path);
        // libtiff's own words on it ("Bad value -1 for "YResolution" tag") are said by this warning.
        if (tiffWriteErrors != nullptr) {
            tiffWriteErrors->clear();
        }
    }
}

// Deflate level of libtiff's codec when no level is set. Compressing with libdeflate at this level gives the
// very bytes libtiff's own Deflate codec writes (libtiff uses libdeflate itself when it has it).
constexpr int tiffDefaultDeflateLevel = 6;
// Strips compressed together before they are handed to libtiff: bounds the compressed buffers in memory.
constexpr std::size_t stripBatchBytes = std::size_t(8) << 20;

struct DeflateCompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const noexcept { libdeflate_free_compressor(compressor); }
};

// One compressor per thread, kept for the thread's lifetime: allocating one costs more than a strip.
libdeflate_compressor* threadCompressor() {
    thread_local std::unique_ptr<libdeflate_compressor, DeflateCompressorDeleter> compressor(
        libdeflate_alloc_compressor(tiffDefaultDeflateLevel));
    return compressor.get();
}

struct CompressedStrip {
    std::vector<uint8_t> bytes; // sized before the parallel loop, which must not allocate or throw
    std::size_t size = 0;       // 0: compression failed
};

// Every radiograph passes through here and Deflate dominates its cost, so the strips of a slice are
// compressed in parallel, straight from the image's memory, then written in order as raw strips. Called
// inside a parallel region (a renderer slot writing its image), the loop runs on the calling thread alone.
void writeStrips(TIFF* tiff, const uint8_t* slice, const MemoryImage& image, uint32_t rowsPerStrip,
                 const fs::path& path) {
    const std::size_t rowBytes = image.xSize * image.getBytesPerPixel();
    if (rowBytes == 0) {
        return;
    }
    libdeflate_compressor* callerCompressor = threadCompressor();
    if (callerCompressor == nullptr) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Failed to write image data to tiff image file " +
                                                         escapedControlCharacters(path.string()));
    }
    const std::size_t stripBytes = rowsPerStrip * rowBytes;
    const std::size_t stripCount = (image.ySize + rowsPerStrip - 1) / rowsPerStrip;
    const std::size_t batchSize = std::min(stripCount, std::max<std::size_t>(1, stripBatchBytes / stripBytes));
    std::vector<CompressedStrip> batch(batchSize);
    for (CompressedStrip& strip : batch) {
        strip.bytes.resize(libdeflate_zlib_compress_bound(callerCompressor, stripBytes));
    }
    for (std::size_t first = 0; first < stripCount; first += batchSize) {
        const auto count = static_cast<std::ptrdiff_t>(std::min(batchSize, stripCount - first));
#pragma omp parallel for schedule(dynamic, 16) num_threads(defaultTeamSize())
        for (std::ptrdiff_t i = 0; i < count; ++i) {
            const std::size_t row = (first + static_cast<std::size_t>(i)) * rowsPerStrip;
            const std::size_t bytes = std::min<std::size_t>(rowsPerStrip, image.ySize - row) * rowBytes;
            CompressedStrip& out = batch[static_cast<std::size_t>(i)];
            libdeflate_compressor* compressor = threadCompressor();
            out.size = compressor == nullptr ? 0
                                             : libdeflate_zlib_compress(compressor, slice + row * rowBytes, bytes,
                                                                        out.bytes.data(), out.bytes.size());
        }
        for (std::ptrdiff_t i = 0; i < count; ++i) {
            CompressedStrip& strip = batch[static_cast<std::size_t>(i)];
            const auto size = static_cast<tmsize_t>(strip.size);
            errno = 0;
            if (size == 0 || TIFFWriteRawStrip(tiff, static_cast<tstrip_t>(first + static_cast<std::size_t>(i)),
                                               strip.bytes.data(), size) != size) {
                THROW_WITH_STACKTRACE(std::invalid_argument, "Failed to write image data to tiff image file " +
                                                                 escapedControlCharacters(path.string()) +
                                                                 tiffFailureReason());
            }
        }
    }
}

void writePage(TIFF* tiff, const MemoryImage& image, std::size_t z, const fs::path& path) {
    const auto* slice = static_cast<const uint8_t*>(image.getRawDataPtr(z, 0));
    requireTag(TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE), "TIFFTAG_SUBFILETYPE", path);
    requireTag(TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.xSize)), "TIFFTAG_IMAGEWIDTH", path);
    requireTag(TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.ySize)), "TIFFTAG_IMAGELENGTH",
               path);
    requireTag(TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, tiffSampleFormat(image.type)), "TIFFTAG_SAMPLEFORMAT", path);
    requireTag(TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(8 * image.getBytesPerPixel())),
               "TIFFTAG_BITSPERSAMPLE", path);
    requireTag(TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1), "TIFFTAG_SAMPLESPERPIXEL", path);
    // libtiff's proposal for a request of 0: strips of at most 8192 uncompressed bytes, at least one row.
    const uint32_t rowsPerStrip = TIFFDefaultStripSize(tiff, 0);
    requireTag(TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip), "TIFFTAG_ROWSPERSTRIP", path);
    requireTag(TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK), "PHOTOMETRIC_MINISBLACK", path);
    requireTag(TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT), "TIFFTAG_ORIENTATION", path);
    requireTag(TIFFSetField(tiff, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(z), static_cast<uint16_t>(image.zSize)),
               "TIFFTAG_PAGENUMBER", path);
    requireTag(TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_DEFLATE), "TIFFTAG_COMPRESSION", path);
    writeResolution(tiff, image, path);
    writeStrips(tiff, slice, image, rowsPerStrip, path);
    errno = 0;
    if (TIFFWriteDirectory(tiff) != 1) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Failed to write directory to tiff image file " +
                                                         escapedControlCharacters(path.string()) + tiffFailureReason());
    }
}

// ---------------------------------------------------------------------------------------------------------
// TIFF reading

constexpr tdir_t directoryCountFailure = 65535;

// Decoded pixel data may be at most this many times the file's size. No codec reaches this ratio on real
// images (Deflate stays below 1100); a damaged or crafted header must not make the reader allocate and
// zero-fill terabytes before the first strip read fails.
constexpr std::uintmax_t maxDecodedBytesPerFileByte = 65536;

struct TiffHeader {
    std::vector<unsigned short> directories; // directory of each slice, in slice order
    ImageDataType type = INVALID;
    std::size_t x = 0;
    std::size_t y = 0;
    std::size_t z = 0;
    double pixelWidth = -1.0; // metres; -1 without a pixel size
    double pixelHeight = -1.0;
};

struct TiffCalibration {
    bool present = false;
    double pixelWidth = -1.0;
    double pixelHeight = -1.0;
};

template <typename T> std::optional<T> tiffField(TIFF* tiff, uint32_t tag) {
    T value{};
    if (TIFFGetField(tiff, tag, &value) != 1) {
        return std::nullopt;
    }
    return value;
}

ImageDataType pixelTypeFromTiff(uint16_t sampleFormat, uint16_t bitsPerSample) {
    static constexpr ImageDataType unsignedTypes[] = {UINT8, UINT16, UINT32, UINT64};
    static constexpr ImageDataType signedTypes[] = {INT8, INT16, INT32, INT64};
    int depthIndex = -1;
    switch (bitsPerSample) {
    case 8:
        depthIndex = 0;
        break;
    case 16:
        depthIndex = 1;
        break;
    case 32:
        depthIndex = 2;
        break;
    case 64:
        depthIndex = 3;
        break;
    default:
        return INVALID;
    }
    switch (sampleFormat) {
    case SAMPLEFORMAT_UINT:
        return unsignedTypes[depthIndex];
    case SAMPLEFORMAT_INT:
        return signedTypes[depthIndex];
    case SAMPLEFORMAT_IEEEFP:
        return depthIndex == 2 ? FLOAT32 : depthIndex == 3 ? FLOAT64 : INVALID;
    default:
        return INVALID;
    }
}

// A pixel size needs both resolutions positive and a unit other than "none" (1). Inches (2) give 0.0254 m,
// every other unit value is taken as centimetres.
TiffCalibration tiffCalibration(TIFF* tiff) {
    const float xResolution = tiffField<float>(tiff, TIFFTAG_XRESOLUTION).value_or(-1.0f);
    const float yResolution = tiffField<float>(tiff, TIFFTAG_YRESOLUTION).value_or(-1.0f);
    const uint16_t unit = tiffField<uint16_t>(tiff, TIFFTAG_RESOLUTIONUNIT).value_or(RESUNIT_NONE);
    if (!(xResolution > 0) || !(yResolution > 0) || unit == RESUNIT_NONE) {
        return {};
    }
    const double metresPerUnit = unit == RESUNIT_INCH ? 0.0254 : 0.01;
    return {true, (1.0 / static_cast<double>(xResolution)) * metresPerUnit,
            (1.0 / static_cast<double>(yResolution)) * metresPerUnit};
}

void checkDirectory(TIFF* tiff, TiffHeader& header) {
    if (const auto orientation = tiffField<uint16_t>(tiff, TIFFTAG_ORIENTATION);
        orientation && *orientation != ORIENTATION_TOPLEFT) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "[TIFF] : Unsupported orientation");
    }
    const auto width = tiffField<uint32_t>(tiff, TIFFTAG_IMAGEWIDTH);
    if (!width) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "[TIFF] : can't read TIFFTAG_IMAGEWIDTH");
    }
    const auto length = tiffField<uint32_t>(tiff, TIFFTAG_IMAGELENGTH);
    if (!length) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "[TIFF] : can't read TIFFTAG_IMAGELENGTH");
    }
    const bool first = header.directories.empty();
    if (first) {
        header.x = *width;
        header.y = *length;
    } else if (*width != header.x || *length != header.y) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "[TIFF] : unconstant image size across directories");
    }
    if (const auto samples = tiffField<uint16_t>(tiff, TIFFTAG_SAMPLESPERPIXEL); samples && *samples != 1) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "[TIFF] : unsupported samples per pixels");
    }

    const TiffCalibration calibration = tiffCalibration(tiff);
    if (!calibration.present) {
        BOOST_LOG_SEV(globalLogger(), severity_level::info) << "[TIFF] : No pixel resolution found";
    }
    if (first) {
        header.pixelWidth = calibration.pixelWidth;
        header.pixelHeight = calibration.pixelHeight;
    } else if (calibration.present
                   ? (calibration.pixelWidth != header.pixelWidth || calibration.pixelHeight != header.pixelHeight)
                   : !(header.pixelWidth < 0 && header.pixelHeight < 0)) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "[TIFF] : unconstant image calibration across directories");
    }

    const ImageDataType type =
        pixelTypeFromTiff(tiffField<uint16_t>(tiff, TIFFTAG_SAMPLEFORMAT).value_or(SAMPLEFORMAT_UINT),
                          tiffField<uint16_t>(tiff, TIFFTAG_BITSPERSAMPLE).value_or(1));
    if (first) {
        header.type = type;
    } else if (type != header.type) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "[TIFF] : unconstant image data type across directories");
    }
}

// Walks every directory, checks it against the first one and lists it. Leaves the last directory current.
TiffHeader readHeader(TIFF* tiff) {
    const tdir_t count = TIFFNumberOfDirectories(tiff);
    if (count == directoryCountFailure) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "[TIFF] : Failed to get number of directories");
    }
    // The directory list holds 16-bit numbers: refuse rather than drop pages.
    if (count > directoryCountFailure) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "[TIFF] : Too many directories (" + std::to_string(count) +
                                                         "), at most 65534 can be read");
    }
    TiffHeader header;
    for (tdir_t i = 0; i < count; ++i) {
        if (count > 1 && TIFFSetDirectory(tiff, i) != 1) {
            THROW_WITH_STACKTRACE(std::invalid_argument, "[TIFF] : Failed to read directory " + std::to_string(i));
        }
        checkDirectory(tiff, header);
        header.directories.push_back(static_cast<unsigned short>(i));
    }
    header.z = header.directories.size();
    if (header.z == 0) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "[TIFF] : No valid directory found");
    }
    return header;
}

// Rows per strip of the current directory, checked so that the strips tile the page exactly.
std::size_t checkedRowsPerStrip(TIFF* tiff, std::size_t height) {
    std::size_t rowsPerStrip = tiffField<uint32_t>(tiff, TIFFTAG_ROWSPERSTRIP).value_or(static_cast<uint32_t>(height));
    rowsPerStrip = std::min(rowsPerStrip, height);
    if (rowsPerStrip == 0) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "[TIFF] : Invalid rows per strip 0");
    }
    const std::size_t stripsNeeded = (height + rowsPerStrip - 1) / rowsPerStrip;
    if (TIFFNumberOfStrips(tiff) != stripsNeeded) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "[TIFF] : Strip layout does not match the image size");
    }
    return rowsPerStrip;
}

// Decodes the strips of each listed directory straight into its slice. Each strip request is bounded by
// the rows left in the slice, so libtiff never writes past the image's memory.
void readImage(TIFF* tiff, MemoryImage& image, const std::vector<unsigned short>& directories) {
    const std::size_t rowBytes = image.xSize * image.getBytesPerPixel();
    for (std::size_t k = 0; k < directories.size(); ++k) {
        auto* slice = static_cast<uint8_t*>(image.getRawDataPtr(k, 0));
        const unsigned short directory = directories[k];
        if (TIFFSetDirectory(tiff, directory) != 1) {
            THROW_WITH_STACKTRACE(std::invalid_argument,
                                  "[TIFF] : Failed to set current directory " + std::to_string(directory));
        }
        if (TIFFIsTiled(tiff)) {
            THROW_WITH_STACKTRACE(std::invalid_argument, "[TIFF] : Failed to read image data");
        }
        if (rowBytes == 0) {
            continue;
        }
        const std::size_t rowsPerStrip = checkedRowsPerStrip(tiff, image.ySize);
        tstrip_t strip = 0;
        for (std::size_t row = 0; row < image.ySize; row += rowsPerStrip, ++strip) {
            const auto bytes = static_cast<tmsize_t>(std::min(rowsPerStrip, image.ySize - row) * rowBytes);
            if (TIFFReadEncodedStrip(tiff, strip, slice, bytes) != bytes) {
                THROW_WITH_STACKTRACE(std::invalid_argument, "[TIFF] : Failed to read image data");
            }
            slice += bytes;
        }
    }
}

void checkPlausibleSize(const TiffHeader& header, const fs::path& path) {
    const std::size_t bytes = imageByteCount(header.type, header.x, header.y, header.z);
    const std::optional<std::size_t> limit = checkedProduct(
        {static_cast<std::size_t>(std::max<std::uintmax_t>(fileSizeOrZero(path), 1)), maxDecodedBytesPerFileByte});
    if (limit && bytes > *limit) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "[TIFF] : Image size " + std::to_string(header.x) + " x " +
                                                         std::to_string(header.y) + " x " + std::to_string(header.z) +
                                                         " does not fit the file size");
    }
}

// ---------------------------------------------------------------------------------------------------------
// EDF reading

constexpr std::size_t edfDefaultHeaderBytes = 1024;
constexpr std::size_t edfHeaderBlockBytes = 512;
constexpr std::size_t edfHeaderSearchBytes = 65536;

struct EdfHeader {
    std::string text;             // the key-value text: before the closing brace, cut at the first NUL
    std::uintmax_t dataOffset{0}; // first byte of the pixel block
};

// The header ends with its closing brace line and fills whole 512-byte blocks. A file without a closing
// brace line is taken as a 1024-byte header.
EdfHeader readEdfHeader(std::istream& in) {
    std::string block(edfHeaderSearchBytes, '\0');
    in.read(&block[0], static_cast<std::streamsize>(block.size()));
    block.resize(static_cast<std::size_t>(in.gcount()));
    in.clear();

    EdfHeader header;
    std::size_t brace = block.find('}');
    while (brace != std::string::npos && brace + 1 < block.size() && block[brace + 1] != '\n' &&
           block[brace + 1] != '\r') {
        brace = block.find('}', brace + 1);
    }
    if (brace == std::string::npos) {
        header.text = block.substr(0, edfDefaultHeaderBytes);
        header.dataOffset = edfDefaultHeaderBytes;
    } else {
        header.text = block.substr(0, brace);
        header.dataOffset = (brace / edfHeaderBlockBytes + 1) * edfHeaderBlockBytes;
    }
    if (const std::size_t nul = header.text.find('\0'); nul != std::string::npos) {
        header.text.resize(nul);
    }
    return header;
}

std::string trimBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The text between `key` (such as "Dim_1 = ") and the next " ;" after it, without surrounding blanks;
// nothing when either is missing. With `toEndIfUnterminated`, a missing " ;" gives the text to the end.
std::optional<std::string> edfKeyText(const std::string& header, const std::string& key,
                                      bool toEndIfUnterminated = false) {
    const std::size_t keyStart = header.find(key);
    if (keyStart == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t valueStart = keyStart + key.size();
    std::size_t valueEnd = header.find(" ;", keyStart);
    if (valueEnd == std::string::npos) {
        if (!toEndIfUnterminated) {
            return std::nullopt;
        }
        valueEnd = header.size();
    }
    if (valueEnd < valueStart) { // "Dim_1 = ;": the " ;" overlaps the key, so the value is empty
        return std::string();
    }
    return trimBlanks(header.substr(valueStart, valueEnd - valueStart));
}

// A value of the form "Key = value ;" or "Key=value;" (the writer's DataType line has no blank before ';').
std::optional<std::string> edfFieldValue(const std::string& header, const std::string& name) {
    for (std::size_t at = header.find(name); at != std::string::npos; at = header.find(name, at + 1)) {
        std::size_t pos = header.find_first_not_of(" \t", at + name.size());
        if (pos == std::string::npos || header[pos] != '=') {
            continue;
        }
        const std::size_t end = header.find_first_of(";\n", pos + 1);
        return trimBlanks(header.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1));
    }
    return std::nullopt;
}

std::optional<std::size_t> edfDimension(const std::string& text) {
    if (text.empty() || text[0] == '-' || text[0] == '+') { // lexical_cast would wrap a negative value
        return std::nullopt;
    }
    try {
        return boost::lexical_cast<std::size_t>(text);
    } catch (const boost::bad_lexical_cast&) {
        return std::nullopt;
    }
}

struct EdfSizeTexts {
    std::string width;
    std::string height;
};

std::optional<EdfSizeTexts> edfSizeTexts(const std::string& header) {
    const auto width = edfKeyText(header, "Dim_1 = ");
    const auto height = edfKeyText(header, "Dim_2 = ");
    if (!width || !height) {
        return std::nullopt;
    }
    return EdfSizeTexts{*width, *height};
}

double edfPixelSize(const std::string& header, const fs::path& path) {
    const auto text = edfKeyText(header, "optic_used = ", true);
    double pixelSize = -1.0;
    try {
        if (!text) {
            throw boost::bad_lexical_cast();
        }
        pixelSize = boost::lexical_cast<double>(*text);
    } catch (const boost::bad_lexical_cast&) {
        BOOST_LOG_SEV(globalLogger(), severity_level::warning)
            << "Failed to read edf pixel size from file " << quotedPathText(path);
        return -1.0;
    }
    return pixelSize > 0 ? pixelSize : -1.0;
}

constexpr bool machineIsLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// True when the pixel bytes must be swapped: the file names the other byte order than the machine's.
bool edfNeedsByteSwap(const std::string& header, const fs::path& path) {
    const auto byteOrder = edfFieldValue(header, "ByteOrder");
    if (!byteOrder) {
        return false; // no byte order named: the machine's
    }
    if (boost::iequals(*byteOrder, "LowByteFirst")) {
        return !machineIsLittleEndian;
    }
    if (boost::iequals(*byteOrder, "HighByteFirst")) {
        return machineIsLittleEndian;
    }
    THROW_WITH_STACKTRACE(std::invalid_argument, "Unsupported edf byte order " + *byteOrder + " in file " +
                                                     escapedControlCharacters(path.string()));
}

void checkEdfDataType(const std::string& header, const fs::path& path) {
    const auto dataType = edfFieldValue(header, "DataType");
    if (dataType && !boost::iequals(*dataType, "Float") && !boost::iequals(*dataType, "FloatValue")) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Unsupported edf data type " + *dataType + " in file " +
                                                         escapedControlCharacters(path.string()));
    }
}

void swapFourByteValues(uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, bytes += 4) {
        std::swap(bytes[0], bytes[3]);
        std::swap(bytes[1], bytes[2]);
    }
}

bool hasExtension(const fs::path& path, const char* extension) {
    return boost::iequals(path.extension().string(), extension, std::locale());
}

// ---------------------------------------------------------------------------------------------------------
// Image size probe

void getTiffImageSize(const fs::path& path, int& width, int& height) {
    if (!fs::exists(path)) {
        throw std::invalid_argument("Tiff image file " + escapedControlCharacters(path.string()) + " does not exists");
    }
    requireRegularFile(path, "Tiff");
    const TiffHandle tiff = openTiff(path, "r");
    if (!tiff) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "Failed to open tiff image file to get size: " + escapedControlCharacters(path.string()));
    }
    const TiffHeader header = readHeader(tiff.get());
    width = static_cast<int>(header.x);
    height = static_cast<int>(header.y);
}

void getEdfImageSize(const fs::path& path, int& width, int& height) {
    if (!fs::exists(path)) {
        throw std::invalid_argument("EDF image file " + escapedControlCharacters(path.string()) + " does not exists");
    }
    requireRegularFile(path, "EDF");
    std::ifstream in(path.string(), std::ios::in | std::ios::binary);
    if (!in.good()) {
        throw std::invalid_argument("Failed to open for read edf image file " +
                                    escapedControlCharacters(path.string()));
    }
    const auto texts = edfSizeTexts(readEdfHeader(in).text);
    if (!texts) {
        throw std::invalid_argument("Failed to read edf image size from file " +
                                    escapedControlCharacters(path.string()));
    }
    const auto w = edfDimension(texts->width);
    if (w) {
        width = static_cast<int>(*w);
    }
    const auto h = w ? edfDimension(texts->height) : std::nullopt;
    if (!h) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "Failed to read edf image size from file " + escapedControlCharacters(path.string()));
    }
    height = static_cast<int>(*h);
}

// ---------------------------------------------------------------------------------------------------------
// Image lists

// The file name's last run of digits without leading zeros ("" for none or only zeros).
std::string fileNumberDigits(const std::string& pathText) {
    const std::string name = fs::path(pathText).filename().string();
    const std::size_t last = name.find_last_of("0123456789");
    if (last == std::string::npos) {
        return {};
    }
    std::size_t first = last;
    while (first > 0 && name[first - 1] >= '0' && name[first - 1] <= '9') {
        --first;
    }
    while (first < last + 1 && name[first] == '0') {
        ++first;
    }
    return name.substr(first, last + 1 - first);
}

} // namespace

// -------------------------------------------------------------------------------------------------------------
// TIFF writing

const char* tiffWriteMode(std::uintmax_t pixelBytes) {
    return pixelBytes > static_cast<std::uintmax_t>(std::numeric_limits<int32_t>::max()) ? "w8" : "w";
}

void writeToTiffFile(const TempSiblingFile& file, const MemoryImage& image) {
    setUpLocaleOnce();
    const fs::path& path = file.finalPath();
    const std::size_t pixelBytes = imageByteCount(image.type, image.xSize, image.ySize, image.zSize);
    // Width and length are 32-bit tags: a larger image would be written with a wrong size.
    if (image.xSize > std::numeric_limits<uint32_t>::max() || image.ySize > std::numeric_limits<uint32_t>::max()) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Image of " + std::to_string(image.xSize) + " x " +
                                                         std::to_string(image.ySize) +
                                                         " pixels is too large for tiff image file " +
                                                         escapedControlCharacters(path.string()));
    }

    // Declared before the handle, whose closing may add errors of its own.
    const TiffWriteErrors libtiffErrors(path);
    errno = 0;
    TiffHandle tiff = openTiff(file.temporaryPath(), tiffWriteMode(pixelBytes));
    if (!tiff) {
        // The system's reason (a full disk, a folder the user may not write) is what the user must act on.
        THROW_WITH_STACKTRACE(std::invalid_argument, "Failed to open tiff image file for writing: " +
                                                         escapedControlCharacters(path.string()) + tiffFailureReason());
    }
    // Set once: TIFFWriteDirectory starts an empty directory, so only the first page carries it.
    if (TIFFSetField(tiff.get(), TIFFTAG_SOFTWARE, tiffSoftwareName.c_str()) != 1) {
        BOOST_LOG_SEV(globalLogger(), severity_level::warning)
            << "Failed to write TIFFTAG_SOFTWARE to tiff image file " << quotedPathText(path);
    }
    for (std::size_t z = 0; z < image.zSize; ++z) {
        writePage(tiff.get(), image, z, path);
    }
    errno = 0;
    if (TIFFFlush(tiff.get()) != 1) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Failed to flush data to tiff image file " +
                                                         escapedControlCharacters(path.string()) + tiffFailureReason());
    }
}

void writeToTiffFile(const fs::path& path, const MemoryImage& image) {
    TempSiblingFile file(path); // the handle of the write below is closed before the temporary file goes
    writeToTiffFile(file, image);
    if (const boost::system::error_code ec = file.commit()) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Failed to move the written tiff image file into place: " +
                                                         escapedControlCharacters(path.string()) + " (" + ec.message() +
                                                         ")");
    }
}

// -------------------------------------------------------------------------------------------------------------
// TIFF reading

MemoryImagePtr readFromTiffFile(const fs::path& path, int, int) {
    if (!fs::exists(path)) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "Tiff image file " + escapedControlCharacters(path.string()) + " does not exists");
    }
    requireRegularFile(path, "Tiff");
    const TiffHandle tiff = openTiff(path, "r");
    if (!tiff) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "Failed to open tiff image file for reading: " + escapedControlCharacters(path.string()));
    }
    const TiffHeader header = readHeader(tiff.get());
    checkPlausibleSize(header, path);
    MemoryImagePtr image = createMemoryImage(header.type, header.x, header.y, header.z);
    if (header.pixelWidth > 0) {
        image->pixelSizeX = header.pixelWidth;
        image->pixelSizeY = header.pixelHeight;
    }
    readImage(tiff.get(), *image, header.directories);
    return image;
}

// -------------------------------------------------------------------------------------------------------------
// Raw reading

MemoryImagePtr readFromRawFile(const fs::path& path, const ImageDataType& type, std::size_t x, std::size_t y,
                               std::size_t zTotal, std::size_t firstSlice, int count) {
    if (!fs::exists(path)) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "Raw image file " + escapedControlCharacters(path.string()) + " does not exists");
    }
    requireRegularFile(path, "Raw");
    std::ifstream in(path.string(), std::ios::in | std::ios::binary);
    if (in.fail()) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "Failed to open for read raw image file " + escapedControlCharacters(path.string()));
    }
    return readFromRawFile(in, path, type, x, y, zTotal, firstSlice, count);
}

MemoryImagePtr readFromRawFile(std::istream& in, const fs::path& path, const ImageDataType& type, std::size_t x,
                               std::size_t y, std::size_t zTotal, std::size_t firstSlice, int count) {
    // The size of what was opened, not of what the path names now.
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    if (!in.good() || end < 0) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Error while reading data from raw image file " +
                                                         escapedControlCharacters(path.string()));
    }
    const auto fileSize = static_cast<std::uintmax_t>(end);
    const std::size_t expectedSize = imageByteCount(type, x, y, zTotal);
    if (fileSize != expectedSize) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Incorrect file size: " + escapedControlCharacters(path.string()) +
                                                         ". Size is " + std::to_string(fileSize) + " but should be " +
                                                         std::to_string(expectedSize));
    }
    // Out-of-range requests are refused here, before they could turn into huge slice counts.
    if (count < -1) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Invalid slice count " + std::to_string(count) +
                                                         " for raw image file " +
                                                         escapedControlCharacters(path.string()));
    }
    if (firstSlice > zTotal) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "First slice " + std::to_string(firstSlice) + " is beyond the " +
                                                         std::to_string(zTotal) + " slices of raw image file " +
                                                         escapedControlCharacters(path.string()));
    }
    const std::size_t slices = count == -1 ? zTotal - firstSlice : static_cast<std::size_t>(count);
    if (slices > zTotal - firstSlice) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Error while reading data from raw image file " +
                                                         escapedControlCharacters(path.string()));
    }
    MemoryImagePtr image = createMemoryImage(type, x, y, slices);
    const std::size_t sliceBytes = x * y * image->getBytesPerPixel();
    in.seekg(static_cast<std::streamoff>(sliceBytes * firstSlice), std::ios::beg);
    in.read(static_cast<char*>(image->getRawDataPtr(0, 0)), static_cast<std::streamsize>(sliceBytes * slices));
    if (!in.good()) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Error while reading data from raw image file " +
                                                         escapedControlCharacters(path.string()));
    }
    return image;
}

// -------------------------------------------------------------------------------------------------------------
// EDF reading

MemoryImagePtr readFromEdfFile(const fs::path& path) {
    if (!fs::exists(path)) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "EDF image file " + escapedControlCharacters(path.string()) + " does not exists");
    }
    requireRegularFile(path, "EDF");
    std::ifstream in(path.string(), std::ios::in | std::ios::binary);
    if (!in.good()) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "Failed to open for read edf image file " + escapedControlCharacters(path.string()));
    }
    const EdfHeader header = readEdfHeader(in);
    const auto texts = edfSizeTexts(header.text);
    const auto width = texts ? edfDimension(texts->width) : std::nullopt;
    const auto height = texts ? edfDimension(texts->height) : std::nullopt;
    if (!width || !height) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "Failed to read edf image size from file " + escapedControlCharacters(path.string()));
    }
    checkEdfDataType(header.text, path);
    const bool swapBytes = edfNeedsByteSwap(header.text, path);
    const double pixelSize = edfPixelSize(header.text, path);

    // Sizes from the header are checked against the file before anything is allocated.
    const std::size_t pixelBytes = imageByteCount(FLOAT32, *width, *height, 1);
    const std::uintmax_t fileSize = fileSizeOrZero(path);
    if (header.dataOffset > fileSize || pixelBytes > fileSize - header.dataOffset) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Error while reading data from raw image file " +
                                                         escapedControlCharacters(path.string()));
    }

    MemoryImagePtr image = createMemoryImage(FLOAT32, *width, *height, 1);
    if (pixelSize > 0) {
        image->pixelSizeX = pixelSize;
        image->pixelSizeY = pixelSize;
    }
    auto* pixels = static_cast<uint8_t*>(image->getRawDataPtr(0, 0));
    in.seekg(static_cast<std::streamoff>(header.dataOffset), std::ios::beg);
    in.read(reinterpret_cast<char*>(pixels), static_cast<std::streamsize>(pixelBytes));
    if (!in.good()) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Error while reading data from raw image file " +
                                                         escapedControlCharacters(path.string()));
    }
    if (swapBytes) {
        swapFourByteValues(pixels, *width * *height);
    }
    return image;
}

// -------------------------------------------------------------------------------------------------------------
// Image size probe and image lists

void getImageSize(const fs::path& path, int& width, int& height) {
    if (hasExtension(path, ".tif") || hasExtension(path, ".tiff")) {
        getTiffImageSize(path, width, height);
    } else if (hasExtension(path, ".edf")) {
        getEdfImageSize(path, width, height);
    } else {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "Unsupported file type: " + escapedControlCharacters(path.string()));
    }
}

bool compareFileNumbers(const std::string& a, const std::string& b) {
    const std::string numberA = fileNumberDigits(a);
    const std::string numberB = fileNumberDigits(b);
    // Digit strings without leading zeros: the shorter is the smaller number, whatever its length.
    if (numberA.size() != numberB.size()) {
        return numberA.size() < numberB.size();
    }
    if (const int order = numberA.compare(numberB); order != 0) {
        return order < 0;
    }
    return a < b;
}

fs::path getImagePath(const std::vector<std::string>& list, std::size_t index) {
    if (index < list.size()) {
        return fs::path(list[index]);
    }
    BOOST_LOG_SEV(globalLogger(), severity_level::error)
        << "Trying to get an image with index " << index << " while the number of images is " << list.size();
    return {};
}

MemoryImagePtr loadImage(const std::vector<std::string>& list, std::size_t index) {
    const fs::path path = getImagePath(list, index);
    if (path.empty()) {
        return nullptr; // getImagePath has said which index and why
    }
    const std::string extension = path.extension().string();
    if (extension == ".edf") {
        return readFromEdfFile(path);
    }
    if (extension == ".tif") {
        return readFromTiffFile(path, -1, -1);
    }
    BOOST_LOG_SEV(globalLogger(), severity_level::error)
        << "Unsupported image file extension for file path " << path << ": only \".tif\" and \".edf\" are read";
    return nullptr;
}
