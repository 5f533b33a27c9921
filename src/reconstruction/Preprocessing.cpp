// The preprocessing driver (mean flat and dark images, reuse of a finished stack) and the CPU radiograph
// preprocessing.

#include "reconstruction/Reconstruction.h"

#include "core/ErrorReporting.h"
#include "core/Logger.h"
#include "core/ThreadExceptionHolder.h"
#include "core/ThreadTeam.h"
#include "image/ImageFileUtils.h"
#include "image/TempSiblingFile.h"
#include "reconstruction/InputSidecar.h"
#include "reconstruction/RadioFilterMath.h"
#include "reconstruction/RadioFilters.h"

#include <boost/filesystem/operations.hpp>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace fs = boost::filesystem;

namespace {

std::string sizeText(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// The leading slash joins the name to a directory given as a string: meanFlat at 2048 by 1024
// gives "/meanFlat_2048x1024.raw". With the size in the name, means of different image sizes in
// one folder do not overwrite each other.
std::string meanFileName(const char* prefix, std::int64_t width, std::int64_t height) {
    return std::string("/") + prefix + "_" + sizeText(width, height) + ".raw";
}

// A reference, dark or projection image must have the projections' size and float pixels: their pixels are
// taken as floats, row after row.
void checkImageLayout(const MemoryImage& image, const std::string& path, std::int64_t width, std::int64_t height,
                      const std::string& sizeMessage) {
    if (static_cast<std::int64_t>(image.xSize) != width || static_cast<std::int64_t>(image.ySize) != height) {
        THROW_WITH_STACKTRACE(std::invalid_argument, sizeMessage + " " + path + " is " +
                                                         sizeText(static_cast<std::int64_t>(image.xSize),
                                                                  static_cast<std::int64_t>(image.ySize)) +
                                                         " pixels, the projections are " + sizeText(width, height) +
                                                         ".");
    }
    // The callers reinterpret the image's bytes as floats, so a different pixel type would be
    // misread without any error.
    if (image.type != FLOAT32) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "The image " + path + " of " + sizeText(width, height) +
                                                         " pixels holds pixels of type " + std::to_string(image.type) +
                                                         ", not 32-bit floats.");
    }
}

// The image at `index`, or null when it cannot be read (no file reader, a reader failure, no pixel).
MemoryImagePtr tryLoadImage(const std::vector<std::string>& files, std::size_t index, std::string& why) {
    // A reader's exception becomes a null result with its message in `why`, already in parentheses
    // for appending to the caller's text. A null or empty image leaves `why` as it was. The caller
    // decides whether a missing image is fatal: meanImage skips it, readProjection raises.
    try {
        MemoryImagePtr image = loadImage(files, index);
        if (image && image->xSize * image->ySize > 0) {
            return image;
        }
    } catch (const std::exception& error) {
        why = std::string(" (") + error.what() + ")";
    }
    return nullptr;
}

} // namespace

// Needs at least one projection, since the first message names projectionFiles.front();
// preprocessing() returns earlier on an empty list.
void Reconstruction::checkPreprocessingSettings() const {
    // The comparisons are written as !(value > 0) so that NaN is refused along with zero and
    // negative values.
    if (!(pixelSizeX > 0.0f) && (doRampFilter || deltaOverBeta > 0.0f)) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "The projection " + projectionFiles.front() +
                                  " gives no pixel size: the ramp and Paganin filters need one in metres.");
    }
    if (doRampFilter) {
        // Called for its check alone; nothing it returns is used here.
        checkedRampCutoff(apodizationStart, static_cast<int>(imageWidth));
    }
    if (deltaOverBeta > 0.0f && (!(waveLength > 0.0f) || !(paganinDistance() > 0.0f))) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "The Paganin filter needs a positive wavelength and distance, not " +
                                  std::to_string(waveLength) + " m and " + std::to_string(paganinDistance()) + " m.");
    }
}

void Reconstruction::warn(const std::string& message) const {
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning) << message;
    warningCallback(message);
}

