/*
 * Builds, writes, reads back and removes the small JSON record of a run, or of a deletion, that
 * has not finished in a folder. UnfinishedRun::of and deletionOf fill the value, markUnfinishedRun
 * writes it whole, and readRecord turns it back into the same fields through the word tables that
 * both directions share. Image names are matched in one place, seriesCount, so that counting a
 * folder, counting a list and looking for a first image agree on what belongs to a series. The
 * functions ending in UnderOwnLock rely on the caller's hold of the folder's lock; their
 * counterparts take or test the lock first.
 */
#include "world/UnfinishedRun.h"

#include "core/FileLookup.h"
#include "core/Logger.h"
#include "world/ImageType.h"
#include "world/JsonFile.h"
#include "world/OutputFolderLock.h"
#include "world/World.h"

#include <QFile>
#include <QJsonObject>
#include <QString>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <string>
#include <utility>

namespace fs = boost::filesystem;

namespace {

const char* const recordFileName = ".unfinishedRun.json";

fs::path recordPath(const std::string& folder) {
    return fs::path(folder) / recordFileName;
}

// Whatever is at the record's name, a link included.
bool recordThere(const std::string& folder) {
    boost::system::error_code statusError;
    // symlink_status does not follow a link, so one whose target is gone still counts as there. An
    // empty folder name is refused first: the path would otherwise be the bare file name, looked
    // up in the current directory.
    return !folder.empty() && fs::exists(fs::symlink_status(recordPath(folder), statusError));
}

// The words of the record's "program" and "stage", in the order of their enumerations.
const char* const programWords[] = {"", "QuillonCmd", "Quillon", "", "", ""};
// Both tables are indexed by the enumerator's value, so a change to either enumeration needs the
// same change here. A word that is altered makes records already on disk unreadable.
const char* const stageWords[] = {"render", "monteCarlo", "merge", "withoutScatter", "deletion"};

// The inverse of the tables: the index of the matching word becomes the enumerator, so "merge" at
// index 2 gives RunStage::Merge. Empty entries are passed over, otherwise a record without the
// key, which reads as an empty text, would match the first of them.
template <class Enum, std::size_t N> std::optional<Enum> fromWord(const QString& word, const char* const (&words)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        if (*words[i] != '\0' && word == QLatin1String(words[i])) {
            return static_cast<Enum>(i);
        }
    }
    return std::nullopt;
}

} // namespace

const char* unfinishedRunFileName() {
    return recordFileName;
}

UnfinishedRun UnfinishedRun::of(OutputFolderUser program, const World& world) {
    UnfinishedRun run;
    run.program = program;
    const SeriesImages written = seriesWritten(world);
    run.projections = written.projections;
    run.references = written.references;
    run.darks = written.darks;
    // The project may ask for scatter while QuillonCmd runs it, so the setting alone does not
    // decide.
    run.scatter = program == OutputFolderUser::DesktopSimulation && world.scatterSimulationEnabled;
    return run;
}

SeriesImages seriesWritten(const World& world) {
    if (world.n != 1) {
        return {world.n, world.Nrefs, world.Ndarks};
    }
    // A single image is counted under its own kind: a projection gives 1, 0, 0 and a dark image 0,
    // 0, 1. Any other image type gives three zeros.
    return {world.imageType == PROJECTION_IMAGE ? 1 : 0, 0, world.imageType == DARK_IMAGE ? 1 : 0};
}

UnfinishedRun UnfinishedRun::deletionOf(const SeriesImages& listed) {
    UnfinishedRun deletion;
    deletion.program = OutputFolderUser::DesktopSimulation;
    // The stage sets this record apart from a run's, whose counts are images to be written and not
    // images to be removed.
    deletion.stage = RunStage::Deletion;
    deletion.projections = listed.projections;
    deletion.references = listed.references;
    deletion.darks = listed.darks;
    return deletion;
}

