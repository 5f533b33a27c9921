#pragma once

#include <QPixmap>
#include <QWidget>

#include <memory>

class QEvent;
class QLabel;
class QPaintEvent;
class SpinBox;
class World;

namespace Ui {
class AcquisitionChainForm;
}

// The editor of the acquisition set-up: the detector's region of interest in pixels, the three distances of
// the geometry over a drawing of the set-up with the pixel sizes they give, and the scan (exposure or frame
// rate, accumulation, rotation, numbers of projections, flat and dark images). Each change is a guarded edit
// (WorldAccessor.h); a region of interest above 2048 x 2048 pixels is confirmed first.
//
// The geometry has two modes. With a parallel beam (synchrotron, or a monochromatic beam through a lens that
// is not directly coupled) the two distances are independent and the source-to-detector distance only shows
// their sum. Otherwise the source-to-detector distance is held and the sample moves between source and
// detector: editing one of the two distances changes the other.
class AcquisitionChainWidget : public QWidget {
    Q_OBJECT

public:
    explicit AcquisitionChainWidget(World* world, QWidget* parent = nullptr);
    ~AcquisitionChainWidget() override;

    // Shows every entry from the World, signals blocked, with the distances' bounds and enabled state of the
    // World's geometry and the pixel-size read-outs (an undo or a redo may have changed any of them).
    void updateUI(World& world);
    // The pixel pitch at the scintillator and at the rotation axis.
    void updatePixelSizes(World& world);

    // Regions of interest with more pixels than this are confirmed first.
    static constexpr long long largeRegionPixels = 2048LL * 2048LL;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    enum class Distance { SourceSample, SampleDetector, SourceDetector };

    void setUpEntries();
    void connectEntries();
    bool freeTotal() const;
    void applyGeometryMode();
    // With the total held: the source-to-detector distance beyond the sample, each other distance within it.
    void setHeldTotalBounds();
    void regionEdited(bool widthEdited, double value);
    bool confirmLargeRegion();
    void distanceEdited(Distance edited, double value);
    void showDistances();
    void exposureEdited(double exposure);
    // Runs the guard; false on refusal.
    // A scan must tell its views apart: a range, starting angle or number of views that would make every view
    // one radiograph (World::sameViewsProblem, which the Run refuses) is refused with the check's reason, unless
    // the scan was one already (from a project: the Run names it, and any of them may mend it). The reason, or
    // nothing when `scan` is taken.
    QString sameViewsRefusal(const SpinBox* entry, const World& scan) const;
    // A scan whose views repeat others, not all of them (World::repeatedViewsProblem), runs: the line under the
    // scan's group says it, as QuillonCmd's warning does, and is hidden otherwise.
    void showRepeatedViews(const World& shown);
    bool confirm() const;

    World* world;
    std::unique_ptr<Ui::AcquisitionChainForm> ui;
    QPixmap illustration;
    QLabel* repeatedViewsLine = nullptr;
    QPixmap scaledIllustration;
};
