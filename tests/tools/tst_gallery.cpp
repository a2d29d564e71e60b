/*
 * Builds lists of conversion results backed by real PNG files in a temporary tree, has
 * writeGallery() turn them into an HTML page, and checks that page at three depths: its raw text,
 * the document Chromium parses from it, and the pixels of a screenshot. The browser tests share
 * one path: picture() and failure() make the input, browse() runs Chromium, and images() or
 * boundsOf() reduce what comes back to values that can be compared. The tree and the page path are
 * shared by the tests, so each reads the page right after writing it. A separate test uses its own
 * directory to check that a failed write reports an error and leaves nothing behind.
 */
#include "common/testsupport.h"
#include "scene2png/gallery.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <unistd.h>

using namespace TestSupport;

// The gallery as a browser shows it: headless Chromium opens the page from
// disk, and the test reads the document it built and a screenshot of it.
class tst_Gallery : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the test functions, so the tree and the browser's path are ready
    // for them.
    void initTestCase();
    void escapesNames();
    void browserListsEverything_data();
    void browserListsEverything();
    void screenshotShowsThumbnails();
    void writeErrors_data();
    void writeErrors();

private:
    // Writes a solid picture under the test's tree and returns its result.
    ConversionResult picture(const QString &relative, const QSize &size, QRgb colour,
                             ConversionResult::Outcome outcome = ConversionResult::Done);
    ConversionResult failure(const QString &relative, const QString &reason) const;
    void requireBrowser() const;
    // Runs Chromium on the page with these arguments; its standard output.
    QByteArray browse(const QString &page, const QStringList &arguments) const;
    // A sibling of the "pictures" directory that picture() fills, so links from the page must
    // climb out of "gallery" first. Each write replaces the page of the test before.
    QString indexPath() const { return m_dir.filePath(QStringLiteral("gallery/index.html")); }

    // Deleted with all its contents when the test object goes.
    QTemporaryDir m_dir;
    QString m_chromium;
};

// One image as the page declares it. The strings keep the document's escaping, so
// unescapedAttribute() has to undo it before they are compared with names or paths. The size stays
// invalid until both width and height have been read.
struct Img
{
    QString src;
    QString alt;
    QSize size;
};

// The <img> elements of a document as Chromium serialises it.
static QVector<Img> images(const QString &dom)
{
    QVector<Img> found;
    // The match ends at the first ">", so it needs any ">" inside an attribute value to be spelled
    // as an entity.
    static const QRegularExpression img(QStringLiteral("<img ([^>]*)>"));
    // A value runs to the next double quote, which works because a quote within a value is
    // serialised as &quot;.
    static const QRegularExpression attribute(QStringLiteral("([a-z]+)=\"([^\"]*)\""));
    auto it = img.globalMatch(dom);
    while (it.hasNext()) {
        const QString attributes = it.next().captured(1);
        Img image;
        auto a = attribute.globalMatch(attributes);
        while (a.hasNext()) {
            const auto m = a.next();
            const QString value = m.captured(2);
            if (m.captured(1) == QLatin1String("src"))
                image.src = value;
            else if (m.captured(1) == QLatin1String("alt"))
                image.alt = value;
            else if (m.captured(1) == QLatin1String("width"))
                image.size.setWidth(value.toInt());
            else if (m.captured(1) == QLatin1String("height"))
                image.size.setHeight(value.toInt());
        }
        found << image;
    }
    return found;
}

// Text as the serialised document spells it.
static QString serialised(const QString &text)
{
    // The ampersand has to go first: "<" becomes "&lt;", and replacing "&" after that would make
    // it "&amp;lt;". Quotes are left alone because the serialiser escapes them in attributes but
    // not in text.
    QString out = text;
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    out.replace(QChar(0xa0), QLatin1String("&nbsp;"));
    return out;
}

