// Asks QMimeDatabase about files and type names and prints its answers, one
// line each, so that a test can run it under a MIME database of its own:
// QMimeDatabase reads XDG_DATA_DIRS once per process.
//   mimeprobe FILE...        default<TAB>content<TAB>extension
//   mimeprobe --type NAME... valid<TAB>parents<TAB>suffixes<TAB>comment
#include <QCoreApplication>
#include <QMimeDatabase>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool types = !args.isEmpty() && args.first() == QLatin1String("--type");
    if (types)
        args.removeFirst();

    const QMimeDatabase db;
    for (const QString &arg : args) {
        QStringList fields;
        if (types) {
            const QMimeType type = db.mimeTypeForName(arg);
            fields << QLatin1String(type.isValid() ? "valid" : "invalid")
                   << type.parentMimeTypes().join(QLatin1Char(','))
                   << type.suffixes().join(QLatin1Char(','))
                   << type.comment();
        } else {
            fields << db.mimeTypeForFile(arg).name()
                   << db.mimeTypeForFile(arg, QMimeDatabase::MatchContent).name()
                   << db.mimeTypeForFile(arg, QMimeDatabase::MatchExtension).name();
        }
        printf("%s\n", qPrintable(fields.join(QLatin1Char('\t'))));
    }
    return 0;
}
