#pragma once
#include <string>

namespace quelvo {
class FoundFiles;
}
using quelvo::FoundFiles;
class QWidget;
class ResultListView;
namespace platform {
class DesktopServices;
}

// The folder part of a path: everything up to and including the last "/".
// A file at the root gives "/"; a path without "/" gives "".
std::string FolderPartOf(const std::string& path);

// Opens the folder that holds path, if that folder exists; true when the
// desktop was asked. A vanished folder does nothing and reports nothing.
bool OpenFolderOf(const std::string& path, platform::DesktopServices& desktop);
// Opens the file with the desktop's default application; the launcher
// reports its own failures.
void OpenFileOf(const std::string& path, platform::DesktopServices& desktop);

// The popup's commands on the list's first selected row, through the
// installed desktop service. Each does nothing when the list has no rows or
// no row is selected.
void OpenSelectedFolder(const ResultListView& list);
void OpenSelectedFile(const ResultListView& list);
void ShowSelectedInfo(const ResultListView& list, QWidget* parent);

// A click on the header at position: sorts the store ascending and
// ordinally. Media layout: 1 Artist, 2 Song, 3 Album, 4 Year. Equal-files
// layout, whose records leave those fields empty: 1 ("CRC") by checksum
// text, 3 ("Size") by the file size in bytes; "Name" and "Category" leave
// the order alone. Returns whether the store was sorted.
bool SortByHeaderClick(FoundFiles& store, int position, bool filesMode);

// The same, for the list showing the store: the rows then show the records
// in their new order, and the selection and the current row follow the
// records they were on, not the row positions.
bool SortListByHeaderClick(FoundFiles& store, ResultListView& list, int position, bool filesMode);
