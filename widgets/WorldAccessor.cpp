/*
 * Asks the user before an edit, an undo or a redo makes generated images stale, and relays changes
 * and commands as signals of one shared object. The confirming methods list the images at stake,
 * where possible under a hold on their folder, ask, and leave the answer in static members for the
 * deletion that follows. Those answers last until the event being handled is over, so question,
 * edit and deletion belong in the same event, on the GUI thread. The remaining methods word
 * messages about folders in use, unfinished runs and files that could not be deleted.
 */
#include "widgets/WorldAccessor.h"

#include "core/Logger.h"
#include "core/Utilities.h"
#include "world/ImagesAskedAbout.h"
#include "world/OutputFolderLock.h"
#include "world/World.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <climits>
#include <exception>
#include <iterator>
#include <map>
#include <utility>

namespace {

// How often a question about work under way counts again what it has left.
constexpr int closedProjectWorkRefreshMs = 500;

// A modal warning with OK and Cancel and no parent; true only for OK.
bool askToContinue(const QString& title, const QString& text, const QString& details = QString()) {
    // The button texts are set through tr() so that they come from the application's own
    // translation. Escape and closing the box count as Cancel, so a user who only dismisses the
    // question has not agreed to a deletion.
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok | QMessageBox::Cancel);
    box.setInformativeText(details);
    box.button(QMessageBox::Ok)->setText(WorldAccessor::tr("OK"));
    box.button(QMessageBox::Cancel)->setText(WorldAccessor::tr("Cancel"));
    return box.exec() == QMessageBox::Ok;
}

// The switch has no default, so that a compiler can warn when a new folder kind is not handled;
// Temporary leaves it and takes the text at the end.
QString folderKind(ImageFolder folder) {
    switch (folder) {
    case ImageFolder::Projections:
        return WorldAccessor::tr("Projections");
    case ImageFolder::Reconstructions:
        return WorldAccessor::tr("Reconstructions");
    case ImageFolder::Temporary:
        break;
    }
    return WorldAccessor::tr("Temporary images");
}

// "1 radiograph", "90 radiographs": a count of one kind of generated file as the questions name it.
QString kindCountText(GeneratedFileKind kind, int count) {
    // The literals reach tr() through a variable, where the translation tools cannot see them:
    // QT_TRANSLATE_NOOP marks them at each use, and its context must stay "WorldAccessor" to match
    // the lookup. The singular is for exactly 1; a count of 0 takes the plural, "0 previews".
    const auto counted = [count](const char* one, const char* many) {
        return count == 1 ? WorldAccessor::tr(one) : WorldAccessor::tr(many).arg(count);
    };
    switch (kind) {
    case GeneratedFileKind::Radiograph:
        return counted(QT_TRANSLATE_NOOP("WorldAccessor", "1 radiograph"),
                       QT_TRANSLATE_NOOP("WorldAccessor", "%1 radiographs"));
    case GeneratedFileKind::Reference:
        return counted(QT_TRANSLATE_NOOP("WorldAccessor", "1 reference image"),
                       QT_TRANSLATE_NOOP("WorldAccessor", "%1 reference images"));
    case GeneratedFileKind::Dark:
        return counted(QT_TRANSLATE_NOOP("WorldAccessor", "1 dark image"),
                       QT_TRANSLATE_NOOP("WorldAccessor", "%1 dark images"));
    case GeneratedFileKind::ComponentImage:
        return counted(QT_TRANSLATE_NOOP("WorldAccessor", "1 image of one sample component"),
                       QT_TRANSLATE_NOOP("WorldAccessor", "%1 images of single sample components"));
    case GeneratedFileKind::OtherKind:
        return counted(
            QT_TRANSLATE_NOOP("WorldAccessor",
                              "1 image of another kind (attenuation, phase shift, path length or faces crossed)"),
            QT_TRANSLATE_NOOP("WorldAccessor",
                              "%1 images of other kinds (attenuation, phase shift, path length or faces crossed)"));
    case GeneratedFileKind::MonteCarlo:
        return counted(QT_TRANSLATE_NOOP("WorldAccessor", "1 Monte Carlo image"),
                       QT_TRANSLATE_NOOP("WorldAccessor", "%1 Monte Carlo images"));
    case GeneratedFileKind::Preview:
        return counted(QT_TRANSLATE_NOOP("WorldAccessor", "1 preview"),
                       QT_TRANSLATE_NOOP("WorldAccessor", "%1 previews"));
    case GeneratedFileKind::MeanImage:
        return counted(QT_TRANSLATE_NOOP("WorldAccessor", "1 mean flat or dark image"),
                       QT_TRANSLATE_NOOP("WorldAccessor", "%1 mean flat and dark images"));
    case GeneratedFileKind::Volume:
        return counted(QT_TRANSLATE_NOOP("WorldAccessor", "1 reconstructed volume"),
                       QT_TRANSLATE_NOOP("WorldAccessor", "%1 reconstructed volumes"));
    case GeneratedFileKind::Slice:
        return counted(QT_TRANSLATE_NOOP("WorldAccessor", "1 reconstructed slice"),
                       QT_TRANSLATE_NOOP("WorldAccessor", "%1 reconstructed slices"));
    case GeneratedFileKind::ProcessedStack:
        return counted(QT_TRANSLATE_NOOP("WorldAccessor", "1 stack of processed projections"),
                       QT_TRANSLATE_NOOP("WorldAccessor", "%1 stacks of processed projections"));
    case GeneratedFileKind::Sidecar:
        break;
    }
    // Sidecars arrive here through the break above, which also gives the function a return value
    // after a switch without a default.
    return counted(QT_TRANSLATE_NOOP("WorldAccessor", "1 .inputs file beside a derived image"),
                   QT_TRANSLATE_NOOP("WorldAccessor", "%1 .inputs files beside derived images"));
}

