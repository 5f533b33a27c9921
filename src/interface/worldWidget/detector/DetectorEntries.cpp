#include "interface/worldWidget/detector/DetectorEntries.h"

#include "core/SiPrefix.h"
#include "widgets/RefusalLine.h"
#include "widgets/SpinBox.h"
#include "world/World.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMargins>
#include <QStyle>

#include <map>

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
