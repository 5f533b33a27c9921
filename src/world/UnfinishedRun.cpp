#include "world/UnfinishedRun.h"

#include "core/Logger.h"
#include "core/Utilities.h"
#include "world/ImageType.h"
#include "world/JsonFile.h"
#include "world/OutputFolderLock.h"
#include "world/World.h"

#include <QFile>
#include <QJsonObject>
#include <QString>

#include <boost/filesystem/operations.hpp>

#include <regex>

namespace fs = boost::filesystem;

namespace {

const char* const recordFileName = ".unfinishedRun.json";

fs::path recordPath(const std::string& folder) {
    return fs::path(folder) / recordFileName;
}

// The words of the record's "program" and "stage", in the order of their enumerations.
const char* const programWords[] = {"", "QuillonCmd", "Quillon", ""};
const char* const stageWords[] = {"render", "monteCarlo", "merge"};

template <class Enum, std::size_t N> std::optional<Enum> fromWord(const QString& word, const char* const (&words)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        if (*words[i] != '\0' && word == QLatin1String(words[i])) {
            return static_cast<Enum>(i);
        }
    }
    return std::nullopt;
}

} // namespace

UnfinishedRun UnfinishedRun::of(OutputFolderUser program, const World& world) {
    UnfinishedRun run;
    run.program = program;
    const SeriesImages written = seriesWritten(world);
    run.projections = written.projections;
    run.references = written.references;
    run.darks = written.darks;
    run.scatter = program == OutputFolderUser::DesktopSimulation && world.scatterSimulationEnabled;
    return run;
}

SeriesImages seriesWritten(const World& world) {
    if (world.n != 1) {
        return {world.n, world.Nrefs, world.Ndarks};
    }
    return {world.imageType == PROJECTION_IMAGE ? 1 : 0, 0, world.imageType == DARK_IMAGE ? 1 : 0};
}

SeriesImages seriesImagesIn(const std::string& folder) {
    static const std::regex pattern("(proj|ref|dark)_[0-9]+\\.tif");
    SeriesImages images;
    for (const fs::path& file : regularFilesIn(folder)) {
        std::smatch match;
        const std::string name = file.filename().string();
        if (!std::regex_match(name, match, pattern)) {
            continue;
        }
        const std::string series = match[1].str();
        ++(series == "proj" ? images.projections : series == "ref" ? images.references : images.darks);
    }
    return images;
}

bool markUnfinishedRun(const std::string& folder, const UnfinishedRun& run) {
    QJsonObject record;
    record["program"] = QLatin1String(programWords[static_cast<int>(run.program)]);
    record["stage"] = QLatin1String(stageWords[static_cast<int>(run.stage)]);
    record["projections"] = run.projections;
    record["references"] = run.references;
    record["darks"] = run.darks;
    record["scatter"] = run.scatter;
    record["kept"] = run.kept;
    std::string error;
    if (writeJsonFileAtomically(recordPath(folder), record, error)) {
        return true;
    }
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
        << "Cannot write " << recordPath(folder) << ": " << error
        << "; a run stopped before its end will not be said to be unfinished";
    return false;
}

void clearUnfinishedRun(const std::string& folder) {
    boost::system::error_code error;
    fs::remove(recordPath(folder), error);
    if (error) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
            << "Cannot remove " << recordPath(folder) << ": " << error.message();
    }
}

void clearUnfinishedRunWithoutImages(const std::string& folder) {
    if (folder.empty() || !isRegularFile(recordPath(folder).string())) {
        return;
    }
    try {
        const OutputFolderLock lock(folder, FileLock::Create::Never);
        if (seriesImagesIn(folder).total() == 0) {
            clearUnfinishedRun(folder);
        }
    } catch (const std::exception& e) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << e.what() << ": its record of a run stays";
    }
}

std::optional<UnfinishedRun> unfinishedRunIn(const std::string& folder) {
    const fs::path path = recordPath(folder);
    if (folder.empty() || !isRegularFile(path.string())) {
        return std::nullopt;
    }
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    std::string error;
    const std::optional<QJsonObject> record = parseJsonObject(file.read(4096), error);
    if (!record) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning) << "Unreadable " << path << ": " << error;
        return std::nullopt;
    }
    const std::optional<OutputFolderUser> program =
        fromWord<OutputFolderUser>(record->value("program").toString(), programWords);
    const std::optional<RunStage> stage = fromWord<RunStage>(record->value("stage").toString(), stageWords);
    // A run under way writes it; without an image of a series, nothing is left to say anything about.
    if (!program || !stage || outputFolderUser(folder) != OutputFolderUser::Unknown ||
        seriesImagesIn(folder).total() == 0) {
        return std::nullopt;
    }
    UnfinishedRun run;
    run.program = *program;
    run.stage = *stage;
    run.projections = record->value("projections").toInt();
    run.references = record->value("references").toInt();
    run.darks = record->value("darks").toInt();
    run.scatter = record->value("scatter").toBool();
    run.kept = record->value("kept").toBool();
    return run;
}
