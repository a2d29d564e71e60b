/*
 * Writes reports with writeReport() into temporary directories and reads them back to compare with
 * the results they were made from. result() and manyResults() build the input; expectedFields()
 * gives the texts a reader should find, and parseCsv() or jsonFields() bring the file into that
 * same shape, so one loop can compare both formats. Further tests pin the exact CSV bytes, the
 * replacement of an older file, and failures, which must give an error and leave the directory as
 * it was.
 */
#include "common/testsupport.h"
#include "scene2png/report.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace TestSupport;

// Qt 5 knows a type as test data only once it is declared.
Q_DECLARE_METATYPE(ConversionResult)

// Reports read back by parsers that know nothing of the writer: a strict
// RFC 4180 reader here and QJsonDocument.
class tst_Report : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void csvLayout();
    void replacesExisting_data();
    void replacesExisting();
    void writeErrors_data();
    void writeErrors();
};

// The order matters: it is the expected CSV header, the order in which jsonFields() collects
// values, and the order expectedFields() must follow.
static const QStringList columns = {QStringLiteral("input"), QStringLiteral("relative_path"), QStringLiteral("output"),
                                    QStringLiteral("outcome"), QStringLiteral("width"), QStringLiteral("height"),
                                    QStringLiteral("milliseconds"), QStringLiteral("reason")};