namespace {

// The count of the series a name "proj_", "ref_" or "dark_" + digits + ".tif" belongs to; null for any other
// name. Matched by hand: a folder of a million names is looked through when a project opens.
int* seriesCount(const std::string& name, SeriesImages& images) {
    static const std::pair<const char*, int SeriesImages::*> series[] = {
        {"proj_", &SeriesImages::projections}, {"ref_", &SeriesImages::references}, {"dark_", &SeriesImages::darks}};
    static const std::string extension = ".tif";
    for (const auto& [prefix, count] : series) {
        const std::size_t start = std::char_traits<char>::length(prefix);
        // The length test comes first: it demands at least one character between prefix and
        // extension and keeps the digit range below from running backwards. "proj_.tif" has 9
        // characters, 5 + 4, and is refused; "proj_0.tif" has 10 and goes on.
        if (name.size() <= start + extension.size() || name.compare(0, start, prefix) != 0 ||
            name.compare(name.size() - extension.size(), extension.size(), extension) != 0) {
            continue;
        }
        const auto digits = name.begin() + static_cast<std::ptrdiff_t>(start);
        const auto end = name.end() - static_cast<std::ptrdiff_t>(extension.size());
        // No two prefixes can match the same name, so the first match settles it: "proj_12a.tif"
        // gives null without trying the others. The pointer leads into the caller's images and is
        // valid only as long as they are.
        return std::all_of(digits, end, [](char c) { return c >= '0' && c <= '9'; }) ? &(images.*count) : nullptr;
    }
    return nullptr;
}

void countSeriesImage(const std::string& name, SeriesImages& images) {
    if (int* count = seriesCount(name, images)) {
        ++*count;
    }
}

} // namespace

SeriesImages seriesImagesIn(const std::string& folder) {
    SeriesImages images;
    for (const fs::path& file : regularFilesIn(folder)) {
        countSeriesImage(file.filename().string(), images);
    }
    return images;
}

// Gives false for a folder that does not exist or cannot be opened, and stops with false if the
// listing fails midway, since errors go to ec instead of being thrown.
bool holdsSeriesImage(const std::string& folder) {
    boost::system::error_code ec;
    // Only there because seriesCount needs counts to point into; nothing is added to it.
    SeriesImages ignored;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        boost::system::error_code statusError;
        // The name is tested before the file's type, so that the file system is asked only about
        // names that fit. A link or a sub-folder named like an image does not count.
        if (seriesCount(it->path().filename().string(), ignored) != nullptr &&
            fs::symlink_status(it->path(), statusError).type() == fs::regular_file) {
            return true;
        }
    }
    return false;
}

// Goes by the names alone: the files are not looked up on disk, so one that is already gone is
// counted too, and a path named twice counts twice.
SeriesImages seriesImagesAmong(const std::vector<std::string>& files) {
    SeriesImages images;
    for (const std::string& file : files) {
        countSeriesImage(fs::path(file).filename().string(), images);
    }
    return images;
}

bool markUnfinishedRun(const std::string& folder, const UnfinishedRun& run) {
    // Its folder may be shared with others: a link put at its name is replaced, never written through.
    QJsonObject record;
    // The words are stored instead of the numbers, so the file does not depend on the numeric
    // values of the enumerators.
    record["program"] = QLatin1String(programWords[static_cast<int>(run.program)]);
    record["stage"] = QLatin1String(stageWords[static_cast<int>(run.stage)]);
    record["projections"] = run.projections;
    record["references"] = run.references;
    record["darks"] = run.darks;
    record["scatter"] = run.scatter;
    record["kept"] = run.kept;
    std::string error;
    if (writeJsonFileAtomically(recordPath(folder), record, error, LinkAtName::Replace)) {
        return true;
    }
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
        << "Cannot write " << quotedPathText(recordPath(folder)) << ": " << error
        << "; a run stopped before its end will not be said to be unfinished";
    return false;
}

void clearUnfinishedRun(const std::string& folder) {
    boost::system::error_code error;
    // Removing a record that is not there is no error, so this can be called without looking
    // first. A link at the name is itself removed and its target stays.
    fs::remove(recordPath(folder), error);
    if (error) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
            << "Cannot remove " << quotedPathText(recordPath(folder)) << ": " << error.message();
    }
}

