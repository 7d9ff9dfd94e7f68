/*
 * Loads a file into a text editor, as formatted text if its bytes look like RTF and as plain text
 * otherwise. LoadRichTextFile reads and chooses; RtfToDocument rebuilds the parsed paragraphs and
 * runs as Qt blocks and character formats through the ToQt helpers.
 */
#include "windows/preview/RichTextFile.h"

#include "platform/gui/ByteText.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace {

Qt::Alignment ToQt(rtf::Alignment a) {
    switch (a) {
    case rtf::Alignment::Center:
        return Qt::AlignHCenter;
    case rtf::Alignment::Right:
        return Qt::AlignRight;
    case rtf::Alignment::Justify:
        return Qt::AlignJustify;
    case rtf::Alignment::Left:
        break;
    }
    return Qt::AlignLeft;
}

QTextCharFormat ToQt(const rtf::CharFormat& f) {
    QTextCharFormat out;
    out.setFontWeight(f.bold ? QFont::Bold : QFont::Normal);
    out.setFontItalic(f.italic);
    out.setFontUnderline(f.underline);
    // Sizes arrive in half points, so 23 becomes 11.5; dividing by 2.0 keeps the half.
    out.setFontPointSize(f.halfPoints / 2.0);
    if (!f.fontName.empty())
        out.setFontFamilies(
            {QString::fromLatin1(f.fontName.data(), static_cast<qsizetype>(f.fontName.size()))});
    // Without a colour of its own the text keeps the default foreground instead of being forced to
    // black.
    if (f.hasColor)
        out.setForeground(QColor::fromRgb(static_cast<QRgb>(f.color)));
    return out;
}

} // namespace

void RtfToDocument(const rtf::Document& source, QTextDocument& target) {
    target.clear();
    QTextCursor cursor(&target);
    bool first = true;
    for (const rtf::Paragraph& para : source.paragraphs) {
        QTextBlockFormat block;
        block.setAlignment(ToQt(para.alignment));
        // A cleared document still has one empty block. The first paragraph takes it over;
        // inserting a block here would leave a blank line at the top.
        if (first)
            cursor.setBlockFormat(block);
        else
            cursor.insertBlock(block);
        first = false;
        for (const rtf::Run& run : para.runs)
            cursor.insertText(QString::fromStdU16String(run.text), ToQt(run.format));
    }
}

// Both failure paths return before the editor is touched, so its old text survives. `error` may be
// null and is left alone on success.
bool LoadRichTextFile(const QString& path, QTextEdit& editor, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot open file \"%1\". %2")
                         .arg(platform::OneLineText(path), file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll can return part of the data when reading fails, so the error state is checked and
    // not the length.
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("Cannot read file \"%1\". %2")
                         .arg(platform::OneLineText(path), file.errorString());
        return false;
    }
    // The view borrows the bytes, which must stay alive and unchanged while it is used.
    const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (rtf::LooksLikeRtf(view)) {
        RtfToDocument(rtf::Parse(view), *editor.document());
    } else {
        editor.setPlainText(QString::fromLocal8Bit(bytes));
    }
    return true;
}