// An image, not the sidecar of one.
bool isImageFile(const std::string& file) {
    // Only the file name is classified, so the names of the directories above it have no say.
    return generatedFileKind(boost::filesystem::path(file).filename().string()) != GeneratedFileKind::Sidecar;
}

// What generated files are, by kind, in the order of the kinds: "90 radiographs, 10 reference images and 2 mean
// flat and dark images". A sidecar goes with its file and is named only when `sidecars` (files that stay).
QString kindsText(const std::map<GeneratedFileKind, long>& counts, bool sidecars) {
    // The map iterates by ascending kind, which gives the order of the parts. With 90 radiographs,
    // 10 reference images and 2 mean images, the last part is taken off, the first two are joined
    // by a comma and "and" links the last one to them.
    QStringList parts;
    for (const auto& [kind, count] : counts) {
        if (count > 0 && (sidecars || kind != GeneratedFileKind::Sidecar)) {
            // The counts are long but the wording takes an int: a larger count is shown as INT_MAX
            // instead of wrapping to a negative number.
            parts << kindCountText(kind, static_cast<int>(std::min<long>(count, INT_MAX)));
        }
    }
    // No part gives an empty text, which the callers read as "no images to speak of"; a single
    // part is returned as it is, without "and".
    if (parts.size() < 2) {
        return parts.join(QString());
    }
    const QString last = parts.takeLast();
    return WorldAccessor::tr("%1 and %2").arg(parts.join(QStringLiteral(", ")), last);
}

// Counts the files by kind and leaves the wording to kindsText. A kind seen for the first time
// starts at 0 in the map, so the increment alone is enough.
QString filesByKindText(const std::vector<std::string>& files, bool sidecars) {
    std::map<GeneratedFileKind, long> counts;
    for (const std::string& file : files) {
        ++counts[generatedFileKind(boost::filesystem::path(file).filename().string())];
    }
    return kindsText(counts, sidecars);
}

// The files a deletion of the folder would remove now (World::imagesToRemove); none, logged, when the folder
// cannot be listed (its deletion fails and says so in the log).
std::vector<std::string> filesToRemove(const World& world, ImageFolder folder) {
    // The exception ends here so that a folder that cannot be listed does not break off the
    // question: the callers see an empty list and go on as for an empty folder.
    try {
        return world.imagesToRemove(folder);
    } catch (const std::exception& e) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
            << "Cannot list the images of " << escapedControlCharacters(world.imageFolder(folder)) << ": "
            << escapedControlCharacters(e.what());
        return {};
    }
}

// Clears the flag once control is back in the event loop that handles the event being handled now: the editor
// writes the World and announces the edit before that, maybe after a question of its own whose event loop
// (a modal box's) does not count. A QTimer would fire inside that box's loop, and the deletion that follows the
// edit would no longer know the user's answer.
void clearWhenTheEventIsHandled(bool& flag) {
    // The token has no parent and exists only to be destroyed: its destroyed signal does the
    // clearing. The flag is captured by reference and must outlive the token, which holds for the
    // static members passed here.
    auto* token = new QObject;
    QObject::connect(token, &QObject::destroyed, [&flag] { flag = false; });
    token->deleteLater(); // deferred deletions wait for the loop they were posted from
}

} // namespace

WorldAccessor::ClosedProjectWork WorldAccessor::closedProjectWork;
// The hold on the folders of the last answered question. It is shared so that the deletion can
// take it over; dropping the last pointer ends it.
std::shared_ptr<ImagesAskedAbout> WorldAccessor::answeredQuestion;
// Numbers the holds, so that a delayed release can tell whether the hold it was meant for is still
// the current one.
unsigned WorldAccessor::answeredQuestionGeneration = 0;
// The folders a confirmed geometry edit makes stale; empty when no such answer is waiting to be
// taken.
std::vector<ImageFolder> WorldAccessor::geometryEditFolders;
bool WorldAccessor::deletionConfirmed = false;
bool WorldAccessor::keptForOtherWriter = false;
bool WorldAccessor::simulationRunning = false;
bool WorldAccessor::reconstructionRunning = false;
// The way back for a receiver of the save signal, which itself returns nothing: see
// emitSaveProject.
bool WorldAccessor::saveCancelled = false;

// Both statics are initialised once, on the first call. The meta types are registered before the
// object exists, thus before anyone can connect to its signals or emit them.
WorldAccessor* WorldAccessor::instance() {
    static WorldAccessor* const hub = [] {
        registerGuiMetaTypes();
        static WorldAccessor object;
        return &object;
    }();
    return hub;
}

// While this is set, listForQuestion lists the images without taking a hold, and an edit that
// makes the radiographs stale asks about stopping the run. It must be cleared when the run ends,
// or edits would go on asking about a run that is over.
void WorldAccessor::setSimulationRunning(bool running) {
    simulationRunning = running;
}

bool WorldAccessor::isSimulationRunning() {
    return simulationRunning;
}

// Set, it makes each question of askAboutStaleImages one about stopping the reconstruction, even
// when there is no image to delete yet.
void WorldAccessor::setReconstructionRunning(bool running) {
    reconstructionRunning = running;
}

bool WorldAccessor::isReconstructionRunning() {
    return reconstructionRunning;
}

// A false takes effect at once; a true holds only for the event being handled, so that a yes to
// one edit cannot stand for a later one.
void WorldAccessor::setDeletionConfirmed(bool confirmed) {
    deletionConfirmed = confirmed;
    if (confirmed) {
        clearWhenTheEventIsHandled(deletionConfirmed);
    }
}

