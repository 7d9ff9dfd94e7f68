#pragma once
#include "windows/preview/RtfReader.h"

#include <QString>

class QTextDocument;
class QTextEdit;

// Puts a read RTF document into a text document, replacing its content.
// Runs without a face or a colour keep the document's default ones.
void RtfToDocument(const rtf::Document& source, QTextDocument& target);

// Loads a rich-text file into the editor, replacing its text. A file that
// is not RTF is loaded as plain text, as a rich-text editor does. False with
// a message in *error when the file cannot be read; the editor is then
// unchanged.
bool LoadRichTextFile(const QString& path, QTextEdit& editor, QString* error);