// Reports at most one of three cases, the incomplete scan first because it is the one the user is
// warned of. A scan that is none of them logs nothing.
void Reconstruction::logViewWeights() const {
    const ViewWeightPlan plan = viewWeights();
    const ViewWeightGeometry& g = plan.geometry;
    if (plan.incomplete) {
        warn(incompleteScanWarning(angleRange, plan));
    } else if (g.pastATurn) {
        std::ostringstream turns;
        // One turn is worded apart from several: with wholeTurns 1 and beyondDegrees 10 the line
        // reads "10 degrees past a whole turn", with wholeTurns 2 "past 2 whole turns".
        if (plan.wholeTurns == 1.0) {
            turns << "a whole turn";
        } else {
            turns << plan.wholeTurns << " whole turns";
        }
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
            << "Scan of " << angleRange << " degrees, " << plan.beyondDegrees << " degrees past " << turns.str()
            << ": every line is weighted to count once";
    } else if (g.weighted) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
            << "Short scan of " << angleRange << " degrees (fan angle " << plan.fanDegrees
            << " degrees): every line is weighted to count once";
    }
}

// Computes the reach and the grid for the messages only; nothing is stored for the filter, which
// is set up separately in radioPreprocessingCPU.
void Reconstruction::logPaganinGrid() const {
    if (!(deltaOverBeta > 0.0f)) {
        return;
    }
    const PaganinReach reach = paganinReach(paganinDistance(), deltaOverBeta, waveLength, pixelSizeX, pixelSizeY);
    const PaganinGrid grid = paganinGrid(static_cast<int>(imageWidth), static_cast<int>(imageHeight), reach);
    const std::string reachText = std::to_string(reach.columns) + " x " + std::to_string(reach.rows);
    if (grid.reachCut) {
        // Past the margins the transform's grid repeats the images: the kernel's weight there, at a corner pixel
        // and in the middle, from both sides along each axis.
        const int width = static_cast<int>(imageWidth);
        const int height = static_cast<int>(imageHeight);
        const double decay = paganinDecayLength(paganinDistance(), deltaOverBeta, waveLength);
        // The decay length is divided by the pixel size along each axis, so that it is in pixels
        // like the margins and distances below; pixels that are not square give two different
        // values.
        const double decayX = decay / pixelSizeX;
        const double decayY = decay / pixelSizeY;
        // The margin on the far side is what the grid has left: a grid of 4096 columns with 2048
        // image columns and 1000 on the left leaves 1048 on the right. The two sides may differ,
        // so each goes into the sum with its own margin.
        const int right = grid.width - width - grid.left;
        const int bottom = grid.height - height - grid.top;
        // The four half planes past the margins overlap at the corners: their sum bounds their union's share.
        const auto share = [&](double column, double row) {
            // Each term takes the pixel's distance to one border and the margin past that border.
            // At column 0 the left distance is 0 and the right one is width − 1. The sum can
            // exceed one because of the overlap, hence the cap.
            return std::min(1.0, paganinShareBeyond(column, grid.left, decayX) +
                                     paganinShareBeyond(width - 1 - column, right, decayX) +
                                     paganinShareBeyond(row, grid.top, decayY) +
                                     paganinShareBeyond(height - 1 - row, bottom, decayY));
        };
        const auto percent = [](double fraction) {
            char text[32];
            // Two significant digits below 9.95 %, whole percents from there on: 0.0123 gives "1.2
            // %" and 0.123 gives "12 %". The %.2g format alone would print 100 as 1e+02.
            std::snprintf(text, sizeof(text), fraction >= 0.0995 ? "%.0f %%" : "%.2g %%", 100.0 * fraction);
            return std::string(text);
        };
        // The middle is taken between pixels when a side is even: 2048 columns give column 1023.5.
        const std::string shares = percent(share(0, 0)) + " at the corners and " +
                                   percent(share((width - 1) / 2.0, (height - 1) / 2.0)) + " in the middle";
        warn("The Paganin filter reaches " + reachText + " pixels past the borders of images of " +
             sizeText(imageWidth, imageHeight) + " pixels; its margins are cut to " +
             std::to_string(paganinMarginLimit(width, height)) +
             " pixels, past which its transform repeats the images: they weigh " + shares +
             " of each retrieved value, so values may be off by up to that share of the images' range of "
             "transmission.");
    }
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
        << "Paganin filter: reach " << reachText << " pixels past the borders, each image continued past them and "
        << "transformed on " << grid.width << " x " << grid.height << " pixels";
}