// Tells whether an edit would bring a refusal of its own. The first of the keys that the edited
// World refuses decides: if the present World refuses it too, the edit is not the cause and the
// text is empty; otherwise the reason is returned. The order of the keys therefore matters, and an
// empty text means there is nothing to hold against the edit.
QString WorldAccessor::runRefusal(const World& now, const World& edited, const std::vector<std::string>& keys) {
    // The detector chain and the source, as the spectrum and noise report checks them: the sample is no matter.
    const std::map<std::string, std::string> refused = edited.check(World::CheckScope::SpectrumReport);
    for (const std::string& key : keys) {
        if (const auto reason = refused.find(key); reason != refused.end()) {
            return now.check(World::CheckScope::SpectrumReport).count(key) != 0
                       ? QString()
                       : QString::fromStdString(reason->second);
        }
    }
    return QString();
}

// Sidecars are not counted: 90 images with 90 sidecars give 90. A folder that cannot be listed
// counts as 0.
int WorldAccessor::countImagesToRemove(const World& world, ImageFolder folder) {
    const std::vector<std::string> files = filesToRemove(world, folder);
    return static_cast<int>(std::count_if(files.begin(), files.end(), isImageFile));
}

QString WorldAccessor::runStopText(const World& world) {
    // The count goes in twice over different routes: tr() puts it in place of %n and picks the
    // plural form by it, while %1 is left for the folder name.
    const int count = countImagesToRemove(world, ImageFolder::Projections);
    // The run goes on while the question is up: the count is what it has written so far, a floor.
    return tr("A simulation is running. Stopping it deletes at least %n image(s) in %1: those written so far and "
              "those it writes until it stops.",
              nullptr, count)
        .arg(shownFolderName(world.projectionsDirectory));
}

// Lists the folders as they are now and hands the listing to the overload below. A caller that
// already holds a listing should use that one, so that the text and the deletion speak of the same
// files.
QString WorldAccessor::imagesToRemoveText(const World& world, const std::vector<ImageFolder>& folders,
                                          std::map<ImageFolder, int>* counts) {
    World::ImageListing listing;
    for (const ImageFolder folder : folders) {
        listing.add(folder, filesToRemove(world, folder));
    }
    return imagesToRemoveText(world, listing, counts);
}

QString WorldAccessor::imagesToRemoveText(const World& world, const World::ImageListing& listing,
                                          std::map<ImageFolder, int>* counts) {
    QStringList lines;
    for (const World::ImageListing::Folder& listed : listing.folders) {
        const ImageFolder folder = listed.folder;
        // The count is stored before the check for an empty text, so a folder without a line in
        // the result still gets its entry in the map.
        if (counts) {
            (*counts)[folder] = static_cast<int>(std::min<long>(listing.imagesOf(folder), INT_MAX));
        }
        // Sidecars are left out of the wording: a folder that holds nothing else yields no text
        // and no line. As an empty result means that there is nothing to ask, leftover sidecars
        // alone raise no question.
        const QString images = kindsText(listed.kinds, false);
        if (images.isEmpty()) {
            continue;
        }
        // One arg() call fills all three places in a single pass. Chained calls would take a "%1"
        // or "%2" inside a folder name for a placeholder.
        QString line = tr("%1: %2 in %3").arg(folderKind(folder), images, shownFolderName(world.imageFolder(folder)));
        if (!world.ownsImageFolder(folder)) {
            line += tr(" (outside the project folder)");
        }
        lines << line;
    }
    return lines.join("\n");
}

// A run writes into or reads from the folders the edit makes stale: the question is about stopping it, and
// names the images that go with it (a folder outside the project is asked about here, once).
bool WorldAccessor::askToStopRun(const QString& details, bool projectionsGo) {
    // A run can be stopped before it has written anything: then the heading is left out too,
    // instead of standing above an empty list.
    const QString deleted = details.isEmpty() ? QString() : tr("Images to delete:") + "\n" + details;
    if (simulationRunning) {
        return askToContinue(tr("Simulation running"),
                             tr("A simulation is running. If you continue, it will be stopped and its images "
                                "deleted."),
                             deleted);
    }
    // The reconstruction of this window reads the radiographs that go: it cannot finish without them.
    if (projectionsGo) {
        return askToContinue(tr("Reconstruction running"),
                             tr("A reconstruction of this window is reading the radiographs that would be "
                                "deleted. If you continue, it will be stopped and its images deleted."),
                             deleted);
    }
    return askToContinue(tr("Reconstruction running"),
                         tr("A reconstruction is running. If you continue, it will be stopped and its images "
                            "deleted."),
                         deleted);
}

// The function gets a folder name and returns a text on the work still going on there, empty when
// there is none. Passing an empty function turns the question off.
void WorldAccessor::setClosedProjectWork(ClosedProjectWork description) {
    closedProjectWork = std::move(description);
}