// Turns a serialised attribute value back into plain text. The ampersand comes last here, so that
// "&amp;lt;" ends as the literal "&lt;" and not as "<".
static QString unescapedAttribute(QString text)
{
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

void tst_Gallery::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The page's directory must exist beforehand: writeErrors() expects writeGallery() to fail
    // when it is missing.
    QVERIFY(QDir().mkpath(QFileInfo(indexPath()).path()));
    // Empty when no such program is on the PATH, which is what requireBrowser() tests.
    m_chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
}

void tst_Gallery::requireBrowser() const
{
    if (m_chromium.isEmpty())
        QSKIP("chromium not found (Debian package chromium): the page is not checked in a browser");
}

// The suffix is added to the whole relative name, so "sub dir/blue #1.ma" is saved as
// "pictures/sub dir/blue #1.ma.png". Only the picture is written; the input path names a scene
// that is never created.
ConversionResult tst_Gallery::picture(const QString &relative, const QSize &size, QRgb colour,
                                      ConversionResult::Outcome outcome)
{
    ConversionResult result;
    result.relativePath = relative;
    result.input = m_dir.filePath(QLatin1String("scenes/") + relative);
    result.output = m_dir.filePath(QLatin1String("pictures/") + relative + QLatin1String(".png"));
    result.outcome = outcome;
    result.size = size;
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    // The relative name may hold slashes, so its directories are made first. If saving fails, the
    // empty output path is the only sign of it in the result.
    if (!QDir().mkpath(QFileInfo(result.output).path()) || !image.save(result.output, "PNG"))
        result.output.clear();
    return result;
}

// Sets no outcome, so browserListsEverything() counts on a fresh ConversionResult being Failed. If
// that default changed, these entries would be checked as pictures.
ConversionResult tst_Gallery::failure(const QString &relative, const QString &reason) const
{
    ConversionResult result;
    result.relativePath = relative;
    result.input = m_dir.filePath(QLatin1String("scenes/") + relative);
    result.reason = reason;
    return result;
}

QByteArray tst_Gallery::browse(const QString &page, const QStringList &arguments) const
{
    // A new profile for each run keeps settings and locks of other Chromium instances out. It is
    // declared before the process, so it is removed only after the process object is gone.
    QTemporaryDir profile;
    QStringList args{QStringLiteral("--headless"), QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
                     QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                     QStringLiteral("--disable-sync"), QLatin1String("--user-data-dir=") + profile.path()};
    // Chromium refuses to run as root inside its own sandbox.
    if (geteuid() == 0)
        args << QStringLiteral("--no-sandbox");
    // Full encoding keeps characters such as "#" or "?" in the path from being read as a fragment
    // or a query.
    args << arguments << QUrl::fromLocalFile(page).toString(QUrl::FullyEncoded);

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Anything the browser puts under the home directory lands in the temporary profile as well.
    env.insert(QStringLiteral("HOME"), profile.path());
    process.setProcessEnvironment(env);
    process.start(m_chromium, args);
    // A guard against a browser that never ends, not a measurement.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(10000);
        qWarning("chromium did not finish: %s", process.readAllStandardError().right(2000).constData());
        return QByteArray();
    }
    // The exit code means something only after a normal exit, so a crash is looked for first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("chromium failed: %s", process.readAllStandardError().right(2000).constData());
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

// Checks the file's own text without a browser, since a parser would already have turned the
// entities into characters. The slash in "</script>" also splits the name, so this picture is
// saved in a subdirectory.
void tst_Gallery::escapesNames()
{
    const QString hostile = QStringLiteral("<script>alert(\"x\")</script> & 'q'.ma");
    const QVector<ConversionResult> results{picture(hostile, QSize(10, 10), 0xff102030),
                                            failure(QStringLiteral("<b>bold</b>.ma"), QStringLiteral("<i>why</i> & \"how\""))};
    QString error;
    QVERIFY2(writeGallery(indexPath(), results, &error), qPrintable(error));
    const QString page = QString::fromUtf8(readFile(indexPath()));
    QVERIFY(page.startsWith(QLatin1String("<!DOCTYPE html>")));
    // The page uses none of these three elements itself, so finding one would mean that a name or
    // a reason got through as markup.
    QVERIFY(!page.contains(QLatin1String("<script")));
    QVERIFY(!page.contains(QLatin1String("<b>")));
    QVERIFY(!page.contains(QLatin1String("<i>")));
    QVERIFY(page.contains(QLatin1String("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;q&#39;.ma")));
    QVERIFY(page.contains(QLatin1String("&lt;i&gt;why&lt;/i&gt; &amp; &quot;how&quot;")));
}

