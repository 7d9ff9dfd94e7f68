#pragma once
// Small metafiles built byte by byte: a red filled rectangle on a white
// page, as a Windows Metafile (placeable) and as an Enhanced Metafile.
#include <QByteArray>
#include <QtEndian>
#include <cstdint>
#include <initializer_list>

namespace testsupport {

inline void PutLe(QByteArray& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline QByteArray RedRectangleWmf() {
    QByteArray records;
    const auto record = [&](std::uint16_t function, std::initializer_list<std::int16_t> words) {
        PutLe(records, static_cast<std::uint32_t>(3 + words.size()), 4);
        PutLe(records, function, 2);
        for (const std::int16_t w : words)
            PutLe(records, static_cast<std::uint16_t>(w), 2);
    };
    record(0x020B, {0, 0});       // window origin
    record(0x020C, {1000, 1000}); // window extent
    PutLe(records, 7, 4);         // a solid red brush
    PutLe(records, 0x02FC, 2);
    PutLe(records, 0, 2);
    PutLe(records, 0x000000FF, 4);
    PutLe(records, 0, 2);
    record(0x012D, {0});                  // select it
    record(0x041B, {900, 900, 100, 100}); // rectangle: bottom, right, top, left
    record(0x0000, {});                   // end of file

    QByteArray placeable;
    PutLe(placeable, 0x9AC6CDD7, 4);
    for (const std::uint16_t w : {0, 0, 0, 1000, 1000, 1440})
        PutLe(placeable, w, 2);
    PutLe(placeable, 0, 4);
    std::uint16_t checksum = 0;
    for (int i = 0; i < 20; i += 2)
        checksum ^= qFromLittleEndian<std::uint16_t>(placeable.constData() + i);
    PutLe(placeable, checksum, 2);

    QByteArray header;
    PutLe(header, 1, 2); // in memory
    PutLe(header, 9, 2); // header words
    PutLe(header, 0x0300, 2);
    PutLe(header, static_cast<std::uint32_t>((18 + records.size()) / 2), 4);
    PutLe(header, 1, 2); // objects
    PutLe(header, 7, 4); // largest record, in words
    PutLe(header, 0, 2);
    return placeable + header + records;
}

inline QByteArray RedRectangleEmf() {
    QByteArray records;
    const auto record = [&](std::uint32_t type, std::initializer_list<std::int32_t> values) {
        PutLe(records, type, 4);
        PutLe(records, static_cast<std::uint32_t>(8 + 4 * values.size()), 4);
        for (const std::int32_t v : values)
            PutLe(records, static_cast<std::uint32_t>(v), 4);
    };
    record(39, {1, 0, 0x000000FF, 0}); // brush 1: solid red
    record(37, {1});                   // select it
    record(43, {10, 10, 90, 90});      // rectangle
    record(14, {0, 16, 20});           // end of file
    const int total = 88 + records.size();

    QByteArray header;
    for (const std::int32_t v :
         {1, 88, 0, 0, 99, 99, 0, 0, 2540, 2540, 0x464D4520, 0x10000, total, 5})
        PutLe(header, static_cast<std::uint32_t>(v), 4);
    PutLe(header, 2, 2); // handles
    PutLe(header, 0, 2);
    for (const std::int32_t v : {0, 0, 0, 1024, 768, 320, 240})
        PutLe(header, static_cast<std::uint32_t>(v), 4);
    return header + records;
}

} // namespace testsupport