// Settings are checked before the reuse test, so a bad setting raises even when a finished stack
// lies on disk. After that come the reuse test, the two mean images and one of the two radiograph
// paths. A cancelled run returns without an error, so a normal return does not prove that the
// stack exists.
void Reconstruction::preprocessing() {
    if (projectionFiles.empty()) {
        return;
    }
    checkPreprocessingSettings();
    logViewWeights();
    logPaganinGrid();
    // Taken before any image is read: an image rewritten meanwhile makes the next run's text differ.
    preprocessingInputs = stackInputs();
    if (sidecarMatches(processedProjectionsPath, preprocessingInputs)) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Radio preprocessing already done";
        // The run that made the stack stored its warning as notes; telling it again lets a run
        // that only reuses the stack give the same warning.
        const std::string told = sidecarNotes(processedProjectionsPath);
        if (!told.empty()) {
            warn(told);
        }
        return;
    }
    boost::system::error_code exists;
    // This only explains in the log why the work is repeated. The old stack is not deleted here;
    // commitStack replaces it once the new one is complete.
    if (fs::exists(processedProjectionsPath, exists)) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
            << "The processed stack was made from other images or with other settings; it is made again";
    }
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Do preprocess: " << processedProjectionsPath;

    const fs::path directory(temporaryDirectory);
    boost::system::error_code ec;
    if (!fs::exists(directory, ec)) {
        // Creates the last directory level only, so the parent of the temporary directory must
        // already exist.
        fs::create_directory(directory, ec);
        if (ec) {
            THROW_WITH_STACKTRACE(std::invalid_argument,
                                  "Couldn't create the temporary directory: " + temporaryDirectory);
        }
    }
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Starting reconstruction radio preprocessing";

    const int threads = threadCount();
    omp_set_num_threads(threads);
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Number of CPU threads: " << threads;

    std::vector<float> meanFlat;
    std::vector<float> meanDark;
    const std::string flatPath =
        getImagePath(flatFiles, 0).parent_path().string() + meanFileName("meanFlat", imageWidth, imageHeight);
    // False means cancelled; failures that stop the run are raised as exceptions instead.
    if (!meanImage(flatFiles, flatPath, "flat", meanFlat)) {
        return;
    }
    const std::string darkPath =
        getImagePath(darkFiles, 0).parent_path().string() + meanFileName("meanDark", imageWidth, imageHeight);
    if (!meanImage(darkFiles, darkPath, "dark", meanDark)) {
        return;
    }
    // meanImage looks for a cancellation before each image, so one that arrives during the last
    // image is first noticed here.
    if (isCancelled()) {
        return;
    }
    if (useGPU) {
        radioPreprocessingGPU(meanFlat, meanDark);
    } else {
        radioPreprocessingCPU(meanFlat, meanDark);
    }
}

