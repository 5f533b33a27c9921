#include "core/WidgetUtilities.h"

#include <QHeaderView>
#include <QPixmap>
#include <QTableWidget>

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

QString readOnlyBackgroundStyle(const QColor& colour) {
    return QString("QLineEdit:read-only {background: rgb(%1, %2, %3);}")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue());
}
