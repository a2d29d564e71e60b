/*
 * Tests a TGA decoder and its row kernels against answers worked out separately. Most tests are
 * table driven: a _data function fills rows with header values or whole files, and the function of
 * the same name runs once per row. Fixtures are assembled in memory, written under a fresh name in
 * a temporary directory and decoded; the result is compared with an image computed from the same
 * pixel bytes. A refused file is expected to give the null image. The kernel tests skip files and
 * compare fast routines with plain ones on guarded buffers.
 */
#include "tga/tgapixelrows.h"
#include "tga/tgareader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QImageReader>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace
{

// The header fields as a TGA writer would set them; the tests lay them out
// byte by byte themselves rather than through the reader's own struct or the
// shared format definition, so that a wrong offset or type code there shows
// as a failure here instead of agreeing with itself. The one encoder that is
// independent on purpose.
struct Header
{
    // Bytes between the header and the colour map. The field only announces them; the test must
    // supply them itself through tgaFile().
    quint8 idLength = 0;
    quint8 colorMapType = 0;
    // Type 2 is uncompressed true colour, the one type these tests expect to decode.
    quint8 imageType = 2;
    quint16 colorMapFirstEntry = 0;
    quint16 colorMapLength = 0;
    quint8 colorMapEntrySize = 0;
    quint16 width = 0;
    quint16 height = 0;
    quint8 depth = 24;
    // Bits 0 to 3 give the number of alpha bits, bit 4 means right to left and bit 5 top to
    // bottom. 0x28 is thus a top-down picture with 8 alpha bits; 0 starts at the bottom left.
    quint8 descriptor = 0;
};

// Low byte first, whatever the byte order of the machine: 0x1234 becomes 34 12.
void appendLittleEndian16(QByteArray &bytes, quint16 value)
{
    bytes.append(char(value & 0xff));
    bytes.append(char(value >> 8));
}

// The order of the appends is the file layout and adds up to 18 bytes, with the width at offset 12
// and the descriptor last. The truncation tests rely on these offsets.
QByteArray headerBytes(const Header &h)
{
    QByteArray bytes;
    bytes.append(char(h.idLength));
    bytes.append(char(h.colorMapType));
    bytes.append(char(h.imageType));
    appendLittleEndian16(bytes, h.colorMapFirstEntry);
    appendLittleEndian16(bytes, h.colorMapLength);
    bytes.append(char(h.colorMapEntrySize));
    appendLittleEndian16(bytes, 0x1234); // x origin: must not matter
    appendLittleEndian16(bytes, 0x5678); // y origin: must not matter
    appendLittleEndian16(bytes, h.width);
    appendLittleEndian16(bytes, h.height);
    bytes.append(char(h.depth));
    bytes.append(char(h.descriptor));
    return bytes;
}

QByteArray tga2Footer()
{
    QByteArray footer(8, '\0'); // no extension area, no developer directory
    footer.append("TRUEVISION-XFILE.");
    // Appending a literal stops at its terminator, so the closing zero byte is added by itself: 8
    // + 17 + 1 makes the footer's 26 bytes.
    footer.append('\0');
    return footer;
}

// Pixel bytes in file order; random, so that a pixel put in the wrong place
// or a channel taken from the wrong byte shows.
QByteArray randomPixels(int width, int height, int depth, quint32 seed)
{
    // A fixed seed gives the same bytes on each run, so a failing row can be repeated and its
    // expected image matches.
    QRandomGenerator random(seed);
    QByteArray pixels(width * height * (depth / 8), Qt::Uninitialized);
    for (char &byte : pixels)
        byte = char(random.bounded(256));
    return pixels;
}

// Pixels whose bytes all differ from each other for any picture of up to 63
// pixels, at either depth.
QByteArray distinctPixels(int width, int height, int depth)
{
    const int bytesPerPixel = depth / 8;
    QByteArray pixels;
    for (int i = 0; i < width * height; ++i) {
        // Each channel has its own range of 64 values: blue 1 to 63, green 65 to 127, red 129 to
        // 191, alpha 193 to 255. A 64th pixel would get blue 64, and its alpha would wrap to 0.
        for (int channel = 0; channel < bytesPerPixel; ++channel)
            pixels.append(char(channel * 64 + i + 1));
    }
    return pixels;
}

// What the image must show, worked out from the image side: for each image
// pixel, which file pixel belongs there.
QImage expectedImage(const QByteArray &pixels, int width, int height, int depth, quint8 descriptor)
{
    const bool topToBottom = descriptor & 0x20;
    const bool rightToLeft = descriptor & 0x10;
    const int bytesPerPixel = depth / 8;
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        // Without bit 5 the first file row is the bottom one: in a picture 3 rows high, image row
        // 0 comes from file row 2.
        const int fileRow = topToBottom ? y : height - 1 - y;
        for (int x = 0; x < width; ++x) {
            const int fileColumn = rightToLeft ? width - 1 - x : x;
            // File rows are packed without padding. In a 5 x 3 picture at 24 bits with descriptor
            // 0, image pixel (1, 0) is file row 2, column 1, so it starts at byte (2 * 5 + 1) * 3
            // = 33.
            const auto *p = reinterpret_cast<const uchar *>(pixels.constData()) + (fileRow * width + fileColumn) * bytesPerPixel;
            // The file stores blue, green, red and then alpha. The fourth byte is used at 32 bits
            // even when the descriptor announces no alpha bits; 24-bit pixels are opaque.
            image.setPixel(x, y, qRgba(p[2], p[1], p[0], depth == 32 ? p[3] : 255));
        }
    }
    return image;
}

// beforePixels is the Image ID followed by the colour map, as they lie in the file. The header is
// written as given, so its length fields must match these bytes unless a mismatch is the point of
// the test.
QByteArray tgaFile(const Header &h, const QByteArray &pixels, const QByteArray &beforePixels = QByteArray())
{
    return headerBytes(h) + beforePixels + pixels;
}

