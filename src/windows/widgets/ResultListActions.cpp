/*
 * Carries out what a user does with the result list: opening the selected file or its folder,
 * showing its properties, and sorting by a header click. The first three take the first selected
 * path and do nothing without one. Sorting reorders the store, tells the model, and then rebuilds
 * the selection and current row, which are remembered by record because row numbers change their
 * meaning.
 */
#include "windows/widgets/ResultListActions.h"

#include "platform/gui/DesktopServices.h"
#include "search/FoundFiles.h"
#include "windows/widgets/ResultListModel.h"
#include "windows/widgets/ResultListView.h"

#include <QItemSelection>
#include <QItemSelectionModel>
#include <algorithm>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

using quelvo::FoundFiles;
using quelvo::SortField;
using quelvo::Zoek_Rec;

// Keeps the final slash: "/a/b.mp3" gives "/a/", and a name without a slash gives an empty string.
std::string FolderPartOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool OpenFolderOf(const std::string& path, platform::DesktopServices& desktop) {
    const std::string folder = FolderPartOf(path);
    struct stat st {};
    // stat follows symbolic links, so a link to a folder counts as one. False means nothing was
    // opened.
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    desktop.Open(platform::FileUrlOfBytes(folder));
    return true;
}

void OpenFileOf(const std::string& path, platform::DesktopServices& desktop) {
    desktop.Open(platform::FileUrlOfBytes(path));
}

void OpenSelectedFolder(const ResultListView& list) {
    if (const auto path = list.FirstSelectedPath())
        OpenFolderOf(*path, platform::DesktopServices::Instance());
}

void OpenSelectedFile(const ResultListView& list) {
    if (const auto path = list.FirstSelectedPath())
        OpenFileOf(*path, platform::DesktopServices::Instance());
}

void ShowSelectedInfo(const ResultListView& list, QWidget* parent) {
    if (const auto path = list.FirstSelectedPath())
        platform::DesktopServices::Instance().ShowProperties(*path, parent);
}

// Position is the column clicked, and its meaning depends on the mode. False means the column has
// no sort and the store was left alone.
bool SortByHeaderClick(FoundFiles& store, int position, bool filesMode) {
    if (filesMode) {
        switch (position) {
        case 1:
            store.Sort(SortField::Crc);
            return true;
        case 3:
            // By bytes, not by the size text: "9" must come before "10".
            store.SortBy([](const Zoek_Rec& a, const Zoek_Rec& b) { return a.Size < b.Size; });
            return true;
        default:
            return false;
        }
    }
    switch (position) {
    case 1:
        store.Sort(SortField::Artist);
        return true;
    case 2:
        store.Sort(SortField::Song);
        return true;
    case 3:
        store.Sort(SortField::Album);
        return true;
    case 4:
        store.Sort(SortField::Year);
        return true;
    default:
        return false;
    }
}

bool SortListByHeaderClick(FoundFiles& store, ResultListView& list, int position, bool filesMode) {
    ResultListModel& model = *list.ListModel();
    QItemSelectionModel* selection = list.selectionModel();
    // Rows that show a record; the store owns each record at a fixed
    // address, so the address tells a record apart across the sort.
    const int shown = static_cast<int>(std::min<std::size_t>(
        store.Count(), static_cast<std::size_t>(std::max(0, model.RowCount()))));
    // Gives null for a row outside the shown records, so the callers below need no range check of
    // their own.
    const auto recordAt = [&](int row) -> const Zoek_Rec* {
        return row >= 0 && row < shown ? &store.Get(static_cast<std::size_t>(row)) : nullptr;
    };
    // Must be collected before the sort, while the rows still match the selection.
    std::vector<const Zoek_Rec*> picked;
    for (const int row : list.SelectedRows())
        if (const Zoek_Rec* rec = recordAt(row))
            picked.push_back(rec);
    const QModelIndex current = list.currentIndex();
    const Zoek_Rec* currentRec = current.isValid() ? recordAt(current.row()) : nullptr;

    // Nothing has been changed up to here, so an unsortable column leaves list and selection as
    // they were.
    if (!SortByHeaderClick(store, position, filesMode))
        return false;
    model.StoreReordered();
    if (!selection || (picked.empty() && !currentRec))
        return true;

    // One pass over the shown rows replaces a search for each picked record.
    std::unordered_map<const Zoek_Rec*, int> rowOf;
    rowOf.reserve(static_cast<std::size_t>(shown));
    for (int row = 0; row < shown; ++row)
        rowOf.emplace(&store.Get(static_cast<std::size_t>(row)), row);
    std::vector<int> rows;
    rows.reserve(picked.size());
    for (const Zoek_Rec* rec : picked)
        if (const auto at = rowOf.find(rec); at != rowOf.end())
            rows.push_back(at->second);
    // The records were picked in their old order; the joining below needs ascending rows.
    std::sort(rows.begin(), rows.end());

    // Adjacent rows go into one range: a large selection stays cheap.
    QItemSelection ranges;
    const int lastColumn = std::max(0, model.columnCount() - 1);
    // Rows 2, 3, 4 and 7 become two ranges, 2 to 4 and 7 to 7; i then jumps past the range just
    // added.
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        ranges.select(model.index(rows[i], 0), model.index(rows[j], lastColumn));
        i = j + 1;
    }
    // Cleared first, then selected: a change from one many-piece selection
    // straight to another is compared piece by piece in the item model's
    // code, which takes time in the square of the pieces.
    selection->clearSelection();
    selection->select(ranges, QItemSelectionModel::Select);
    if (currentRec) {
        if (const auto at = rowOf.find(currentRec); at != rowOf.end()) {
            // The current cell keeps its column and follows its record to the new row.
            const QModelIndex moved = model.index(at->second, std::max(0, current.column()));
            // NoUpdate moves only the current index; the selection just restored stays as it is.
            selection->setCurrentIndex(moved, QItemSelectionModel::NoUpdate);
            list.scrollTo(moved);
        }
    }
    return true;
}
