#include "interface/worldWidget/detector/DetectorEntries.h"

#include "core/SiPrefix.h"
#include "widgets/RefusalLine.h"
#include "widgets/SpinBox.h"
#include "world/Detector.h"
#include "world/SettingLimits.h"
#include "world/World.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMargins>
#include <QStyle>

#include <algorithm>
#include <map>
#include <stdexcept>

// Multiplied or divided by exact powers of ten (1e-6 and 0.001 are not exact doubles), so that a value goes
// to the entry and back unchanged: 940 kg/m3 shows as 0.94 g/cm3, "150" typed in µm is 1.5e-4 m.
double shownValue(Shown scale, double stored) {
    switch (scale) {
    case Shown::Micro:
        return stored * 1e6;
    case Shown::Percent:
        return stored * 100;
    case Shown::GramPerCm3:
        return stored / 1000;
    case Shown::AsStored:
        break;
    }
    return stored;
}

double storedValue(Shown scale, double shown) {
    switch (scale) {
    case Shown::Micro:
        return shown / 1e6;
    case Shown::Percent:
        return shown / 100;
    case Shown::GramPerCm3:
        return shown * 1000;
    case Shown::AsStored:
        break;
    }
    return shown;
}

void setUpEntry(SpinBox* entry, const QString& unit, int notation, int digits, double minimum, double maximum,
                double step) {
    entry->setUnit(unit);
    if (step > 0) {
        entry->setSingleStep(true, step);
    } else {
        entry->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
    }
    // The notation first: a positive-integer notation resets the minimum to 0.
    entry->setNotation(notation);
    entry->setMinimum(true, minimum);
    entry->setMaximum(true, maximum);
    if (digits > 0) {
        entry->setSignificantDigits(digits);
    }
}