// No value means that there is no such work and the caller goes on to its own question; true or
// false is the user's answer and settles the matter. A yes sets neither deletionConfirmed nor a
// hold, as no images have been listed at this point.
std::optional<bool> WorldAccessor::askAboutClosedProjectWork(const World& world) {
    if (!closedProjectWork || world.projectionsDirectory.empty()) {
        return std::nullopt;
    }
    // The name is handed over in the normal form of shownFolderName, as UTF-8, so the function has
    // to compare it with names brought into the same form.
    const std::string folder = shownFolderName(world.projectionsDirectory).toUtf8().toStdString();
    const QString work = closedProjectWork(folder);
    if (work.isEmpty()) {
        return std::nullopt;
    }
    QMessageBox box(QMessageBox::Warning, tr("Images being deleted"), work, QMessageBox::Ok | QMessageBox::Cancel);
    box.setInformativeText(tr("If you continue, the setting changes; the images of this project that are still there "
                              "once that has ended are deleted then."));
    box.button(QMessageBox::Ok)->setText(tr("OK"));
    box.button(QMessageBox::Cancel)->setText(tr("Cancel"));
    // The deletion goes on while the user reads: what is left is counted as it is now, and its end is said.
    QTimer refresh;
    refresh.setInterval(closedProjectWorkRefreshMs);
    // The timer fires inside the box's own event loop. It is declared after the box and so
    // destroyed before it, which keeps the captured references valid whenever the function runs.
    QObject::connect(&refresh, &QTimer::timeout, &box, [&box, &refresh, folder] {
        const QString now = closedProjectWork ? closedProjectWork(folder) : QString();
        // The timer stops here so that the closing text stays. The meaning of OK changes with it:
        // the images are now deleted at once, not after the other work, so the informative text
        // has to change as well.
        if (now.isEmpty()) {
            refresh.stop();
            box.setText(tr("The work of the project closed before has ended meanwhile in %1.")
                            .arg(QString::fromUtf8(folder.c_str())));
            box.setInformativeText(tr("If you continue, the setting changes and the images of this project are "
                                      "deleted now."));
        } else if (now != box.text()) {
            // Set only when the text differs, so the box is not updated twice a second for an
            // unchanged count.
            box.setText(now);
        }
    });
    refresh.start();
    return box.exec() == QMessageBox::Ok;
}

// True only within the event in which the user agreed to change the setting and leave the images;
// the code that would delete them can ask here whether to let them be.
bool WorldAccessor::imagesKeptForOtherWriter() {
    return keptForOtherWriter;
}

// Returns true when the setting may change although the images stay. Nothing is deleted on this
// path, whatever the answer, so deletionConfirmed is not touched. What differs between the
// branches is what happens to the images meanwhile: a deletion removes them, another window's
// question decides about them, a run may add to them.
bool WorldAccessor::askToKeepImagesInUse(const OutputFolderHolder& writer, const World& world, const QString& details) {
    const QString holder = folderInUseText(writer.user, shownFolderName(world.projectionsDirectory), writer.imagesLeft);
    bool kept = false;
    if (writer.user == OutputFolderUser::Deletion) {
        // A deletion takes the images away as it goes: only those it leaves (stopped, or failing) stay.
        kept = askToContinue(tr("Images in use"),
                             holder + "\n" +
                                 tr("No image of this project can be deleted by this window meanwhile. If you "
                                    "continue, the setting changes, and the images that deletion leaves stay on "
                                    "disk, where they will not match it."),
                             tr("Images there now (that deletion removes them as it goes):") + "\n" + details);
    } else if (writer.user == OutputFolderUser::Question) {
        // Another window asks about these images: its answer decides about them, not this window's.
        kept = askToContinue(tr("Images in use"),
                             holder + "\n" +
                                 tr("No image of this project can be deleted by this window until it is answered. "
                                    "If you continue, the setting changes and the images stay on disk, where they "
                                    "will not match it."),
                             tr("Images there now:") + "\n" + details);
    } else {
        kept = askToContinue(tr("Images in use"),
                             holder + "\n" +
                                 tr("No image of this project can be deleted while it runs. If you continue, the "
                                    "setting changes and the images stay on disk, where they will not match it."),
                             tr("Images there now (a simulation adds more while it runs):") + "\n" + details);
    }
    // A no is stored as well, so that a yes given earlier in the same event does not outlive it.
    keptForOtherWriter = kept;
    if (kept) {
        clearWhenTheEventIsHandled(keptForOtherWriter);
    }
    return kept;
}

// Gives the listing for a question in one of three states: with a hold on the folder, without one
// because this window's own run is going on, or without one because another holder has the folder
// (inUse). The callers must look at inUse before they offer a deletion.
WorldAccessor::AskedImages WorldAccessor::listForQuestion(const World& world, const std::vector<ImageFolder>& folders) {
    AskedImages asked;
    // This window's run or reconstruction holds the folder's lock itself: no one else writes there meanwhile,
    // and the question is whether to stop it.
    if (simulationRunning || reconstructionRunning) {
        asked.listing = world.listImagesToRemove(folders);
        return asked;
    }
    try {
        // The hold comes first and the listing is taken from it, so the files named in the
        // question are those the hold covers. If the folder is in use, the constructor throws and
        // the hold stays null.
        asked.hold = std::make_shared<ImagesAskedAbout>(world, folders);
        asked.listing = asked.hold->listing();
    } catch (const OutputFolderInUse& e) {
        asked.writer = {e.holder(), e.imagesLeft()};
        // Said as a writer whatever its lock file says: an older version names nobody.
        asked.inUse = true;
        // Listed without a hold, for display only: the other holder may add or remove files while
        // the question is up.
        asked.listing = world.listImagesToRemove(folders);
    }
    return asked;
}

// Replaces the previous hold, which is released unless someone else still shares it; a null
// pointer simply ends it. The number is captured instead of the pointer, as a captured pointer
// would itself keep the hold alive.
void WorldAccessor::holdUntilTheEventIsHandled(std::shared_ptr<ImagesAskedAbout> asked) {
    answeredQuestion = std::move(asked);
    const unsigned generation = ++answeredQuestionGeneration;
    auto* token = new QObject;
    // Two questions in one event show why the number is needed: the first gets 1, the second 2.
    // When the first token is destroyed, 1 no longer equals 2 and the second hold stays; the
    // second token then releases it.
    QObject::connect(token, &QObject::destroyed, [generation] {
        // A later question's hold is that question's to end.
        if (generation == answeredQuestionGeneration) {
            answeredQuestion.reset();
        }
    });
    token->deleteLater(); // deferred deletions wait for the loop they were posted from
}

// Hands the hold over and leaves null behind, so a second call gets nothing. From here on the hold
// lasts as long as the caller's pointer, even past the end of the event.
std::shared_ptr<ImagesAskedAbout> WorldAccessor::takeAnsweredQuestion() {
    return std::move(answeredQuestion);
}