// Fills `mean` with the pixelwise average of the files, reloaded from `path` when that file was
// made from the same images, else computed and stored there. `kind` selects the wording and also
// heads the sidecar text, so changing its spelling makes existing mean files count as made from
// other images. Returns false only when cancelled.
bool Reconstruction::meanImage(const std::vector<std::string>& files, const std::string& path, const std::string& kind,
                               std::vector<float>& mean) {
    const bool flat = kind == "flat";
    const std::string title = flat ? "Mean flat image" : "Mean dark image";
    const std::string sizeMessage =
        flat ? "All flat images don't have the same size." : "All dark images don't have the same size.";
    const std::size_t count = static_cast<std::size_t>(imageWidth) * static_cast<std::size_t>(imageHeight);
    if (files.empty()) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "A reconstruction needs at least one " + kind + " image.");
    }

    // Taken before any image is read: an image rewritten meanwhile makes the next run's text differ.
    const std::string inputs = "image " + sizeText(imageWidth, imageHeight) + "\n" + fileIdentities(kind, files);
    mean.assign(count, 0.0f);
    boost::system::error_code ec;
    const std::uintmax_t bytes = fs::file_size(path, ec);
    const bool madeFromTheseImages = !ec && sidecarMatches(path, inputs);
    // The sidecar vouches for the inputs and the byte count for the content's length: 2048 by 1024
    // floats must be 8388608 bytes. The read below fills exactly that many bytes of `mean`, so the
    // size has to agree first.
    if (madeFromTheseImages && bytes == count * sizeof(float)) {
        std::ifstream in(path, std::ios::binary);
        in.read(reinterpret_cast<char*>(mean.data()), static_cast<std::streamsize>(bytes));
        if (in) {
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << title << " reloaded.";
            return true;
        }
        // A failed read may have filled part of the buffer, and the images are added onto it
        // below, so it must start from zero again.
        mean.assign(count, 0.0f);
    }
    if (ec) {
        if (flat) {
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "File doesn't exists:" << path;
        }
    } else if (!madeFromTheseImages) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
            << "The " << kind << " mean file " << path
            << " was made from other images (or names no inputs); it is computed again.";
    } else {
        warn("The " + kind + " mean file " + path + " holds " + std::to_string(bytes) + " bytes instead of " +
             std::to_string(count * sizeof(float)) + "; it is computed again.");
    }

    startProgressStep(static_cast<int>(files.size()),
                      flat ? "Computing mean reference image" : "Computing mean dark image");
    std::size_t imagesRead = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (isCancelled()) {
            // Nothing has been written yet, so an earlier mean file and its sidecar stay as they
            // were.
            return false;
        }
        std::string why;
        const MemoryImagePtr image = tryLoadImage(files, i, why);
        // One unreadable flat or dark image costs only its share of the average, so it is skipped
        // with a warning. A readable image of the wrong size or pixel type still stops the run in
        // checkImageLayout.
        if (!image) {
            warn((flat ? "Reconstruction : Cannot read reference image " : "Reconstruction : Cannot read dark image ") +
                 getImagePath(files, i).string() + why);
            continue;
        }
        checkImageLayout(*image, files[i], imageWidth, imageHeight, sizeMessage);
        const auto* pixels = reinterpret_cast<const float*>(image->data);
        // The pixels of one image are divided among the threads, while the images are taken one
        // after another. Each element is written by one thread, so no lock is needed, and its sum
        // is added in file order whatever the team size.
        const auto n = static_cast<std::int64_t>(count);
#pragma omp parallel for schedule(static) num_threads(defaultTeamSize())
        for (std::int64_t k = 0; k < n; ++k) {
            mean[k] += pixels[k];
        }
        ++imagesRead;
        advanceProgressStep();
    }
    // Also keeps the division below from dividing by zero.
    if (imagesRead == 0) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "None of the " + std::to_string(files.size()) + " " + kind + " images could be read.");
    }
    // Unreadable images are left out of the divisor, or the mean would be low by their share.
    const float divisor = static_cast<float>(imagesRead);
    const auto n = static_cast<std::int64_t>(count);
#pragma omp parallel for schedule(static) num_threads(defaultTeamSize())
    for (std::int64_t k = 0; k < n; ++k) {
        mean[k] /= divisor;
    }
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << title << " generated.";
    // The order is old sidecar away, new mean file, new sidecar. If either write fails, no sidecar
    // vouches for the file, and the next run computes it again.
    removeSidecar(path);
    if (!writeFileAtomically(path, reinterpret_cast<const char*>(mean.data()), count * sizeof(float)) ||
        !writeSidecar(path, inputs)) {
        // Only a warning, because the mean in memory is complete and this run can go on with it.
        warn("Cannot write the " + kind + " mean file " + path + "; the next run computes it again.");
    }
    return true;
}

// Unlike a flat or dark image, a projection has its own place in the stack and cannot be left out,
// so an unreadable one raises. A returned image has the projections' size and float pixels, so
// callers may read width times height floats from its data.
MemoryImagePtr Reconstruction::readProjection(std::int64_t index) const {
    const std::string& path = projectionFiles[static_cast<std::size_t>(index)];
    std::string why;
    MemoryImagePtr image = tryLoadImage(projectionFiles, static_cast<std::size_t>(index), why);
    if (!image) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Cannot read the projection image " + path + why);
    }
    checkImageLayout(*image, path, imageWidth, imageHeight, "All projection images don't have the same size.");
    return image;
}

