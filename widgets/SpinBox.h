#pragma once

#include "core/SiPrefix.h"

#include <QDoubleSpinBox>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The numeric entry of every form: a double spin box that shows its value with an SI prefix and a unit
// ("250 mm", "1.5e+3", "12 keV"), reads typed values with or without prefix and unit (readTypedQuantity:
// "3um", "3 µm", "3μm" and "0.003 mm" are all 3e-6 in a field of unit "m", and 3 in a field of "µm"; a bare
// number is in the unit on show), refuses bad input, units it does not take, values outside its range and, in
// the integer notations, numbers that are not whole ("'2.5' isn't a whole number.": a count is never cut
// short behind the user's back) by flashing red and showing a tool tip; the refused text then stays on show,
// red, with the reason as its tool tip (refusalChanged), until it is mended or cancelled; in an editor of the
// project it is one of the RefusedTexts that a run or a save names first. It rounds what it
// shows to a digit budget. The value it keeps is the one it was given or the one typed, never one read back
// from its own rounded text; a non-zero value never shows as 0. Keyboard tracking is off: the value changes
// on Enter, focus loss or a step. Escape puts the text of the value kept back and takes nothing, and so does
// leaving an entry whose number was erased. The mouse wheel steps it only while it has the keyboard focus (a click or
// Tab, never the wheel itself): otherwise the wheel goes on to the panel under it, which scrolls.
class SpinBox : public QDoubleSpinBox {
    Q_OBJECT

public:
    enum Notation {
        Fixed = 0,                 // fixed decimals, digit budget applied
        Scientific = 1,            // exponent form, budget applied to the mantissa
        Automatic = 2,             // fixed, or exponent form when shorter or |value| >= 1e6 or <= 0.01
        SiPrefix = 3,              // scaled by an SI prefix, centi for [0.1, 1)
        SiPrefixNoCenti = 4,       // milli for [0.1, 1)
        Integer = 5,               // whole number
        PositiveInteger = 6,       // whole number, minimum 0
        IntegerCompact = 7,        // whole number, exponent form when at least two characters shorter
        PositiveIntegerCompact = 8 // as 7, minimum 0
    };

    // Forms built from .ui files construct the entry with the parent only: notation Fixed.
    explicit SpinBox(QWidget* parent = nullptr, int notation = Fixed);

    // Keeps `value` as it is (to a whole number in the integer notations) and shows it rounded to the digit
    // budget. A value outside the range keeps the current value, with the refusal's tool tip and flashes, as a
    // typed one. With emitSignals false the widget's signals are blocked meanwhile.
    void setRoundedValue(bool emitSignals, double value);
    // The one rule of the editors for showing a World value (a refresh): the entry never keeps an old number
    // on show because the World holds a value outside its range (an older project, a hand-edited file). Such a
    // value is shown as it is and flagged (red, with a tool tip naming the valid range) until a value within
    // the range replaces it; the range that typed text must fall in stays the editor's. Emits nothing.
    void showWorldValue(double value);
    // From a handler of valueChanged: the value just taken is one that another setting refuses (views that
    // would coincide, for one), for `reason`; the World keeps `kept`, which the entry keeps. A typed text stays
    // on show, flagged, as one outside the range does; a step goes back to `kept`.
    void refuseTakenValue(const QString& reason, double kept);
    // Why the entry would refuse `value` typed as it shows it: a value outside the range (a bound of the editors
    // or one another setting makes), or one that is not whole in the integer notations; empty when it takes it.
    // What a value that did not come from typing (a preset's) is held to.
    QString refusalOf(double value) const;
    // A value that the World did not take because the entry would refuse it typed (refusalOf: a preset's), shown
    // as a text typed and refused is: flagged, with that refusal, and one of the RefusedTexts; the entry keeps
    // its value. Nothing for a value the entry takes.
    void showRefusedValue(double refused);
    // Reads the project's value that the entry shows, in the entry's unit (none where the project offers no such
    // value now). A refused text names it as the value the project keeps when a run or a save asks, also once
    // the entry is gone: another path (a detector chosen) may change it meanwhile. Without it, the value the
    // entry kept when the text was refused is named.
    void setProjectValue(std::function<std::optional<double>()> read) { projectValue_ = std::move(read); }
    // Whether the value on show is a World value outside the range (showWorldValue).
    bool showsValueOutOfRange() const { return outOfRange_; }
    // The range typed text must fall in, exactly as the editor set it. The base class rounds its own bounds
    // to its decimals, so that the smallest positive double, the minimum of entries that refuse zero, would
    // read as 0 there. A typed value within a relative 1e-12 of a bound is taken as the bound, so that a bound
    // typed as a refusal prints it is accepted.
    void setMinimum(bool emitSignals, double minimum);
    void setMaximum(bool emitSignals, double maximum);
    // A maximum that another setting makes (the sample stays before the detector): a refusal names that
    // setting and its value ("must be less than the source-to-detector distance (50 cm)") rather than the
    // number just below it. setMaximum ends it; setMinimumFrom and setMinimum likewise for a minimum ("must be
    // greater than the source-to-sample distance (25 cm)"). A bound the value may reach reads "at most" or
    // "at least" ("must be at most the scintillator's refractive index (1.79)").
    enum class SettingBound { Excluded, Included };
    void setMinimumFrom(bool emitSignals, double minimum, const QString& setting, double settingValue,
                        SettingBound bound = SettingBound::Excluded);
    void setMaximumFrom(bool emitSignals, double maximum, const QString& setting, double settingValue,
                        SettingBound bound = SettingBound::Excluded);
    double typingMinimum() const { return typingMinimum_; }
    double typingMaximum() const { return typingMaximum_; }
    void setSingleStep(bool emitSignals, double step);

