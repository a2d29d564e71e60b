#ifndef CONVERSIONRESULT_H
#define CONVERSIONRESULT_H

#include <QSize>
#include <QString>
#include <QtGlobal>

// What became of one input: shared by the batch, the report and the gallery.
struct ConversionResult {
    enum Outcome { Done, Skipped, Failed };
    QString input;  QString relativePath;  QString output;
    Outcome outcome = Failed;  QString reason;  QSize size;  qint64 milliseconds = 0;
};

#endif // CONVERSIONRESULT_H
