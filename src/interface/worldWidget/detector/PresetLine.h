#pragma once

#include "interface/worldWidget/detector/DetectorEntries.h"
#include "interface/worldWidget/detector/PresetNames.h"
#include "widgets/SpinBox.h"
#include "widgets/WorldAccessor.h"
#include "world/DataBase.h"
#include "world/World.h"

#include <QComboBox>
#include <QIcon>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The texts of one editor's preset line, translated in the editor's own context.
struct PresetTexts {
    QString custom;         // "<custom>"
    QString selectTip;      // "Select a screen"
    QString currentTip;     // "Current screen: "
    QString nameLabel;      // "Screen name:"
    QString notFound;       // "Cannot find the screen named %1 in the database."
    QString deleteQuestion; // "Do you really want to delete the screen: "
    QString deleteFailed;   // "Couldn't remove screen: "
    QString saveFailed;     // "Failed to save the new screen: "
    QString chooseName;     // "Choose name"
    QString nameUsedTitle;  // "Name used"
    QString nameUsed;       // "The name %1 is already used. Please choose something else."
    QString error;          // "Error"
    QString warning;        // "Warning"
    QString savingFailed;   // "Saving failed"
};

// The preset line of the camera, lens and scintillator editors: a list of the presets of DataBase<T> headed
// by the custom entry (entry 0), a save and a delete button. The World's part record (`world.detector.*part`)
// is identified by its name: a preset's name, or anything else for a custom part. Choosing an entry copies
// the whole record into the World, but for a value that its entry would refuse typed (holdToEntries: a bound of
// the editors or one another setting makes, a count that is not whole; refuseBeyondBoundsWith for a value an
// entry alone cannot judge), which is refused as the same value typed; an accepted field edit of a preset makes
// a custom part named after it with "*" (makeCustom), which the panel's kept record remembers across editors.
//
// `offered` says which records the line deals with at all: lens presets that are flat panels are not
// listed, and while the World's lens is a flat panel the line neither refreshes nor makes custom parts.
template <class T> class PresetLine {
public:
    struct Widgets {
        QWidget* editor;
        QComboBox* list;
        QPushButton* save;
        QPushButton* remove;
    };

    PresetLine(World* world, T Detector::*part, T& custom, Widgets widgets, PresetTexts texts,
               std::function<void()> refresh, std::function<bool(const T&)> offered = nullptr,
               bool keptNameMustBeNew = false)
        : world(world), part(part), custom(custom), w(widgets), texts(std::move(texts)), refresh(std::move(refresh)),
          offered(std::move(offered)) {
        // The list owns no delegate of a style sheet: a plain one draws the icons as the other lists do.
        delegate.reset(new QStyledItemDelegate());
        w.list->setItemDelegate(delegate.get());

        const bool keptNameShown =
            !custom.name.empty() && isOffered(custom) && !(keptNameMustBeNew && store().hasElement(custom.name));
        w.list->addItem(QIcon(":/commonDark/custom.svg"),
                        keptNameShown ? QString::fromStdString(custom.name) : this->texts.custom);
        for (const bool user : {false, true}) {
            for (const std::string& name : store().getElementNames(user)) {
                if (isOffered(store().getElement(name))) {
                    appendEntry(QString::fromStdString(name), user);
                }
            }
        }
        const QString current = QString::fromStdString(record().name);
        const int found = w.list->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (found >= 1) {
            w.list->setCurrentIndex(found);
        } else {
            w.list->setCurrentIndex(0);
            if (!current.isEmpty() && isOffered(record())) {
                w.list->setItemText(0, current);
            }
        }

        QObject::connect(w.list, QOverload<int>::of(&QComboBox::currentIndexChanged), w.editor,
                         [this](int index) { select(index); });
        QObject::connect(w.save, &QPushButton::clicked, w.editor, [this] { save(); });
        QObject::connect(w.remove, &QPushButton::clicked, w.editor, [this] { remove(); });
    }

    // A value of the part that an entry of the editor shows, as the entry shows it.
    struct Field {
        SpinBox* entry;
        double T::*value;
        Shown scale;
    };
    // A value of the part chosen (a preset, or the custom part kept) that its field's entry would refuse typed is
    // refused as the same value typed: the World's part keeps the value it had, and the entry shows the one
    // refused, flagged with the entry's reason, once the refresh has shown the World's part (showRefusedValues).
    // The part is then no longer the preset: a custom part named after it.
    void holdToEntries(std::vector<Field> shownFields) { fields = std::move(shownFields); }
    // The same for a value that no field's entry judges alone (a lens's aperture, given as a numerical aperture
    // or an f-number as the part chosen gives it): `refuse` gets the part as it was before the choice and, when
    // the World's part holds such a value, puts the value it had back in its place, notes the one refused
    // (noteRefusedValue) and says so (true).
    void refuseBeyondBoundsWith(std::function<bool(const T& before)> refuse) { refuseBeyondBounds = std::move(refuse); }

    // Holds the World's part, just taken in place of `before`, to the entries' rules: true when a value was
    // refused (and the World keeps the value it had).
    bool refuseValuesBeyondBounds(const T& before) {
        bool refused = false;
        for (const Field& field : fields) {
            const double shown = shownValue(field.scale, record().*field.value);
            if (!field.entry->refusalOf(shown).isEmpty()) {
                noteRefusedValue(field.entry, shown);
                record().*field.value = before.*field.value;
                refused = true;
            }
        }
        if (refuseBeyondBounds && refuseBeyondBounds(before)) {
            refused = true;
        }
        return refused;
    }
    // `value`, refused from a part chosen, is to be shown in `entry` by the next refresh.
    void noteRefusedValue(SpinBox* entry, double value) { refusedValues.emplace_back(entry, value); }
    // The end of the editor's refresh: each value refused from the part chosen, in its entry, flagged with its
    // reason as a text typed and refused, and one of the RefusedTexts.
    void showRefusedValues() {
        for (const auto& [entry, value] : std::exchange(refusedValues, {})) {
            entry->showRefusedValue(value);
        }
    }

    // The preset part of the editor's refresh: the entry of the World's part (an undo or a redo may have put
    // back another part under the editor), the list's tool tip and the button states.
    void showState() {
        if (!isOffered(record())) {
            return;
        }
        showWorldEntry();
        const T& shown = record();
        w.list->setToolTip(texts.selectTip + "\n" + texts.currentTip + QString::fromStdString(shown.name));
        // A preset entry whose preset the World no longer names (an undo behind the editor) counts as custom.
        const bool preset = w.list->currentIndex() > 0 && store().hasElement(shown.name);
        w.save->setEnabled(!preset);
        w.remove->setEnabled(preset && store().isUserElement(shown.name));
    }

    // The user chose entry `index`.
    void select(int index) {
        if (index < 0) {
            return;
        }
        if (!WorldAccessor::confirmProjectionsDeletion(*world)) {
            showWorldEntry();
            return;
        }
        const T before = record();
        if (index > 0) {
            const QString name = w.list->itemText(index);
            if (!store().hasElement(name.toStdString())) {
                QMessageBox::warning(w.editor, texts.error, texts.notFound.arg(name), QMessageBox::Ok);
                showWorldEntry();
                return;
            }
            record() = store().getElement(name.toStdString());
        } else {
            record() = custom;
        }
        if (refuseValuesBeyondBounds(before)) {
            keepAsCustom();
        }
        refresh();
        WorldAccessor::emitSceneGeometryParamsModified();
    }

    // After an accepted field edit: a preset becomes the custom part "<preset>*"; the kept record follows the
    // World's part.
    void makeCustom() {
        if (!isOffered(record())) {
            return;
        }
        if (w.list->currentIndex() != 0) {
            const QSignalBlocker blocker(w.list);
            w.list->setCurrentIndex(0);
            record().name += "*";
            w.list->setItemText(0, QString::fromStdString(record().name));
        }
        custom = record();
    }

    // After a value of the part chosen was refused (refuseValuesBeyondBounds): the World's part is a custom one,
    // named after the part chosen with "*" when it bears a preset's name, and the kept record follows it.
    void keepAsCustom() {
        if (store().hasElement(record().name)) {
            record().name += "*";
        }
        {
            const QSignalBlocker blocker(w.list);
            w.list->setCurrentIndex(0);
            w.list->setItemText(0, record().name.empty() ? texts.custom : QString::fromStdString(record().name));
        }
        custom = record();
    }

    // Saves the World's part as a new user preset under a name the user types.
    void save() {
        QString name;
        for (;;) {
            bool ok = false;
            name =
                QInputDialog::getText(w.editor, texts.chooseName, texts.nameLabel, QLineEdit::Normal, QString(), &ok);
            if (!ok) {
                return;
            }
            if (name.isEmpty()) {
                continue;
            }
            if (refusePresetName(w.editor, name)) {
                continue;
            }
            if (store().hasElement(name.toStdString())) {
                QMessageBox::warning(w.editor, texts.nameUsedTitle, texts.nameUsed.arg(name), QMessageBox::Ok);
                continue;
            }
            break;
        }
        T copy = record();
        copy.name = name.toStdString();
        if (!store().addElement(copy)) {
            QMessageBox::warning(w.editor, texts.savingFailed, texts.saveFailed + name, QMessageBox::Ok);
            return;
        }
        record().name = copy.name;
        // The save button, clicked, has the focus and is about to be disabled: the focus would go on to the
        // next field (the horizontal pitch, its text selected for the next key to replace). It goes to the list,
        // which shows the preset saved.
        w.list->setFocus(Qt::OtherFocusReason);
        appendEntry(name, true);
        // Not blocked: the new entry is chosen as a user would choose it, confirmation and announcement included.
        w.list->setCurrentText(name);
        w.list->setItemText(0, texts.custom);
        refresh();
    }

    // Deletes the user preset the World's part is named after. The World's part stays as it is, now a custom
    // part of the same name: putting another preset in its place would change the project behind the user's
    // back. Nothing in the project changes, so nothing is asked or announced.
    void remove() {
        const QString name = QString::fromStdString(record().name);
        if (QMessageBox::warning(w.editor, texts.warning, texts.deleteQuestion + name,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton) != QMessageBox::Yes) {
            return;
        }
        if (!store().removeElement(name.toStdString())) {
            QMessageBox::warning(w.editor, texts.warning, texts.deleteFailed + name, QMessageBox::Ok);
            return;
        }
        {
            const QSignalBlocker blocker(w.list);
            const int found = findPresetEntry(name);
            if (found >= 1) {
                w.list->removeItem(found);
            }
        }
        // As after a save: the delete button about to be disabled hands the focus to the list, not to a field.
        w.list->setFocus(Qt::OtherFocusReason);
        custom = record();
        refresh();
    }

private:
    static DataBase<T>& store() { return DataBase<T>::getInstance(); }
    T& record() { return world->detector.*part; }
    bool isOffered(const T& element) const { return !offered || offered(element); }

    void appendEntry(const QString& name, bool user) {
        w.list->addItem(QIcon(user ? ":/commonDark/user.svg" : ":/commonDark/lock.svg"), name);
        w.list->setItemData(w.list->count() - 1, name, Qt::ToolTipRole);
    }

    // The preset entry (position 1 or later) named `name`; -1 when there is none.
    int findPresetEntry(const QString& name) const {
        for (int i = 1; i < w.list->count(); ++i) {
            if (w.list->itemText(i) == name) {
                return i;
            }
        }
        return -1;
    }

    // Back to the entry of the World's part, without running the selection: its preset entry, else the custom
    // entry, which then shows the part's name (when it has one).
    void showWorldEntry() {
        const QSignalBlocker blocker(w.list);
        const QString name = QString::fromStdString(record().name);
        const int found = findPresetEntry(name);
        w.list->setCurrentIndex(found >= 1 ? found : 0);
        if (found < 1 && !name.isEmpty()) {
            w.list->setItemText(0, name);
        }
    }

    World* world;
    T Detector::*part;
    T& custom;
    Widgets w;
    PresetTexts texts;
    std::function<void()> refresh;
    std::function<bool(const T&)> offered;
    std::function<bool(const T&)> refuseBeyondBounds;
    std::vector<Field> fields;
    // Values refused from the part chosen, for the refresh to show.
    std::vector<std::pair<SpinBox*, double>> refusedValues;
    std::unique_ptr<QStyledItemDelegate> delegate;
};
