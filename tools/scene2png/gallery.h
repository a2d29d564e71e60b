#ifndef GALLERY_H
#define GALLERY_H

#include "scene2png/conversionresult.h"

#include <QString>
#include <QVector>

// Writes a static HTML page showing each output with its name and size, and
// each failure with its reason, linked relative to the page's directory so a
// browser opens it from disk.
bool writeGallery(const QString &indexPath, const QVector<ConversionResult> &results, QString *error);

#endif // GALLERY_H
