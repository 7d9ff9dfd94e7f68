#pragma once
#include <QByteArray>
#include <QString>

namespace quelvo {
class FoundFiles;
}
using quelvo::FoundFiles;
class QWidget;
class ResultListModel;

// The saved list of what the list shows: one line per row (row 0 first),
// each the row's caption and every sub-item in the saved-list format. Rows
// are read one at a time through the list, so the current store order and
// layout are what gets written.
QByteArray SavedListTextOf(const ResultListModel& list);

// Writes text to fileName as the name was given (no extension added),
// replacing an existing file only once the new content is complete: a
// failed write leaves the old file as it was. A read-only file is not
// replaced. On failure returns false and the message to show.
bool WriteSavedList(const QByteArray& text, const QString& fileName, QString* errorText);

// Whether folder lies on one of the kernel's pseudo file systems (/proc,
// /sys, ...), whose files are no place for a list and may block a reader.
bool OnPseudoFileSystem(const QString& folder);

// "Save list...": nothing when the store is empty or the list shows no
// rows (a search under way shows none until it ends); else asks for a file name
// (offering lastName, which it updates unless the name lies on a pseudo
// file system), tells the user when none was
// chosen, writes the list and reports a failure through the message service.
void SaveListCommand(const FoundFiles& store, const ResultListModel& list, QWidget* parent,
                     QString& lastName);