// Width and height are cut to 16 bits, so 65535 is the largest size that arrives unchanged. The
// type stays at the default, 2.
Header trueColour(int width, int height, int depth, quint8 descriptor = 0)
{
    Header h;
    h.width = quint16(width);
    h.height = quint16(height);
    h.depth = quint8(depth);
    h.descriptor = descriptor;
    return h;
}

// Returns an empty string for equal images. Two null images count as equal, because their sizes
// and formats agree and there is no pixel to visit; the tests for refused files depend on that.
QString describeDifference(const QImage &actual, const QImage &expected)
{
    if (actual.isNull() != expected.isNull())
        return actual.isNull() ? QStringLiteral("got the null image") : QStringLiteral("expected the null image");
    if (actual.size() != expected.size())
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(actual.width()).arg(actual.height()).arg(expected.width()).arg(expected.height());
    // Compared before the pixels, since pixel() converts to ARGB from any format and would hide a
    // difference here.
    if (actual.format() != expected.format())
        return QStringLiteral("format %1, expected %2").arg(actual.format()).arg(expected.format());
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            // Stops at the first difference in image order and prints both values as eight hex
            // digits, alpha first.
            if (actual.pixel(x, y) != expected.pixel(x, y))
                return QStringLiteral("pixel (%1, %2) is %3, expected %4")
                    .arg(x).arg(y)
                    .arg(actual.pixel(x, y), 8, 16, QLatin1Char('0'))
                    .arg(expected.pixel(x, y), 8, 16, QLatin1Char('0'));
        }
    }
    return QString();
}

// A macro and not a function, so that QVERIFY2 returns from the test itself and reports its line.
// Each argument is evaluated once, which matters for decode(), as that writes a file. The do-while
// makes it one statement, usable in an if-else without braces.
#define COMPARE_IMAGES(actual, expected)                                      \
    do {                                                                      \
        const QString difference = describeDifference((actual), (expected)); \
        QVERIFY2(difference.isEmpty(), qPrintable(difference));               \
    } while (false)

// Every message sent while one of these lives is kept, so that a test can
// check that the reader keeps quiet.
class MessageCatcher
{
public:
    MessageCatcher()
    {
        // The list is shared by all catchers, so what an earlier one caught has to go first.
        messages().clear();
        previous = qInstallMessageHandler(catchMessage);
    }
    ~MessageCatcher() { qInstallMessageHandler(previous); }
    static QStringList &messages()
    {
        // Static because Qt's message handler is a plain function pointer and cannot carry a
        // pointer to the catcher.
        static QStringList caught;
        return caught;
    }

private:
    static void catchMessage(QtMsgType, const QMessageLogContext &, const QString &message) { messages().append(message); }
    QtMessageHandler previous;
};

// Empty both when the variable is unset and when the directory has no tga subdirectory; the caller
// skips its samples in either case.
QString sharedTgaDir()
{
    const QString shared = qEnvironmentVariable("QMAYA_SHARED_DIR");
    if (shared.isEmpty())
        return QString();
    const QString dir = shared + QStringLiteral("/tga");
    return QFileInfo(dir).isDir() ? dir : QString();
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
// The limit is global to the process. Tying it to a scope puts the old value back even when a
// failing check returns early, so later tests are not affected.
class AllocationLimit
{
public:
    explicit AllocationLimit(int megabytes)
        : previous(QImageReader::allocationLimit())
    {
        // Counted in megabytes; 0 switches the limit off.
        QImageReader::setAllocationLimit(megabytes);
    }
    ~AllocationLimit() { QImageReader::setAllocationLimit(previous); }

private:
    // Set in the initialiser list, so it holds the old limit before the constructor's body
    // replaces it.
    const int previous;
};
#endif

} // namespace

class TgaReaderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void firstFileRowLandsAtTheBottom();
    void orientation_data();
    void orientation();
    void rowWidths_data();
    void rowWidths();
    void acceptance_data();
    void acceptance();
    void truncation_data();
    void truncation();
    void oneReadBoundary_data();
    void oneReadBoundary();
    void smallPictureInOneRead_data();
    void smallPictureInOneRead();
    void unopenablePath();
    void alpha_data();
    void alpha();
    void readTwice_data();
    void readTwice();
    void fileRemoved_data();
    void fileRemoved();
    void readerKeepsQuiet();
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    void hugeHeaderOnTinyFileAllocatesNothing();
    void allocationLimit_data();
    void allocationLimit();
#endif
    void simdKernelsMatchPortable_data();
    void simdKernelsMatchPortable();
    void reverseMatchesPortable_data();
    void reverseMatchesPortable();
    void sampleFiles_data();
    void sampleFiles();
    void agreesWithQtTgaPlugin_data();
    void agreesWithQtTgaPlugin();

private:
    QString writeFile(const QByteArray &bytes);
    QImage decode(const QByteArray &bytes);

    // Removed with all its contents when the test object is destroyed, which also clears fixtures
    // that no reader deleted.
    QTemporaryDir dir;
    // Raised before use, so the names run from picture1.tga and no fixture overwrites another,
    // even one whose reader is still alive.
    int fileCount = 0;
};

// A failure here keeps the other tests from running, since nearly all of them write into this
// directory.
void TgaReaderTest::initTestCase()
{
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
}

QString TgaReaderTest::writeFile(const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("picture%1.tga").arg(++fileCount));
    // Destroyed on return, which flushes and closes the file before a reader opens the path.
    QFile file(path);
    // Comparing with the full size catches a short write too. QVERIFY cannot be used in a function
    // that returns a value, so a broken fixture ends the run through qFatal().
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the fixture %s", qPrintable(path));
    return path;
}

// Decodes bytes as the renderer's picture would be decoded: one reader, one
// read, and the reader gone right after.
QImage TgaReaderTest::decode(const QByteArray &bytes)
{
    // The reader is destroyed on return and its file goes with it, so the image has to stand on
    // its own afterwards.
    TgaReader reader(writeFile(bytes));
    return reader.read();
}