void Reconstruction::createStack(const TempSiblingFile& stack) const {
    {
        // The inner scope closes the new, empty file before it is resized by path.
        std::ofstream create(stack.temporaryPath().string(), std::ios::binary | std::ios::trunc);
        if (!create) {
            THROW_WITH_STACKTRACE(std::runtime_error, "Cannot create the processed stack " + processedProjectionsPath);
        }
    }
    boost::system::error_code ec;
    // The file gets its final size at once, so that projections can be written at their own
    // offsets in any order. The product is formed in uintmax_t: 1000 images of 2048 by 1024 take
    // 8388608000 bytes, more than 32 bits hold.
    fs::resize_file(stack.temporaryPath(),
                    static_cast<std::uintmax_t>(imageWidth) * static_cast<std::uintmax_t>(imageHeight) *
                        static_cast<std::uintmax_t>(projectionCount) * sizeof(float),
                    ec);
    if (ec) {
        THROW_WITH_STACKTRACE(std::runtime_error,
                              "Cannot make the processed stack " + processedProjectionsPath + ": " + ec.message());
    }
}

// Writes `images` consecutive projections starting at index `first`. Needs createStack to have
// run, since the open mode below does not create a file.
void Reconstruction::writeStackImages(const TempSiblingFile& stack, std::int64_t first, const float* values,
                                      std::int64_t images) const {
    const std::size_t pixels = static_cast<std::size_t>(imageWidth) * static_cast<std::size_t>(imageHeight);
    // Each call opens its own stream, so threads share no file position. Opening for both input
    // and output keeps the existing content; output alone would truncate the file and lose the
    // other projections.
    std::fstream out(stack.temporaryPath().string(), std::ios::binary | std::ios::in | std::ios::out);
    // Projection 3 of 2048 by 1024 floats starts at byte 3 × 8388608 = 25165824.
    out.seekp(static_cast<std::streamoff>(static_cast<std::size_t>(first) * pixels * sizeof(float)));
    out.write(reinterpret_cast<const char*>(values),
              static_cast<std::streamsize>(static_cast<std::size_t>(images) * pixels * sizeof(float)));
    // Closing flushes the buffer, so a write that fails only then is seen by the test below. A
    // failed open is caught there too, as the stream stays in its failed state through the calls
    // in between.
    out.close();
    if (!out) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Cannot write projection " + std::to_string(first) +
                                                      " into the processed stack " + processedProjectionsPath);
    }
}

// Makes the finished temporary file the processed stack, with a sidecar that names its inputs.
// Call it only when all projections have been written, because a later run takes stack and sidecar
// together as finished work.
void Reconstruction::commitStack(TempSiblingFile& stack, const std::string& notes) const {
    removeSidecar(processedProjectionsPath); // never a new stack beside an old sidecar
    if (const boost::system::error_code renamed = stack.commit()) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Cannot store the processed stack " + processedProjectionsPath +
                                                      ": " + renamed.message());
    }
    // The text taken at the start of preprocessing() is preferred, as it describes the images
    // before they were read. It is empty when that method has not set it, and the inputs are then
    // described now.
    if (!writeSidecar(processedProjectionsPath, preprocessingInputs.empty() ? stackInputs() : preprocessingInputs,
                      notes)) {
        boost::system::error_code ec;
        // A stack without its sidecar could not be reused, so it is removed before the failure is
        // raised; an error in the removal itself is ignored.
        fs::remove(processedProjectionsPath, ec);
        THROW_WITH_STACKTRACE(std::runtime_error, "Cannot write " + sidecarPath(processedProjectionsPath));
    }
}

// The same text goes into the sidecar and to the user, so later runs repeat it word for word. It
// is told after the commit, so a commit that raises gives no warning about a stack that was not
// stored.
void Reconstruction::commitStackTelling(TempSiblingFile& stack, const PaganinBorderSpread& borders) const {
    const std::string told = paganinBorderWarning(borders, pixelSizeX, pixelSizeY);
    commitStack(stack, told);
    if (!told.empty()) {
        warn(told);
    }
}

