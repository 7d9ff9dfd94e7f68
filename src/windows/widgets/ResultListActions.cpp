#include "windows/widgets/ResultListActions.h"

#include "platform/gui/DesktopServices.h"
#include "search/FoundFiles.h"
#include "windows/widgets/ResultListView.h"

#include <sys/stat.h>

using quelvo::FoundFiles;
using quelvo::SortField;
using quelvo::Zoek_Rec;

std::string FolderPartOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool OpenFolderOf(const std::string& path, platform::DesktopServices& desktop) {
    const std::string folder = FolderPartOf(path);
    struct stat st {};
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
