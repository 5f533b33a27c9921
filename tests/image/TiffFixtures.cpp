/*
 * Makes TIFF files for the tests by two routes and looks into finished ones. writeTiffWithLibtiff
 * sets a page's tags, writes its pixels and then its directory, in that order, because line and
 * tile sizes follow from the tags. craftedTiff does without libtiff and lays out header, pixels,
 * strip tables and directories in a string, so it can state layouts that contradict the stored
 * data. openForReading and pageBytes go the other way and yield the decoded bytes of a page.
 */
#include "TiffFixtures.h"

#include <stdexcept>

namespace {

// For integer tags only: TIFFSetField takes the value through C varargs, where nothing converts a
// wrong type to the one libtiff fetches for the tag.
void set(TIFF* tiff, uint32_t tag, int value) {
    if (TIFFSetField(tiff, tag, value) != 1) {
        throw std::runtime_error("fixture: libtiff refused tag " + std::to_string(tag));
    }
}

void writePixels(TIFF* tiff, const TiffPage& page) {
    if (page.tiled) {
        // The same zero tile is written at each position, and page.pixels is not used. The steps
        // of 16 must equal the tile width and length set in writeTiffWithLibtiff; a 32 x 32 page
        // takes four tiles.
        const std::string tile(static_cast<std::size_t>(TIFFTileSize(tiff)), '\0');
        for (uint32_t y = 0; y < page.height; y += 16) {
            for (uint32_t x = 0; x < page.width; x += 16) {
                TIFFWriteTile(tiff, const_cast<char*>(tile.data()), x, y, 0, 0);
            }
        }
        return;
    }
    const auto lineBytes = static_cast<std::size_t>(TIFFScanlineSize(tiff));
    std::string line(lineBytes, '\0');
    for (uint32_t row = 0; row < page.height; ++row) {
        if (!page.pixels.empty()) {
            // Given pixels must cover the whole page, as libtiff takes lineBytes bytes from the
            // buffer for each row. With 4 pixels of 8 bits, row 2 is bytes 8 to 11.
            line = page.pixels.substr(row * lineBytes, lineBytes);
        }
        if (TIFFWriteScanline(tiff, line.data(), row, 0) != 1) {
            throw std::runtime_error("fixture: scanline write failed");
        }
    }
}

// Low byte first whatever the machine's own order, so 0x0102 goes out as 02 01.
void putShort(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

void putLong(std::string& out, uint32_t v) {
    putShort(out, static_cast<uint16_t>(v & 0xffff));
    putShort(out, static_cast<uint16_t>(v >> 16));
}

// An entry is 12 bytes: tag, type, count and a four-byte value field. A single short sits in the
// first two bytes of that field and is padded, which keeps the size that craftedTiff calculates
// with.
void putEntry(std::string& out, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    putShort(out, tag);
    putShort(out, type);
    putLong(out, count);
    if (type == 3 && count == 1) {
        putShort(out, static_cast<uint16_t>(value));
        putShort(out, 0);
    } else {
        putLong(out, value);
    }
}

} // namespace

void writeTiffWithLibtiff(const boost::filesystem::path& path, const std::vector<TiffPage>& pages) {
    TiffPtr tiff(TIFFOpen(path.c_str(), "w"));
    if (!tiff) {
        throw std::runtime_error("fixture: cannot create " + path.string());
    }
    // Writing a directory makes libtiff start an empty one, so the tags are set again for each
    // page and pages may differ from one another.
    for (const TiffPage& page : pages) {
        set(tiff.get(), TIFFTAG_IMAGEWIDTH, static_cast<int>(page.width));
        set(tiff.get(), TIFFTAG_IMAGELENGTH, static_cast<int>(page.height));
        set(tiff.get(), TIFFTAG_BITSPERSAMPLE, page.bitsPerSample);
        set(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, page.samplesPerPixel);
        set(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        set(tiff.get(), TIFFTAG_PHOTOMETRIC, page.samplesPerPixel == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        // An empty optional leaves its tag out of the file, which lets tests tell an absent tag
        // from a stored value.
        if (page.sampleFormat) {
            set(tiff.get(), TIFFTAG_SAMPLEFORMAT, *page.sampleFormat);
        }
        if (page.orientation) {
            set(tiff.get(), TIFFTAG_ORIENTATION, *page.orientation);
        }
        if (page.xResolution) {
            // Floating-point values travel through varargs as double, so this cannot go through
            // set(), which passes an int.
            TIFFSetField(tiff.get(), TIFFTAG_XRESOLUTION, static_cast<double>(*page.xResolution));
        }
        if (page.yResolution) {
            TIFFSetField(tiff.get(), TIFFTAG_YRESOLUTION, static_cast<double>(*page.yResolution));
        }
        if (page.resolutionUnit) {
            set(tiff.get(), TIFFTAG_RESOLUTIONUNIT, *page.resolutionUnit);
        }
        if (page.tiled) {
            set(tiff.get(), TIFFTAG_TILEWIDTH, 16);
            set(tiff.get(), TIFFTAG_TILELENGTH, 16);
        } else {
            // Without a given value the whole page becomes one strip.
            TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, page.rowsPerStrip.value_or(page.height));
        }
        writePixels(tiff.get(), page);
        if (TIFFWriteDirectory(tiff.get()) != 1) {
            throw std::runtime_error("fixture: directory write failed");
        }
    }
}

std::string craftedTiff(const CraftedTiffLayout& layout) {
    const uint32_t pixelBytes = layout.storedPixelBytes != 0 ? layout.storedPixelBytes : layout.width * layout.height;
    const uint32_t stripArrays = layout.stripCount > 1 ? 8 * layout.stripCount : 0; // out-of-line offsets, counts
    std::string out = "II";
    putShort(out, 42);
    // The first directory follows the 8 header bytes, the pixels and the strip tables. The default
    // 2 x 2 layout puts it at 8 + 4 + 0 = 12.
    putLong(out, 8 + pixelBytes + stripArrays);
    out.append(pixelBytes, '\x11');
    const uint32_t stripBytes = layout.rowsPerStrip == 0 ? pixelBytes : layout.rowsPerStrip * layout.width;
    const uint32_t offsetsAt = 8 + pixelBytes;
    for (uint32_t s = 0; s < layout.stripCount && layout.stripCount > 1; ++s) {
        // Surplus strips are clamped to the last pixel byte so that their offsets stay inside the
        // file. With 4 pixel bytes and 4-byte strips, three strips start at 8, 11 and 11.
        putLong(out, 8 + std::min(s * stripBytes, pixelBytes - 1));
    }
    for (uint32_t s = 0; s < layout.stripCount && layout.stripCount > 1; ++s) {
        putLong(out, stripBytes);
    }
    const uint32_t ifdBytes = 2 + 8 * 12 + 4;
    for (uint32_t page = 0; page < layout.pages; ++page) {
        // out.size() is where this directory starts, so it must be read before anything is
        // appended. With the default layout the first directory is at 12 and the next at 12 + 102
        // = 114; 0 ends the chain.
        const uint32_t next = page + 1 < layout.pages ? static_cast<uint32_t>(out.size()) + ifdBytes : 0;
        // The number of entries must agree with the 8 in ifdBytes, and TIFF wants them in
        // ascending tag order.
        putShort(out, 8);
        putEntry(out, 256, 4, 1, layout.width);
        putEntry(out, 257, 4, 1, layout.height);
        putEntry(out, 258, 3, 1, 8);
        putEntry(out, 259, 3, 1, 1);
        putEntry(out, 262, 3, 1, 1);
        // A single offset or byte count fits in the entry itself; several need a table, and the
        // entry then holds its position. For three strips over 4 pixel bytes, offsets are at 12
        // and counts at 12 + 4 * 3 = 24.
        putEntry(out, 273, 4, layout.stripCount, layout.stripCount > 1 ? offsetsAt : 8);
        putEntry(out, 278, 4, 1, layout.rowsPerStrip);
        putEntry(out, 279, 4, layout.stripCount,
                 layout.stripCount > 1 ? offsetsAt + 4 * layout.stripCount : stripBytes);
        putLong(out, next);
    }
    return out;
}

// Gives a null pointer when libtiff cannot open the file, so callers must test it.
TiffPtr openForReading(const boost::filesystem::path& path) {
    return TiffPtr(TIFFOpen(path.c_str(), "r"));
}

std::string pageBytes(TIFF* tiff) {
    std::string bytes;
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(tiff); ++s) {
        std::string strip(static_cast<std::size_t>(TIFFStripSize(tiff)), '\0');
        // The size -1 asks for the whole strip. The last strip may hold fewer rows than the buffer
        // has room for, so only the n bytes decoded are appended.
        const tmsize_t n = TIFFReadEncodedStrip(tiff, s, strip.data(), -1);
        if (n < 0) {
            throw std::runtime_error("fixture: strip read failed");
        }
        bytes.append(strip.data(), static_cast<std::size_t>(n));
    }
    return bytes;
}
