// Failures of the report framework after which a report must not produce output.
#pragma once

#include "suite/ktbmain/ktb_exceptions.h"

class QXFatalErrorException : public KTB_FatalErrorException {
  public:
    using KTB_FatalErrorException::KTB_FatalErrorException;
};

// A signed file (a report's template) no longer matches its signature.
class QXFileCrcFailed : public QXFatalErrorException {
  public:
    using QXFatalErrorException::QXFatalErrorException;
};