// Each thread takes a block of projections and carries one at a time through reading, correction,
// weighting, optional ramp filter and writing. Only after the parallel region are errors raised,
// the cancellation checked and the stack committed, all on the calling thread.
void Reconstruction::radioPreprocessingCPU(const std::vector<float>& meanFlat, const std::vector<float>& meanDark) {
    const int threads = threadCount();
    omp_set_num_threads(threads);
    const std::int64_t width = imageWidth;
    const std::int64_t height = imageHeight;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::int64_t count = projectionCount;

    // The stack is made under a temporary name and renamed once every projection is in it, so that a
    // cancelled or failed run never leaves a stack that a later run would take as finished.
    TempSiblingFile stack{fs::path(processedProjectionsPath)};
    createStack(stack);

    // Zero stands in for the distance when the filter is off; the retrieval is then constructed
    // but not called. The ramp scale below is treated the same way.
    const float paganin = deltaOverBeta > 0.0f ? paganinDistance() : 0.0f;
    // Shared by the threads: its grid and gains are made once for the stack.
    const PaganinRetrieval retrieval(deltaOverBeta, paganin, waveLength);
    const float scale = doRampFilter ? rampScale(static_cast<int>(count), pixelSizeAtRotationAxis()) : 0.0f;
    const ViewWeightGeometry weights = viewWeights().geometry;
    const auto start = std::chrono::steady_clock::now();
    startProgressStep(static_cast<int>(projectionFiles.size()),
                      "Preprocessing radiographs CPU - " + std::to_string(threads) + " threads");

    // An exception must not leave an OpenMP parallel region, or the program ends. It is kept here
    // and raised again after the region.
    ThreadExceptionHolder failure;
    // One slot per thread, so that border spreads are recorded without a lock and merged
    // afterwards. The runtime may give fewer threads than requested but not more, so the thread
    // number stays within the vector.
    std::vector<PaganinBorderSpread> spreads(static_cast<std::size_t>(threads));
#pragma omp parallel num_threads(threads)
    {
        // The split uses the size of the team actually running. With the requested count instead,
        // a smaller team would leave the blocks of the absent threads undone.
        const IndexBlock block = staticBlock(count, omp_get_num_threads(), omp_get_thread_num());
        PaganinBorderSpread& spread = spreads[static_cast<std::size_t>(omp_get_thread_num())];
        std::vector<float> work(pixels);
        for (std::int64_t i = block.first; i < block.first + block.size; ++i) {
            // Checked before each projection, so one thread's failure or a cancellation stops the
            // others after the projection they are working on.
            if (failure.hasException() || isCancelled()) {
                break;
            }
            try {
                const MemoryImagePtr image = readProjection(i);
                const auto* values = reinterpret_cast<const float*>(image->data);
                // The steps below change the pixels in place, on this thread's own copy. The size
                // is the same for each projection, so the buffer's memory is reused.
                work.assign(values, values + pixels);
                const int rows = static_cast<int>(height);
                const int columns = static_cast<int>(width);
                // The retrieval starts from the image as flatDarkCorrection leaves it, whereas
                // without Paganin filtering flatDarkCorrectionMinusLog corrects it in a single
                // call. Exactly one of the two corrections runs per projection.
                if (deltaOverBeta > 0.0f) {
                    flatDarkCorrection(work, meanFlat, meanDark, rows, columns);
                    retrieval(work, rows, columns, static_cast<float>(image->pixelSizeX),
                              static_cast<float>(image->pixelSizeY), &spread, i);
                } else {
                    flatDarkCorrectionMinusLog(work, meanFlat, meanDark, rows, columns);
                }
                // The weights go on before the ramp filter. That filter mixes neighbouring pixels,
                // so weights that vary along a row would give different values if applied after
                // it.
                viewWeighting(work, rows, columns, weights, static_cast<int>(i));
                if (doRampFilter) {
                    rampFilter(work, rows, columns, apodizationStart, scale);
                }

                // The index fixes the place in the file, so it does not matter in which order the
                // threads finish their projections.
                writeStackImages(stack, i, work.data(), 1);
                advanceProgressStep();
            } catch (...) {
                failure.captureException();
            }
        }
    }
    // Comes before the commit: a failure leaves the region early with projections missing, and
    // raising it here keeps the incomplete stack from being stored. The cancellation test below
    // does the same for a run that was stopped.
    failure.rethrow();
    if (isCancelled()) {
        return;
    }

    PaganinBorderSpread borders;
    for (const PaganinBorderSpread& spread : spreads) {
        borders.merge(spread);
    }
    commitStackTelling(stack, borders);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
        << "Preprocessing radiographs CPU done in " << elapsed.count() << " ms";
}
