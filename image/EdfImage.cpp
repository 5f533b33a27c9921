/*
 * Reads and writes float images in which a text header in braces precedes raw 4-byte pixels.
 * Reading takes the dimensions and an optional pixel size from the header, then opens the file
 * again in binary for the pixels. Writing checks the size and data first, fills a temporary file
 * and moves it into place last. The problems that read checks for go to the error stream, while
 * those that write finds are thrown.
 */
#include "image/EdfImage.h"

#include "core/ErrorReporting.h"
#include "core/Utilities.h"
#include "image/TempSiblingFile.h"

#include <boost/regex.hpp>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace {

void report(const char* text, const std::string& fileName) {
    std::cerr << text << fileName << std::endl;
}

// A value may hold single spaces between words but no line break, and white space before the
// semicolon is dropped: "Dim_1 = 512 ;" gives "512". A repeated key keeps its last value.
std::map<std::string, std::string> parseHeader(const std::string& header) {
    static const boost::regex keyValue(R"((\w+)\s*=\s*(\S+(?: \S+)*)\s*;)");
    std::map<std::string, std::string> values;
    for (boost::sregex_iterator it(header.begin(), header.end(), keyValue), end; it != end; ++it) {
        values[(*it)[1].str()] = (*it)[2].str();
    }
    return values;
}

// Closes the file on each way out of read; unique_ptr does not call it for a null pointer, as a
// failed fopen leaves.
struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

std::string headerText(int width, int height) {
    const long long pixelBytes = static_cast<long long>(width) * height * 4;
    std::ostringstream lines;
    lines << "{\n"
          << "HeaderID = EH:000001:000000:000000 ;\n"
          << "Image = 0 ;\n"
          << "Size = " << pixelBytes << " ;\n"
          << "Dim_1 = " << width << " ;\n"
          << "Dim_2 = " << height << " ;\n"
          << "DataType = Float;\n"
          << "ByteOrder = LowByteFirst ;\n";
    // Spaces pad the text to exactly 1024 bytes, with the brace and line end as the last two, so
    // the pixels start at the same offset however many digits the sizes have.
    std::string header(1024, ' ');
    header.replace(0, lines.str().size(), lines.str());
    header[1022] = '}';
    header[1023] = '\n';
    return header;
}

std::string littleEndianBytes(const float* values, std::size_t count) {
    std::string bytes(reinterpret_cast<const char*>(values), count * sizeof(float));
    // On a big-endian machine each float's bytes are reversed, 0 1 2 3 becoming 3 2 1 0, to match
    // the ByteOrder in the header.
    if (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) {
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            std::swap(bytes[i], bytes[i + 3]);
            std::swap(bytes[i + 1], bytes[i + 2]);
        }
    }
    return bytes;
}

} // namespace

EdfImage::EdfImage(const std::string& fileName) {
    read(fileName);
}

void EdfImage::read(std::string fileName) {
    // A FIFO would block the open, a device would never end the header.
    std::ifstream headerStream;
    if (isRegularFile(fileName)) {
        headerStream.open(fileName);
    }
    if (!headerStream.is_open() || !headerStream) {
        report("1. Trying to read an invalid file : ", fileName);
        return;
    }
    std::string header;
    std::getline(headerStream, header, '}');
    const std::map<std::string, std::string> values = parseHeader(header);
    if (values.count("Dim_1") == 0 || values.count("Dim_2") == 0) {
        report("Invalid EDF file : ", fileName);
        return;
    }
    const int newWidth = std::stoi(values.at("Dim_1"));
    const int newHeight = std::stoi(values.at("Dim_2"));
    if (newWidth < 0 || newHeight < 0) { // a negative size would wrap into a huge allocation
        report("Invalid EDF file : ", fileName);
        return;
    }
    // The object is first changed here, so the refusals above leave its earlier image whole.
    width = newWidth;
    height = newHeight;
    if (const auto pixelSize = values.find("optic_used"); pixelSize != values.end()) {
        double value = 0.0;
        std::istringstream(pixelSize->second) >> value;
        pixelSizeX = value;
        pixelSizeY = value;
    } else {
        // Only a warning: the pixel sizes stay as they were and the pixels are still read.
        report("WARNING missing pixel size in the EDF file : ", fileName);
    }
    headerStream.close();

    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    data.resize(count);
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName.c_str(), "rb"));
    if (!file) {
        report("2. Trying to read invalid file : ", fileName);
        return;
    }
    // The pixels are the last width·height floats of the file, whatever the header's length.
    fseeko(file.get(), -static_cast<off_t>(count * sizeof(float)), SEEK_END);
    if (std::fread(data.data(), sizeof(float), data.size(), file.get()) != count) {
        report("File size does not match the dimensions in the header. File : ", fileName);
    }
}

void EdfImage::write(const std::string& fileName) const {
    const long long pixelBytes = static_cast<long long>(width) * height * 4;
    // The pixel bytes must fit a signed 32-bit number: 23170 x 23170 makes 2147395600 and passes,
    // 23171 x 23171 makes 2147580964 and is refused. The product is taken in 64 bits so that this
    // test sees the true size.
    if (width < 0 || height < 0 || pixelBytes > std::numeric_limits<int32_t>::max()) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "EDF image size " + std::to_string(width) + " x " +
                                                         std::to_string(height) + " cannot be written to " + fileName);
    }
    const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Keeps the copy of the pixels from running past the end of data; surplus values are allowed
    // and left out.
    if (data.size() < count) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "EDF image data holds " + std::to_string(data.size()) +
                                                         " values but " + std::to_string(width) + " x " +
                                                         std::to_string(height) + " are written to " + fileName);
    }
    TempSiblingFile file{boost::filesystem::path(fileName)};
    std::ofstream out(file.temporaryPath().string(), std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Failed to open edf image file for writing: " + fileName);
    }
    out << headerText(width, height) << littleEndianBytes(data.data(), count);
    // Closing flushes the buffered bytes, so a full disk shows in the stream's state before the
    // file is moved into place.
    out.close();
    if (!out) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Failed to write edf image file " + fileName);
    }
    if (const boost::system::error_code ec = file.commit()) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Failed to move the written edf image file into place: " +
                                                         escapedControlCharacters(fileName) + " (" + ec.message() +
                                                         ")");
    }
}
