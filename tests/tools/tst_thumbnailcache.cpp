/*
 * Tests a thumbnail cache against files on a real disk: what it names an entry, what it writes
 * into it, when it takes one as current, and what is left after a failed write. Each row gets a
 * fresh temporary directory with a "scenes" folder for sources and a cache root that does not
 * exist yet. Expected URIs are spelled out by hand and hashed here, so the paths are checked
 * against a second computation. Entries that the cache did not write are built from raw PNG chunks
 * or saved by Qt with chosen text keys. Source times are set explicitly, because entries are
 * compared by whole seconds.
 */
#include "common/testsupport.h"
#include "common/tmpfsmount.h"
#include "scene2png/thumbnailcache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>
#include <QtEndian>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace TestSupport;

// The cache as the desktop's readers expect it: names from the MD5 of the
// file's URI as GLib spells it, the keys, private modes, atomic replacement.
class tst_ThumbnailCache : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and again before every data row, so no row
    // finds the files of another. A slot ending in _data fills the table for the slot of the same
    // name without it.
    void init();
    void flavourFor_data();
    void flavourFor();
    void defaultRoot_data();
    void defaultRoot();
    void stores_data();
    void stores();
    void isCurrent_data();
    void isCurrent();
    void staleEntryReplaced();
    void storesFailure();
    void writeErrors_data();
    void writeErrors();

private:
    // Gives back the path of the file it wrote, or an empty string when the directory or the file
    // could not be made.
    QString source(const QString &name, const QByteArray &content = "//Maya ASCII 2020 scene\n") const;
    // Two levels below the temporary directory, neither of which init() creates: a first store has
    // to make "cache" as well as "thumbnails".
    QString root() const { return m_dir->filePath(QStringLiteral("cache/thumbnails")); }
    // Every file under the cache root, relative to it.
    QStringList cacheFiles() const;

    // Replaced by init(). Resetting the pointer deletes the previous QTemporaryDir, which removes
    // its tree from the disk.
    QScopedPointer<QTemporaryDir> m_dir;
};

// Hashes the URI's bytes as given, so the caller must have escaped them already. The name is 32
// lower-case hex digits and ".png", 36 characters in all.
static QString md5Name(const QByteArray &uri)
{
    return QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) + QLatin1String(".png");
}

// The permission bits with setuid, setgid and sticky, so an extra one of those fails a comparison
// too. A path that cannot be read gives -1, which equals no mode.
static int modeOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// Sets access and modification time alike, with zero nanoseconds, so the time in a thumbnail's key
// can be written as a plain whole number.
static bool setMTime(const QString &path, time_t seconds)
{
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

static QImage solid(const QSize &size, QRgb colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// The CRC-32 that ends each PNG chunk, taken bit by bit from the low end. The inner expression
// turns the lowest bit into a mask: 0 - 1 wraps to all ones and applies the polynomial, 0 - 0
// leaves only the shift.
static quint32 crc32Of(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// One PNG chunk: length, type, data, CRC. The big-endian length counts the data alone, while the
// CRC covers type and data. Ten bytes of data therefore give "length 10" and a chunk of 4 + 4 + 10
// + 4 = 22 bytes.
static QByteArray chunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), reinterpret_cast<uchar *>(out.data()));
    return out + type + data + [&] {
        QByteArray crc(4, '\0');
        qToBigEndian<quint32>(crc32Of(type + data), reinterpret_cast<uchar *>(crc.data()));
        return crc;
    }();
}

// zlib data without the length qCompress puts first.
static QByteArray zlibStream(const QByteArray &text)
{
    // qCompress puts four bytes of uncompressed length ahead of the zlib stream. PNG's compressed
    // text chunks have no such field, and a reader would take it for a broken zlib header.
    return qCompress(text).mid(4);
}