    // Integer notations (5 to 8) step by 1; the positive ones (6, 8) get minimum 0.
    void setNotation(int notation);
    int notation() const { return notation_; }
    // The digit budget of roundToDigits: n + 3 (3 for a negative n).
    void setSignificantDigits(int n);
    void setUnit(const QString& unit);
    const QString& unit() const { return unit_; }
    void setScientific(bool scientific);
    bool isScientific() const { return notation_ == Scientific; }
    void setBlinkOnError(bool blink) { blinkOnError_ = blink; }

    // Values the editor refuses (isValueAllowed) besides the range [min, max], which also becomes the base
    // range.
    void setAllowedRange(const QList<double>& excludedValues, double min, double max);
    bool isValueAllowed(double value) const;
    // Whether parseText() refuses the text (its tool tip is shown).
    bool hasInvalidText(const QString& text);
    // Reads a text typed and not read yet, as Enter does (a run or a save asked for meanwhile): a value taken
    // is announced, a refused text stays on show, flagged.
    void readTypedText();
    // Shows no number until the next value is set (a read-out with nothing to read: the bounds of an image
    // no longer on show); the value kept stays.
    void showNoValue();
    bool showsNoValue() const { return noValueShown_; }
    void updateSize();
    const QString& currentSuffix() const { return currentSuffix_; }

    // Rounds a number's text to a budget of n characters before the fraction's end (sign and integer digits
    // count): 1234.5678 -> 1234.6, 0.0123456 -> 0.0123, -1.23456 -> -1.235, 0.99999 -> 1 for n = 5. The
    // exponent of an exponent form is kept as "e+3" / "e-12". An integer part that fills the budget is rounded
    // to a whole number (123456.7 -> 123457), never cut.
    static QString roundToDigits(const QString& text, int n);

    // A typed text as refusals quote it: between single quotes, a long one cut short with an ellipsis.
    static QString quote(const QString& typed);
    // The reason of a text refused when it was typed, shown again where the field would take it now (another
    // setting changed meanwhile): "Refused when it was typed: '1.7' must be at most the scintillator's refractive
    // index (1.2). Return enters it again, Escape cancels it."
    static QString refusedWhenTyped(const QString& reason);

