// Reads one scene through QImageReader as any Qt application would and
// reports the outcome on standard output, so that a test can run many of
// these at once and check each process's own result.
//
// Usage: qmaya_readscene PLUGIN_ROOT SCENE
// Prints "null" or "image <width> <height> <hex of the ARGB32 pixels>".

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    QCoreApplication::addLibraryPath(args.at(1));
    const QImage image = QImageReader(args.at(2)).read();

    QTextStream out(stdout);
    if (image.isNull()) {
        out << "null\n";
        return 0;
    }
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QByteArray pixels;
    for (int y = 0; y < argb.height(); ++y)
        pixels += QByteArray(reinterpret_cast<const char *>(argb.constScanLine(y)), argb.width() * 4);
    out << "image " << argb.width() << ' ' << argb.height() << ' ' << pixels.toHex() << '\n';
    return 0;
}