// A PNG of another writer: chunks where it puts them, before the pixels
// (after IHDR) or after them (before IEND).
static QByteArray pngWith(const QByteArray &beforePixels, const QByteArray &afterPixels, bool withEnd = true)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    solid(QSize(8, 8), 0xff00ff00).save(&buffer, "PNG");
    // The PNG signature takes 8 bytes and the IHDR chunk 25: length 4, type 4, data 13, CRC 4. The
    // first chunks are thus inserted at offset 33, since IHDR must stay the first chunk.
    const int afterHeader = 8 + 25;
    // IEND has no data, so it is always the last 12 bytes: length, type and CRC.
    const QByteArray end = png.right(12);
    // The middle part runs from offset 33 up to the 12 bytes of IEND, so it keeps all that Qt
    // wrote in between. Without withEnd the file stops right after the inserted chunks.
    return png.left(afterHeader) + beforePixels + png.mid(afterHeader, png.size() - afterHeader - 12) + afterPixels
         + (withEnd ? end : QByteArray());
}

// An entry as another program might have left it.
static bool writeEntry(const QString &path, const QMap<QString, QString> &keys, const QImage &image = solid(QSize(8, 8), 0xff0000ff))
{
    // A copy, as setText changes the image and the caller's is const. Qt's PNG writer stores each
    // text set here as a text chunk under its key.
    QImage tagged = image;
    for (auto it = keys.begin(); it != keys.end(); ++it)
        tagged.setText(it.key(), it.value());
    return QDir().mkpath(QFileInfo(path).path()) && tagged.save(path, "PNG");
}

void tst_ThumbnailCache::init()
{
    // The old directory goes only after the new one has been made, so two rows never share a path
    // by reuse.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // The expected URIs below spell the directory as it is: it must need no escaping.
    QVERIFY2(QUrl::toPercentEncoding(m_dir->path(), "/") == m_dir->path().toUtf8(), qPrintable(m_dir->path()));
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("scenes"))));
}

QString tst_ThumbnailCache::source(const QString &name, const QByteArray &content) const
{
    const QString path = m_dir->filePath(QStringLiteral("scenes/")) + name;
    // The name may hold directories of its own, as the "deep dir/" row does, so the parent is made
    // from the full path rather than taken to be "scenes".
    return QDir().mkpath(QFileInfo(path).path()) && writeFile(path, content) ? path : QString();
}