void TgaReaderTest::firstFileRowLandsAtTheBottom()
{
    // 2 x 2, bottom-left origin: file rows (blue, green, red) go bottom first.
    const QByteArray pixels = QByteArray::fromHex("010203 040506"
                                                  "070809 0a0b0c");
    const QImage image = decode(tgaFile(trueColour(2, 2, 24), pixels));
    QCOMPARE(image.format(), QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(2, 2));
    // The first file pixel, 01 02 03, is blue, green, red. It lands at the bottom left and reads
    // back as ff 03 02 01, the ff being the opaque alpha of a 24-bit pixel.
    QCOMPARE(image.pixel(0, 1), 0xff030201u);
    QCOMPARE(image.pixel(1, 1), 0xff060504u);
    QCOMPARE(image.pixel(0, 0), 0xff090807u);
    QCOMPARE(image.pixel(1, 0), 0xff0c0b0au);
}

void TgaReaderTest::orientation_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("descriptor");

    for (int depth : {24, 32}) {
        const int alpha = depth == 32 ? 8 : 0;
        // The four values cover both direction bits in every combination. With 8 alpha bits, 0x20
        // becomes 0x28, and 0xe8 once the two interleaving bits are added.
        for (int origin : {0x00, 0x10, 0x20, 0x30}) {
            QTest::addRow("%d bits, descriptor 0x%02x", depth, origin | alpha) << depth << (origin | alpha);
            // Bits 6 and 7 (interleaving in old files) must change nothing.
            QTest::addRow("%d bits, descriptor 0x%02x", depth, origin | alpha | 0xc0) << depth << (origin | alpha | 0xc0);
        }
    }
}

void TgaReaderTest::orientation()
{
    QFETCH(int, depth);
    QFETCH(int, descriptor);

    const int width = 5;
    const int height = 3;
    // 15 pixels stay well below the 63 for which all bytes differ, so a misplaced pixel cannot
    // match by chance.
    const QByteArray pixels = distinctPixels(width, height, depth);
    const QImage image = decode(tgaFile(trueColour(width, height, depth, quint8(descriptor)), pixels));
    COMPARE_IMAGES(image, expectedImage(pixels, width, height, depth, quint8(descriptor)));
}

// Row kernels work on blocks of pixels; every width around the block sizes
// must come out whole, in either direction and at either depth.
void TgaReaderTest::rowWidths_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("descriptor");

    // Widths up to 34 fall on both sides of 4, 8, 16 and 32, so block loops run with and without
    // leftover pixels.
    for (int width = 1; width <= 34; ++width) {
        for (int depth : {24, 32}) {
            // Both values are top to bottom; only the direction within a row changes, which is the
            // part a row kernel handles.
            for (int descriptor : {0x20, 0x30})
                QTest::addRow("width %d, %d bits, descriptor 0x%02x", width, depth, descriptor) << width << depth << descriptor;
        }
    }
}

void TgaReaderTest::rowWidths()
{
    QFETCH(int, width);
    QFETCH(int, depth);
    QFETCH(int, descriptor);

    const int height = 3;
    // The seed differs for each pair of width and depth, 324 for width 3 at 24 bits, but is the
    // same for both directions, so they work on equal pixels.
    const QByteArray pixels = randomPixels(width, height, depth, quint32(width * 100 + depth));
    const QImage image = decode(tgaFile(trueColour(width, height, depth, quint8(descriptor)), pixels));
    COMPARE_IMAGES(image, expectedImage(pixels, width, height, depth, quint8(descriptor)));
}