void tst_Gallery::browserListsEverything_data()
{
    QTest::addColumn<int>("pictures");
    QTest::addColumn<int>("failures");
    QTest::newRow("nothing") << 0 << 0;
    QTest::newRow("one picture") << 1 << 0;
    QTest::newRow("one failure") << 0 << 1;
    QTest::newRow("a few of each") << 5 << 3;
    QTest::newRow("300 pictures, 40 failures") << 300 << 40;
}

void tst_Gallery::browserListsEverything()
{
    QFETCH(int, pictures);
    QFETCH(int, failures);
    requireBrowser();

    // Names that need escaping in text, in attributes and in links; some
    // pictures lie beside the page's directory, some deeper.
    const QStringList stems{QStringLiteral("red cube"), QStringLiteral("sub dir/#%1 100%"), QStringLiteral("Würfel ü"),
                            QStringLiteral("a&b <c> \"d\" 'e'"), QStringLiteral("deep/er/why?;[x]")};
    QVector<ConversionResult> results;
    // Pictures and failures alternate until the shorter list runs out: 5 and 3 give three pairs,
    // then two more pictures. The page therefore has to sort a mixed list.
    for (int i = 0; i < qMax(pictures, failures); ++i) {
        // Here arg() applies only to the short literal, so the "%1" inside the second stem
        // survives: i = 1 gives "sub dir/#%1 100% 1". The number also keeps names unique when the
        // stems repeat.
        const QString stem = stems.at(i % stems.size()) + QStringLiteral(" %1").arg(i);
        // Sizes stay within 40 by 17, and i = 45 gives 6 by 12. Every fourth picture is Skipped
        // and must be listed like the others.
        if (i < pictures)
            results << picture(stem + QLatin1String(".ma"), QSize(1 + i % 40, 1 + i % 17), qRgb(i % 256, 40, 80),
                               i % 4 == 3 ? ConversionResult::Skipped : ConversionResult::Done);
        if (i < failures)
            results << failure(QLatin1String("broken ") + stem + QLatin1String(".mb"),
                               QStringLiteral("no scene: \"%1\" & <more>").arg(i));
    }
    QString error;
    QVERIFY2(writeGallery(indexPath(), results, &error), qPrintable(error));
    const QString dom = QString::fromUtf8(browse(indexPath(), {QStringLiteral("--dump-dom")}));
    QVERIFY2(dom.contains(QLatin1String("<main>")), qPrintable(dom.left(2000)));
    QVERIFY(dom.contains(QLatin1String("<html lang=\"en\">")));
    QVERIFY(dom.contains(QLatin1String("<h1>")));
    QVERIFY(!dom.contains(QLatin1String("<script")));

    // Every picture: its name as alt text and caption, a link whose target,
    // taken relative to the page, is the picture itself.
    const QVector<Img> found = images(dom);
    // The count has to match before the loop below, which indexes this list by position.
    QCOMPARE(found.size(), pictures);
    QCOMPARE(dom.count(QLatin1String("<figure>")), pictures);
    const QUrl base = QUrl::fromLocalFile(indexPath());
    // Counts pictures only. Failures have no image, so a result's index and its image's index
    // drift apart after the first failure.
    int shown = 0;
    for (const ConversionResult &result : results) {
        if (result.outcome == ConversionResult::Failed) {
            const QString line = QLatin1String("<li><strong>") + serialised(result.relativePath) + QLatin1String("</strong>: ")
                               + serialised(result.reason) + QLatin1String("</li>");
            QVERIFY2(dom.contains(line), qPrintable(line));
            continue;
        }
        const Img &img = found.at(shown++);
        QCOMPARE(unescapedAttribute(img.alt), result.relativePath);
        QVERIFY(QUrl(img.src).isRelative());
        // Entities are undone first, then QUrl undoes the percent encoding. A "#" left unencoded
        // in the link would start a fragment, and the resolved path would end before it.
        QCOMPARE(base.resolved(QUrl(unescapedAttribute(img.src))).toLocalFile(), result.output);
        QCOMPARE(img.size, result.size);
        // The source is used as serialised, because the link's target has to be spelled the same
        // way in the same document.
        QVERIFY(dom.contains(QLatin1String("<a href=\"") + img.src + QLatin1String("\"><img ")));
        QVERIFY(dom.contains(QLatin1String("<figcaption>") + serialised(result.relativePath) + QLatin1String("<span")));
    }
    if (failures > 0)
        QVERIFY(dom.contains(QLatin1String("<h2>Failed</h2>")));
    // Stopping before the plural ending lets this match both "1 picture" and "0 pictures", while
    // the leading tag keeps 5 from matching inside "15 pictures".
    QVERIFY(dom.contains(QStringLiteral("<p>%1 picture").arg(pictures)));
    QVERIFY(dom.contains(QStringLiteral(", %1 failure").arg(failures)));
}