    QSize sizeHint() const override;

public slots:
    // Selects the number part of the text (up to the first blank), so that typing replaces the number only; a
    // refused text kept on show is selected whole.
    void selectNumber();

signals:
    // Sets the red style when status is true, the plain one when false, and asks for the next of Nblinks steps
    // 100 ms later; Nblinks <= 0 ends plain.
    void doBlink(int Nblinks, bool status);
    void s_suffixChanged(QString newSuffix);
    void showErrorTooltip(QString text);
    // The reason of the refused text kept on show (flagged red), or empty once it ends: a value taken or set,
    // Escape.
    void refusalChanged(const QString& refusal);

private slots:
    void suffixChanged(QString newSuffix);

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    // A text refused as the focus leaves (Tab, a click elsewhere) is said as on Enter and stays, flagged red,
    // to be corrected; the value is unchanged. An entry left without a number (erased, its unit alone left)
    // shows the value kept again: nothing was typed to refuse.
    void focusOutEvent(QFocusEvent* event) override;
    // Out of sight (its window closing, its page or tab changed): a text typed is read as when the focus
    // leaves, and a refused text left as it was is not read again: it stays, flagged, for when it comes back.
    void hideEvent(QHideEvent* event) override;
    // Back in sight: a refused text kept shows again (the base class would write the value kept over it); the
    // first show brings back a text refused in the editor shown before in its place (showRefusalLeftBehind).
    void showEvent(QShowEvent* event) override;
    // Enter reads the text; a refused one stays on show, flagged, and the key goes no further. Escape cancels
    // the typing: the value kept is shown again, unflagged, and nothing is taken. With nothing to cancel the
    // key goes on to the parents (a dialog closes).
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void stepBy(int steps) override;
    // Both ways from a World value outside the range: each leads back into it.
    StepEnabled stepEnabled() const override;
    double valueFromText(const QString& text) const override;
    QString textFromValue(double value) const override;

private:
    // The text of a value that the entry refuses as it would be typed: as the entry shows values, but a number
    // that is not whole in the integer notations with its fraction (the notation would round it).
    QString refusedValueText(double value) const;
    // The text of a value and its prefix + unit, without side effects, rounded to a budget of `budget`
    // characters (the entry's own by default).
    QString format(double value, QString& suffix) const { return format(value, suffix, digits_); }
    QString format(double value, QString& suffix, int budget) const {
        return format(notation_, unit_, value, suffix, budget);
    }
    // The same in a notation and unit given, for a text read once the entry may be gone.
    static QString format(int notation, const QString& unit, double value, QString& suffix, int budget);
    static QString formatNumber(int notation, double value, QString& prefix, int budget);
    static QString formatSiPrefixed(int notation, double value, QString& prefix);
    // The value the project keeps in place of the refused text, as the entry shows it, read when it is asked for
    // (setProjectValue); the entry need not be there then.
    std::function<QString()> keptValue() const;
    // Reads a typed text; false (with the reason as tool tip) when it is not a number within the range.
    bool parseText(const QString& text, double& value) const;
    // A typed text read in the entry's unit, a bare number in the unit on show.
    TypedQuantity read(const QString& text) const;
    // The power of ten of the unit on show relative to the entry's unit: a bare number is read in it ("25 cm"
    // in an entry of metres: -2).
    int shownExponent() const;
    // What the entry takes, for the refusal of a unit it does not ("a number in m, with or without ...").
    QString takenUnits() const;
    // Flags the refused text kept on show (red, the refusal as tool tip); an empty refusal ends the flag.
    void setRefusedText(const QString& refusal);
    // After Enter or a focus loss that read `typed`: a refused text goes back on show, flagged (true).
    bool keepRefusedText(const QString& typed);
    // Why a number is outside the typing range, the bound written with the entry's unit and the prefix
    // typed (`typed` null or without a unit: as the entry shows it); empty when it is inside.
    QString rangeRefusal(const QString& quoted, double value, const TypedQuantity* typed) const;
    // A bound with digits enough to be true (a minimum of 1e-10 % is not "0 %"), in the prefix and unit the
    // user typed ("1000 kV" for "2000 kV", "1000 mm" for "2 m" in a field of µm) unless that makes it
    // unreadable, else as the entry shows values.
    QString boundText(double bound, const TypedQuantity* typed) const;
    // A bound under the SI prefix that suits it, with digits enough to be true ("1 pA", "10 A").
    QString boundInOwnPrefix(double bound) const;
    // The first text of textWithBudget(n), n from the entry's budget up, that reads back as `value`.
    QString trueText(double value, const std::function<QString(int)>& textWithBudget) const;
    // The valid range in words, each bound in its own prefix ("15 mm to 100 mm", "1 pA to 10 A", "greater than
    // 0 µm", "at most 1 MV").
    QString rangeText() const;
    bool isInTypingRange(double value) const { return value >= typingMinimum_ && value <= typingMaximum_; }
    // Whether a typed value is in the range, to the bounds' tolerance; one within it becomes the bound.
    bool takeIntoTypingRange(double& value) const;
    // The base range: the typing range, widened to the World value on show while it lies outside.
    void applyRange(bool emitSignals);
    void setOutOfRange(bool outOfRange, double value = 0);
    QString restingStyle() const;
    // Whether a refused text stays on show (after Enter or a focus loss) with its reason.
    bool refusedTextShown() const { return !shownRefusal_.isEmpty(); }
    // The entry's own style sheet with a flag's (red) or alone (an empty flag).
    void applyFlagStyle(const QString& flag);
    void blinkStep(int Nblinks, bool status);
    void showTooltip(const QString& text);
    // Shows the refusal once no mouse button is down: a press or release closes any tool tip.
    void showTooltipWhenFree(const QString& text);
    // An accepted value ends the refusal on show.
    void endRefusal();
    // The text on show is the value kept, as it shows it: nothing typed to take or to cancel.
    bool showsKeptValue() const;
    // Without a number: blank, or the prefix and unit on show alone (the number erased).
    bool holdsNoNumber(const QString& text) const;
    // The text of the value kept back in place of what was typed, without taking anything.
    void putBackKeptValue();
    // Runs the base class's handler of the focus leaving or the entry hiding, which reads an edited text; a
    // refused text comes back on show, flagged.
    void readAsTheEntryIsLeft(const std::function<void()>& baseHandler);
    // On its first show in an editor that was left with a refused text here: that text again, flagged with the
    // reason it has now, or with the one it had when the entry would take it now (refusedWhenTyped).
    void showRefusalLeftBehind();
    // The refused text kept on show, again, where the base class wrote the text of the value kept over it (a
    // new step or range of a refresh, the entry shown again): the text and its flag always go together.
    void showRefusedTextAgain();