QStringList tst_ThumbnailCache::cacheFiles() const
{
    QStringList files;
    // Hidden and System bring in dot files and entries that are not regular files, so a temporary
    // file left behind by a write is seen. A root that is missing or is itself a file yields an
    // empty list.
    QDirIterator it(root(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root()).relativeFilePath(it.next());
    // The iterator promises no order, and the lists are compared element by element.
    files.sort();
    return files;
}

void tst_ThumbnailCache::flavourFor_data()
{
    // Each flavour is tried at its largest size and at one pixel more, where the next begins: 128
    // is still "normal", 129 is "large".
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("flavour");
    QTest::newRow("1") << 1 << QStringLiteral("normal");
    QTest::newRow("127") << 127 << QStringLiteral("normal");
    QTest::newRow("128") << 128 << QStringLiteral("normal");
    QTest::newRow("129") << 129 << QStringLiteral("large");
    QTest::newRow("256") << 256 << QStringLiteral("large");
    QTest::newRow("257") << 257 << QStringLiteral("x-large");
    QTest::newRow("512") << 512 << QStringLiteral("x-large");
    QTest::newRow("513") << 513 << QStringLiteral("xx-large");
    QTest::newRow("1024") << 1024 << QStringLiteral("xx-large");
    // QCOMPARE takes a null and an empty QString as equal, so either answer passes for a size
    // above the last flavour.
    QTest::newRow("1025: no flavour") << 1025 << QString();
}

void tst_ThumbnailCache::flavourFor()
{
    QFETCH(int, size);
    QFETCH(QString, flavour);
    QCOMPARE(ThumbnailCache::flavourFor(size), flavour);
}

void tst_ThumbnailCache::defaultRoot_data()
{
    // A null QByteArray stands for a variable that is not set. "HOME" in the expected path is a
    // placeholder that the test replaces with the real home directory.
    QTest::addColumn<QByteArray>("cacheHome");
    QTest::addColumn<QString>("expected");
    QTest::newRow("XDG_CACHE_HOME") << QByteArray("/some/cache") << QStringLiteral("/some/cache/thumbnails");
    QTest::newRow("unset") << QByteArray() << QStringLiteral("HOME/.cache/thumbnails");
    QTest::newRow("relative: ignored") << QByteArray("relative/cache") << QStringLiteral("HOME/.cache/thumbnails");
}

void tst_ThumbnailCache::defaultRoot()
{
    QFETCH(QByteArray, cacheHome);
    QFETCH(QString, expected);
    // The value and whether there was one are kept apart, so that a variable set to an empty
    // string is restored as such and not removed.
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
    if (cacheHome.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", cacheHome);
    // Built while the changed environment is in place; pathFor() is asked only after it is
    // restored. The root must therefore be settled in the constructor for the rows to hold.
    const ThumbnailCache cache;
    // Restored ahead of the first QCOMPARE, which returns from the function when it fails and
    // would leave the changed variable to the tests that follow.
    if (wasSet)
        qputenv("XDG_CACHE_HOME", saved);
    else
        qunsetenv("XDG_CACHE_HOME");

    expected.replace(QLatin1String("HOME"), QDir::homePath());
    const QString file = QStringLiteral("/a/b.ma");
    QCOMPARE(cache.pathFor(file, QStringLiteral("large")),
             expected + QLatin1String("/large/") + md5Name("file:///a/b.ma"));
}

void tst_ThumbnailCache::stores_data()
{
    // The sizes run along with the names: landscape, portrait, square and one-pixel pictures,
    // several with a long edge exactly at their flavour's limit, such as 128 x 96 for "normal" and
    // 1024 x 1024 for "xx-large".
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("uriName"); // the name as GLib's g_filename_to_uri writes it
    QTest::addColumn<QString>("flavour");
    QTest::addColumn<QSize>("size");

    QTest::newRow("plain, normal") << QStringLiteral("cube.ma") << QByteArray("cube.ma") << QStringLiteral("normal") << QSize(128, 96);
    QTest::newRow("blanks") << QStringLiteral("red cube 2.ma") << QByteArray("red%20cube%202.ma") << QStringLiteral("normal") << QSize(96, 128);
    QTest::newRow("non-ASCII") << QStringLiteral("Würfel-ĳ-立方体.mb") << QByteArray("W%C3%BCrfel-%C4%B3-%E7%AB%8B%E6%96%B9%E4%BD%93.mb")
                               << QStringLiteral("large") << QSize(256, 200);
    // The percent sign has to be escaped itself. Left alone, "100%.ma" would be no valid URI and
    // would hash to another name.
    QTest::newRow("percent") << QStringLiteral("100%.ma") << QByteArray("100%25.ma") << QStringLiteral("normal") << QSize(1, 1);
    QTest::newRow("hash") << QStringLiteral("#1.ma") << QByteArray("%231.ma") << QStringLiteral("normal") << QSize(128, 128);
    QTest::newRow("question mark") << QStringLiteral("why?.ma") << QByteArray("why%3F.ma") << QStringLiteral("normal") << QSize(10, 10);
    // QUrl would leave ";", "[" and "]" as they are; GLib escapes them.
    QTest::newRow("semicolon, brackets") << QStringLiteral("a;b[1].ma") << QByteArray("a%3Bb%5B1%5D.ma") << QStringLiteral("x-large") << QSize(512, 300);
    QTest::newRow("kept punctuation") << QStringLiteral("it's(1)+&=,$!@:~*.ma") << QByteArray("it's(1)+&=,$!@:~*.ma")
                                      << QStringLiteral("xx-large") << QSize(1024, 1024);
    // Qt writes a long key compressed, as zTXt.
    QTest::newRow("deep path: URI over 1 KiB") << QStringLiteral("deep dir/").repeated(100) + QStringLiteral("scene.ma")
                                               << QByteArray("deep%20dir/").repeated(100) + "scene.ma"
                                               << QStringLiteral("large") << QSize(200, 100);
    // The long edge alone reaches the limit, and the short one is the least a picture can have, so
    // neither may be rounded or scaled away.
    QTest::newRow("xx-large, short edge 1") << QStringLiteral("strip.ma") << QByteArray("strip.ma") << QStringLiteral("xx-large") << QSize(1024, 1);
}

void tst_ThumbnailCache::stores()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, uriName);
    QFETCH(QString, flavour);
    QFETCH(QSize, size);

    const QString file = source(name);
    QVERIFY(!file.isEmpty());
    QVERIFY(setMTime(file, 1500000000));
    // Put together from bytes rather than through QUrl, whose escaping differs from the expected
    // one. The directory part goes in unescaped, which init() has checked to be right.
    const QByteArray uri = "file://" + m_dir->path().toUtf8() + "/scenes/" + uriName;
    const ThumbnailCache cache(root());
    const QString path = root() + QLatin1Char('/') + flavour + QLatin1Char('/') + md5Name(uri);
    QCOMPARE(cache.pathFor(file, flavour), path);
    // With nothing stored yet the answer must be no; otherwise the same question after the store
    // would prove nothing.
    QVERIFY(!cache.isCurrent(file, flavour));

    QString error;
    QVERIFY2(cache.store(file, flavour, solid(size, 0xff20c040), &error), qPrintable(error));
    // Compares the whole listing, not just the entry's presence: a temporary file left beside it,
    // or a second flavour written along, fails here.
    QCOMPARE(cacheFiles(), QStringList{flavour + QLatin1Char('/') + md5Name(uri)});
    QVERIFY(cache.isCurrent(file, flavour));

    // Read back by Qt's own PNG reader with the format named, so a file of another format under
    // the ".png" name does not pass.
    const QImage image(path, "png");
    QCOMPARE(image.text(QStringLiteral("Thumb::URI")).toUtf8(), uri);
    QCOMPARE(image.text(QStringLiteral("Thumb::MTime")), QStringLiteral("1500000000"));
    QCOMPARE(image.text(QStringLiteral("Thumb::Size")), QString::number(QFileInfo(file).size()));
    QCOMPARE(image.text(QStringLiteral("Software")), QStringLiteral("qmaya-imageformat"));
    QCOMPARE(image.size(), size);
    QVERIFY(image.hasAlphaChannel());
    // The last pixel of the last row, which would differ if the picture had been cut short. For
    // the 1 x 1 row it is the only pixel.
    QCOMPARE(image.pixel(size.width() - 1, size.height() - 1), 0xff20c040u);

    QCOMPARE(modeOf(path), 0600);
    QCOMPARE(modeOf(root() + QLatin1Char('/') + flavour), 0700);
    QCOMPARE(modeOf(root()), 0700);
    // The directory above the root did not exist either, so its mode shows how missing parents are
    // created.
    QCOMPARE(modeOf(m_dir->filePath(QStringLiteral("cache"))), 0700);
}

