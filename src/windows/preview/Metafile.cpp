/*
 * Turns a metafile into a QImage in two stages: a child process reads the file as standard input
 * and writes SVG to standard output, then QSvgRenderer paints that SVG. The executable is looked
 * up at each conversion, so SetMetafileHelper affects the next one. Failures return early with a
 * null image and a message in *error, which must not be null.
 */
#include "windows/preview/Metafile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>

namespace {

// Elapsed time, while the helper's own limit counts processor time, so one stuck waiting for input
// ends too.
constexpr int kTimeoutMs = 20000; // the helper gives up after 10 s of work

QString& HelperOverride() {
    static QString path;
    return path;
}

} // namespace

bool IsMetafileSuffix(const QString& suffix) {
    return suffix.compare(QLatin1String("emf"), Qt::CaseInsensitive) == 0 ||
           suffix.compare(QLatin1String("wmf"), Qt::CaseInsensitive) == 0;
}

void SetMetafileHelper(const QString& path) {
    HelperOverride() = path;
}

QString MetafileHelper() {
    if (!HelperOverride().isEmpty())
        return HelperOverride();
    const QString dir = QCoreApplication::applicationDirPath();
    const QString beside = dir + QStringLiteral("/quelvo-metafile");
    if (QFileInfo(beside).isExecutable())
        return beside;
    return dir + QStringLiteral("/" QUELVO_HELPERDIR_FROM_BIN "/quelvo-metafile");
}

QImage MetafileImage(const QString& fileName, QString* error, int longSide) {
    // The helper compares its argument case-sensitively, so PHOTO.EMF must pass emf.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    QProcess helper;
    helper.setProgram(MetafileHelper());
    helper.setArguments({suffix});
    helper.setStandardInputFile(fileName);
    helper.start();
    if (!helper.waitForStarted()) {
        *error = QStringLiteral("The metafile converter %1 cannot be started: %2")
                     .arg(helper.program(), helper.errorString());
        return {};
    }
    if (!helper.waitForFinished(kTimeoutMs)) {
        helper.kill();
        helper.waitForFinished();
        *error = QStringLiteral("Reading the metafile took too long.");
        return {};
    }
    const QByteArray svg = helper.readAllStandardOutput();
    if (helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0) {
        const QString reason = QString::fromLocal8Bit(helper.readAllStandardError()).trimmed();
        *error = reason.isEmpty() ? QStringLiteral("The metafile could not be read.")
                                  : reason.left(1).toUpper() + reason.mid(1) + QLatin1Char('.');
        return {};
    }
    QSvgRenderer renderer(svg);
    QSizeF size = renderer.viewBoxF().size();
    if (!renderer.isValid() || size.isEmpty()) {
        *error = QStringLiteral("The metafile holds no picture.");
        return {};
    }
    // A 400 by 100 view box becomes 2048 by 512 at the default longSide; at 10000 by 1 the height
    // rounds to 0 and is raised to 1, since an empty QImage cannot be painted.
    size.scale(longSide, longSide, Qt::KeepAspectRatio);
    QImage image(size.toSize().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), size));
    return image;
}