void TgaReaderTest::acceptance_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QImage>("expected");

    const int width = 4;
    const int height = 3;
    const QByteArray pixels24 = randomPixels(width, height, 24, 24);
    const QByteArray pixels32 = randomPixels(width, height, 32, 32);
    const QImage image24 = expectedImage(pixels24, width, height, 24, 0);
    const QImage image32 = expectedImage(pixels32, width, height, 32, 8);

    // Image Type: only 2 decodes; the others, known or not, give nothing.
    for (int type : {0, 1, 2, 3, 9, 10, 11, 32, 255}) {
        // Apart from the type, these files are whole and well formed, so a refusal can only come
        // from the type.
        for (int depth : {24, 32}) {
            Header h = trueColour(width, height, depth, depth == 32 ? 8 : 0);
            h.imageType = quint8(type);
            QTest::addRow("image type %d, %d bits", type, depth)
                << tgaFile(h, depth == 24 ? pixels24 : pixels32)
                << (type == 2 ? (depth == 24 ? image24 : image32) : QImage());
        }
    }

    // Pixel Depth: with enough bytes for a 32-bit reading behind the header,
    // so that only the depth itself can be the reason for refusing.
    for (int depth : {0, 1, 8, 15, 16, 23, 25, 48, 64}) {
        // The two copies make 96 bytes, exactly what 4 x 3 pixels need even at 64 bits, so no
        // depth in the list lacks data.
        QTest::addRow("pixel depth %d", depth)
            << tgaFile(trueColour(width, height, depth), pixels32 + pixels32) << QImage();
    }

    // Alpha bits: 0 and 8 pass at both depths; nothing else does.
    for (int alpha : {0, 1, 4, 7, 8, 9, 15}) {
        const bool accepted = alpha == 0 || alpha == 8;
        QTest::addRow("alpha bits %d, 24 bits", alpha)
            << tgaFile(trueColour(width, height, 24, quint8(alpha)), pixels24) << (accepted ? image24 : QImage());
        // With 0 alpha bits the expected image is still image32, so the stored alpha bytes must
        // come through unchanged.
        QTest::addRow("alpha bits %d, 32 bits", alpha)
            << tgaFile(trueColour(width, height, 32, quint8(alpha)), pixels32) << (accepted ? image32 : QImage());
    }

    for (int depth : {24, 32}) {
        const QByteArray &pixels = depth == 24 ? pixels24 : pixels32;
        // The pixel bytes stay behind the header, so the empty size is what must lead to the
        // refusal and not a lack of data.
        QTest::addRow("width 0, %d bits", depth) << tgaFile(trueColour(0, height, depth), pixels) << QImage();
        QTest::addRow("height 0, %d bits", depth) << tgaFile(trueColour(width, 0, depth), pixels) << QImage();
        QTest::addRow("width and height 0, %d bits", depth) << tgaFile(trueColour(0, 0, depth), pixels) << QImage();
    }

    // The Image ID is skipped whatever it holds.
    for (int idLength : {0, 1, 5, 255}) {
        Header h = trueColour(width, height, 24);
        // 255 is the most the one-byte field can announce. The filler has the same length, so the
        // pixels start at 18 + idLength.
        h.idLength = quint8(idLength);
        QTest::addRow("ID length %d", idLength) << tgaFile(h, pixels24, QByteArray(idLength, '\xab')) << image24;
    }

    // Colour map data in front of true-colour pixels is stepped over: whole
    // bytes per entry, after the Image ID. The first entry index says where
    // the map starts in a palette, not in the file, so it must not matter.
    struct ColourMap
    {
        int length;
        int entryBits;
        int firstEntry;
        // Written out by hand and not computed from entryBits, so that the reader's rounding is
        // held against fixed answers: 15 bits take 2 bytes, 1 bit takes 1 and 0 bits take none.
        int entryBytes;
    };
    for (const ColourMap &map : {ColourMap{3, 24, 0, 3}, ColourMap{2, 32, 7, 4}, ColourMap{5, 15, 0, 2},
                                 ColourMap{5, 16, 0, 2}, ColourMap{4, 1, 0, 1}, ColourMap{0, 24, 0, 0},
                                 ColourMap{3, 0, 0, 0}, ColourMap{256, 24, 0, 3}}) {
        Header h = trueColour(width, height, 24);
        h.colorMapType = 1;
        h.colorMapLength = quint16(map.length);
        h.colorMapEntrySize = quint8(map.entryBits);
        h.colorMapFirstEntry = quint16(map.firstEntry);
        // An ID in front of the map makes both lengths count. For 5 entries of 15 bits the pixels
        // start at 18 + 3 + 5 * 2 = 31.
        h.idLength = 3;
        QTest::addRow("colour map of %d entries of %d bits", map.length, map.entryBits)
            << tgaFile(h, pixels24, QByteArray(3, '\x11') + QByteArray(map.length * map.entryBytes, '\x7f')) << image24;
    }
    {
        // Colour map fields without Color Map Type 1 announce nothing.
        Header h = trueColour(width, height, 32, 8);
        // Taken seriously, these fields would mean 300 bytes to skip, more than the 48 bytes of
        // pixels in the file, so a reader that ignores the type would refuse it.
        h.colorMapLength = 100;
        h.colorMapEntrySize = 24;
        QTest::newRow("colour map fields without colour map") << tgaFile(h, pixels32) << image32;
    }
    {
        // A colour map too long for the file leaves no room for the pixels.
        Header h = trueColour(width, height, 24);
        h.colorMapType = 1;
        // The map would take 65535 * 4 = 262140 bytes, while the whole file has 18 + 36 = 54.
        h.colorMapLength = 65535;
        h.colorMapEntrySize = 32;
        QTest::newRow("colour map longer than the file") << tgaFile(h, pixels24) << QImage();
    }

    QTest::newRow("TGA 2.0 footer, 24 bits") << tgaFile(trueColour(width, height, 24), pixels24) + tga2Footer() << image24;
    QTest::newRow("TGA 2.0 footer, 32 bits") << tgaFile(trueColour(width, height, 32, 8), pixels32) + tga2Footer() << image32;
    QTest::newRow("extra bytes after the pixels")
        << tgaFile(trueColour(width, height, 24), pixels24) + QByteArray(1000, '\xee') << image24;

    // Huge headers on tiny files: 40 bytes in all.
    for (int depth : {24, 32}) {
        // At 24 bits the pixels would take 12884508675 bytes. Cut to a signed 32-bit number that
        // is -393213, which a plain size check would find smaller than the 22 bytes present; the
        // arithmetic has to be wider.
        QTest::addRow("65535 x 65535 at %d bits in 40 bytes", depth)
            << tgaFile(trueColour(65535, 65535, depth), QByteArray(22, '\x01')) << QImage();
        // A single row of 65535 pixels already needs 196605 bytes at 24 bits, so checking the row
        // count alone is not enough.
        QTest::addRow("65535 x 1 at %d bits in 40 bytes", depth)
            << tgaFile(trueColour(65535, 1, depth), QByteArray(22, '\x01')) << QImage();
    }
}

void TgaReaderTest::acceptance()
{
    QFETCH(QByteArray, file);
    QFETCH(QImage, expected);

    COMPARE_IMAGES(decode(file), expected);
}

void TgaReaderTest::truncation_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QImage>("expected");

    const int width = 6;
    const int height = 4;
    for (int depth : {24, 32}) {
        for (int descriptor : {0x00, 0x10, 0x20, 0x30}) {
            const QByteArray pixels = randomPixels(width, height, depth, quint32(depth + descriptor));
            const QByteArray whole = tgaFile(trueColour(width, height, depth, quint8(descriptor)), pixels);
            // Multiplied before dividing: 18 bytes at 24 bits and 24 bytes at 32.
            const int rowBytes = width * depth / 8;
            QTest::addRow("%d bits, descriptor 0x%02x, whole", depth, descriptor)
                << whole << expectedImage(pixels, width, height, depth, quint8(descriptor));
            // Only the last byte of the last pixel is missing, and still the null image is
            // expected, not a picture that is complete but for one pixel.
            QTest::addRow("%d bits, descriptor 0x%02x, one byte short", depth, descriptor) << whole.chopped(1) << QImage();
            QTest::addRow("%d bits, descriptor 0x%02x, one row short", depth, descriptor) << whole.chopped(rowBytes) << QImage();
            QTest::addRow("%d bits, descriptor 0x%02x, one row and one byte short", depth, descriptor)
                << whole.chopped(rowBytes + 1) << QImage();
            QTest::addRow("%d bits, descriptor 0x%02x, header only", depth, descriptor) << whole.left(18) << QImage();
        }
        Header h = trueColour(width, height, depth);
        h.idLength = 5;
        // At 24 bits the cut file has 94 bytes, more than the 90 of header and pixels alone. A
        // size check that forgets the ID would let it through.
        const QByteArray withId = tgaFile(h, randomPixels(width, height, depth, 5), QByteArray(5, 'i'));
        QTest::addRow("%d bits, ID of 5, one byte short", depth) << withId.chopped(1) << QImage();
        // 20 bytes hold the header and two of the five ID bytes.
        QTest::addRow("%d bits, file ends inside the ID", depth) << withId.left(20) << QImage();
    }

    const QByteArray header = headerBytes(trueColour(1, 1, 24));
    // 0 is an empty file, 12 bytes end right before the width field, and 17 is one byte short of a
    // full header.
    for (int size : {0, 1, 2, 12, 17})
        QTest::addRow("header of %d bytes", size) << header.left(size) << QImage();
}