void tst_ThumbnailCache::isCurrent_data()
{
    // The "entry" string picks the branch in isCurrent() that prepares the file. A string that no
    // branch names ends in the last one, which writes an entry with all keys matching, so a
    // misspelt row would test just that.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("current");
    QTest::newRow("all keys match") << QStringLiteral("match") << true;
    QTest::newRow("no Thumb::Size") << QStringLiteral("no size") << true;
    QTest::newRow("another mtime") << QStringLiteral("mtime") << false;
    QTest::newRow("mtime with a fraction") << QStringLiteral("fraction") << false;
    QTest::newRow("another size, same mtime") << QStringLiteral("size") << false;
    QTest::newRow("another URI") << QStringLiteral("uri") << false;
    QTest::newRow("no Thumb::MTime") << QStringLiteral("no mtime") << false;
    QTest::newRow("not a PNG") << QStringLiteral("garbage") << false;
    QTest::newRow("empty file") << QStringLiteral("empty") << false;
    QTest::newRow("no entry") << QStringLiteral("none") << false;
    QTest::newRow("source gone") << QStringLiteral("source gone") << false;
    QTest::newRow("a directory") << QStringLiteral("directory") << false;
    QTest::newRow("keys after the pixels") << QStringLiteral("after pixels") << true;
    QTest::newRow("keys in iTXt, one compressed") << QStringLiteral("itxt") << true;
    QTest::newRow("keys in zTXt") << QStringLiteral("ztxt") << true;
    QTest::newRow("no IEND after the keys") << QStringLiteral("truncated") << false;
    QTest::newRow("a chunk longer than the file") << QStringLiteral("overlong") << false;
    QTest::newRow("a megabyte URI, compressed") << QStringLiteral("bomb") << false;
    QTest::newRow("256 pixels in large") << QStringLiteral("edge") << true;
    QTest::newRow("257 pixels in large") << QStringLiteral("too large") << false;
    QTest::newRow("unknown flavour") << QStringLiteral("flavour") << false;
}

