/*
 * Picks one of two files by existence, reads it and sends the image on; failures are logged and
 * turned into an error message.
 */
#include "interface/workers/ImReadWorker.h"

#include "core/Logger.h"
#include "image/ImageFileUtils.h"

#include <boost/filesystem/operations.hpp>

#include <exception>
#include <string>

namespace fs = boost::filesystem;

namespace {

// Any kind of entry counts; the reader then says what is wrong with it.
bool entryExists(const fs::path& path) {
    // With an error code, status reports a failure in its result instead of throwing, so a path
    // that can't be examined does not end the worker here.
    boost::system::error_code ignored;
    return fs::exists(fs::status(path, ignored));
}

} // namespace

ImReadWorker::ImReadWorker(const QString& fileStem, QObject* parent) : QObject(parent), fileStem(fileStem) {
    registerWorkerMetaTypes();
}

void ImReadWorker::start() {
    const std::string stem = fileStem.toUtf8().toStdString();
    const fs::path tiff = stem + ".tif";
    const fs::path edf = stem + ".edf";
    try {
        // The choice depends on existence alone: a .tif that can't be read is an error, and the
        // .edf beside it is not tried.
        if (entryExists(tiff)) {
            emit imLoaded(readFromTiffFile(tiff, -1, -1));
        } else if (entryExists(edf)) {
            emit imLoaded(readFromEdfFile(edf));
        } else {
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << tiff << " wasn't found!";
            emit error(tr("Missing file: ") + fileStem + ".tif");
        }
    } catch (const std::exception& e) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
            << stem << " can't be opened ! Exception: " << e.what();
        emit error(tr("Error while loading the image : ") + fileStem + ".tif");
    } catch (...) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning) << stem << " can't be opened ! Exception: Unknown.";
        emit error(tr("Error while loading the image : ") + fileStem + ".tif");
    }
    // Outside the try block, so it follows success and failure alike.
    emit finished();
}