// RFC 4180, strictly: a quote in an unquoted field, text after a closing
// quote or an unterminated quote make the whole text unreadable.
static bool parseCsv(const QString &text, QVector<QStringList> *rows)
{
    // row holds the finished fields of the current line and field the one being read. Each pass of
    // the outer loop reads one field with the separator after it, or gives up.
    QStringList row;
    QString field;
    int i = 0;
    const int n = text.size();
    while (i < n) {
        if (text.at(i) == QLatin1Char('"')) {
            ++i;
            for (;;) {
                if (i >= n)
                    return false;
                if (text.at(i) == QLatin1Char('"')) {
                    // A doubled quote stands for one quote and the field goes on; a single one
                    // closes it. So "a""b" with its outer quotes is read as a"b.
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                // Between quotes, commas and line ends are plain content, which lets a file name
                // span two lines.
                field += text.at(i++);
            }
        } else {
            // May stop at once: in a,,b the middle field is empty.
            while (i < n && text.at(i) != QLatin1Char(',') && text.at(i) != QLatin1Char('\r')) {
                if (text.at(i) == QLatin1Char('"') || text.at(i) == QLatin1Char('\n'))
                    return false;
                field += text.at(i++);
            }
        }
        if (i < n && text.at(i) == QLatin1Char(',')) {
            row << field;
            field.clear();
            ++i;
        } else if (i + 1 < n && text.at(i) == QLatin1Char('\r') && text.at(i + 1) == QLatin1Char('\n')) {
            row << field;
            field.clear();
            *rows << row;
            row.clear();
            i += 2;
        } else {
            return false; // the last line lacks its CRLF, or junk after a quote
        }
    }
    // Both are empty only right after a CRLF, so text ending in a comma is refused. Empty text is
    // accepted with no rows, which is why roundTrip() checks for a first row itself.
    return row.isEmpty() && field.isEmpty();
}

static ConversionResult result(const QString &name, ConversionResult::Outcome outcome, const QString &reason,
                               const QSize &size, qint64 ms)
{
    ConversionResult r;
    r.input = QLatin1String("/scenes/") + name;
    r.relativePath = name;
    // A failed result has no output path; otherwise a.ma gives /out/a.ma.png.
    r.output = outcome == ConversionResult::Failed ? QString() : QLatin1String("/out/") + name + QLatin1String(".png");
    r.outcome = outcome;
    r.reason = reason;
    r.size = size;
    r.milliseconds = ms;
    return r;
}

static QString outcomeName(ConversionResult::Outcome outcome)
{
    return outcome == ConversionResult::Done ? QStringLiteral("done")
         : outcome == ConversionResult::Skipped ? QStringLiteral("skipped") : QStringLiteral("failed");
}

// The fields a report must give back for a result, as text.
static QStringList expectedFields(const ConversionResult &r)
{
    // A default QSize is invalid, and its -1 x -1 must appear as two empty fields, not as numbers.
    const bool sized = r.size.isValid();
    return {r.input, r.relativePath, r.output, outcomeName(r.outcome),
            sized ? QString::number(r.size.width()) : QString(), sized ? QString::number(r.size.height()) : QString(),
            QString::number(r.milliseconds), r.reason};
}

static QStringList jsonFields(const QJsonObject &object)
{
    QStringList fields;
    for (const QString &column : columns) {
        const QJsonValue value = object.value(column);
        // The cast to qint64 matters: QString::number() on a double would turn 987654321012 into
        // 9.87654e+11. Null or absent values become empty text through toString().
        if (value.isDouble())
            fields << QString::number(qint64(value.toDouble()));
        else
            fields << value.toString();
    }
    return fields;
}

static QVector<ConversionResult> manyResults(int count)
{
    QVector<ConversionResult> results;
    // Outcome number 2 is treated as the failure: i = 2 gets "reason 2" and no size, while i = 1
    // gets 2 x 3 pixels and 1000003 ms. The comma and quotes in each name force escaping on every
    // row.
    for (int i = 0; i < count; ++i)
        results << result(QStringLiteral("scene %1, \"take\" %2.ma").arg(i).arg(i % 7),
                          ConversionResult::Outcome(i % 3), i % 3 == 2 ? QStringLiteral("reason %1").arg(i) : QString(),
                          i % 3 == 2 ? QSize() : QSize(i + 1, 2 * i + 1), qint64(i) * 1000003);
    return results;
}

void tst_Report::roundTrip_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QVector<ConversionResult>>("results");

    // Covers separators, quotes, line ends alone and paired, text beyond ASCII, outer spaces and
    // empty fields. The 987654321012 ms need more than 32 bits but stay below 2^53, so a JSON
    // number read as a double keeps them exactly.
    const QVector<ConversionResult> awkward = {
        result(QStringLiteral("plain.ma"), ConversionResult::Done, QString(), QSize(640, 480), 1234),
        result(QStringLiteral("comma, in name.ma"), ConversionResult::Done, QString(), QSize(1, 1), 0),
        result(QStringLiteral("say \"cheese\".mb"), ConversionResult::Skipped, QStringLiteral("up to date"), QSize(128, 64), 2),
        result(QStringLiteral("two\nlines.ma"), ConversionResult::Failed, QStringLiteral("no scene: \"x\", line 3"), QSize(), 17),
        result(QStringLiteral("carriage\r\nreturn.ma"), ConversionResult::Failed, QStringLiteral("a, b\r\nc"), QSize(), 5),
        result(QStringLiteral("lone\rreturn.ma"), ConversionResult::Done, QStringLiteral("x\ry"), QSize(2, 3), 5),
        result(QStringLiteral("Würfel 立方体 ü.ma"), ConversionResult::Done, QStringLiteral("ünïcödé"), QSize(4096, 2160), 987654321012),
        result(QStringLiteral("\"\".ma"), ConversionResult::Failed, QStringLiteral("\""), QSize(), 1),
        result(QStringLiteral(" spaced .ma"), ConversionResult::Failed, QStringLiteral(",,,"), QSize(), 1),
        result(QString(), ConversionResult::Failed, QString(), QSize(), 0),
    };
    // The mixed-case suffixes show that the format is chosen without regard to case.
    for (const QString &suffix : {QStringLiteral("csv"), QStringLiteral("json"), QStringLiteral("CSV"), QStringLiteral("Json")}) {
        const QByteArray s = suffix.toLatin1();
        QTest::newRow(s + ", no results") << suffix << QVector<ConversionResult>();
        QTest::newRow(s + ", one") << suffix << QVector<ConversionResult>{awkward.first()};
        QTest::newRow(s + ", awkward names") << suffix << awkward;
    }
    QTest::newRow("csv, 1000") << QStringLiteral("csv") << manyResults(1000);
    QTest::newRow("json, 1000") << QStringLiteral("json") << manyResults(1000);
}