void tst_ThumbnailCache::isCurrent()
{
    QFETCH(QString, entry);
    QFETCH(bool, current);

    // The content is 3000 bytes long to agree with the Thumb::Size key below; changing one means
    // changing the other.
    const QString file = source(QStringLiteral("scene one.ma"), QByteArray(3000, 'x'));
    QVERIFY(setMTime(file, 1600000000));
    const ThumbnailCache cache(root());
    // Only the question uses the unknown flavour. The entry itself is still written under "large",
    // whose path is known to be valid.
    const QString flavour = entry == QLatin1String("flavour") ? QStringLiteral("huge") : QStringLiteral("large");
    const QString path = cache.pathFor(file, QStringLiteral("large"));
    QMap<QString, QString> keys{{QStringLiteral("Thumb::URI"), QString::fromUtf8("file://" + m_dir->path().toUtf8() + "/scenes/scene%20one.ma")},
                                {QStringLiteral("Thumb::MTime"), QStringLiteral("1600000000")},
                                {QStringLiteral("Thumb::Size"), QStringLiteral("3000")}};
    // Each of these rows spoils or drops a single key and leaves the rest matching, so the answer
    // depends on that key alone. "fraction" differs from the right time only by ".5".
    if (entry == QLatin1String("no size"))
        keys.remove(QStringLiteral("Thumb::Size"));
    else if (entry == QLatin1String("mtime"))
        keys[QStringLiteral("Thumb::MTime")] = QStringLiteral("1600000001");
    else if (entry == QLatin1String("fraction"))
        keys[QStringLiteral("Thumb::MTime")] = QStringLiteral("1600000000.5");
    else if (entry == QLatin1String("size"))
        keys[QStringLiteral("Thumb::Size")] = QStringLiteral("3001");
    else if (entry == QLatin1String("uri"))
        keys[QStringLiteral("Thumb::URI")] = QStringLiteral("file:///elsewhere/scene%20one.ma");
    else if (entry == QLatin1String("no mtime"))
        keys.remove(QStringLiteral("Thumb::MTime"));

    if (entry == QLatin1String("garbage")) {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(writeFile(path, QByteArray(5000, 'z')));
    } else if (entry == QLatin1String("empty")) {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(writeFile(path, QByteArray()));
    } else if (entry == QLatin1String("directory")) {
        // Makes a directory under the entry's own name, so the path exists but cannot be read as a
        // file.
        QVERIFY(QDir().mkpath(path));
    } else if (entry == QLatin1String("after pixels") || entry == QLatin1String("itxt") || entry == QLatin1String("ztxt")
               || entry == QLatin1String("truncated") || entry == QLatin1String("overlong") || entry == QLatin1String("bomb")) {
        // Latin-1 loses nothing here: init() has made sure that the directory needs no escaping,
        // and the rest of the URI is ASCII.
        const QByteArray uri = keys.value(QStringLiteral("Thumb::URI")).toLatin1();
        QByteArray chunks;
        if (entry == QLatin1String("itxt")) {
            // After the keyword come a NUL, the compression flag, the method, the language with
            // its NUL and the translated keyword with its NUL. The URI is plain with language
            // "en", hence 7 bytes; the time sets the flag to 1 and leaves both texts empty, hence
            // 5. The lengths are passed explicitly because a literal would otherwise end at its
            // first NUL.
            chunks = chunk("iTXt", "Thumb::URI" + QByteArray("\0\0\0en\0\0", 7) + uri)
                   + chunk("iTXt", "Thumb::MTime" + QByteArray("\0\1\0\0\0", 5) + zlibStream("1600000000"));
        } else if (entry == QLatin1String("ztxt")) {
            // In zTXt the keyword's NUL is followed by one byte for the method, 0 for deflate, and
            // then the zlib stream.
            chunks = chunk("zTXt", "Thumb::URI" + QByteArray("\0\0", 2) + zlibStream(uri))
                   + chunk("zTXt", "Thumb::MTime" + QByteArray("\0\0", 2) + zlibStream("1600000000"));
        } else if (entry == QLatin1String("bomb")) {
            // A run of 1,048,576 equal letters shrinks to a small chunk that inflates to over a
            // megabyte. The text begins with the right URI and the time matches, so only the tail
            // makes the entry wrong.
            chunks = chunk("zTXt", "Thumb::URI" + QByteArray("\0\0", 2) + zlibStream(uri + QByteArray(1 << 20, 'a')))
                   + chunk("tEXt", "Thumb::MTime" + QByteArray(1, '\0') + "1600000000");
        } else {
            chunks = chunk("tEXt", "Thumb::URI" + QByteArray(1, '\0') + uri)
                   + chunk("tEXt", "Thumb::MTime" + QByteArray(1, '\0') + "1600000000");
        }
        // Claims 0x7fffff00 bytes, about 2 GiB, and then the file ends. Both good keys stand
        // before it, so finding them is not enough for the entry to count.
        if (entry == QLatin1String("overlong"))
            chunks += QByteArray::fromHex("7fffff00") + "tEXt";
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        // Three rows put the keys behind the pixels, and of these only "after pixels" gets its
        // IEND back. The others carry the keys between IHDR and the pixels in an otherwise whole
        // file.
        QVERIFY(writeFile(path, entry == QLatin1String("after pixels") || entry == QLatin1String("truncated")
                                    || entry == QLatin1String("overlong")
                                    ? pngWith(QByteArray(), chunks, entry == QLatin1String("after pixels"))
                                    : pngWith(chunks, QByteArray())));
        // Whatever reads the entry fully agrees that it is a picture with these keys.
        if (current)
            QCOMPARE(QImage(path, "png").text(QStringLiteral("Thumb::MTime")), QStringLiteral("1600000000"));
    } else if (entry == QLatin1String("edge") || entry == QLatin1String("too large")) {
        // The keys match in both rows, so the width decides: 256 is the most "large" holds, 257 is
        // one too many.
        QVERIFY(writeEntry(path, keys, solid(QSize(entry == QLatin1String("edge") ? 256 : 257, 20), 0xff00ff00)));
    } else if (entry != QLatin1String("none")) {
        QVERIFY(writeEntry(path, keys));
    }
    // Removed last, since the steps above need the source's path and time; the entry stays behind
    // with every key intact.
    if (entry == QLatin1String("source gone"))
        QVERIFY(QFile::remove(file));
    QCOMPARE(cache.isCurrent(file, flavour), current);
}

