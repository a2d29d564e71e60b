/*
 * Builds one static HTML page from a list of conversion results and saves it to disk. The results
 * are walked once, each turned into a list item for the pictures or the failures, and the two
 * lists are joined between a fixed head and tail. Text from outside passes through HTML escaping
 * and paths through percent-encoding before they enter the markup. The whole page is composed in
 * memory before the file is opened, and no state outlives a call.
 */
#include "scene2png/gallery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// The longest edge a picture takes on the page; larger ones are scaled down
// by the browser, and the link leads to the picture at its own size.
const int shownEdge = 256;

// Filled in by arg(): each %1 becomes the edge, while the percent sign in "100%;" stays, as no
// digit follows it.
const char pageStart[] = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Scene pictures</title>
<style>
body { margin: 0; font: 16px/1.4 sans-serif; color: #1d1d1d; background: #ffffff; }
main { padding: 16px; }
h1 { font-size: 1.5rem; margin: 0 0 8px; }
h2 { font-size: 1.25rem; margin: 24px 0 8px; }
.pictures { list-style: none; margin: 0; padding: 0; display: flex; flex-wrap: wrap; gap: 16px; align-items: flex-start; }
.pictures li { flex: none; }
figure { margin: 0; width: %1px; }
.frame { display: flex; width: %1px; height: %1px; align-items: center; justify-content: center; }
img { display: block; }
.frame img { max-width: 100%; max-height: 100%; }
a { color: #0b4f9c; }
a:focus { outline: 3px solid #0b4f9c; outline-offset: 2px; }
a:focus:not(:focus-visible) { outline: none; }
a:focus-visible { outline: 3px solid #0b4f9c; outline-offset: 2px; }
figcaption { overflow-wrap: anywhere; margin-top: 4px; }
.size { display: block; color: #4a4a4a; }
.failures li { overflow-wrap: anywhere; }
</style>
</head>
<body>
<main>
<h1>Scene pictures</h1>
)";

const char pageEnd[] = "</main>\n</body>\n</html>\n";

// Works character by character, so an ampersand it puts in is not escaped again: a&b<c gives
// a&amp;b&lt;c. Both kinds of quote are replaced because names also go into attribute values.
QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

QString nameOf(const ConversionResult &result)
{
    if (!result.relativePath.isEmpty())
        return result.relativePath;
    return QFileInfo(result.input).fileName();
}

// A link relative to the page's directory, so the page and its pictures can
// move together; every byte that could end the path or start a scheme is
// percent-encoded.
QString linkTo(const QDir &pageDir, const QString &file)
{
    // Made absolute first, against the working directory; relativeFilePath() would take a relative
    // name as lying in the page's directory. A page in /a/p and a picture /a/out/x.png give
    // ../out/x.png.
    const QString relative = pageDir.relativeFilePath(QFileInfo(file).absoluteFilePath());
    // Slashes stay as separators, but a colon becomes %3A, so a name like a:b.png is not read as a
    // scheme.
    return QString::fromLatin1(relative.toUtf8().toPercentEncoding("/"));
}

// A result that did not fail may still have no file to link to: an empty output, or standard
// output. The page then neither shows nor counts it.
bool hasPicture(const ConversionResult &result)
{
    return result.outcome != ConversionResult::Failed && !result.output.isEmpty()
        && result.output != QLatin1String("-");
}

// The size the page shows, so that the layout is known before the pictures load.
QSize shownSize(const QSize &size)
{
    if (size.isEmpty() || (size.width() <= shownEdge && size.height() <= shownEdge))
        return size;
    // 1024x512 becomes 256x128. A very thin picture would lose an edge to rounding: 4000x10 scales
    // to 256x0, which expandedTo() raises to 256x1.
    return size.scaled(shownEdge, shownEdge, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QString figure(const QDir &pageDir, const ConversionResult &result)
{
    const QString name = escaped(nameOf(result));
    const QString link = linkTo(pageDir, result.output);
    QString dimensions;
    QString sizeText;
    // Without a known size both strings stay empty, and the style sheet alone keeps the picture
    // within its frame.
    if (!result.size.isEmpty()) {
        const QSize shown = shownSize(result.size);
        dimensions = QStringLiteral(" width=\"%1\" height=\"%2\"").arg(shown.width()).arg(shown.height());
        sizeText = QStringLiteral("<span class=\"size\">%1&nbsp;&times;&nbsp;%2 pixels</span>")
                       .arg(result.size.width()).arg(result.size.height());
    }
    // One arg() call with all four strings replaces the markers in a single pass. Chained calls
    // would take the %20 of an encoded link, or a %2 in a file name, for a marker.
    return QStringLiteral("<li><figure><div class=\"frame\"><a href=\"%1\"><img src=\"%1\" alt=\"%2\"%3></a></div>"
                          "<figcaption>%2%4</figcaption></figure></li>\n")
        .arg(link, name, dimensions, sizeText);
}

QString failure(const ConversionResult &result)
{
    const QString reason = result.reason.isEmpty() ? QStringLiteral("no reason given") : result.reason;
    return QStringLiteral("<li><strong>%1</strong>: %2</li>\n").arg(escaped(nameOf(result)), escaped(reason));
}

QString summary(int pictures, int failures)
{
    return QStringLiteral("<p>%1 %2, %3 %4.</p>\n")
        .arg(pictures).arg(pictures == 1 ? QStringLiteral("picture") : QStringLiteral("pictures"))
        .arg(failures).arg(failures == 1 ? QStringLiteral("failure") : QStringLiteral("failures"));
}

QString page(const QDir &pageDir, const QVector<ConversionResult> &results)
{
    QString pictures;
    QString failures;
    int pictureCount = 0;
    int failureCount = 0;
    for (const ConversionResult &result : results) {
        if (result.outcome == ConversionResult::Failed) {
            failures += failure(result);
            ++failureCount;
        } else if (hasPicture(result)) {
            pictures += figure(pageDir, result);
            ++pictureCount;
        }
    }
    // The edge is filled in before any names are added, so a percent sign in a name is never taken
    // for a marker.
    QString text = QString::fromLatin1(pageStart).arg(shownEdge) + summary(pictureCount, failureCount);
    if (pictureCount > 0)
        text += QLatin1String("<ul class=\"pictures\">\n") + pictures + QLatin1String("</ul>\n");
    if (failureCount > 0)
        text += QLatin1String("<h2>Failed</h2>\n<ul class=\"failures\">\n") + failures + QLatin1String("</ul>\n");
    return text + QLatin1String(pageEnd);
}

} // namespace

bool writeGallery(const QString &indexPath, const QVector<ConversionResult> &results, QString *error)
{
    const QByteArray text = page(QFileInfo(indexPath).absoluteDir(), results).toUtf8();
    QSaveFile file(indexPath);
    // The data goes to a temporary file that commit() renames into place; on any failure here an
    // existing page stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        *error = QStringLiteral("cannot write the gallery %1: %2").arg(indexPath, file.errorString());
        return false;
    }
    return true;
}
