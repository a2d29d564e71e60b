// Drives the thumbnail cache from the command line, for checks by the
// desktop's own readers:
//   thumbnailstore ROOT store FILE FLAVOUR EDGE   prints the entry's path
//   thumbnailstore ROOT fail FILE REASON
//   thumbnailstore ROOT current FILE FLAVOUR      exit status 0: current
#include "scene2png/thumbnailcache.h"

#include <QCoreApplication>
#include <QImage>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        fprintf(stderr, "usage: thumbnailstore ROOT store|fail|current FILE ...\n");
        return 2;
    }
    const ThumbnailCache cache(args.at(1));
    const QString command = args.at(2);
    const QString file = args.at(3);
    QString error;
    if (command == QLatin1String("store") && args.size() == 6) {
        // Twice as wide as high, in the red the desktop checks look for.
        const int edge = args.at(5).toInt();
        QImage thumbnail(edge, qMax(1, edge / 2), QImage::Format_ARGB32);
        thumbnail.fill(0xffe01010);
        if (!cache.store(file, args.at(4), thumbnail, &error)) {
            fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        printf("%s\n", cache.pathFor(file, args.at(4)).toLocal8Bit().constData());
        return 0;
    }
    if (command == QLatin1String("fail") && args.size() == 5) {
        if (!cache.storeFailure(file, args.at(4), &error)) {
            fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }
    if (command == QLatin1String("current") && args.size() == 5)
        return cache.isCurrent(file, args.at(4)) ? 0 : 1;
    fprintf(stderr, "usage: thumbnailstore ROOT store|fail|current FILE ...\n");
    return 2;
}