void tst_ThumbnailCache::staleEntryReplaced()
{
    const QString file = source(QStringLiteral("changing.ma"));
    QVERIFY(setMTime(file, 1400000000));
    const ThumbnailCache cache(root());
    const QString path = cache.pathFor(file, QStringLiteral("normal"));
    QString error;
    QVERIFY2(cache.store(file, QStringLiteral("normal"), solid(QSize(64, 64), 0xffff0000), &error), qPrintable(error));
    QVERIFY(cache.isCurrent(file, QStringLiteral("normal")));

    // The scene changes; another program had left the entry readable by all.
    QVERIFY(writeFile(file, "//Maya ASCII 2020 scene\n// edited\n"));
    // Set by hand to 100 seconds later. The rewrite alone would stamp the present time, and the
    // key checked below needs a known value.
    QVERIFY(setMTime(file, 1400000100));
    QVERIFY(!cache.isCurrent(file, QStringLiteral("normal")));
    // Widens the entry to 0644, so the 0600 checked below can only come from the second store.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));

    // Another size and colour than the first picture, so that the old entry cannot be mistaken for
    // the new one.
    QVERIFY2(cache.store(file, QStringLiteral("normal"), solid(QSize(32, 16), 0xff0000ff), &error), qPrintable(error));
    QVERIFY(cache.isCurrent(file, QStringLiteral("normal")));
    // The source's path is unchanged, and with it the URI and its hash: the second store has to
    // land on the same name and leave a single file.
    QCOMPARE(cacheFiles(), QStringList{QLatin1String("normal/") + QFileInfo(path).fileName()});
    QCOMPARE(modeOf(path), 0600);
    const QImage image(path, "png");
    QCOMPARE(image.text(QStringLiteral("Thumb::MTime")), QStringLiteral("1400000100"));
    QCOMPARE(image.size(), QSize(32, 16));
    QCOMPARE(image.pixel(0, 0), 0xff0000ffu);
}

