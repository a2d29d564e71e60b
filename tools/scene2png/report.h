#ifndef REPORT_H
#define REPORT_H

#include "scene2png/conversionresult.h"

#include <QString>
#include <QVector>

// Writes one row per result, atomically: CSV (RFC 4180, with a header row)
// when the path ends in .csv, a JSON array of objects when it ends in .json.
bool writeReport(const QString &path, const QVector<ConversionResult> &results, QString *error); // .csv or .json by suffix

#endif // REPORT_H
