/*
 * Puts pictures through encodePng() and judges the bytes that come out, both as Qt's PNG reader
 * decodes them and as raw chunks. pattern() draws the source picture in the wanted format,
 * encoded() turns it into PNG bytes, and the tests compare size, resolution, pixels, text, colour
 * space or offset with the source. The colour type and the chunks are read straight from the
 * bytes, since a decoded picture does not show how it was stored. Where Qt's writer may change
 * what it is given, its own output for the same picture is the reference.
 */
#include "scene2png/pngencoder.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QImage>
#include <QtEndian>
#include <QtTest>

// Every picture encoded is decoded by Qt's own PNG reader and compared
// pixel by pixel with what was encoded.
class tst_PngEncoder : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs these slots in the order declared. One ending in _data only fills the table for
    // the slot of the same name, which then runs once per row.
    void pixelsSurvive_data();
    void pixelsSurvive();
    void textChunks_data();
    void textChunks();
    void whatQtKeeps_data();
    void whatQtKeeps();
    void nullPicture();
};

namespace {

// Names what whatQtKeeps() adds to the picture before it is encoded.
enum class Extra { ColorSpace, Offset };

// Every channel varies across the picture, alpha from clear to opaque,
// so that a swapped or dropped channel shows.
QImage pattern(const QSize &size, QImage::Format format)
{
    // Drawn as ARGB32 and converted once at the end, because setPixel() on an Indexed8 picture
    // takes a palette index, not a colour.
    QImage image(size, QImage::Format_ARGB32);
    // The masks wrap each channel at 256: pixel (1, 0) gets red 37, green 7, blue 91 and alpha 29,
    // while (7, 0) gets red 259 & 0xff = 3.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgba((x * 37 + y) & 0xff, (y * 53 + 7) & 0xff, (x * y + 91) & 0xff,
                                       (x * 29 + y * 13) & 0xff));
    return image.convertToFormat(format);
}

// The colour type byte of the PNG's header: 2 RGB, 6 RGBA, 3 palette, 0 grey.
int colorTypeOf(const QByteArray &png)
{
    // Byte 25 follows the signature (8), the chunk's length and type (4 + 4), width and height (4
    // + 4) and the bit depth (1). Shorter data gives -1, which matches no expected type.
    return png.size() > 25 ? int(uchar(png.at(25))) : -1;
}

// The chunks before the pixels, type and content: IHDR, pHYs, the text.
QList<QByteArray> headerChunks(const QByteArray &png)
{
    QList<QByteArray> chunks;
    // Starts after the 8-byte signature. A chunk is length, type, content and checksum, so 12
    // bytes besides the content: IHDR with its 13 bytes moves at from 8 to 33.
    for (int at = 8; at + 12 <= png.size();) {
        // A length beyond the range of int turns negative here and ends the loop below.
        const int length = int(qFromBigEndian<quint32>(png.constData() + at));
        const QByteArray type = png.mid(at + 4, 4);
        if (type == "IDAT" || length < 0 || at + 12 + length > png.size())
            break;
        chunks << type + ':' + png.mid(at + 8, length);
        at += 12 + length;
    }
    return chunks;
}

QByteArray writtenByQt(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    return QImageWriter(&buffer, "png").write(image) ? png : QByteArray();
}

QByteArray encoded(const QImage &image)
{
    QByteArray png;
    if (!encodePng(image, &png))
        return QByteArray();
    return png;
}

} // namespace

// Qt 5 knows a type as test data only once it is declared.
Q_DECLARE_METATYPE(Extra)

void tst_PngEncoder::pixelsSurvive_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("colorType");

    const QVector<QSize> sizes = {QSize(1, 1), QSize(3, 2), QSize(256, 144), QSize(1, 300), QSize(301, 1)};
    const struct {
        const char *name;
        QImage::Format format;
        int colorType;
    } formats[] = {
        {"ARGB32", QImage::Format_ARGB32, 6},
        {"ARGB32 premultiplied", QImage::Format_ARGB32_Premultiplied, 6},
        {"RGB32", QImage::Format_RGB32, 2},
        {"RGBA8888", QImage::Format_RGBA8888, 6},
        {"RGBX8888", QImage::Format_RGBX8888, 2},
        // Through Qt's writer.
        {"Indexed8", QImage::Format_Indexed8, 3},
        {"Grayscale8", QImage::Format_Grayscale8, 0},
        {"RGB16", QImage::Format_RGB16, 2},
    };
    // Eight formats by five sizes make 40 rows, single pixels, rows and columns among them.
    for (const auto &f : formats)
        for (const QSize &size : sizes)
            QTest::addRow("%s %dx%d", f.name, size.width(), size.height()) << f.format << size << f.colorType;
}

void tst_PngEncoder::pixelsSurvive()
{
    QFETCH(QImage::Format, format);
    QFETCH(QSize, size);
    QFETCH(int, colorType);

    QImage image = pattern(size, format);
    // The two resolutions differ in every row, so swapped axes show: a 3 x 2 picture has 3003
    // across and 2002 down.
    image.setDotsPerMeterX(3000 + size.width());
    image.setDotsPerMeterY(2000 + size.height());
    const QByteArray png = encoded(image);
    QVERIFY(!png.isEmpty());
    // Checked on the bytes, as an opaque picture stored with a needless alpha channel would still
    // decode to the same pixels.
    QCOMPARE(colorTypeOf(png), colorType);

    QImage decoded;
    QVERIFY(decoded.loadFromData(png, "PNG"));
    QCOMPARE(decoded.size(), size);
    QCOMPARE(decoded.dotsPerMeterX(), image.dotsPerMeterX());
    QCOMPARE(decoded.dotsPerMeterY(), image.dotsPerMeterY());
    // PNG's alpha is straight: the premultiplied picture comes back as
    // Qt itself unpremultiplies it.
    const QImage expected = image.convertToFormat(QImage::Format_ARGB32);
    const QImage actual = decoded.convertToFormat(QImage::Format_ARGB32);
    // Compared as hexadecimal text so that a failure prints both colours readably.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            QCOMPARE(QString::number(actual.pixel(x, y), 16), QString::number(expected.pixel(x, y), 16));
}