void TgaReaderTest::truncation()
{
    QFETCH(QByteArray, file);
    QFETCH(QImage, expected);

    COMPARE_IMAGES(decode(file), expected);
}

// Pictures up to TgaReader::OneReadLimit bytes of pixel data are read whole
// and turned round in memory, larger ones row by row; both ways must give the
// same pixels and refuse the same short files, right at the switch too.
void TgaReaderTest::oneReadBoundary_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("descriptor");
    QTest::addColumn<bool>("whole");

    struct Size
    {
        const char *name;
        int width;
        int height;
        int depth;
        // Stated separately from the sizes so that the check below can confirm that each row
        // really lies where its name says.
        qint64 overLimit; // pixel bytes beyond the limit
    };
    // The 32-bit row named "at" puts the limit at 1024 * 1024 * 4 = 4194304 bytes. That is not a
    // multiple of three, so no 24-bit picture can hit it exactly; 683 x 2047 comes closest from
    // below, at 4194303.
    const Size sizes[] = {
        {"one row under", 1024, 1023, 32, -4096},
        {"one pixel under", 1023, 1025, 32, -4},
        {"at", 1024, 1024, 32, 0},
        {"one pixel over", 17, 61681, 32, 4},
        {"one row over", 1024, 1025, 32, 4096},
        {"one byte under", 683, 2047, 24, -1},
        {"one row under", 1024, 1365, 24, -1024},
        {"one row over", 1024, 1366, 24, 2048},
    };
    for (const Size &size : sizes) {
        // Guards the table: should the limit change, this fails instead of leaving the rows to
        // test sizes away from the switch. For 17 x 61681 at 32 bits, 4194308 - 4194304 gives the
        // 4 in the table.
        QVERIFY2(qint64(size.width) * size.height * size.depth / 8 - TgaReader::OneReadLimit == size.overLimit,
                 size.name);
        for (int descriptor : {0x00, 0x10, 0x20, 0x30}) {
            const int withAlpha = descriptor | (size.depth == 32 ? 8 : 0);
            for (bool whole : {true, false})
                QTest::addRow("%d bits, %s the limit (%d x %d), descriptor 0x%02x, %s", size.depth, size.name,
                              size.width, size.height, withAlpha, whole ? "whole" : "one byte short")
                    << size.width << size.height << size.depth << withAlpha << whole;
        }
    }
}

void TgaReaderTest::oneReadBoundary()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, depth);
    QFETCH(int, descriptor);
    QFETCH(bool, whole);

    const QByteArray pixels = randomPixels(width, height, depth, quint32(width + height + descriptor));
    const QByteArray file = tgaFile(trueColour(width, height, depth, quint8(descriptor)), pixels);
    // The short file loses one byte after the header was built, so the header still announces the
    // full picture.
    if (whole)
        COMPARE_IMAGES(decode(file), expectedImage(pixels, width, height, depth, quint8(descriptor)));
    else
        COMPARE_IMAGES(decode(file.chopped(1)), QImage());
}