namespace {

using Stored = std::function<std::optional<double>(const Detector&)>;

// The value of a part every detector has.
template <class Part> Stored always(Part Detector::*part, double Part::*value) {
    return [part, value](const Detector& detector) { return std::optional<double>((detector.*part).*value); };
}

// A lens's value, offered while the scintillator does not lie on the sensor; the aperture only the lens's way
// (an f-number when it has one, else a numerical aperture).
Stored ofLens(double Lens::*value) {
    return [value](const Detector& detector) {
        const Lens& lens = detector.lens;
        bool offered = !lens.directCoupling;
        if (value == &Lens::Fnumber) {
            offered = offered && lens.Fnumber != 0;
        } else if (value == &Lens::numericalAperture) {
            offered = offered && lens.Fnumber == 0;
        }
        return offered ? std::optional<double>(lens.*value) : std::nullopt;
    };
}

std::vector<ChainEntry> makeChainEntries() {
    const double smallest = settinglimits::smallestFactor;
    const QString micrometre = QString::fromUtf8("\u00b5m");
    const auto screen = [](double Screen::*value) { return always(&Detector::screen, value); };
    const auto scintillator = [](double Scintillator::*value) { return always(&Detector::scintillator, value); };
    return {
        {"screen.pixelSize_X", micrometre, SpinBox::Automatic, 2, shownValue(Shown::Micro, settinglimits::smallestPixelPitch),
         shownValue(Shown::Micro, settinglimits::detailLength), 0, Shown::Micro, screen(&Screen::pixelSize_X)},
        {"screen.pixelSize_Y", micrometre, SpinBox::Automatic, 2, shownValue(Shown::Micro, settinglimits::smallestPixelPitch),
         shownValue(Shown::Micro, settinglimits::detailLength), 0, Shown::Micro, screen(&Screen::pixelSize_Y)},
        {"screen.effectivePixelSurface", "%", SpinBox::Fixed, 1,
         shownValue(Shown::Percent, settinglimits::smallestPixelSurface), 100, 1, Shown::Percent,
         screen(&Screen::effectivePixelSurface)},
        // A camera without offset, dark current or readout noise is a valid one (the default's).
        {"screen.darkCountOffset", "ADU", SpinBox::Automatic, 2, 0, settinglimits::counts, 0, Shown::AsStored,
         screen(&Screen::darkCountOffset)},
        {"screen.darkElectronPerSeconds", "e-/s", SpinBox::Automatic, 2, 0, settinglimits::darkCurrent, 0,
         Shown::AsStored, screen(&Screen::darkElectronPerSeconds)},
        {"screen.readoutDeviation", "e-", SpinBox::Automatic, 2, 0, settinglimits::readoutNoise, 0, Shown::AsStored,
         screen(&Screen::readoutDeviation)},
        {"screen.countsPerElectron", "ADU/e-", SpinBox::Automatic, 2, smallest, settinglimits::countsPerElectron, 0,
         Shown::AsStored, screen(&Screen::countsPerElectron)},
        // An efficiency: at most one electron per photon, as the validity check requires.
        {"screen.quantumEfficiency", "e-/optical photon", SpinBox::Automatic, 2, smallest, 1, 0, Shown::AsStored,
         screen(&Screen::quantumEfficiency)},
        // A camera saturating at 0 would record nothing.
        {"screen.maxCount", "ADU", SpinBox::PositiveInteger, 0, 1, settinglimits::counts, 1, Shown::AsStored,
         screen(&Screen::maxCount)},
        {"scintillator.density", QString::fromUtf8("g/cm\u00b3"), SpinBox::Automatic, 3,
         shownValue(Shown::GramPerCm3, smallest), shownValue(Shown::GramPerCm3, settinglimits::density), 0,
         Shown::GramPerCm3, scintillator(&Scintillator::density)},
        {"scintillator.gain", QString(), SpinBox::Automatic, 2, smallest, settinglimits::scintillatorGain, 0,
         Shown::AsStored, scintillator(&Scintillator::gain)},
        {"scintillator.refractiveIndex", QString(), SpinBox::Automatic, 2, settinglimits::smallestRefractiveIndex,
         settinglimits::refractiveIndex, 0, Shown::AsStored, scintillator(&Scintillator::refractiveIndex)},
        {"thickness", micrometre, SpinBox::Automatic, 2, shownValue(Shown::Micro, smallest),
         shownValue(Shown::Micro, settinglimits::detailLength), 0, Shown::Micro,
         [](const Detector& detector) { return std::optional<double>(detector.thickness); }},
        // A numerical aperture is at most the largest refractive index; an f-number N gives NA = 1 / (2 N).
        {"lens.numericalAperture", QString(), SpinBox::Automatic, 2, smallest, settinglimits::refractiveIndex, 0,
         Shown::AsStored, ofLens(&Lens::numericalAperture)},
        {"lens.Fnumber", QString(), SpinBox::Automatic, 2, 0.5 / settinglimits::refractiveIndex, settinglimits::fNumber,
         0, Shown::AsStored, ofLens(&Lens::Fnumber)},
        {"lens.magnification", QString(), SpinBox::Automatic, 2, settinglimits::smallestMagnification,
         settinglimits::magnification, 0, Shown::AsStored, ofLens(&Lens::magnification)},
        {"lens.transmission", "%", SpinBox::Automatic, 1, shownValue(Shown::Percent, smallest), 100, 0, Shown::Percent,
         [](const Detector& detector) { return std::optional<double>(detector.lens.transmission); }},
        // The full width of a Gaussian point-spread function or a Lorentzian MTF, in pixels.
        {"mtf.param[0]", "pixels", SpinBox::Fixed, 1, settinglimits::smallestBlurWidth, settinglimits::largestBlurWidth,
         0, Shown::AsStored,
         [](const Detector& detector) {
             const MTF& mtf = detector.mtf;
             const bool width = (mtf.model == 1 || mtf.model == 2) && !mtf.param.empty();
             return width ? std::optional<double>(mtf.param[0]) : std::nullopt;
         }},
    };
}

} // namespace

