#pragma once

// A self-contained float image that reads an EDF file with a regular-expression header parser (a header of
// any length, the pixels taken from the end of the file) and writes one with a fixed 1024-byte header.
// Reading reports problems on standard error; writing raises std::invalid_argument.

#include <string>
#include <vector>

class EdfImage {
public:
    std::vector<float> data;   // value of column c of row r at index r·width + c
    int width = 0;             // the file's "Dim_1"
    int height = 0;            // the file's "Dim_2"
    double pixelSizeX = 0.001; // in the unit of the file's "optic_used" value
    double pixelSizeY = 0.001;

    EdfImage() = default;
    explicit EdfImage(const std::string& fileName);

    // Reads the file. Problems are reported on standard error and leave the image as the report says;
    // std::stoi's exceptions pass through for size values that are not numbers.
    void read(std::string fileName);
    // Writes width·height values of data as little-endian floats behind the fixed header, atomically.
    // Raises std::invalid_argument when data is too short, the size does not fit the header's 32-bit byte
    // count, or the file cannot be written.
    void write(const std::string& fileName) const;

    std::vector<float> getData() const { return data; }
    std::vector<float>& getDataRef() { return data; }
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    float getPixelSizeX() const { return static_cast<float>(pixelSizeX); }
    float getPixelSizeY() const { return static_cast<float>(pixelSizeY); }
};