// For a caller that took the hold and did not use it up: it is kept again until the event is
// handled. A null is ignored, since storing it would end a hold that is in place.
void WorldAccessor::keepAnsweredQuestion(std::shared_ptr<ImagesAskedAbout> asked) {
    if (asked) {
        holdUntilTheEventIsHandled(std::move(asked));
    }
}

bool WorldAccessor::askAboutStaleImages(const World& world, const std::vector<ImageFolder>& folders,
                                        bool projectionsGo) {
    // The order counts here: the answer and the hold of an earlier question go first, so that
    // neither can pass for this one and the old hold does not stand in the way when
    // listForQuestion takes a new one.
    setDeletionConfirmed(false);
    answeredQuestion.reset();
    if (const std::optional<bool> answer = askAboutClosedProjectWork(world)) {
        return *answer;
    }
    AskedImages asked = listForQuestion(world, folders);
    const QString details = imagesToRemoveText(world, asked.listing);
    // A run of this window is stopped by the edit (a tomography run writes no reconstruction).
    const bool stops = reconstructionRunning || (projectionsGo && simulationRunning);
    // Even without images the hold is kept, where there is one, so that another writer cannot
    // start in the folder between this check and the edit. A running reconstruction or simulation
    // does not get here: stopping it needs a yes even with an empty list.
    if (!stops && details.isEmpty()) {
        holdUntilTheEventIsHandled(std::move(asked.hold));
        return true; // nothing to lose
    }
    // With another holder in the folder, the choice is between changing the setting with the
    // images left in place and not changing it; a deletion is not offered.
    if (asked.inUse && !stops) {
        return askToKeepImagesInUse(asked.writer, world, details);
    }
    bool confirmed = true;
    if (stops) {
        confirmed = askToStopRun(details, projectionsGo);
        setDeletionConfirmed(confirmed);
    } else {
        // The wording follows what goes: with projectionsGo the radiographs and what was computed
        // from them, otherwise only reconstruction images.
        confirmed =
            projectionsGo
                ? askToContinue(tr("Simulation already generated"),
                                tr("Radiographs already generated. If you continue, they will be deleted."), details)
                : askToContinue(tr("Reconstruction(s) already generated"),
                                tr("Reconstruction image(s) already generated, modifying this setting will "
                                   "cause the already reconstructioned imaged to be deleted."),
                                details);
        setDeletionConfirmed(confirmed);
    }
    // The deletion that follows the edit removes what was counted, under the lock held since: nothing written
    // meanwhile goes with it.
    if (confirmed) {
        // On Cancel this is skipped, and the hold ends with the local variable on return, which
        // frees the folder again.
        holdUntilTheEventIsHandled(std::move(asked.hold));
    }
    return confirmed;
}

// All three folders are at stake: reconstructions and temporary images derive from the
// projections, so they go stale with them.
bool WorldAccessor::confirmProjectionsDeletion(const World& world) {
    return askAboutStaleImages(world, {ImageFolder::Projections, ImageFolder::Reconstructions, ImageFolder::Temporary},
                               true);
}

// A tomography run writes no reconstruction: only a running reconstruction is stopped first.
bool WorldAccessor::confirmReconstructionsDeletion(const World& world) {
    // Folders remembered from an earlier geometry edit must not be taken for those of this one.
    geometryEditFolders.clear();
    return askAboutStaleImages(world, {ImageFolder::Reconstructions, ImageFolder::Temporary}, false);
}

// With stackKept only the reconstructions are asked about and later deleted; without it the
// temporary images go too, as the stack has to be made anew. A confirmed choice is remembered for
// takeGeometryEditFolders, which the deletion after the edit calls.
bool WorldAccessor::confirmReconstructionGeometryChange(const World& world, bool stackKept) {
    std::vector<ImageFolder> folders = {ImageFolder::Reconstructions};
    if (!stackKept) {
        folders.push_back(ImageFolder::Temporary);
    }
    // Cleared before the question, so that after a Cancel no folders remain from an earlier edit.
    geometryEditFolders.clear();
    const bool confirmed = askAboutStaleImages(world, folders, false);
    if (confirmed) {
        geometryEditFolders = folders;
    }
    return confirmed;
}

std::vector<ImageFolder> WorldAccessor::takeGeometryEditFolders() {
    // Without the geometry guard's word, the edit is taken for one of the volume, which makes no other stack.
    std::vector<ImageFolder> folders = {ImageFolder::Reconstructions};
    if (!geometryEditFolders.empty()) {
        // The swap puts the remembered folders into the result and the default into the member,
        // which is then cleared. After {Reconstructions, Temporary} has been taken once, a second
        // call returns {Reconstructions} only.
        folders.swap(geometryEditFolders);
        geometryEditFolders.clear();
    }
    return folders;
}

