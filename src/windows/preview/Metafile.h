#pragma once
#include <QImage>
#include <QString>

// Pictures in the Windows metafile formats (.emf, .wmf). They are turned into
// SVG by the helper program quelvo-metafile, in a process of its own so that
// a damaged or hostile file cannot take the program down, and drawn with
// Qt's SVG renderer.

// "emf" or "wmf" (any case).
bool IsMetafileSuffix(const QString& suffix);

// The helper program: next to this program, else in the install's helper
// folder, found relative to the installed program's folder (the build
// system sets the relative path).
// Tests point it at the build's copy.
QString MetafileHelper();
void SetMetafileHelper(const QString& path);

// The picture on white, its longer side longSide pixels; a null image with
// *error set when the file cannot be drawn.
QImage MetafileImage(const QString& fileName, QString* error, int longSide = 2048);
