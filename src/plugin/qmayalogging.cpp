/*
 * Defines the logging category the handler's warnings go through.
 */
#include "plugin/qmayalogging.h"

// Info and debug messages stay off by default.
Q_LOGGING_CATEGORY(lcQMaya, "qmaya.imageformat", QtWarningMsg)