// The question for undo and redo. Unlike the edit questions it has three answers, as a restored
// setting may also be wanted with the images left on disk. The caller names the folders at stake;
// those decide whether the text speaks of radiographs or of reconstructions.
WorldAccessor::RestoreAnswer WorldAccessor::confirmRestore(const World& restored,
                                                           const std::vector<ImageFolder>& folders, bool redo) {
    setDeletionConfirmed(false);
    const bool projectionsGo = std::find(folders.begin(), folders.end(), ImageFolder::Projections) != folders.end();
    answeredQuestion.reset();
    if (const std::optional<bool> answer = askAboutClosedProjectWork(restored)) {
        // That question offers no way to keep the images, so its yes stands for deleting them.
        return *answer ? RestoreAnswer::DeleteImages : RestoreAnswer::Cancel;
    }
    AskedImages asked = listForQuestion(restored, folders);
    const QString details = imagesToRemoveText(restored, asked.listing);
    // Without images there is nothing to choose: the restore goes ahead as a deletion of nothing,
    // with the folder still held until the event is over.
    if (details.isEmpty()) {
        holdUntilTheEventIsHandled(std::move(asked.hold));
        return RestoreAnswer::DeleteImages;
    }
    if (asked.inUse) {
        // The other holder rules out a deletion, so a yes can only mean keeping the images.
        return askToKeepImagesInUse(asked.writer, restored, details) ? RestoreAnswer::KeepImages
                                                                     : RestoreAnswer::Cancel;
    }
    QString text;
    if (projectionsGo) {
        text = redo ? tr("Radiographs already generated. Redo the change and delete them?")
                    : tr("Radiographs already generated. Undo the change and delete them?");
    } else {
        text = redo ? tr("Reconstruction image(s) already generated. Redo the change and delete them?")
                    : tr("Reconstruction image(s) already generated. Undo the change and delete them?");
    }
    QMessageBox box(QMessageBox::Warning,
                    projectionsGo ? tr("Simulation already generated") : tr("Reconstruction(s) already generated"),
                    text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    box.setInformativeText(details + "\n\n" +
                           (redo ? tr("No redoes the change and keeps the images on disk, where they may not "
                                      "match the settings. Cancel leaves the project as it is.")
                                 : tr("No undoes the change and keeps the images on disk, where they may not "
                                      "match the settings. Cancel leaves the project as it is.")));
    box.button(QMessageBox::Yes)->setText(tr("Yes"));
    box.button(QMessageBox::No)->setText(tr("No"));
    box.button(QMessageBox::Cancel)->setText(tr("Cancel"));
    // Enter deletes the images, while Escape and the window's close button leave the project
    // unchanged: dismissing the box never counts as No, which would still carry out the undo or
    // redo.
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Yes:
        // Only Yes records the confirmation and keeps the hold. With No or Cancel the hold ends on
        // return and deletionConfirmed stays false, as set at the start.
        setDeletionConfirmed(true);
        holdUntilTheEventIsHandled(std::move(asked.hold));
        return RestoreAnswer::DeleteImages;
    case QMessageBox::No:
        return RestoreAnswer::KeepImages;
    default:
        return RestoreAnswer::Cancel;
    }
}

// A last check before a deletion, for folders that the project does not own. It returns true when
// there is nothing outside to ask about, so a caller can go ahead on true alone.
bool WorldAccessor::confirmDeletionOutsideProject(const World& world, const std::vector<ImageFolder>& folders,
                                                  const World::ImageListing* listed) {
    // The question answered earlier in this event has already named these images and marked their
    // folders as outside the project, so they are not asked about twice.
    if (deletionConfirmed) {
        return true;
    }
    std::vector<ImageFolder> outside;
    std::copy_if(folders.begin(), folders.end(), std::back_inserter(outside),
                 [&world](ImageFolder folder) { return !world.ownsImageFolder(folder); });
    World::ImageListing listing;
    for (const ImageFolder folder : outside) {
        // A listing handed in is used as it is, so the question names the very files that the
        // caller is about to remove; without one the folders are listed now.
        listing.add(folder, listed ? listed->filesOf(folder) : filesToRemove(world, folder));
    }
    const QString images = imagesToRemoveText(world, listing);
    if (images.isEmpty()) {
        return true;
    }
    QMessageBox box(
        QMessageBox::Warning, tr("Images outside the project"),
        tr("Images of this project outside its folder %1 will be deleted:").arg(shownFolderName(world.projectDir)) +
            "\n" + images,
        QMessageBox::Yes | QMessageBox::No);
    box.setInformativeText(tr("Delete the images?"));
    // Enter means No here, since the files lie in a folder that may serve other purposes than this
    // project.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void WorldAccessor::reportImagesLeft(QWidget* parent, const World::RemovalReport& report, const QString& consequence) {
    // Said per folder, in the order the folders first appear, each file that stays by its kind.
    std::vector<std::pair<std::string, std::vector<std::string>>> folders;
    // The folders are kept in a vector and searched one by one, because a map would sort them by
    // name and lose the order of their first appearance.
    for (const std::string& file : report.left) {
        const std::string folder = boost::filesystem::path(file).parent_path().string();
        const auto found = std::find_if(folders.begin(), folders.end(),
                                        [&folder](const auto& entry) { return entry.first == folder; });
        if (found == folders.end()) {
            folders.emplace_back(folder, std::vector<std::string>{file});
        } else {
            found->second.push_back(file);
        }
    }
    QStringList lines;
    for (const auto& [folder, files] : folders) {
        // Here sidecars are counted too: if one is all that stays in a folder, the line must still
        // say what it is.
        QString line = tr("%1 in %2").arg(filesByKindText(files, true), shownFolderName(folder));
        // The reasons are looked up by the parent path of the files as text, so their keys have to
        // be spelt in the same way; a folder without a match is listed without a reason.
        const auto reasons = report.reasons.find(folder);
        if (reasons != report.reasons.end() && !reasons->second.empty()) {
            QStringList texts;
            for (const std::string& reason : reasons->second) {
                texts << QString::fromUtf8(reason.c_str());
            }
            line += ": " + texts.join("; ");
        }
        lines << line;
    }
    QString text = tr("Some images could not be deleted:") + "\n" + lines.join("\n");
    // A deletion can fail before it gets to single files. Then there are no lines, and a general
    // sentence replaces the heading, which would otherwise have nothing under it.
    if (lines.isEmpty()) {
        text = tr("The images could not be deleted.");
    }
    if (!report.problem.empty()) {
        text += "\n" + QString::fromUtf8(report.problem.c_str());
    }
    // Logged before the box opens, so the record exists while the user still has the message in
    // front of him.
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
        << "Images left on disk: " << text.toUtf8().toStdString();
    QMessageBox::warning(parent, tr("Images not deleted"),
                         text + "\n" + tr("They stay on disk and may not match the project's settings.") +
                             (consequence.isEmpty() ? QString() : "\n" + consequence),
                         QMessageBox::Ok);
}

