#include "core/WidgetUtilities.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>

namespace {

// The numeric entry's refusal colour and rhythm.
const QColor refusalColour(125, 18, 20);
constexpr int refusalSteps = 10;
constexpr int refusalStepMs = 100;
constexpr int stopQuestionRefreshMs = 500;

void paintCell(QTableWidget* table, int row, int column, bool red) {
    // A colour is no edit: the table's cellChanged must not report it.
    const QSignalBlocker blocker(table);
    if (QTableWidgetItem* item = table->item(row, column)) {
        item->setData(Qt::BackgroundRole, red ? QVariant(refusalColour) : QVariant());
    }
}

} // namespace

QSize tableContentSize(const QTableWidget* table) {
    int width = table->verticalHeader()->width();
    for (int column = 0; column < table->columnCount(); ++column) {
        width += table->columnWidth(column);
    }
    int height = table->horizontalHeader()->height() + 2;
    for (int row = 0; row < table->rowCount(); ++row) {
        height += table->rowHeight(row);
    }
    return QSize(width, height);
}

void fixTableToContent(QTableWidget* table, int columnMode) {
    table->verticalHeader()->resizeSections(QHeaderView::ResizeToContents);
    table->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(static_cast<QHeaderView::ResizeMode>(columnMode));
    table->verticalHeader()->setFixedWidth(table->verticalHeader()->width());
    for (int column = 0; column < table->columnCount(); ++column) {
        table->setColumnWidth(column, table->columnWidth(column));
    }
    const QSize size = tableContentSize(table);
    table->setMinimumSize(size);
    table->setMaximumSize(size);
}

QIcon iconFromPixmap(const QString& path) {
    const QPixmap pixmap(path);
    QIcon icon;
    for (const QIcon::State state : {QIcon::Off, QIcon::On}) {
        for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
            icon.addPixmap(pixmap, mode, state);
        }
    }
    return icon;
}

QString noticeStyle() {
    return "QLabel { background: rgb(255, 214, 140); color: rgb(40, 30, 0); padding: 4px; }";
}

QString readOnlyBackgroundStyle(const QColor& colour) {
    return QString("QLineEdit:read-only {background: rgb(%1, %2, %3);}")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue());
}

void showCellRefusal(QTableWidget* table, int row, int column, const QString& reason) {
    // From the event loop: the cell's editor closes after the refusal, and the focus going back to the
    // table would hide a tool tip shown before.
    QTimer::singleShot(0, table, [table, row, column, reason] {
        const QRect cell = table->visualRect(table->model()->index(row, column));
        QToolTip::showText(table->viewport()->mapToGlobal(cell.topLeft()), reason, table->viewport(), QRect(), 3000);
    });
    // A selected cell is drawn in the selection colour, which would hide the flashes.
    table->clearSelection();
    paintCell(table, row, column, true);
    auto* timer = new QTimer(table);
    timer->setInterval(refusalStepMs);
    QObject::connect(timer, &QTimer::timeout, table, [table, timer, row, column, step = 0]() mutable {
        ++step;
        paintCell(table, row, column, step < refusalSteps && step % 2 == 0);
        if (step >= refusalSteps) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

bool confirmStopOfWork(QWidget* parent, const std::function<QString()>& text, const QString& question,
                       const QString& goOn) {
    QMessageBox box(QMessageBox::Warning, QCoreApplication::translate("WorkInProgress", "Work in progress"), text(),
                    QMessageBox::NoButton, parent);
    box.setInformativeText(question);
    QPushButton* stop = box.addButton(goOn.isEmpty() ? QCoreApplication::translate("WorkInProgress", "Stop") : goOn,
                                      QMessageBox::DestructiveRole);
    // The work goes on while the user reads: what a stop would lose is said as it is now, and work that ends
    // meanwhile is said to have ended (its last count would be untrue, and there is nothing left to stop).
    QTimer refresh;
    refresh.setInterval(stopQuestionRefreshMs);
    QObject::connect(&refresh, &QTimer::timeout, &box, [&box, &text, &refresh, stop] {
        const QString now = text();
        if (now.isEmpty()) {
            refresh.stop();
            box.setText(QCoreApplication::translate("WorkInProgress",
                                                    "The work has ended meanwhile: there is nothing to stop."));
            box.setInformativeText(QString());
            stop->setText(QCoreApplication::translate("WorkInProgress", "Continue"));
        } else if (now != box.text()) {
            box.setText(now);
        }
    });
    refresh.start();
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == stop;
}