void tst_Report::roundTrip()
{
    QFETCH(QString, suffix);
    QFETCH(QVector<ConversionResult>, results);

    QTemporaryDir dir;
    const QString path = dir.filePath(QLatin1String("report.") + suffix);
    QString error;
    QVERIFY2(writeReport(path, results, &error), qPrintable(error));
    // The report must be alone in the directory, so a working file left beside it fails the test.
    QCOMPARE(entries(dir.path()), QStringList{QFileInfo(path).fileName()});
    const QByteArray text = readFile(path);

    QVector<QStringList> read;
    if (suffix.toLower() == QLatin1String("csv")) {
        QVERIFY2(parseCsv(QString::fromUtf8(text), &read), text.left(2000).constData());
        QVERIFY(!read.isEmpty());
        // Taking the header off lines the remaining rows up with results by index.
        QCOMPARE(read.takeFirst(), columns);
    } else {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
        QVERIFY2(parseError.error == QJsonParseError::NoError, qPrintable(parseError.errorString()));
        QVERIFY(document.isArray());
        for (const QJsonValue &value : document.array()) {
            QVERIFY(value.isObject());
            // jsonFields() reads an absent key as empty text, so only this count tells an absent
            // column from an empty one.
            QCOMPARE(value.toObject().keys().size(), columns.size());
            read << jsonFields(value.toObject());
        }
    }
    // Has to come before the loop, which uses the same index on both lists.
    QCOMPARE(read.size(), results.size());
    for (int i = 0; i < results.size(); ++i)
        QCOMPARE(read.at(i), expectedFields(results.at(i)));
}

void tst_Report::csvLayout()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.csv"));
    QString error;
    QVERIFY2(writeReport(path, {result(QStringLiteral("a,b.ma"), ConversionResult::Done, QString(), QSize(3, 2), 9)}, &error),
             qPrintable(error));
    // Pins what a round trip cannot show: only the fields with a comma are quoted, and the empty
    // reason leaves just a comma before the CRLF.
    QCOMPARE(readFile(path), QByteArray("input,relative_path,output,outcome,width,height,milliseconds,reason\r\n"
                                        "\"/scenes/a,b.ma\",\"a,b.ma\",\"/out/a,b.ma.png\",done,3,2,9,\r\n"));
}

void tst_Report::replacesExisting_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("csv") << QStringLiteral("old.csv");
    QTest::newRow("json") << QStringLiteral("old.json");
}

void tst_Report::replacesExisting()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    // An older, longer report: nothing of it may be left at the end.
    QVERIFY(writeFile(path, QByteArray(100000, 'x')));
    QString error;
    QVERIFY2(writeReport(path, manyResults(2), &error), qPrintable(error));
    const QByteArray text = readFile(path);
    // Looks for a run of 51 x, which none of the new results contains.
    QVERIFY(!text.contains('x' + QByteArray(50, 'x')));
    QVERIFY(text.contains("scene 1, "));
    QCOMPARE(entries(dir.path()), QStringList{name});
}

void tst_Report::writeErrors_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("no such directory") << QStringLiteral("missing/report.csv");
    QTest::newRow("a directory in the way") << QStringLiteral("taken.json");
    // The suffix selects the format, so an unknown one and none at all are both errors.
    QTest::newRow("unknown suffix") << QStringLiteral("report.txt");
    QTest::newRow("no suffix") << QStringLiteral("report");
}

void tst_Report::writeErrors()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    // Stands in the way of the taken.json row. It is made before the listing below, so it counts
    // as part of the state that must not change.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken.json")));
    const QStringList before = entries(dir.path());
    QString error;
    QVERIFY(!writeReport(dir.filePath(name), manyResults(3), &error));
    QVERIFY(!error.isEmpty());
    // The message must stay on one line.
    QVERIFY2(!error.contains(QLatin1Char('\n')), qPrintable(error));
    QCOMPARE(entries(dir.path()), before);
}

QTEST_GUILESS_MAIN(tst_Report)
#include "tst_report.moc"