void tst_PngEncoder::textChunks_data()
{
    QTest::addColumn<QStringList>("keysAndValues");

    const QString uri = QStringLiteral("file:///home/user/deep%20dir/scene.ma");
    QTest::newRow("none") << QStringList();
    QTest::newRow("39 characters: plain") << QStringList{QStringLiteral("Thumb::URI"), QString(39, QLatin1Char('u'))};
    QTest::newRow("40 characters: compressed") << QStringList{QStringLiteral("Thumb::URI"), QString(40, QLatin1Char('u'))};
    QTest::newRow("cache entry") << QStringList{QStringLiteral("Thumb::URI"), uri.repeated(30), QStringLiteral("Thumb::MTime"),
                                                QStringLiteral("1500000000"), QStringLiteral("Thumb::Size"), QStringLiteral("123"),
                                                QStringLiteral("Software"), QStringLiteral("qmaya-imageformat")};
    QTest::newRow("Latin-1 and a line feed") << QStringList{QStringLiteral("Comment"), QStringLiteral("Gr\u00fc\u00dfe\nzwei")};
    QTest::newRow("empty value") << QStringList{QStringLiteral("Title"), QString()};
    // Qt's writer's own: iTXt, and a key cut to PNG's 79 bytes.
    QTest::newRow("beyond Latin-1") << QStringList{QStringLiteral("Title"), QStringLiteral("\u7acb\u65b9\u4f53")};
    QTest::newRow("control character") << QStringList{QStringLiteral("Title"), QStringLiteral("a\tb")};
    QTest::newRow("long key") << QStringList{QString(80, QLatin1Char('k')), QStringLiteral("v")};
}

// The text comes back, in the very chunks Qt's writer would make of it.
void tst_PngEncoder::textChunks()
{
    QFETCH(QStringList, keysAndValues);

    QImage image = pattern(QSize(33, 7), QImage::Format_ARGB32);
    for (int i = 0; i + 1 < keysAndValues.size(); i += 2)
        image.setText(keysAndValues.at(i), keysAndValues.at(i + 1));
    const QByteArray png = encoded(image);
    QVERIFY(!png.isEmpty());
    // Compares content byte for byte, so compressed text has to match Qt's compressed bytes too,
    // not just unpack to the same words.
    QCOMPARE(headerChunks(png), headerChunks(writtenByQt(image)));
    QImage decoded, fromQt;
    QVERIFY(decoded.loadFromData(png, "PNG"));
    // Qt's own round trip is the reference rather than keysAndValues, because its writer may alter
    // the text, as with the 80-character key.
    QVERIFY(fromQt.loadFromData(writtenByQt(image), "PNG"));
    QCOMPARE(decoded.convertToFormat(QImage::Format_ARGB32), image);
    QCOMPARE(decoded.textKeys(), fromQt.textKeys());
    // Agreement with Qt alone would let a key pass that both had dropped.
    QCOMPARE(decoded.textKeys().size(), keysAndValues.size() / 2);
    for (const QString &key : decoded.textKeys())
        QCOMPARE(decoded.text(key), fromQt.text(key));
}

void tst_PngEncoder::whatQtKeeps_data()
{
    QTest::addColumn<Extra>("extra");
    QTest::addColumn<QImage::Format>("format");

    QTest::newRow("colour space") << Extra::ColorSpace << QImage::Format_RGB32;
    QTest::newRow("offset") << Extra::Offset << QImage::Format_ARGB32;
}

// Pictures that carry more than pixels are Qt's writer's to write, and all
// of it comes back.
void tst_PngEncoder::whatQtKeeps()
{
    QFETCH(Extra, extra);
    QFETCH(QImage::Format, format);

    QImage image = pattern(QSize(17, 9), format);
    if (extra == Extra::ColorSpace)
        image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    if (extra == Extra::Offset)
        image.setOffset(QPoint(5, -3));
    const QByteArray png = encoded(image);
    QImage decoded;
    QVERIFY(decoded.loadFromData(png, "PNG"));
    QCOMPARE(decoded.convertToFormat(QImage::Format_ARGB32), image.convertToFormat(QImage::Format_ARGB32));
    if (extra == Extra::ColorSpace)
        QCOMPARE(decoded.colorSpace(), image.colorSpace());
    if (extra == Extra::Offset)
        QCOMPARE(decoded.offset(), image.offset());
}

void tst_PngEncoder::nullPicture()
{
    // Filled beforehand, so the test shows that a failed call empties the array instead of leaving
    // old bytes in it.
    QByteArray png("left over");
    QVERIFY(!encodePng(QImage(), &png));
    QVERIFY(png.isEmpty());
}

QTEST_GUILESS_MAIN(tst_PngEncoder)
#include "tst_pngencoder.moc"
