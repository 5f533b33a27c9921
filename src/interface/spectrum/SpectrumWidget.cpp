/*
 * Builds the plot from a fixed table of curves and keeps one record per curve, holding its label,
 * colour, graph and check box, in a map keyed by the name the spectrum uses. The constructor fills
 * that map first and then makes the check boxes from it; setSpectrum later looks incoming curves
 * up in it and replaces their points. The largest energy found there sets the right end of the
 * energy axis, which both the full view and the limits on dragging and zooming are taken from.
 * Axis changes come back through the range slots, which put a clamped range in place.
 */
#include "interface/spectrum/SpectrumWidget.h"

#include "core/Logger.h"
#include "widgets/WorldAccessor.h"
#include "widgets/viewer/ImageViewer.h"
#include "renderer/Spectrum.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

#include <algorithm>
#include <vector>

namespace {

constexpr double yBottom = 0.0;
constexpr double yTop = 1.0;
// The energy axis reaches this fraction of the largest energy beyond it.
constexpr double energyAxisMargin = 0.02;

// The curves the spectrum provides, under their names there, with the colours they are drawn in.
struct CurveStyle {
    const char* name;
    int red, green, blue;
};
// Each name must equal the spectrum's key exactly, line breaks included, or setSpectrum logs the
// curve as unknown and skips it. Graphs are added in this order, and the plot draws later ones
// over earlier ones.
constexpr CurveStyle curveStyles[] = {
    {"Discretized total", 245, 183, 0}, {"Filter", 25, 123, 189}, {"Scintillator\nsensitivity", 251, 97, 7},
    {"Source\nspectrum", 123, 197, 24}, {"Total", 200, 170, 255},
};

} // namespace

QString spectrumFilePrefix(const QString& chosenPath) {
    const int slash = chosenPath.lastIndexOf('/');
    // Comparing with slash + 1 covers three cases. "/tmp/run1.dat" has its slash at 4 and point at
    // 9, so the first 9 characters remain. In "/tmp/.dat" the point is at 5, not beyond 5, and the
    // path stays whole. In "a.b/run" the point lies before the slash and is ignored. Without a
    // slash the index is -1, and the same test holds.
    const int dot = chosenPath.lastIndexOf('.');
    // Only a point inside the file name starts a suffix; a name that starts with its only point keeps it.
    if (dot > slash + 1) {
        return chosenPath.left(dot);
    }
    return chosenPath;
}

SpectrumWidget::SpectrumWidget(QWidget* parent) : QWidget(parent) {
    ui.setupUi(this);

    for (const CurveStyle& style : curveStyles) {
        addCurveInfo(style.name, curveLabel(style.name), QColor(style.red, style.green, style.blue));
    }
    // Must follow the loop above, since it walks the map that addCurveInfo fills.
    createCheckBoxes();

    ui.plotWidget->setBackground(QBrush(QColor(69, 69, 86)));
    styleAxes();
    ui.plotWidget->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    // Set before the range signals are connected, so the clamping slots do not run during
    // construction.
    ui.plotWidget->yAxis->setRange(yBottom, yTop);

    connect(ui.plotWidget, &QCustomPlot::mouseDoubleClick, this, [this](QMouseEvent*) {
        showWholeRange();
        ui.plotWidget->replot(QCustomPlot::rpRefreshHint);
    });
    connect(ui.plotWidget->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            &SpectrumWidget::onXRangeChanged);
    connect(ui.plotWidget->yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            &SpectrumWidget::onYRangeChanged);

    setContextMenuPolicy(Qt::CustomContextMenu);
    ui.plotWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &SpectrumWidget::showContextMenu);
    // The plot reports the click in its own coordinates. Adding its position turns them into this
    // widget's, which showContextMenu expects.
    connect(ui.plotWidget, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { showContextMenu(pos + ui.plotWidget->pos()); });
}