// The folder is expected in its shown form, and imagesLeft counts only for a deletion. An unknown
// holder gets the general wording at the end, which names no program.
QString WorldAccessor::folderInUseText(OutputFolderUser holder, const QString& folder, long imagesLeft) {
    switch (holder) {
    case OutputFolderUser::CommandLineSimulation:
        return tr("A simulation of QuillonCmd is writing into %1.").arg(folder);
    case OutputFolderUser::DesktopSimulation:
        return tr("Another simulation of Quillon is writing into %1.").arg(folder);
    case OutputFolderUser::Reconstruction:
        return tr("A reconstruction of the projections in %1 is running.").arg(folder);
    case OutputFolderUser::Deletion:
        // Nothing left in the projections folder: it may be at the reconstructions, whose count it does not say.
        return imagesLeft > 0 ? tr("A deletion of old images by Quillon is under way in %1: at most %n image(s) left.",
                                   nullptr, static_cast<int>(std::min<long>(imagesLeft, INT_MAX)))
                                    .arg(folder)
                              : tr("A deletion of old images by Quillon is under way in %1.").arg(folder);
    case OutputFolderUser::Question:
        return tr("A question of another Quillon window about deleting the images in %1 is waiting for its answer.")
            .arg(folder);
    case OutputFolderUser::Unknown:
        break;
    }
    return tr("Another simulation is writing into %1.").arg(folder);
}

QString WorldAccessor::unfinishedRunText(const UnfinishedRun& run, const QString& folder) {
    // The order of the checks matters. An unreadable record comes first, as its other fields say
    // nothing; then the two stages that are not an interrupted run; only then the program. A
    // deletion begun by QuillonCmd is therefore reported as a deletion, not as a run that did not
    // finish.
    if (!run.unreadable.empty()) {
        return tr("The record of the last simulation run into %1 cannot be read (%2): its images may be those of a "
                  "run that did not finish.")
            .arg(folder, QString::fromUtf8(run.unreadable.c_str()));
    }
    if (run.stage == RunStage::WithoutScatter) {
        return tr("The images in %1 were written by QuillonCmd, which simulates no scatter.").arg(folder);
    }
    // No run was under way: a run's previous images, a stopped run's or stale ones were being deleted when
    // Quillon ended (or some could not be deleted).
    if (run.stage == RunStage::Deletion) {
        return tr("A deletion of the images in %1 did not finish.").arg(folder);
    }
    // For QuillonCmd the stage is not told; the stages below are worded for runs of Quillon.
    if (run.program == OutputFolderUser::CommandLineSimulation) {
        return tr("The last run of QuillonCmd into %1 did not finish.").arg(folder);
    }
    QString stage;
    switch (run.stage) {
    case RunStage::Render:
        stage = tr("it stopped while its radiographs were computed.");
        break;
    case RunStage::MonteCarlo:
        stage = tr("it stopped during the Monte Carlo stage.");
        break;
    case RunStage::Merge:
        stage = tr("it stopped while the scatter was added to its radiographs.");
        break;
    // Both have returned above and are listed only to keep the switch complete without a default.
    case RunStage::WithoutScatter:
    case RunStage::Deletion:
        break;
    }
    return tr("The last simulation run into %1 did not finish: %2").arg(folder, stage);
}

namespace {

// The arg() calls can be chained here because they insert plain numbers, which bring no new
// placeholders into the text.
QString seriesHeldText(const SeriesImages& found) {
    return WorldAccessor::tr("The folder holds %1 projection(s), %2 reference image(s) and %3 dark image(s).")
        .arg(found.projections)
        .arg(found.references)
        .arg(found.darks);
}

// What a deletion that did not finish left, against what it was deleting, for each series it was deleting. A
// series with more images than it listed was written to since (by hand: every run replaces the record): the
// images there are said alone.
QString deletionLeftText(const UnfinishedRun& run, const SeriesImages& found) {
    // One series above its recorded number is enough: if 90 projections were being deleted and 95
    // are there, "95 of the 90" would make no sense, so the bare counts are given.
    if (found.projections > run.projections || found.references > run.references || found.darks > run.darks) {
        return seriesHeldText(found);
    }
    // A series with a recorded number of 0 was not being deleted and is left out. With a record of
    // 90, 10 and 0 and with 40, 3 and 0 found, the text says "40 of the 90 projections and 3 of
    // the 10 reference images".
    QStringList parts;
    if (run.projections > 0) {
        parts << WorldAccessor::tr("%1 of the %2 projections").arg(found.projections).arg(run.projections);
    }
    if (run.references > 0) {
        parts << WorldAccessor::tr("%1 of the %2 reference images").arg(found.references).arg(run.references);
    }
    if (run.darks > 0) {
        parts << WorldAccessor::tr("%1 of the %2 dark images").arg(found.darks).arg(run.darks);
    }
    // The record names no series at all, so there is nothing to compare with.
    if (parts.isEmpty()) {
        return seriesHeldText(found);
    }
    const QString last = parts.takeLast();
    const QString held = parts.isEmpty() ? last : WorldAccessor::tr("%1 and %2").arg(parts.join(", "), last);
    return WorldAccessor::tr("The folder still holds %1 it was deleting.").arg(held);
}

} // namespace