#if defined(Q_OS_LINUX)
// Read system calls this process has made so far, as the kernel counts them.
qint64 readSystemCalls()
{
    // Reading this file costs read calls of its own, which the caller has to subtract.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = io.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // The line looks like "syscr: 1234". mid(6) drops the label with its colon, and trimmed()
        // the space after it.
        if (line.startsWith("syscr:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}
#endif

// A small picture costs the header's read and one for all its pixels, not one
// per row.
void TgaReaderTest::smallPictureInOneRead_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("descriptor");

    for (int depth : {24, 32}) {
        for (int descriptor : {0x00, 0x30}) {
            QTest::addRow("256 x 256, %d bits, descriptor 0x%02x", depth, descriptor) << 256 << 256 << depth << descriptor;
            // The same 65536 pixels as above, but in 4096 rows, so reading row by row would stand
            // out far more clearly.
            QTest::addRow("16 x 4096, %d bits, descriptor 0x%02x", depth, descriptor) << 16 << 4096 << depth << descriptor;
        }
    }
    QTest::newRow("1024 x 1024, 32 bits, at the limit") << 1024 << 1024 << 32 << 0x08;
}

void TgaReaderTest::smallPictureInOneRead()
{
#if defined(Q_OS_LINUX)
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, depth);
    QFETCH(int, descriptor);

    // The fixture is written before the first count is taken, so preparing it does not enter the
    // result.
    TgaReader reader(writeFile(tgaFile(trueColour(width, height, depth, quint8(descriptor)),
                                       randomPixels(width, height, depth, 7))));
    const qint64 first = readSystemCalls();
    if (first < 0)
        QSKIP("the kernel does not count this process's read system calls");
    // What a look at the count costs, taken off below.
    const qint64 before = readSystemCalls();
    // One look at the counter lies between the two counts, and one more follows the decoding. With
    // counts of 100, 102 and 106, a look costs 2, and 106 - 102 - 2 leaves 2 reads for the
    // picture. The counter covers the whole process, so nothing else may read meanwhile.
    const qint64 ownReads = before - first;
    const QImage image = reader.read();
    const qint64 reads = readSystemCalls() - before - ownReads;
    // Checked first, because a refused picture would also need few reads and would pass the count
    // below.
    QCOMPARE(image.size(), QSize(width, height));
    // The header and the pixels.
    QVERIFY2(reads <= 2, qPrintable(QStringLiteral("%1 read system calls").arg(reads)));
#else
    QSKIP("counting read system calls needs Linux");
#endif
}

void TgaReaderTest::unopenablePath()
{
    const QString missing = dir.filePath(QStringLiteral("no-such-picture.tga"));
    const QString directory = dir.filePath(QStringLiteral("a-directory.tga"));
    // The directory has a picture's name and does exist, so it gets past a mere test for existence
    // and fails only when it is used as a file.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("a-directory.tga")));
    {
        TgaReader reader(missing);
        QVERIFY(reader.read().isNull());
        TgaReader onDirectory(directory);
        QVERIFY(onDirectory.read().isNull());
    }
    // Trying to read a missing file must not create it. The inner scope has ended, so the readers'
    // destructors have run as well.
    QVERIFY(!QFileInfo::exists(missing));
}

void TgaReaderTest::alpha_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("descriptor");
    QTest::addColumn<QByteArray>("pixels");
    QTest::addColumn<QList<uint>>("expected");

    // Blue, green, red, alpha; fully transparent pixels keep their colour.
    const QByteArray pixels32 = QByteArray::fromHex("10203000 11213101 12223280 132333ff 00000000 ffffff00");
    // 10 20 30 00 in the file is expected as 0x00302010. Values stored with premultiplied alpha
    // could not pass, since the colour would be lost at alpha 0.
    const QList<uint> kept = {0x00302010, 0x01312111, 0x80322212, 0xff332313, 0x00000000, 0x00ffffff};
    QTest::newRow("32 bits, 8 alpha bits") << 32 << 0x08 << pixels32 << kept;
    QTest::newRow("32 bits, 0 alpha bits") << 32 << 0x00 << pixels32 << kept;
    // With a right-to-left picture the first file pixel lands in the last column, so the expected
    // values are the same list backwards.
    QTest::newRow("32 bits, 0 alpha bits, right to left") << 32 << 0x10 << pixels32
                                                          << QList<uint>{kept.crbegin(), kept.crend()};

    const QByteArray pixels24 = QByteArray::fromHex("102030 112131 000000 ffffff 7f7f7f 010101");
    // The alpha is ff even in the row whose descriptor announces 8 alpha bits, because a 24-bit
    // pixel has no byte to take it from.
    const QList<uint> opaque = {0xff302010, 0xff312111, 0xff000000, 0xffffffff, 0xff7f7f7f, 0xff010101};
    QTest::newRow("24 bits, 8 alpha bits") << 24 << 0x08 << pixels24 << opaque;
    QTest::newRow("24 bits, 0 alpha bits") << 24 << 0x00 << pixels24 << opaque;
}

void TgaReaderTest::alpha()
{
    QFETCH(int, depth);
    QFETCH(int, descriptor);
    QFETCH(QByteArray, pixels);
    QFETCH(QList<uint>, expected);

    // The picture is one row high and as wide as the list of expected values, so pixels must hold
    // just as many.
    const QImage image = decode(tgaFile(trueColour(expected.size(), 1, depth, quint8(descriptor)), pixels));
    QCOMPARE(image.format(), QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(expected.size(), 1));
    for (int x = 0; x < expected.size(); ++x)
        QCOMPARE(image.pixel(x, 0), expected.at(x));
}

void TgaReaderTest::readTwice_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QImage>("expected");

    for (int depth : {24, 32}) {
        for (int descriptor : {0x00, 0x30}) {
            const QByteArray pixels = randomPixels(7, 5, depth, quint32(depth * descriptor + 1));
            Header h = trueColour(7, 5, depth, quint8(descriptor));
            h.idLength = 4;
            // The literal becomes four bytes without its terminator, matching the ID length of 4.
            QTest::addRow("%d bits, descriptor 0x%02x", depth, descriptor)
                << tgaFile(h, pixels, "abcd") << expectedImage(pixels, 7, 5, depth, quint8(descriptor));
        }
    }
    // The lambda is called on the spot, which lets the header be changed within the row's
    // expression.
    QTest::newRow("run-length encoded") << [] {
        Header h = trueColour(7, 5, 24);
        h.imageType = 10;
        return tgaFile(h, randomPixels(7, 5, 24, 10));
    }() << QImage();
    // The header announces five rows, but only four are there.
    QTest::newRow("one row short") << tgaFile(trueColour(7, 5, 32), randomPixels(7, 4, 32, 4)) << QImage();
}

void TgaReaderTest::readTwice()
{
    QFETCH(QByteArray, file);
    QFETCH(QImage, expected);

    TgaReader reader(writeFile(file));
    const QImage first = reader.read();
    // The second read goes through the same reader, so a file position or a failure left over from
    // the first must not show. The file, too, has to last until then.
    const QImage second = reader.read();
    COMPARE_IMAGES(first, expected);
    COMPARE_IMAGES(second, expected);
}

void TgaReaderTest::fileRemoved_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("callRead");
    QTest::addColumn<bool>("decodes");

    const QByteArray good = tgaFile(trueColour(3, 2, 32, 8), randomPixels(3, 2, 32, 1));
    QTest::newRow("decoded") << good << true << true;
    // Destroying the reader must delete the file even if nothing was read. The last column plays
    // no part in this row, as the test looks at it only after a read.
    QTest::newRow("never read") << good << false << false;
    QTest::newRow("too short") << good.chopped(1) << true << false;
    // As long as a real header, but with image type 0 and an empty size, so it is refused for its
    // content and not its length.
    QTest::newRow("bad header") << QByteArray(18, '\0') << true << false;
    QTest::newRow("empty file") << QByteArray() << true << false;
}

