#pragma once

// Small services of the editors and panels that need Qt's widget and image classes.

#include <QColor>
#include <QIcon>
#include <QSize>
#include <QString>

#include <functional>

class QTableWidget;
class QWidget;

// The width and height that show all of the table's cells and headers without scroll bars: the vertical
// header and every column across; the horizontal header, every row and the 2-pixel frame down.
QSize tableContentSize(const QTableWidget* table);

// Sizes the headers and columns to the cells' current texts (widest expected values filled in by the caller),
// keeps those widths under `columnMode` and fixes the table to exactly that size.
void fixTableToContent(QTableWidget* table, int columnMode);

// An icon that shows the image file the same in every mode and state: never greyed when its widget is
// disabled, never tinted when it is active or selected. An unreadable file gives an icon that shows nothing.
QIcon iconFromPixmap(const QString& path);

// The style sheet that paints a read-only line edit's background in this colour (read-outs coloured by their
// value): "QLineEdit:read-only {background: rgb(r, g, b);}".
QString readOnlyBackgroundStyle(const QColor& colour);

// The style sheet of a notice over a tab's viewer (a stale preview, a reconstruction's warnings): dark text
// on an amber band.
QString noticeStyle();

// How a table cell shows that the value typed into it was refused, as a refused numeric entry (SpinBox) shows
// it: the reason in a tool tip at the cell's top-left corner for 3 s, and the cell flashing red five times
// in one second (ten steps of 100 ms, red first, plain at the end). The table's selection is cleared, so that
// the flashes show.
void showCellRefusal(QTableWidget* table, int row, int column, const QString& reason);

// Asks before running work is stopped: a warning box titled "Work in progress" that says what runs (`text`,
// asked again twice a second while the box is up, so that the images a stop would delete are counted as the
// work writes them), asks `question` and offers Stop and Cancel, Cancel being the default and the Escape
// answer. True for Stop. Work that ends while the box is up (`text` empty) is said to have ended, and Stop
// becomes Continue, which goes on with what asked (true). Work stopped already, that only ends, is offered
// another answer than Stop (`goOn`: "Wait").
bool confirmStopOfWork(QWidget* parent, const std::function<QString()>& text, const QString& question,
                       const QString& goOn = QString());