// The sentence that follows unfinishedRunText for the same run. Several texts start with "Its" and
// lean on that first sentence; "hold none" makes sense only after it has mentioned the scatter.
// The two must be shown together, in this order.
QString WorldAccessor::unfinishedRunImagesText(const UnfinishedRun& run, const SeriesImages& found) {
    if (!run.unreadable.empty()) {
        // Without a readable record there are no expected numbers and no stage, so only what was
        // found is said.
        return seriesHeldText(found);
    }
    switch (run.stage) {
    case RunStage::WithoutScatter:
        return tr("Its %n projection(s) hold none, while this project adds scatter to its radiographs: a run of "
                  "Quillon writes them with it.",
                  nullptr, found.projections);
    case RunStage::MonteCarlo:
        return tr("Its %n projection(s) hold no scatter.", nullptr, found.projections);
    case RunStage::Merge:
        return tr("Some of its %n projection(s) hold scatter, the others none.", nullptr, found.projections);
    case RunStage::Deletion:
        return deletionLeftText(run, found);
    case RunStage::Render:
        break;
    }
    // The render stage compares all three series with their recorded numbers, such as 40 of 90
    // projections. The sentence is left without its full stop, because the return adds either that
    // or the remark about scatter.
    const QString counts = tr("The folder holds %1 of its %2 projections, %3 of its %4 reference images and %5 of "
                              "its %6 dark images")
                               .arg(found.projections)
                               .arg(run.projections)
                               .arg(found.references)
                               .arg(run.references)
                               .arg(found.darks)
                               .arg(run.darks);
    return counts + (run.scatter ? tr(", none with its scatter.") : QStringLiteral("."));
}

// Works on the text of the path alone: the folder need not exist, and symbolic links are not
// resolved.
QString WorldAccessor::shownFolderName(const std::string& folder) {
    boost::filesystem::path normal = boost::filesystem::path(folder).lexically_normal();
    // Normalising a path with a trailing slash can leave "." as its last element; taking the
    // parent turns "out/images/." into "out/images", so both spellings are shown alike.
    if (normal.filename() == ".") {
        normal = normal.parent_path();
    }
    return QString::fromUtf8(normal.string().c_str());
}

// A change of the scene also changes the projections, so both signals go out, the scene's first. A
// caller should not add emitProjectionParamsModified, or its receivers would run twice.
void WorldAccessor::emitSceneGeometryParamsModified() {
    emit instance()->onSceneGeometryParamsModified();
    emit instance()->onProjectionParamsModified();
}

void WorldAccessor::emitProjectionParamsModified() {
    emit instance()->onProjectionParamsModified();
}
void WorldAccessor::emitReconstructionParamsModified() {
    emit instance()->onReconstructionParamsModified();
}
// Sends this one signal only; receivers of onReconstructionParamsModified are not told.
void WorldAccessor::emitReconstructionGeometryModified() {
    emit instance()->onReconstructionGeometryModified();
}
void WorldAccessor::emitOtherParamsModified() {
    emit instance()->onOtherParamsModified();
}
void WorldAccessor::emitDeleteProjections() {
    emit instance()->onDeleteProjections();
}
void WorldAccessor::emitDeleteReconstruction() {
    emit instance()->onDeleteReconstruction();
}
void WorldAccessor::emitDeleteReconstructionPreprocessing() {
    emit instance()->onDeleteReconstructionPreprocessing();
}
// Returns false when a receiver called cancelSave. This needs receivers that run directly inside
// the emit: a queued one would answer after the flag has been read. Without any receiver the
// result is true.
bool WorldAccessor::emitSaveProject() {
    saveCancelled = false;
    emit instance()->onSaveProject();
    const bool cancelled = saveCancelled;
    // Reset again, so that the flag is clear between saves; the local copy carries the answer out.
    saveCancelled = false;
    return !cancelled;
}
// Counts only when called during emitSaveProject; set at another time, it is wiped at the start of
// the next save.
void WorldAccessor::cancelSave() {
    saveCancelled = true;
}
void WorldAccessor::emitMCSParamsModified() {
    emit instance()->onMCSParamsModified();
}
void WorldAccessor::emitRunMonteCarlo(bool drawPhotons, bool fullTomography) {
    emit instance()->onRunMonteCarlo(drawPhotons, fullTomography);
}
void WorldAccessor::emitClearMonteCarloPreview() {
    emit instance()->onClearMonteCarloPreview();
}
void WorldAccessor::emitDrawPoint(glm::vec3 pos, glm::vec3 color) {
    emit instance()->onDrawPoint(pos, color);
}
void WorldAccessor::emitDrawSegment(glm::vec3 posStart, glm::vec3 posEnd, glm::vec3 color) {
    emit instance()->onDrawSegment(posStart, posEnd, color);
}
void WorldAccessor::emitRefresh3D() {
    emit instance()->onRefresh3D();
}
void WorldAccessor::emitPreviewAngleChanged(double angle) {
    emit instance()->onPreviewAngleChanged(angle);
}
void WorldAccessor::emitSaveSpectrum(QString prefix) {
    emit instance()->onSaveSpectrum(prefix);
}
void WorldAccessor::emitSimulationProgress(QString stepName, double progress, double timeRemaining) {
    emit instance()->onSimulationProgress(stepName, progress, timeRemaining);
}
// Only passes the request on: simulationRunning stays as it is until setSimulationRunning(false)
// is called, so the run still counts as going on after this returns.
void WorldAccessor::emitStopSimulation() {
    emit instance()->onStopSimulation();
}
void WorldAccessor::emitOpenDocumentation() {
    emit instance()->onOpenDocumentation();
}
void WorldAccessor::emitOpenQuickStartup() {
    emit instance()->onOpenQuickStartup();
}
void WorldAccessor::emitShowTutorialVideo() {
    emit instance()->onShowTutorialVideo();
}
void WorldAccessor::emitOpenExamplesDir() {
    emit instance()->onOpenExamplesDir();
}