void TgaReaderTest::fileRemoved()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, callRead);
    QFETCH(bool, decodes);

    const QString path = writeFile(file);
    {
        TgaReader reader(path);
        if (callRead)
            QCOMPARE(reader.read().isNull(), !decodes);
        QVERIFY(QFileInfo::exists(path)); // not before the reader goes away
    }
    // The inner scope has ended, so the reader's destructor is what has to have removed the file,
    // after a failed read as after a good one.
    QVERIFY(!QFileInfo::exists(path));
}

// The reader has no messages of its own, on success and on failure alike.
void TgaReaderTest::readerKeepsQuiet()
{
    const QByteArray good = tgaFile(trueColour(3, 2, 24), randomPixels(3, 2, 24, 2));
    // Installed only now, so it catches what is sent while the readers are built, used and
    // destroyed, and nothing from building the pixels.
    MessageCatcher catcher;
    QVERIFY(!decode(good).isNull());
    QVERIFY(decode(good.chopped(1)).isNull());
    QVERIFY(decode(QByteArray(5, 'x')).isNull());
    {
        TgaReader reader(dir.filePath(QStringLiteral("missing.tga")));
        QVERIFY(reader.read().isNull());
    }
    QVERIFY2(MessageCatcher::messages().isEmpty(), qPrintable(MessageCatcher::messages().join(u'\n')));
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
// A tiny file announcing a huge picture must be refused before any image is
// requested; an attempt would at least meet the allocation limit, which
// complains.
void TgaReaderTest::hugeHeaderOnTinyFileAllocatesNothing()
{
    // An image of that size would take about 16 GiB. Under a limit of 128 MB an attempt fails at
    // once with a warning, which the catcher records, instead of depending on how much memory the
    // machine has.
    const AllocationLimit limit(128);
    MessageCatcher catcher;
    QVERIFY(decode(tgaFile(trueColour(65535, 65535, 32), QByteArray(22, '\x01'))).isNull());
    QVERIFY(decode(tgaFile(trueColour(65535, 65535, 24), QByteArray(22, '\x01'))).isNull());
    QVERIFY2(MessageCatcher::messages().isEmpty(), qPrintable(MessageCatcher::messages().join(u'\n')));
}

// The host's allocation limit applies to these pictures as to every format.
void TgaReaderTest::allocationLimit_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("decodes");

    // 1024 x 1025 ARGB32 pixels take just over 4 MB.
    for (int depth : {24, 32}) {
        QTest::addRow("%d bits, under 5 MB", depth) << 5 << depth << true;
        // The image takes 1024 * 1025 * 4 = 4198400 bytes, 4096 over the limit. The limit applies
        // to the decoded image, so the 24-bit file is refused too, although its own pixels need
        // only 3148800 bytes.
        QTest::addRow("%d bits, under 4 MB", depth) << 4 << depth << false;
        QTest::addRow("%d bits, no limit", depth) << 0 << depth << true;
    }
}

void TgaReaderTest::allocationLimit()
{
    QFETCH(int, limit);
    QFETCH(int, depth);
    QFETCH(bool, decodes);

    const QByteArray file = tgaFile(trueColour(1024, 1025, depth), QByteArray(1024 * 1025 * depth / 8, '\x40'));
    const AllocationLimit allocationLimit(limit);
    // Must be announced before decoding. It also demands the warning, since QtTest fails a test
    // whose ignored message never arrives.
    if (!decodes)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("allocation limit")));
    const QImage image = decode(file);
    QCOMPARE(image.isNull(), !decodes);
    // The bottom right pixel in image order. All file bytes are 0x40, so the two depths differ
    // only in alpha: opaque at 24 bits, 0x40 at 32.
    if (decodes)
        QCOMPARE(image.pixel(1023, 1024), depth == 24 ? 0xff404040u : 0x40404040u);
}
#endif

void TgaReaderTest::simdKernelsMatchPortable_data()
{
    QTest::addColumn<int>("width");
    // Width 0 is included: a kernel must then leave both sentinels alone.
    for (int width = 0; width <= 40; ++width)
        QTest::addRow("width %d", width) << width;
    // 65535 is the widest row a header can announce; 255, 1023 and 65535 leave leftover pixels
    // after any block of even size.
    for (int width : {255, 1023, 4096, 65535})
        QTest::addRow("width %d", width) << width;
}

void TgaReaderTest::simdKernelsMatchPortable()
{
    QFETCH(int, width);

    const TgaPixelRows::Wideners simd = TgaPixelRows::ssse3Wideners();
    // No forward kernel means that none can be used here, so the reversed one is not asked for
    // either.
    if (!simd.forward)
        QSKIP("no SIMD row kernels in this build or on this processor");

    // The source row sits at the very end of its allocation, so that a kernel
    // that reads past the row is caught by a sanitizer.
    const QByteArray source = randomPixels(width, 1, 24, quint32(width));
    // A plain array of exactly width * 3 bytes. The QByteArray itself would not do, as it keeps a
    // terminator behind its data where a read one byte too far goes unnoticed.
    const std::unique_ptr<uchar[]> row(new uchar[size_t(width) * 3]);
    std::copy(source.cbegin(), source.cend(), row.get());

    // Sentinels on both sides catch writes outside the destination row.
    const quint32 sentinel = 0x5a5a5a5a;
    std::vector<quint32> expected(size_t(width) + 2, sentinel);
    std::vector<quint32> actual(size_t(width) + 2, sentinel);

    // The row starts at index 1, which leaves one sentinel at each end; comparing the whole
    // vectors includes them.
    TgaPixelRows::widenPortable(row.get(), expected.data() + 1, width);
    simd.forward(row.get(), actual.data() + 1, width);
    QCOMPARE(actual, expected);

    TgaPixelRows::widenReversedPortable(row.get(), expected.data() + 1, width);
    simd.reversed(row.get(), actual.data() + 1, width);
    QCOMPARE(actual, expected);
    // Needed besides the comparison above: if the portable and the fast kernel both overran the
    // row in the same way, the vectors would still be equal.
    QCOMPARE(actual.front(), sentinel);
    QCOMPARE(actual.back(), sentinel);
}