// Only the shown text is translated; the name stays the map key, so lookups work in every
// language. The last return also serves as the answer for a name not listed here.
QString SpectrumWidget::curveLabel(const std::string& name) {
    if (name == "Discretized total") {
        return tr("Sampled spectrum");
    }
    if (name == "Filter") {
        return tr("Filter transmission");
    }
    if (name == "Scintillator\nsensitivity") {
        return tr("Scintillator efficiency");
    }
    if (name == "Source\nspectrum") {
        return tr("Source spectrum");
    }
    return tr("Detected spectrum");
}

void SpectrumWidget::addCurveInfo(const std::string& name, const QString& label, const QColor& colour) {
    CurveInfo info;
    info.label = label.toUtf8().toStdString();
    info.colour = colour;
    // The plot owns the graph; the record only borrows the pointer. The check box stays null until
    // createCheckBoxes runs.
    info.graph = ui.plotWidget->addGraph();
    curveInfos[name] = info;
}

void SpectrumWidget::createCheckBoxes() {
    for (auto& [name, info] : curveInfos) {
        auto* box = new QCheckBox(QString::fromUtf8(info.label.c_str()), this);
        box->setChecked(true);
        box->setStyleSheet(QString("QCheckBox { font-size: 10pt; color: rgb(%1, %2, %3); }")
                               .arg(info.colour.red())
                               .arg(info.colour.green())
                               .arg(info.colour.blue()));
        // The count before adding gives the next free cell in rows of three: with 3 items present,
        // the fourth goes to row 1, column 0. Boxes follow the map's alphabetical order of names.
        const int count = ui.checkBoxesLayout->count();
        ui.checkBoxesLayout->addWidget(box, count / 3, count % 3);
        info.checkBox = box;
        info.graph->setPen(QPen(QBrush(info.colour), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    }
}

void SpectrumWidget::styleAxes() {
    QCPAxis* y = ui.plotWidget->yAxis;
    // The vertical axis is made invisible by transparent pens, yet it stays active: its range
    // still scales the curves and can be dragged and zoomed.
    y->setBasePen(QPen(Qt::transparent));
    y->setTickPen(QPen(Qt::transparent));
    y->setSubTickPen(QPen(Qt::transparent));
    y->setTickLabelColor(Qt::transparent);

    QCPAxis* x = ui.plotWidget->xAxis;
    x->setLabel(tr("Energy (keV)"));
    x->setLabelColor(Qt::white);
    // A pen of width 0 is cosmetic in Qt: one pixel wide at any scale.
    x->setBasePen(QPen(Qt::white, 0));
    x->setTickPen(QPen(Qt::white, 0));
    x->setSubTickPen(QPen(Qt::white, 0));
    x->setTickLabelColor(Qt::white);
    QFont tickFont = x->tickLabelFont();
    tickFont.setBold(true);
    tickFont.setPointSize(10);
    x->setTickLabelFont(tickFont);
    QFont labelFont = x->labelFont();
    labelFont.setBold(true);
    labelFont.setPointSize(14);
    x->setLabelFont(labelFont);
}

double SpectrumWidget::energyAxisEnd() const {
    // With a largest energy of 100 keV the axis ends at 102; before any spectrum it ends at 0.
    return maxEnergy * (1.0 + energyAxisMargin);
}

void SpectrumWidget::showWholeRange() {
    ui.plotWidget->xAxis->setRange(0, energyAxisEnd());
    ui.plotWidget->yAxis->setRange(yBottom, yTop);
}

void SpectrumWidget::setSpectrum(const Spectrum& spectrum, bool resetRanges) {
    for (auto& entry : curveInfos) {
        // Each call connects a new handler below. Without this, handlers would pile up and one
        // click would replot once for every spectrum set so far. It drops all receivers of the
        // box's clicked signal, also those connected elsewhere.
        QObject::disconnect(entry.second.checkBox, &QCheckBox::clicked, nullptr, nullptr);
    }
    // Restarted so that a spectrum with lower energies can shrink the axis; skipped curves do not
    // count towards it.
    maxEnergy = 0;
    for (const auto& [name, points] : spectrum.curves) {
        const auto found = curveInfos.find(name);
        if (found == curveInfos.end()) {
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error)
                << "Can't find curve information for curve " << name;
            continue;
        }
        const CurveInfo& info = found->second;
        QVector<double> energies;
        QVector<double> values;
        energies.reserve(static_cast<int>(points.size()));
        values.reserve(static_cast<int>(points.size()));
        for (const auto& [energy, value] : points) {
            energies.push_back(energy);
            values.push_back(value);
            maxEnergy = std::max(maxEnergy, static_cast<double>(energy));
        }
        // The last argument tells the plot that the points are not known to be sorted by energy,
        // so it sorts them itself.
        info.graph->setData(energies, values, false);
        // The box keeps its state from one spectrum to the next, so a curve the user has hidden
        // stays hidden.
        info.graph->setVisible(info.checkBox->isChecked());
        QCPGraph* graph = info.graph;
        // The clicked signal comes from user clicks, not from setChecked, so code that changes a
        // box by setChecked must update the graph itself.
        connect(info.checkBox, &QCheckBox::clicked, this, [this, graph](bool checked) {
            graph->setVisible(checked);
            ui.plotWidget->replot(QCustomPlot::rpRefreshHint);
        });
    }
    // Has to come after the loop, because the full range and its clamping both use the new largest
    // energy. Without a reset the user's zoom stays.
    if (resetRanges) {
        showWholeRange();
    }
    ui.plotWidget->replot(QCustomPlot::rpRefreshHint);
}

QCPGraph* SpectrumWidget::graph(const std::string& curveName) const {
    // Looked up with find, so an unknown name adds no entry; setSpectrum uses every record's check
    // box without a null test.
    const auto found = curveInfos.find(curveName);
    return found == curveInfos.end() ? nullptr : found->second.graph;
}

QCheckBox* SpectrumWidget::checkBox(const std::string& curveName) const {
    const auto found = curveInfos.find(curveName);
    return found == curveInfos.end() ? nullptr : found->second.checkBox;
}

void SpectrumWidget::setMeanADU(double mean, QColor meanColor, double noise, QColor noiseColor) {
    ui.statusBar->setMeanADU(mean, meanColor, noise, noiseColor);
}

void SpectrumWidget::setMeanEnergy(double value) {
    ui.statusBar->setMeanEnergy(value);
}

void SpectrumWidget::setFlux(double value) {
    ui.statusBar->setFlux(value);
}

void SpectrumWidget::setFilteredFlux(double value) {
    ui.statusBar->setFilteredFlux(value);
}

// The axis announces a change only when the range really changes, so setting the clamped range ends here.
void SpectrumWidget::onXRangeChanged(QCPRange range) {
    ui.plotWidget->xAxis->setRange(clampRange(range, QCPRange(0, energyAxisEnd())));
}

void SpectrumWidget::onYRangeChanged(QCPRange range) {
    ui.plotWidget->yAxis->setRange(clampRange(range, QCPRange(yBottom, yTop)));
}

void SpectrumWidget::showContextMenu(QPoint pos) {
    QMenu menu(tr("Spectrum Menu"), this);
    QAction* save = menu.addAction(QIcon(":/commonDark/save.svg"), "Save spectrums");
    connect(save, &QAction::triggered, this, &SpectrumWidget::askSpectrumPrefix);
    // Blocks until the menu closes, which is why the menu can live on the stack while its action
    // runs.
    menu.exec(mapToGlobal(pos));
}

void SpectrumWidget::askSpectrumPrefix() {
    const QString chosen = QFileDialog::getSaveFileName(this, tr("Save prefix"));
    // The dialog returns an empty path when the user cancels; nothing is announced then.
    if (chosen.isEmpty()) {
        return;
    }
    WorldAccessor::emitSaveSpectrum(spectrumFilePrefix(chosen));
}

void SpectrumWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        setWindowTitle(QCoreApplication::translate("SpectrumForm", "Form"));
        // The boxes get their text from code, so they are relabelled here from the untranslated
        // keys.
        for (auto& [name, info] : curveInfos) {
            if (info.checkBox != nullptr) {
                const QString label = curveLabel(name);
                info.label = label.toUtf8().toStdString();
                info.checkBox->setText(label);
            }
        }
    }
    QWidget::changeEvent(event);
}