// Distinct solid colours, so that each picture is found in the screenshot.
static const QRgb colours[] = {0xffd01818, 0xff1838d0, 0xff18a028, 0xffe0c010, 0xffc018c0, 0xff10b0b8, 0xffe07010,
                               0xff806040};

// The smallest rectangle around all pixels within 6 of the colour in each channel, or an empty one
// if there are none. A matching pixel elsewhere on the page would stretch it, so the colours must
// differ from the page's own.
static QRect boundsOf(const QImage &shot, QRgb colour)
{
    QRect bounds;
    for (int y = 0; y < shot.height(); ++y) {
        // Reading a line as QRgb needs 32 bits per pixel, which the caller's conversion to RGB32
        // provides.
        const QRgb *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = line[x];
            if (qAbs(qRed(p) - qRed(colour)) <= 6 && qAbs(qGreen(p) - qGreen(colour)) <= 6
                && qAbs(qBlue(p) - qBlue(colour)) <= 6)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

void tst_Gallery::screenshotShowsThumbnails()
{
    requireBrowser();
    // Pictures larger than the page shows them, smaller, wide and tall, and
    // failures between them that take no place among the pictures.
    const QVector<ConversionResult> results{
        picture(QStringLiteral("red cube.ma"), QSize(200, 100), colours[0]),
        picture(QStringLiteral("sub dir/blue #1.ma"), QSize(512, 256), colours[1]),
        failure(QStringLiteral("broken.ma"), QStringLiteral("no scene")),
        picture(QStringLiteral("green 100%.ma"), QSize(64, 64), colours[2]),
        picture(QStringLiteral("yellow & co.ma"), QSize(256, 256), colours[3], ConversionResult::Skipped),
        picture(QStringLiteral("tall?.ma"), QSize(100, 300), colours[4]),
        failure(QStringLiteral("Würfel.ma"), QStringLiteral("the renderer ended")),
        picture(QStringLiteral("outside/cyan.ma"), QSize(1000, 10), colours[5]),
        picture(QStringLiteral("last.ma"), QSize(3, 250), colours[6]),
        picture(QStringLiteral("size unknown.ma"), QSize(512, 256), colours[7], ConversionResult::Skipped),
    };
    // A result may come without the picture's size: the page fits the
    // picture in as it fits one of that size.
    QVector<ConversionResult> shownResults = results;
    // Only the result loses its size; the file on disk is still 512 by 256.
    shownResults.last().size = QSize();
    QString error;
    QVERIFY2(writeGallery(indexPath(), shownResults, &error), qPrintable(error));
    const QString dom = QString::fromUtf8(browse(indexPath(), {QStringLiteral("--dump-dom")}));
    QVector<Img> found = images(dom);
    // Ten results less the two failures.
    QCOMPARE(found.size(), 8);
    QVERIFY(!found.last().size.isValid());
    // The second picture is also 512 by 256, so its declared size is what the last one should
    // show. The two must keep equal dimensions for this to hold.
    found.last().size = found.at(1).size;

    QTemporaryDir shots;
    const QString shotPath = shots.filePath(QStringLiteral("shot.png"));
    // A scale factor of 1 makes one page pixel one image pixel, so declared sizes can be compared
    // directly. The output is not used: a failed run shows up as a null image below.
    browse(indexPath(), {QStringLiteral("--screenshot=") + shotPath, QStringLiteral("--window-size=1200,1000"),
                         QStringLiteral("--hide-scrollbars"), QStringLiteral("--force-device-scale-factor=1")});
    const QImage shot = QImage(shotPath).convertToFormat(QImage::Format_RGB32);
    QVERIFY2(!shot.isNull(), "no screenshot");
    QCOMPARE(shot.size(), QSize(1200, 1000));

    // Each picture where the page declares it, at the declared size; in
    // reading order, a row's pictures centred on one line, left to right.
    QVector<QRect> placed;
    // Image i is paired with colour i, so the colours must be handed out in the order in which the
    // pictures are listed, failures not counted.
    for (int i = 0; i < found.size(); ++i) {
        const QRect bounds = boundsOf(shot, colours[i]);
        QVERIFY2(!bounds.isEmpty(), qPrintable(QStringLiteral("picture %1 is not on the screen").arg(i)));
        // One pixel of slack for rounding: a picture declared 64 by 64 passes at 63 to 65 each
        // way.
        QVERIFY2(qAbs(bounds.width() - found.at(i).size.width()) <= 1 && qAbs(bounds.height() - found.at(i).size.height()) <= 1,
                 qPrintable(QStringLiteral("picture %1 shows %2x%3, declared %4x%5").arg(i).arg(bounds.width())
                                .arg(bounds.height()).arg(found.at(i).size.width()).arg(found.at(i).size.height())));
        for (const QRect &other : placed)
            QVERIFY(!other.intersects(bounds));
        if (!placed.isEmpty()) {
            const QRect previous = placed.last();
            // Centres are compared, not tops, because pictures of different heights share a row's
            // middle line.
            const bool sameRow = qAbs(bounds.center().y() - previous.center().y()) <= 1;
            // A new row starts wholly below the previous picture and further left. bottom() is the
            // last row inside the rectangle, so "greater than" already means no shared row.
            const bool nextRow = bounds.top() > previous.bottom() && bounds.center().x() < previous.center().x();
            QVERIFY2((sameRow && bounds.left() > previous.right()) || nextRow,
                     qPrintable(QStringLiteral("picture %1 at %2,%3 is out of order").arg(i).arg(bounds.x()).arg(bounds.y())));
        }
        placed << bounds;
    }
    // Not all in one row: the page wraps rather than running off the screen.
    QVERIFY(placed.last().top() > placed.first().bottom());
    QVERIFY(placed.last().right() < shot.width());
}

void tst_Gallery::writeErrors_data()
{
    QTest::addColumn<QString>("index");
    QTest::newRow("no such directory") << QStringLiteral("missing/index.html");
    QTest::newRow("a directory in the way") << QStringLiteral("taken");
}

// Uses its own directory, so the listings before and after are not affected by the other tests'
// files.
void tst_Gallery::writeErrors()
{
    QFETCH(QString, index);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken")));
    // Listed after "taken" is made, so any difference at the end comes from writeGallery(), such
    // as a partial file or a directory it created.
    const QStringList before = entries(dir.path());
    QString error;
    QVERIFY(!writeGallery(dir.filePath(index), {failure(QStringLiteral("a.ma"), QStringLiteral("no"))}, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY2(!error.contains(QLatin1Char('\n')), qPrintable(error));
    QCOMPARE(entries(dir.path()), before);
}

// The class is declared in a .cpp file, so the moc output for its Q_OBJECT has to be included
// after it.
QTEST_MAIN(tst_Gallery)
#include "tst_gallery.moc"
