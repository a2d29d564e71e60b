/*
 * Turns a list of conversion results into a CSV or JSON report and saves it. The file name's
 * suffix picks the format; the whole text is then built in memory before the target is opened.
 * Both formats take their column names from one table and their outcome words from one function,
 * so they differ only in how values are written.
 */
#include "scene2png/report.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSaveFile>
#include <QStringList>

namespace {

// The columns, in order; the JSON objects use the same names.
const char *const columns[] = {"input", "relative_path", "output", "outcome", "width", "height", "milliseconds", "reason"};

// Failed leaves the switch for the final return, so a value outside the enumeration also reads as
// failed.
QString outcomeName(ConversionResult::Outcome outcome)
{
    switch (outcome) {
    case ConversionResult::Done:
        return QStringLiteral("done");
    case ConversionResult::Skipped:
        return QStringLiteral("skipped");
    case ConversionResult::Failed:
        break;
    }
    return QStringLiteral("failed");
}

// RFC 4180: a field with a comma, a quote or a line break is quoted, and
// its quotes doubled.
QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"'))
        && !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair goes on, so the outer ones stay single: a "b"
    // becomes "a ""b""".
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A picture size is only known for pictures made; otherwise its cells stay empty.
QString dimension(const ConversionResult &result, int value)
{
    return result.size.isValid() ? QString::number(value) : QString();
}

// The order must match the columns table, since a CSV cell is tied to its heading by position
// alone.
QStringList fieldsOf(const ConversionResult &result)
{
    return {result.input, result.relativePath, result.output, outcomeName(result.outcome),
            dimension(result, result.size.width()), dimension(result, result.size.height()),
            QString::number(result.milliseconds), result.reason};
}

QByteArray csvLine(const QStringList &fields)
{
    QStringList cells;
    for (const QString &field : fields)
        cells << csvField(field);
    return cells.join(QLatin1Char(',')).toUtf8() + "\r\n";
}

QByteArray csvReport(const QVector<ConversionResult> &results)
{
    QStringList header;
    for (const char *column : columns)
        header << QLatin1String(column);
    QByteArray text = csvLine(header);
    for (const ConversionResult &result : results)
        text += csvLine(fieldsOf(result));
    return text;
}

// An unknown size becomes null here, where the CSV has an empty cell. A size of 0x0 still counts
// as valid and gives 0.
QJsonValue jsonDimension(const ConversionResult &result, int value)
{
    return result.size.isValid() ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

// Names are picked by index, so reordering the columns table means changing these indices too.
// QJsonObject sorts its keys, so the table's order does not show in the output.
QByteArray jsonReport(const QVector<ConversionResult> &results)
{
    QJsonArray array;
    for (const ConversionResult &result : results) {
        QJsonObject object;
        object.insert(QLatin1String(columns[0]), result.input);
        object.insert(QLatin1String(columns[1]), result.relativePath);
        object.insert(QLatin1String(columns[2]), result.output);
        object.insert(QLatin1String(columns[3]), outcomeName(result.outcome));
        object.insert(QLatin1String(columns[4]), jsonDimension(result, result.size.width()));
        object.insert(QLatin1String(columns[5]), jsonDimension(result, result.size.height()));
        object.insert(QLatin1String(columns[6]), double(result.milliseconds));
        object.insert(QLatin1String(columns[7]), result.reason);
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

} // namespace

// The error pointer must not be null; it is written only on failure.
bool writeReport(const QString &path, const QVector<ConversionResult> &results, QString *error)
{
    // Only the part after the last dot counts, in any case: run.v2.CSV gives csv.
    const QString suffix = QFileInfo(path).suffix().toLower();
    QByteArray text;
    if (suffix == QLatin1String("csv")) {
        text = csvReport(results);
    } else if (suffix == QLatin1String("json")) {
        text = jsonReport(results);
    } else {
        *error = QStringLiteral("cannot write the report %1: its name must end in .csv or .json").arg(path);
        return false;
    }
    // Data goes to a temporary file until commit() renames it, so a failed open or short write
    // leaves an earlier report as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        *error = QStringLiteral("cannot write the report %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