void TgaReaderTest::reverseMatchesPortable_data()
{
    // Called directly, so its column and rows go into the table now being filled.
    simdKernelsMatchPortable_data();
}

void TgaReaderTest::reverseMatchesPortable()
{
    QFETCH(int, width);

    const quint32 sentinel = 0xa5a5a5a5;
    std::vector<quint32> original(size_t(width) + 2, sentinel);
    // Braces, because with parentheses this line would declare a function named random.
    QRandomGenerator random{quint32(width)};
    for (int x = 1; x <= width; ++x)
        original[size_t(x)] = random.generate();
    std::vector<quint32> expected = original;
    // For width 5, index 1 takes the value from index 5 and index 3 keeps its own; the sentinels
    // at 0 and 6 stay where they are.
    for (int x = 1; x <= width; ++x)
        expected[size_t(x)] = original[size_t(width + 1 - x)];

    std::vector<quint32> portable = original;
    TgaPixelRows::reversePortable(portable.data() + 1, width);
    QCOMPARE(portable, expected);
    // Reversing works in place, so this needs a fresh copy; reusing the vector above would turn
    // the row back to its first order.
    std::vector<quint32> fast = original;
    TgaPixelRows::reverse(fast.data() + 1, width);
    QCOMPARE(fast, expected);
}

void TgaReaderTest::sampleFiles_data()
{
    QTest::addColumn<QString>("tgaPath");
    QTest::addColumn<QString>("referencePath");

    const QString shared = sharedTgaDir();
    // Skipping here, in the data function, skips the whole test, so a missing sample directory
    // does not count as a failure.
    if (shared.isEmpty())
        QSKIP("QMAYA_SHARED_DIR is not set or holds no tga/ directory: sample files not tested");

    // Truevision's conformance samples: the two uncompressed true-colour ones
    // decode to the reference pictures, the rest are outside what is read.
    const QDir conformance(shared + QStringLiteral("/conformance"));
    for (const QString &name : conformance.entryList({QStringLiteral("*.tga")}, QDir::Files, QDir::Name)) {
        // The reference lies beside the sample under the same base name: utc24.png for utc24.tga.
        const QString reference = conformance.filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".png"));
        const bool decodes = name == QLatin1String("utc24.tga") || name == QLatin1String("utc32.tga");
        // An empty reference path tells the test that the sample must be refused.
        QTest::addRow("conformance/%s", qPrintable(name))
            << conformance.filePath(name) << (decodes ? reference : QString());
    }
    // Tiny files that upset other decoders; none holds a picture.
    const QDir malformed(shared + QStringLiteral("/malformed"));
    for (const QString &name : malformed.entryList({QStringLiteral("*.tga")}, QDir::Files, QDir::Name))
        QTest::addRow("malformed/%s", qPrintable(name)) << malformed.filePath(name) << QString();
}

void TgaReaderTest::sampleFiles()
{
    QFETCH(QString, tgaPath);
    QFETCH(QString, referencePath);

    QFile sample(tgaPath);
    QVERIFY2(sample.open(QIODevice::ReadOnly), qPrintable(sample.errorString()));
    const QImage image = decode(sample.readAll()); // a copy: the reader deletes its file

    if (referencePath.isEmpty()) {
        QVERIFY(image.isNull());
        return;
    }
    QImage reference(referencePath);
    // Tells a reference that fails to load from a decoder that gives the wrong picture.
    QVERIFY2(!reference.isNull(), qPrintable(referencePath));
    // The PNG may load in another format, such as one without alpha, and the comparison treats a
    // different format as a difference.
    reference = reference.convertToFormat(QImage::Format_ARGB32);
    COMPARE_IMAGES(image, reference);
}

// Qt's own TGA plug-in is an independent decoder for what both read: rows in
// either vertical order, left to right. It wants the TGA 2.0 footer.
void TgaReaderTest::agreesWithQtTgaPlugin_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("descriptor");

    for (int depth : {24, 32}) {
        for (int descriptor : {0x00, 0x20}) {
            const int withAlpha = descriptor | (depth == 32 ? 8 : 0);
            QTest::addRow("%d bits, descriptor 0x%02x", depth, withAlpha) << depth << withAlpha;
        }
    }
}

void TgaReaderTest::agreesWithQtTgaPlugin()
{
    QFETCH(int, depth);
    QFETCH(int, descriptor);

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QString pluginsDir = QLibraryInfo::path(QLibraryInfo::PluginsPath);
#else
    const QString pluginsDir = QLibraryInfo::location(QLibraryInfo::PluginsPath);
#endif
    // Given without a suffix; QPluginLoader tries those of the platform.
    QPluginLoader loader(pluginsDir + QStringLiteral("/imageformats/libqtga"));
    // If the library cannot be loaded, instance() is null and so is the result of the cast, which
    // leads to the skip below.
    auto *plugin = qobject_cast<QImageIOPlugin *>(loader.instance());
    if (!plugin)
        QSKIP(qPrintable(QStringLiteral("Qt's TGA plug-in is not installed: ") + loader.errorString()));

    // Odd in both directions, so rows end in leftover pixels and the picture has a middle row.
    const int width = 37;
    const int height = 23;
    const QByteArray bytes = tgaFile(trueColour(width, height, depth, quint8(descriptor)),
                                     randomPixels(width, height, depth, quint32(depth + descriptor)))
        + tga2Footer();

    QFile file(writeFile(bytes));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Declared after the file, so it is destroyed first and never outlives the device it reads
    // from.
    const std::unique_ptr<QImageIOHandler> handler(plugin->create(&file, "tga"));
    QVERIFY(handler);
    QImage theirs;
    QVERIFY(handler->read(&theirs));
    file.close();

    // Writes a second copy of the bytes, since the reader deletes the file it is given.
    const QImage ours = decode(bytes);
    COMPARE_IMAGES(ours, theirs.convertToFormat(QImage::Format_ARGB32));
}

// Starts without a GUI application, as decoding into a QImage needs no display.
QTEST_GUILESS_MAIN(TgaReaderTest)

#include "tst_tgareader.moc"