void tst_ThumbnailCache::storesFailure()
{
    // These 11 bytes are what the Thumb::Size check below expects. The name has a blank and a hash
    // sign, so escaping is tried for failures as well.
    const QString file = source(QStringLiteral("broken #2.ma"), "not a scene");
    QVERIFY(setMTime(file, 1300000000));
    const ThumbnailCache cache(root());
    QString error;
    // The reason spans two lines; the Description key read back below has a space in place of the
    // line break.
    QVERIFY2(cache.storeFailure(file, QStringLiteral("the renderer ended:\nsegmentation fault"), &error), qPrintable(error));

    const QByteArray uri = "file://" + m_dir->path().toUtf8() + "/scenes/broken%20%232.ma";
    // Failures lie in a directory named after the program and not after a flavour, but the file
    // name is the same hash of the source's URI.
    const QString relative = QLatin1String("fail/qmaya-imageformat/") + md5Name(uri);
    QCOMPARE(cacheFiles(), QStringList{relative});
    const QString path = root() + QLatin1Char('/') + relative;
    const QImage image(path, "png");
    QCOMPARE(image.text(QStringLiteral("Thumb::URI")).toUtf8(), uri);
    QCOMPARE(image.text(QStringLiteral("Thumb::MTime")), QStringLiteral("1300000000"));
    QCOMPARE(image.text(QStringLiteral("Thumb::Size")), QStringLiteral("11"));
    QCOMPARE(image.text(QStringLiteral("Description")), QStringLiteral("the renderer ended: segmentation fault"));
    QCOMPARE(image.size(), QSize(1, 1));
    QCOMPARE(modeOf(path), 0600);
    QCOMPARE(modeOf(root() + QLatin1String("/fail")), 0700);
    QCOMPARE(modeOf(root() + QLatin1String("/fail/qmaya-imageformat")), 0700);
    // A failure is no thumbnail.
    QVERIFY(!cache.isCurrent(file, QStringLiteral("normal")));
}

void tst_ThumbnailCache::writeErrors_data()
{
    // "fault" names what is broken before the call and "failure" which of the two calls is made,
    // so faults that concern both appear twice.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("failure"); // storeFailure rather than store
    QTest::newRow("read-only cache directory") << QStringLiteral("read-only") << false;
    QTest::newRow("read-only failure directory") << QStringLiteral("read-only") << true;
    QTest::newRow("cache root is a file") << QStringLiteral("root file") << false;
    QTest::newRow("failure under a file root") << QStringLiteral("root file") << true;
    QTest::newRow("full disk") << QStringLiteral("full") << false;
    QTest::newRow("flavour directory is a file") << QStringLiteral("flavour file") << false;
    QTest::newRow("source missing") << QStringLiteral("no source") << false;
    QTest::newRow("failure of a missing source") << QStringLiteral("no source") << true;
    QTest::newRow("129 pixels in normal") << QStringLiteral("too large") << false;
    QTest::newRow("no picture") << QStringLiteral("null") << false;
    QTest::newRow("unknown flavour") << QStringLiteral("flavour") << false;
}