const std::vector<ChainEntry>& chainEntries() {
    static const std::vector<ChainEntry> entries = makeChainEntries();
    return entries;
}

const ChainEntry& chainEntry(const std::string& key) {
    const std::vector<ChainEntry>& entries = chainEntries();
    const auto found =
        std::find_if(entries.begin(), entries.end(), [&key](const ChainEntry& entry) { return entry.key == key; });
    if (found == entries.end()) {
        throw std::out_of_range("No entry of the detector chain shows " + key);
    }
    return *found;
}

void setUpEntry(SpinBox* entry, const ChainEntry& spec) {
    setUpEntry(entry, spec.unit, spec.notation, spec.digits, spec.minimum, spec.maximum, spec.step);
}

void setUpEntry(SpinBox* entry, const ChainEntry& spec, const World* world) {
    setUpEntry(entry, spec);
    entry->setProjectValue([world, stored = spec.stored, scale = spec.scale]() -> std::optional<double> {
        const std::optional<double> value = stored(world->detector);
        return value ? std::optional<double>(shownValue(scale, *value)) : std::nullopt;
    });
}

std::vector<std::pair<std::string, QString>> typedRefusals(const Detector& detector) {
    std::vector<std::pair<std::string, QString>> refused;
    for (const ChainEntry& spec : chainEntries()) {
        const std::optional<double> stored = spec.stored(detector);
        if (!stored) {
            continue;
        }
        // Judged by an entry set up as the editor's, so that the words are the ones a typed value gets.
        SpinBox judge;
        setUpEntry(&judge, spec);
        const QString reason = judge.refusalOf(shownValue(spec.scale, *stored));
        if (!reason.isEmpty()) {
            refused.emplace_back(spec.key, reason);
        }
    }
    return refused;
}

QLabel* addConflictLine(QWidget* editor, QBoxLayout* group) {
    auto* line = new QLabel(editor);
    line->setObjectName("conflictLabel");
    styleProblemLine(line);
    group->addWidget(line);
    return line;
}

void showConflict(QLabel* line, const World& world, const std::string& key) {
    // The detector chain is checked as the spectrum and noise report checks it: the sample is no matter here.
    for (const std::map<std::string, std::string>& found :
         {world.check(World::CheckScope::SpectrumReport), world.settingConflicts()}) {
        if (const auto reason = found.find(key); reason != found.end()) {
            line->setText(QString::fromStdString(reason->second));
            line->show();
            return;
        }
    }
    line->clear();
    line->hide();
}

void showPixelSizes(const World& world, QLineEdit* atScintillator, QLineEdit* atAxis) {
    const auto pitchText = [](double x, double y) {
        const QString width = formatWithSiPrefix(x, 3, false) + "m";
        const QString height = formatWithSiPrefix(y, 3, false) + "m";
        return width == height ? width : width + QString::fromUtf8(" \u00d7 ") + height;
    };
    const double x = world.getEffectivePixelSizeX();
    const double y = world.getEffectivePixelSizeY();
    const double toAxis = world.d0 / (world.d0 + world.d1);
    // Each read-out is at least as wide as its text and shows it from its start: two pitches are longer than the
    // field was made for, and a field scrolled to its end would read "5 µm × 150 µm" for 2.5 µm.
    const auto show = [](QLineEdit* field, const QString& text) {
        field->setText(text);
        field->setCursorPosition(0);
        // The text, the field's margins, the 2-pixel inner margin Qt keeps on each side, the frame and the cursor.
        const QMargins margins = field->textMargins() + field->contentsMargins();
        const int frame = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, field);
        field->setMinimumWidth(field->fontMetrics().horizontalAdvance(text) + margins.left() + margins.right() + 4 +
                               2 * frame + 2);
    };
    show(atScintillator, pitchText(x, y));
    show(atAxis, pitchText(x * toAxis, y * toAxis));
}
