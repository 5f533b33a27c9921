#pragma once

#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <string>
#include <vector>

// The detector's blur model: the modulation transfer function of the whole detector chain, kept as a
// table of amplitudes against spatial frequency in cycles per pixel (entry k stands for k * Fs).
//
// model: 0 none, 1 Gaussian point-spread function of FWHM param[0] pixels, 2 Lorentzian MTF of FWHM
// param[0] pixels, 3 measured table read from the text file `filename` ("frequency;amplitude" lines),
// any other value: the table is kept as given.
class MTF {
public:
    int model = 2;
    std::vector<float> data;
    double Fs = 0.0;
    std::vector<double> param{2.0};
    QString filename;

    // A Lorentzian MTF of FWHM 2 pixels.
    MTF();

    // Recomputes the table from the model (0 empties it, 1 and 2 compute it, 3 reads the file).
    void updateTable();
    void computeGaussian();
    void computeLorentzian();
    // The largest FWHM, in pixels, of a Lorentzian table that single precision can hold: the table squares
    // the width times pi / ln 2, and a larger width gives an infinite square and a table of NaN.
    static double largestLorentzianWidth();
    // Reads the table of the file `filename` stands for (see resolvedFile); throws std::invalid_argument,
    // leaving the table unchanged, when there is no such file ("Setting mtf.filename = ...", naming the
    // places looked in), when it cannot be read (not a regular file, unreadable) or is not a valid table,
    // naming the line that breaks it: not two numbers, a number beyond single precision, a first frequency
    // that is not 0, frequencies that do not rise in even steps (entry k stands for k times the step of the
    // first two, to within a tenth of a step), an amplitude above the one at zero frequency. A negative
    // amplitude reads as 0. Does nothing for an empty filename.
    void readMTFFile();

    // Where a relative `filename` is looked for, in this order (a project gives its data folder, its own
    // folder and the resources); not saved and not compared. An absolute name is its own file, and the
    // process's working directory is never looked in: the same project must give the same images wherever
    // the command is typed.
    void setFileFolders(std::vector<std::string> folders);
    // The first place of `filename` where an entry exists; empty when there is none, and for a name holding a
    // NUL, which names no file.
    std::string resolvedFile() const;

    void setParams(const std::vector<double>& params);
    void setModel(int newModel, const std::vector<double>& params);

    // The MTF sampled on the frequency grid of a discrete Fourier transform of width x height samples
    // (x fastest), normalised to 1 at zero frequency; empty when the table is empty.
    std::vector<float> getMTFImage(long width, long height, double pixelSizeX, double pixelSizeY) const;

    void write(QJsonObject& json) const;
    // Reads the keys present, then recomputes the table. A measured model whose file cannot be opened
    // keeps the table stored in the object (with a warning); without a file name and a stored table it holds
    // none. Throws std::invalid_argument for an invalid table file, or a stored table that is not an MTF (fewer
    // than 2 amplitudes, no step, an amplitude beyond single precision, an amplitude at zero frequency that is
    // not positive, an amplitude below 0 or above the one at zero frequency), naming the key.
    bool read(const QJsonObject& json);

    bool operator==(const MTF& other) const;
    bool operator!=(const MTF& other) const { return !(*this == other); }
    std::size_t hash() const;

    // Why a table cannot be used (a frequency step that is not positive, or an amplitude at zero
    // frequency that is not positive, which the image's normalisation divides by); empty when it can.
    // An empty table is usable: it means no blur.
    static std::string invalidTableReason(const std::vector<float>& table, double step);

private:
    // The table of a model that does not compute one (4, or 3 without a file that can be read), from the JSON
    // alone; throws std::invalid_argument naming the key when the stored table cannot be used.
    void takeStoredTable(const QJsonObject& json);
    void checkStoredTable(const QJsonObject& json) const;
    // The places `filename` is looked for, joined for a message.
    std::string filePlacesText() const;

    std::vector<std::string> fileFolders;
};
