#pragma once
#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>
#include <string>

namespace platform {

// What our own properties window shows of a file: label and value, in order
// (name, folder, kind, size, times, owner, group, permissions). A file that
// cannot be read gives name, folder and the reason.
QList<QPair<QString, QString>> FilePropertyRows(const std::string& path);

// The properties window used when no file manager shows its own: one
// read-only form, closed with its button or Escape. Not modal; deletes
// itself when closed.
class FilePropertiesWindow final : public QDialog {
    Q_OBJECT
public:
    explicit FilePropertiesWindow(const std::string& path, QWidget* parent = nullptr);
};

} // namespace platform
