#pragma once
// Shared set-up for the result list tests: a store and its model.
#include "search/FoundFiles.h"
#include "windows/widgets/ResultListModel.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <string>

using quelvo::FoundFiles;
using quelvo::Zoek_Rec;

inline Zoek_Rec FileRec(std::string name, std::string crc, std::string sizeText,
                        std::uint64_t size = 0) {
    Zoek_Rec r;
    r.FileName = std::move(name);
    r.Crc = std::move(crc);
    r.SizeText = std::move(sizeText);
    r.Size = size;
    return r;
}

// A record with its content key, as a finished search leaves it: records of
// one group share crc, size and key.
inline Zoek_Rec TwinRec(std::string name, std::string crc, std::uint64_t size, std::uint64_t key) {
    Zoek_Rec r = FileRec(std::move(name), std::move(crc), std::to_string(size / 1024), size);
    r.HasKey = true;
    r.Key.low = key;
    return r;
}

inline Zoek_Rec MediaRec(std::string name, std::string artist, std::string song, std::string album,
                         std::string year) {
    Zoek_Rec r;
    r.FileName = std::move(name);
    r.Artist = std::move(artist);
    r.Song = std::move(song);
    r.Album = std::move(album);
    r.Year = std::move(year);
    return r;
}

class ResultListTest : public ::testing::Test {
protected:
    // Shows every record of the store in the given layout, as a finished
    // search leaves the list.
    void Show(bool filesMode) {
        model.SetFilesMode(filesMode);
        model.RemoveAllColumns();
        model.AddLayoutColumns(filesMode);
        model.SetRowCount(static_cast<int>(store.Count()));
    }

    std::string Names() const {
        std::string out;
        for (const auto& r : store)
            out += r.FileName + "|";
        return out;
    }

    FoundFiles store;
    ResultListModel model{store};
};
