#include "windows/preview/PrintList.h"

#include "platform/gui/ByteText.h"

#include <QAbstractItemModel>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

QString PrintListLine(const QString& caption, const QString& sub0, const QString& sub1,
                      const QString& sub2) {
    const QChar blank(u' ');
    return caption + blank + sub0 + blank + sub1 + blank + sub2;
}

QStringList PrintListLines(const QAbstractItemModel& list) {
    QStringList lines;
    const int rows = list.rowCount();
    lines.reserve(rows);
    // Each cell as the list draws it, on one line: a line feed in a name
    // would otherwise start a new paragraph, and the rest of the row would
    // print as a line of its own that looks like another file.
    auto text = [&](int row, int column) {
        return column < list.columnCount()
                   ? platform::OneLineText(list.index(row, column).data(Qt::DisplayRole).toString())
                   : QString();
    };
    for (int row = 0; row < rows; ++row)
        lines << PrintListLine(text(row, 0), text(row, 1), text(row, 2), text(row, 3));
    return lines;
}

void AppendParagraphs(QTextEdit& editor, const QStringList& lines) {
    if (lines.isEmpty())
        return;
    QTextDocument* doc = editor.document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    bool first = doc->isEmpty();
    for (const QString& line : lines) {
        if (!first)
            cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        first = false;
        cursor.insertText(line, QTextCharFormat());
    }
    cursor.endEditBlock();
}