    int notation_ = Fixed;
    int digits_ = 5;
    QString unit_;
    PrefixedUnit unitParts_; // "µm": micro on "m"
    bool blinkOnError_ = true;
    QString currentSuffix_;
    QList<double> excludedValues_;
    double allowedMinimum_;
    double allowedMaximum_;
    double typingMinimum_;
    double typingMaximum_;
    bool outOfRange_ = false;
    double outOfRangeValue_ = 0; // the World value on show while outOfRange_
    QString plainToolTip_;       // the entry's own tool tip, given back when the flag ends
    // The other setting that makes a bound (setMinimumFrom, setMaximumFrom): its name, empty for none, and value.
    struct BoundSetting {
        QString name;
        double value = 0;
        SettingBound bound = SettingBound::Excluded;
    };
    BoundSetting minimumSetting_;
    BoundSetting maximumSetting_;
    mutable QString textRefusal_;   // why parseText refused the last text it read, or empty
    QString refusal_;               // the refusal tip to show or on show, until a value is accepted
    QString refusedText_;           // a refused text that stays on show after Enter or a focus loss
    QString shownRefusal_;          // its reason, empty while none is on show
    bool rereadingRefusal_ = false; // the focus leaves a refused text untouched: not said again
    QString refusedToolTip_;        // the entry's own tool tip while the refused text is flagged
    bool noValueShown_ = false;     // showNoValue: an empty text until a value is set
    bool shownBefore_ = false;      // the first show may bring back a refused text (showRefusalLeftBehind)
    std::function<std::optional<double>()> projectValue_; // setProjectValue
    int blinkSeries_ = 0;           // the flashes of the refusals before an accepted value end with it
    QString ownStyleSheet_;         // the style sheet the entry's owner gave it
    QString appliedStyleSheet_;     // the style sheet last set with a flag's
};
