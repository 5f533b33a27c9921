#pragma once

// The Reconstruction tab: runs a reconstruction of the project's radiographs in a worker thread and shows
// the results (one volume and any number of single slices, raw float files in the reconstructions folder)
// in its slice viewer. A run hands the "proj_", "ref_" and "dark_" images of the projections folder, one
// matrix per projection angle and the World's reconstruction settings to a new engine, shared with its
// ReconstructionWorker; the whole volume (sliceId −1) or one slice of it. The warnings of the last run (an arc
// that misses lines, an unreadable reference image) stay in a notice under the info panel until the next run
// or a change of the project.
//
// Pages of the stack: 0 nothing to show, 1 a run's progress, 2 a result.

#include "image/MemoryImage.h"
#include "ui_ReconstructionForm.h"

#include <boost/filesystem/path.hpp>
#include <glm/mat4x4.hpp>

#include <QFileSystemWatcher>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class OutputFolderLock;
class QEvent;
class QLabel;
class Reconstruction;
class ReconstructionWorker;
class World;

class ReconstructionWidget : public QWidget {
    Q_OBJECT

public:
    explicit ReconstructionWidget(QWidget* parent = nullptr);
    ~ReconstructionWidget() override;

    // Once only: a second call throws std::runtime_error and keeps the first World.
    void setWorld(World* world);

    // From the start of a run's preparation until it has ended or was refused; read by the main window's
    // close-wait thread.
    std::atomic<bool> running{false};
    // A run of the open project: not one of a closed project that is still stopping (projectClosed).
    bool runsForOpenProject() const { return running && !closedProjectRun; }
    // The project goes: a run of it that has not ended yet (the wait box's "Close anyway") ends in its own
    // folders without a word, and the tab is the next project's.
    void projectClosed();

    Ui::ReconstructionForm& form() { return ui; }
    QLabel* warningNotice() const { return warnings; }

public slots:
    // Refreshes the tab from the World: slice ranges, result list, start buttons. Leaves a run alone.
    void loadWorld();
    // Asks the running engine to stop; the run then ends as cancelled.
    void stopReconstruction();
    // Prepares and starts a run: −1 the whole volume, else that slice.
    void runReconstruction(int sliceId);
    // Lists the results of the present volume sizes and selects the one of this stem.
    void updateResultList(const std::string& selectedStem);
    // Shows the result of this label; for "Volume", its slice sliceIndex.
    void loadResult(const QString& label, int sliceIndex);
    // Results whose file is gone leave the list, and the one on show leaves the viewer (the list is then built
    // anew); when no other result is left to show, the viewer says that it was deleted. Called when the
    // reconstructions folder changed, whoever deleted the files: this program, another one, the user. Waits
    // for the end of a run, which lists the results anew.
    void dropDeletedResults();

signals:
    void processing();
    void finished();
    void doChange();

protected:
    void changeEvent(QEvent* event) override;

private:
    // The result on show is gone from the folder: the record says so, the list is made anew, and when nothing
    // else is left to show the viewer says what became of it (showDeletedResult).
    void leaveDeletedResult(const QString& label);
    // The viewer's message in place of the result of this label, which was deleted.
    void showDeletedResult(const QString& label);
    // The viewer lets go of the image it showed: its histogram goes too, after any histogram of it still being
    // computed, so that none comes back to stand beside an empty view.
    void releaseShownImage();
    // A second request during a run cancels it; otherwise the project is saved and the run starts (nothing
    // starts when the user cancelled that save).
    void requestRun(int sliceId);
    // Refuses a run before it starts: a warning box, back to idle.
    void refuse(const QString& text);
    // The radiographs of a run that did not finish (world/UnfinishedRun.h) are not reconstructed in silence:
    // true when the folder holds none, or when the user, told what they lack, chose Yes. `runLock`: the run's
    // hold of the folder (none when the folder cannot be locked), let go while the question is up and taken again
    // once it is answered; false, with running still set, for No.
    bool confirmUnfinishedRunImages(const std::string& projectionsFolder, std::unique_ptr<OutputFolderLock>& runLock);
    // The projections folder held for the reconstruction; false, said in a box, when another run or window holds it.
    bool lockProjections(const std::string& projectionsFolder, std::unique_ptr<OutputFolderLock>& runLock);
    // The engine of a run, set up from the World; throws what the engine's set-up throws.
    void prepareEngine(int sliceId, const std::vector<std::string>& projections, const std::vector<std::string>& flats,
                       const std::vector<std::string>& darks);
    // The engine of the World's settings for these images (matrices: one per projection); throws what the engine's
    // set-up throws.
    std::shared_ptr<Reconstruction> makeEngine(int sliceId, const std::vector<std::string>& projections,
                                               std::vector<glm::mat4> matrices, const std::vector<std::string>& flats,
                                               const std::vector<std::string>& darks) const;
    // The run's memory, as the engine estimates it for the images in the folder, against the memory available: a
    // run that does not fit is refused in a box, "Reconstruction refused", naming what to lower, and the tab is
    // back to idle (true).
    bool refusedForMemory(int sliceId, const boost::filesystem::path& projectionsFolder);
    // runLock: the projections folder's lock, held by the worker until the volume is written.
    void startWorker(int sliceId, std::unique_ptr<OutputFolderLock> runLock);
    void showProgress(float value, float remaining, const QString& step);
    // One more warning of the run in the notice, which shows.
    void showWarning(const QString& message);
    void clearWarnings();
    void runFinished(bool cancelled, const std::string& stem, bool volume);
    void runFailed(const QString& message);
    // The engine and worker released, back to idle, `finished` emitted.
    void endRun();
    // The file of the result of this label in the World's reconstructions folder, at the World's volume sizes.
    std::string resultFile(const QString& label) const;
    // The reconstructions folder of the World, watched from the last listing of its results on.
    void watchResultsFolder(const QString& folder);

    World* world = nullptr;
    Ui::ReconstructionForm ui;
    QLabel* warnings = nullptr;
    std::shared_ptr<Reconstruction> reconstruction;
    MemoryImagePtr image;
    // The result whose image the viewer shows: its label and file.
    struct ShownResult {
        QString label;
        std::string file;
    };
    std::optional<ShownResult> shown;
    // The files of the results the last listing found: one of them missing when it is loaded was deleted since.
    std::set<std::string> listedFiles;
    ReconstructionWorker* worker = nullptr;
    QFileSystemWatcher resultsWatcher;
    QTimer resultsChange; // single shot: a burst of changes of the folder is looked at once
    bool closedProjectRun = false; // the run under way is a closed project's (projectClosed)
};