void tst_ThumbnailCache::writeErrors()
{
    QFETCH(QString, fault);
    QFETCH(bool, failure);

    QString file = source(QStringLiteral("scene.ma"));
    QString flavour = QStringLiteral("normal");
    QImage thumbnail = solid(QSize(128, 128), 0xff808080);
    // The parent of the cache root. Mounting here rather than on the root leaves "thumbnails"
    // itself to be created inside the small or read-only file system.
    const QString cacheHome = QFileInfo(root()).path();
    std::unique_ptr<TmpfsMount> mount;
    auto mountOnCacheHome = [&](const QByteArray &options, unsigned long flags) {
        if (!QDir().mkpath(cacheHome))
            return false;
        mount.reset(new TmpfsMount(cacheHome, options, flags));
        return mount->isMounted();
    };
    if (fault == QLatin1String("read-only")) {
        // Root writes into a directory without write permission, not into
        // a read-only file system.
        if (geteuid() == 0) {
            if (!mountOnCacheHome("size=1m", MS_RDONLY))
                QSKIP(qPrintable(mount->skipReason()));
        } else {
            QVERIFY(QDir().mkpath(root()));
            // Reading and entering stay allowed, so the directory can still be listed; only
            // creating files in it is refused.
            QVERIFY(QFile::setPermissions(root(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
    } else if (fault == QLatin1String("full")) {
        if (!mountOnCacheHome("size=64k", 0))
            QSKIP(qPrintable(mount->skipReason()));
        // Noise does not compress: the entry needs megabytes.
        flavour = QStringLiteral("xx-large");
        // 1024 x 1024 pixels of 4 bytes are 4 MiB, against a file system of 64 KiB.
        thumbnail = QImage(1024, 1024, QImage::Format_ARGB32);
        // A fixed start gives the same picture on every run. The unsigned arithmetic below wraps
        // at 32 bits, which is well defined.
        quint32 state = 12345;
        for (int y = 0; y < thumbnail.height(); ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(thumbnail.scanLine(y));
            for (int x = 0; x < thumbnail.width(); ++x) {
                state = state * 1664525u + 1013904223u;
                // Alpha is forced to opaque, so three of the four bytes of each pixel carry noise.
                line[x] = state | 0xff000000u;
            }
        }
    } else if (fault == QLatin1String("root file")) {
        QVERIFY(QDir().mkpath(cacheHome));
        QVERIFY(writeFile(root(), "a file"));
    } else if (fault == QLatin1String("flavour file")) {
        QVERIFY(QDir().mkpath(root()));
        // A plain file stands where the "normal" directory belongs, so the directory can be
        // neither created nor entered.
        QVERIFY(writeFile(root() + QLatin1String("/normal"), "a file"));
    } else if (fault == QLatin1String("no source")) {
        QVERIFY(QFile::remove(file));
    } else if (fault == QLatin1String("too large")) {
        // One pixel over the 128 that "normal" holds.
        thumbnail = solid(QSize(129, 10), 0xff808080);
    } else if (fault == QLatin1String("null")) {
        thumbnail = QImage();
    } else if (fault == QLatin1String("flavour")) {
        flavour = QStringLiteral("medium");
    }
    // Listed after the fault is set up, so that what the setup itself put there, such as the file
    // named "normal", belongs to the expected state.
    const QStringList before = cacheFiles();

    const ThumbnailCache cache(root());
    QString error;
    const bool stored = failure ? cache.storeFailure(file, QStringLiteral("cannot read"), &error)
                                : cache.store(file, flavour, thumbnail, &error);
    // Undoes the read-only row before any check can return, so that the temporary directory can be
    // cleared. The result is ignored because in some rows there is no root to change.
    QFile::setPermissions(root(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Listed while the mount is still held, as files on a tmpfs vanish with it and a leftover
    // would go unnoticed.
    const QStringList after = cacheFiles();
    mount.reset();
    QVERIFY(!stored);
    QVERIFY(!error.isEmpty());
    // The message has to fit on one line, whatever the cause.
    QVERIFY2(!error.contains(QLatin1Char('\n')), qPrintable(error));
    // A failed call must leave the cache as it was: no partial entry and no temporary file.
    QCOMPARE(after, before);
}

// Runs without a GUI application, which QImage does not need, so the tests work where there is no
// display.
QTEST_GUILESS_MAIN(tst_ThumbnailCache)
#include "tst_thumbnailcache.moc"
