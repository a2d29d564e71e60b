#ifndef QMAYALOGGING_H
#define QMAYALOGGING_H

#include <QLoggingCategory>

// Why a read gave no picture. Warnings are on by default, as Qt's own are;
// QT_LOGGING_RULES="qmaya.imageformat.warning=false" silences them.
Q_DECLARE_LOGGING_CATEGORY(lcQMaya)

#endif // QMAYALOGGING_H
