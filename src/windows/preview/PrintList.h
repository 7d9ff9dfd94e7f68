#pragma once
#include <QString>
#include <QStringList>

class QAbstractItemModel;
class QTextEdit;

// The printed form of one row of the result list: the caption and the first
// three sub-items joined by single blanks, nothing quoted or padded.
QString PrintListLine(const QString& caption, const QString& sub0, const QString& sub1,
                      const QString& sub2);

// One line per row of the list, in row order, from the display texts of
// columns 0 to 3 (columns past the fourth are not printed), each cell on one
// line as the list shows it (a line feed as its control picture).
QStringList PrintListLines(const QAbstractItemModel& list);

// Appends each line as a new paragraph at the end of the editor's text,
// in the editor's own default format. The lines are taken as plain text,
// whatever characters a path holds.
void AppendParagraphs(QTextEdit& editor, const QStringList& lines);