void clearUnfinishedRunWithoutImages(const std::string& folder) {
    // Looked at before the lock is tried, so that a folder without a record costs one query and
    // logs nothing.
    if (!recordThere(folder)) {
        return;
    }
    try {
        const OutputFolderLock lock(folder, FileLock::Create::Never);
        // Looked for under the lock, so that a run that respects the lock cannot start writing
        // images between this look and the removal.
        if (!holdsSeriesImage(folder)) {
            clearUnfinishedRun(folder);
        }
    } catch (const std::exception& e) {
        // An exception, such as one raised on taking the lock, ends here: the record stays and the
        // caller is not told.
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << e.what() << ": its record of a run stays";
    }
}

namespace {

// The record at path, or why it cannot be read. Only a regular file is read: a link at its name is not the
// record of any run.
UnfinishedRun readRecord(const fs::path& path) {
    UnfinishedRun run;
    boost::system::error_code statusError;
    if (fs::symlink_status(path, statusError).type() != fs::regular_file) {
        run.unreadable = "it is not a regular file";
        return run;
    }
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        run.unreadable = file.errorString().toStdString();
        return run;
    }
    // Reads at most 4096 bytes, far more than the few short keys of a record take. A longer file
    // is cut there, which bounds what a foreign file at this name can cost.
    const std::optional<QJsonObject> record = parseJsonObject(file.read(4096), run.unreadable);
    if (!record) {
        return run;
    }
    const QString programWord = record->value("program").toString();
    const QString stageWord = record->value("stage").toString();
    const std::optional<OutputFolderUser> program = fromWord<OutputFolderUser>(programWord, programWords);
    const std::optional<RunStage> stage = fromWord<RunStage>(stageWord, stageWords);
    if (!program) {
        run.unreadable = "unknown program \"" + programWord.toStdString() + "\"";
        return run;
    }
    if (!stage) {
        run.unreadable = "unknown stage \"" + stageWord.toStdString() + "\"";
        return run;
    }
    // Set only once both words are known, so that an unreadable record keeps the default fields
    // beside its reason.
    run.program = *program;
    run.stage = *stage;
    // A count that is missing or is not a whole number reads as 0, and a missing flag as false;
    // neither makes the record unreadable.
    run.projections = record->value("projections").toInt();
    run.references = record->value("references").toInt();
    run.darks = record->value("darks").toInt();
    run.scatter = record->value("scatter").toBool();
    run.kept = record->value("kept").toBool();
    return run;
}

} // namespace

// The lock is only tested here, not kept, so a run may start right after the answer. A caller that
// acts on the result has to take the lock, as keepUnfinishedRun does.
std::optional<UnfinishedRun> unfinishedRunIn(const std::string& folder) {
    // A run under way writes it.
    if (!recordThere(folder) || outputFolderHeld(folder)) {
        return std::nullopt;
    }
    return unfinishedRunUnderOwnLock(folder);
}

std::optional<UnfinishedRun> unfinishedRunUnderOwnLock(const std::string& folder) {
    // Without an image of a series, nothing is left to say anything about.
    if (!recordThere(folder) || !holdsSeriesImage(folder)) {
        return std::nullopt;
    }
    // An unreadable record is logged and still returned, so that the caller can tell it from no
    // record at all and pass it to keepUnfinishedRunUnderOwnLock.
    UnfinishedRun run = readRecord(recordPath(folder));
    if (!run.unreadable.empty()) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
            << "Unreadable " << quotedPathText(recordPath(folder)) << ": " << run.unreadable;
    }
    return run;
}

bool keepUnfinishedRun(const std::string& folder, UnfinishedRun run) {
    try {
        const OutputFolderLock lock(folder, FileLock::Create::Never);
        // The lock lives until this call has returned, so the record is rewritten or removed while
        // it is held.
        return keepUnfinishedRunUnderOwnLock(folder, std::move(run));
    } catch (const std::exception& e) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << e.what() << ": the unfinished run is asked again";
        return false;
    }
}

bool keepUnfinishedRunUnderOwnLock(const std::string& folder, UnfinishedRun run) {
    if (!run.unreadable.empty()) {
        // Nothing in it can be kept: the user has seen the images and chosen to keep them as they are.
        clearUnfinishedRun(folder);
        return true;
    }
    run.kept = true;
    // Rewrites the whole record from the value passed in, not from the file: the caller should
    // hand back what it read, with its stage and counts unchanged.
    return markUnfinishedRun(folder, run);
}
